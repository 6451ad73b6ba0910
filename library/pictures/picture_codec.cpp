#include "library/pictures/picture_codec.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/log.h"

namespace pictures {
namespace {

namespace fs = std::filesystem;

// The file is handed to the decoder in pieces of this size, so that a picture refused by its
// header is not read any further.
constexpr size_t kReadChunk = 64 * 1024;

// What the loader's size-prepared handler decides, from the size the header announces.
struct SizeRequest {
    int minSidePixels = 0;  // 0: the whole picture
    bool tooLarge = false;
    int width = 0;
    int height = 0;
    int requestedWidth = 0;  // 0: as announced
    int requestedHeight = 0;
};

// Width and height for a picture of `w` × `h` pixels whose shorter side becomes `side`
// (rounded up, so that the shorter side is never less than asked for).
void reducedSize(int w, int h, int side, int& outW, int& outH) {
    if (w <= h) {
        outW = side;
        outH = static_cast<int>((static_cast<int64_t>(h) * side + w - 1) / w);
    } else {
        outH = side;
        outW = static_cast<int>((static_cast<int64_t>(w) * side + h - 1) / h);
    }
}

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* request = static_cast<SizeRequest*>(data);
    request->width = width;
    request->height = height;
    if (width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * static_cast<int64_t>(height) > kMaxPicturePixels) {
        request->tooLarge = width > 0 && height > 0;
        // A size of nothing makes every loader stop before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const int side = request->minSidePixels;
    if (side > 0 && std::min(width, height) > side) {
        reducedSize(width, height, side, request->requestedWidth, request->requestedHeight);
        gdk_pixbuf_loader_set_size(loader, request->requestedWidth, request->requestedHeight);
    }
}

std::string tooLargeMessage(const SizeRequest& request) {
    return foundation::format(
        "the picture has %d × %d pixels; pictures of more than %lld "
        "megapixels are not shown",
        request.width, request.height, static_cast<long long>(kMaxPicturePixels / 1'000'000));
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const {
        if (p) g_object_unref(p);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Copies the (upright) pixbuf into an image.
ui::Image::Ptr imageFromPixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return nullptr;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (alpha ? 4 : 3)) return nullptr;
    return ui::Image::fromRGBA(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                               gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                               alpha);
}

// A loader for the file's format as its name says (the type its extension has in the shared
// MIME database), or nullptr.
GdkPixbufLoader* loaderForName(const fs::path& path) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    GdkPixbufLoader* loader =
        mime && !uncertain ? gdk_pixbuf_loader_new_with_mime_type(mime, nullptr) : nullptr;
    g_free(mime);
    g_free(type);
    return loader;
}

// One attempt. The format is recognised by the file's first bytes, or (`byName`) taken from
// its name; `unknownType` tells that the bytes were not recognised.
ui::Image::Ptr decodeOnce(const fs::path& path, int minSidePixels, bool byName, std::string* error,
                          bool* unknownType) {
    auto fail = [error](std::string message) -> ui::Image::Ptr {
        if (error) *error = std::move(message);
        return nullptr;
    };
    // The file is opened first: a loader must be closed before it is released, even unused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    GdkPixbufLoader* loader = byName ? loaderForName(path) : gdk_pixbuf_loader_new();
    if (!loader) {
        ::close(fd);
        return fail("the picture's format is not known");
    }

    SizeRequest request;
    request.minSidePixels = minSidePixels;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &request);

    GError* err = nullptr;
    bool ok = true;
    bool readFailed = false;
    std::vector<guchar> buffer(kReadChunk);
    while (ok && !request.tooLarge) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            readFailed = true;
            break;
        }
        if (n == 0) break;
        ok = gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(n), &err);
    }
    const int readErrno = errno;
    ::close(fd);
    // Closing tells the loader that the data is complete (formats read whole, like TIFF and
    // XBM, decode only then); after a failure it only releases what the loader holds.
    if (ok && !readFailed && !request.tooLarge) {
        ok = gdk_pixbuf_loader_close(loader, &err);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }

    std::string message;
    PixbufPtr upright;
    if (request.tooLarge) {
        message = tooLargeMessage(request);
    } else if (readFailed) {
        message = std::strerror(readErrno);
    } else if (!ok) {
        message = err ? err->message : "the picture cannot be decoded";
        if (unknownType)
            *unknownType =
                err && g_error_matches(err, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        // The first frame of an animation is the still picture; the loader may not have
        // reduced it, and then it is reduced here.
        PixbufPtr reduced;
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        if (minSidePixels > 0 && std::min(w, h) > minSidePixels) {
            int rw = 0, rh = 0;
            reducedSize(w, h, minSidePixels, rw, rh);
            reduced.reset(gdk_pixbuf_scale_simple(pixbuf, rw, rh, GDK_INTERP_BILINEAR));
            if (reduced) gdk_pixbuf_copy_options(pixbuf, reduced.get());
        }
        GdkPixbuf* source = reduced ? reduced.get() : pixbuf;
        // Cameras store the picture as the sensor saw it and say in a tag how to turn it.
        upright.reset(gdk_pixbuf_apply_embedded_orientation(source));
        if (!upright) message = "the picture cannot be turned upright";
    } else {
        message = "the file holds no picture";
    }
    if (err) g_error_free(err);
    g_object_unref(loader);
    if (!upright) return fail(message);

    ui::Image::Ptr image = imageFromPixbuf(upright.get());
    if (!image) return fail("unsupported pixel layout");
    return image;
}

ui::Image::Ptr decode(const fs::path& path, int minSidePixels, std::string* error) {
    bool unknownType = false;
    ui::Image::Ptr image = decodeOnce(path, minSidePixels, false, error, &unknownType);
    // Some formats (XBM, which is C source text) cannot be told by their bytes; the name's
    // extension says what they are.
    if (!image && unknownType) image = decodeOnce(path, minSidePixels, true, error, nullptr);
    return image;
}

}  // namespace

ui::Image::Ptr decodePicture(const fs::path& path, std::string* error) {
    return decode(path, 0, error);
}

ui::Image::Ptr decodeReducedPicture(const fs::path& path, int minSidePixels, std::string* error) {
    return decode(path, std::max(1, minSidePixels), error);
}

std::string pngRepresentation(const ui::Image& image) {
    // The pixels are only read here (never through Cairo calls that may touch the surface's
    // state), so that a picture on screen can be encoded on a worker at the same time.
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    if (!data || w <= 0 || h <= 0) return {};
    bool opaque = true;
    for (int y = 0; y < h && opaque; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            if ((row[x] >> 24) != 0xff) {
                opaque = false;
                break;
            }
        }
    }
    const int channels = opaque ? 3 : 4;
    const size_t rowBytes = static_cast<size_t>(w) * channels;
    std::vector<guchar> straight(rowBytes * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        guchar* out = straight.data() + rowBytes * y;
        for (int x = 0; x < w; ++x, out += channels) {
            // Cairo keeps premultiplied colour in native-endian 0xAARRGGBB words.
            const uint32_t v = row[x];
            const uint32_t a = v >> 24;
            uint32_t r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
            if (a != 0xff && a != 0) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            out[0] = static_cast<guchar>(std::min<uint32_t>(r, 255));
            out[1] = static_cast<guchar>(std::min<uint32_t>(g, 255));
            out[2] = static_cast<guchar>(std::min<uint32_t>(b, 255));
            if (!opaque) out[3] = static_cast<guchar>(a);
        }
    }
    PixbufPtr pixbuf(gdk_pixbuf_new_from_data(straight.data(), GDK_COLORSPACE_RGB, !opaque, 8, w, h,
                                              static_cast<int>(rowBytes), nullptr, nullptr));
    if (!pixbuf) return {};
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    std::string png;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &err, nullptr)) {
        png.assign(buffer, size);
    } else {
        foundation::log("Couldn't encode the picture as PNG: %s",
                        err ? err->message : "unknown error");
    }
    if (err) g_error_free(err);
    g_free(buffer);
    return png;
}

}  // namespace pictures
