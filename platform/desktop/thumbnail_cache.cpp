#include "platform/desktop/thumbnail_cache.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/log.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::array<ThumbnailSize, 4> kSizes = {ThumbnailSize::Normal, ThumbnailSize::Large,
                                                 ThumbnailSize::XLarge, ThumbnailSize::XXLarge};

// Written into every thumbnail and failure record of ours.
constexpr const char* kSoftware = "rvplayer";
// The PNG compression level of what is written (gdk-pixbuf's "compression", 0 to 9).
constexpr const char* kCompression = "1";
// The folder of our failure records, under fail/.
constexpr const char* kFailFolder = "rvplayer";
// The longest cache file read: an xx-large thumbnail of incompressible RGBA pixels takes a
// little over 4 MB; anything much longer is not a thumbnail.
constexpr off_t kMaxFileBytes = 16 << 20;
// A thumbnail may be a pixel short of what the box needs: thumbnailers round their sizes.
constexpr double kRoundingSlack = 1.0;

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectDeleter>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectDeleter>;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

std::string errorText(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// The pixels the longest side of a thumbnail needs for the box, for a picture of `shape`
// (square when unknown). When the shape is the original's size, a thumbnail never needs more
// than the original holds.
double neededLongSide(const ThumbnailBox& box, ui::Size shape, bool shapeIsOriginal) {
    const double bw = std::max(0.0, box.size.width * box.scale);
    const double bh = std::max(0.0, box.size.height * box.scale);
    if (!(shape.width > 0) || !(shape.height > 0)) return std::max(bw, bh);
    const double w = shape.width, h = shape.height;
    // Box pixels per picture pixel as the picture is drawn.
    double s = box.fill == ThumbnailFill::Fit ? std::min(bw / w, bh / h) : std::max(bw / w, bh / h);
    if (shapeIsOriginal) s = std::min(s, 1.0);
    return s * std::max(w, h);
}

// Whole file contents when `path` is a regular file of plausible length, read without
// following a symbolic link at its last component and without blocking on a special file.
std::optional<std::vector<uint8_t>> readCacheFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<uint8_t>> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_size <= kMaxFileBytes) {
        std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == data.size()) bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Decodes a cache file when it is a PNG whose header declares at most `maxSide` pixels a side;
// nothing for anything else.
PixbufPtr decodeThumbnailPNG(const std::vector<uint8_t>& bytes, int maxSide) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, then the IHDR chunk (length, type, width, height) comes first; the
    // empty IEND chunk comes last, so a file cut short (or still being written by a program
    // that writes in place) ends without it.
    static constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    if (bytes.size() < 8 + 25 + 12 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 ||
        std::memcmp(bytes.data() + bytes.size() - 12, kEnd, 12) != 0)
        return nullptr;
    const uint32_t width = bigEndian32(bytes.data() + 16);
    const uint32_t height = bigEndian32(bytes.data() + 20);
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(maxSide) ||
        height > static_cast<uint32_t>(maxSide))
        return nullptr;
    // The PNG loader only: a file that merely sits at the right name must not pick a loader.
    GError* error = nullptr;
    LoaderPtr loader(gdk_pixbuf_loader_new_with_type("png", &error));
    if (!loader) {
        errorText(error);
        return nullptr;
    }
    const bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) &&
                    gdk_pixbuf_loader_close(loader.get(), &error);
    if (!ok) {
        errorText(error);
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != static_cast<int>(width) ||
        gdk_pixbuf_get_height(pixbuf) != static_cast<int>(height) ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3)
        return nullptr;
    return PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf)));
}

std::string option(GdkPixbuf* pixbuf, const char* key) {
    const gchar* value = gdk_pixbuf_get_option(pixbuf, key);
    return value ? value : "";
}

std::optional<long long> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end != '\0') return std::nullopt;
    return v;
}

// Whether a decoded cache file stands for the source as it is now.
bool describes(GdkPixbuf* pixbuf, const ThumbnailSource& source) {
    if (option(pixbuf, "tEXt::Thumb::URI") != source.uri) return false;
    const std::optional<long long> mtime = parseInteger(option(pixbuf, "tEXt::Thumb::MTime"));
    return mtime && *mtime == source.mtime;
}

ThumbnailFacts factsOf(GdkPixbuf* pixbuf) {
    ThumbnailFacts facts;
    const auto width = parseInteger(option(pixbuf, "tEXt::Thumb::Image::Width"));
    const auto height = parseInteger(option(pixbuf, "tEXt::Thumb::Image::Height"));
    if (width && height && *width > 0 && *height > 0 && *width <= INT32_MAX &&
        *height <= INT32_MAX) {
        facts.originalWidth = static_cast<int>(*width);
        facts.originalHeight = static_cast<int>(*height);
    }
    const std::string length = option(pixbuf, "tEXt::Thumb::Movie::Length");
    if (!length.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(length.c_str(), &end);
        if (*end == '\0' && std::isfinite(seconds) && seconds >= 0) facts.movieLength = seconds;
    }
    facts.mimeType = option(pixbuf, "tEXt::Thumb::Mimetype");
    return facts;
}

ui::Image::Ptr imageOf(GdkPixbuf* pixbuf) {
    return ui::Image::fromRGBA(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                               gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                               gdk_pixbuf_get_has_alpha(pixbuf));
}

// The picture's pixels as straight RGB, or RGBA when some are not opaque.
PixbufPtr pixbufOf(const ui::Image& picture) {
    cairo_surface_t* surface = picture.surface();
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0) return nullptr;
    auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    };
    bool opaque = true;
    for (int y = 0; y < h && opaque; ++y)
        for (int x = 0; x < w; ++x)
            if ((row(y)[x] >> 24) != 0xff) {
                opaque = false;
                break;
            }
    PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, !opaque, 8, w, h));
    if (!pixbuf) return nullptr;
    guchar* out = gdk_pixbuf_get_pixels(pixbuf.get());
    const int outStride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const int channels = opaque ? 3 : 4;
    for (int y = 0; y < h; ++y) {
        guchar* q = out + static_cast<size_t>(y) * outStride;
        for (int x = 0; x < w; ++x, q += channels) {
            // Cairo keeps premultiplied colour in native-endian 0xAARRGGBB words.
            const uint32_t p = row(y)[x];
            const uint32_t a = p >> 24;
            const uint32_t c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
            for (int i = 0; i < 3; ++i)
                q[i] = a == 0
                           ? 0
                           : static_cast<guchar>(std::min<uint32_t>(255, (c[i] * 255 + a / 2) / a));
            if (!opaque) q[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

// Makes the folder and its missing parents, owner-only.
bool makeFolder(const fs::path& folder, std::string* reason) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) return true;
    *reason = g_strerror(errno);
    return false;
}

}  // namespace

int thumbnailPixels(ThumbnailSize size) {
    switch (size) {
        case ThumbnailSize::Normal:
            return 128;
        case ThumbnailSize::Large:
            return 256;
        case ThumbnailSize::XLarge:
            return 512;
        case ThumbnailSize::XXLarge:
            return 1024;
    }
    return 128;
}

const char* thumbnailFolderName(ThumbnailSize size) {
    switch (size) {
        case ThumbnailSize::Normal:
            return "normal";
        case ThumbnailSize::Large:
            return "large";
        case ThumbnailSize::XLarge:
            return "x-large";
        case ThumbnailSize::XXLarge:
            return "xx-large";
    }
    return "normal";
}

// --- Sources ----------------------------------------------------------------------------------

std::string ThumbnailSource::hashOf(const std::string& uri) {
    GCharPtr hex(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(),
                                               static_cast<gssize>(uri.size())));
    return hex ? hex.get() : "";
}

std::optional<ThumbnailSource> ThumbnailSource::of(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0) return std::nullopt;
    GError* error = nullptr;
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, &error));
    if (!uri) {
        errorText(error);
        return std::nullopt;
    }
    ThumbnailSource source;
    source.path = absolute;
    source.uri = uri.get();
    source.hash = hashOf(source.uri);
    source.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    source.bytes = static_cast<uint64_t>(st.st_size);
    return source;
}

// --- The cache --------------------------------------------------------------------------------

ThumbnailCache& ThumbnailCache::shared() {
    // Lives for the whole process: workers may still be writing when it exits.
    static ThumbnailCache* cache =
        new ThumbnailCache(fs::path(g_get_user_cache_dir()) / "thumbnails");
    return *cache;
}

ThumbnailCache::ThumbnailCache(fs::path root) : root_(std::move(root)) {}

fs::path ThumbnailCache::thumbnailPath(const ThumbnailSource& source, ThumbnailSize size) const {
    return root_ / thumbnailFolderName(size) / (source.hash + ".png");
}

fs::path ThumbnailCache::failurePath(const ThumbnailSource& source) const {
    return root_ / "fail" / kFailFolder / (source.hash + ".png");
}

ThumbnailSize ThumbnailCache::sizeFor(const ThumbnailBox& box, ui::Size original) {
    const double needed = neededLongSide(box, original, true) - kRoundingSlack;
    for (ThumbnailSize size : kSizes)
        if (thumbnailPixels(size) >= needed) return size;
    return ThumbnailSize::XXLarge;
}

ThumbnailCache::Lookup ThumbnailCache::lookup(const ThumbnailSource& source,
                                              const ThumbnailBox& box) const {
    Lookup result;
    const ThumbnailSize first = sizeFor(box);
    for (ThumbnailSize size : kSizes) {
        if (size < first) continue;
        const int classPixels = thumbnailPixels(size);
        const auto bytes = readCacheFile(thumbnailPath(source, size));
        if (!bytes) continue;
        PixbufPtr pixbuf = decodeThumbnailPNG(*bytes, classPixels);
        if (!pixbuf || !describes(pixbuf.get(), source)) continue;
        const int tw = gdk_pixbuf_get_width(pixbuf.get());
        const int th = gdk_pixbuf_get_height(pixbuf.get());
        ThumbnailFacts facts = factsOf(pixbuf.get());
        // The original's size from the keys when the thumbnail has them; a thumbnail smaller
        // than its class is the whole original; a full-size one was scaled down from an
        // original of its shape and unknown size.
        double needed = 0;
        if (facts.originalWidth > 0) {
            needed = neededLongSide(box, ui::Size(facts.originalWidth, facts.originalHeight), true);
        } else {
            needed = neededLongSide(box, ui::Size(tw, th), std::max(tw, th) < classPixels);
        }
        if (std::max(tw, th) + kRoundingSlack < needed) continue;
        ui::Image::Ptr image = imageOf(pixbuf.get());
        if (!image) continue;
        result.found = Found::Thumbnail;
        result.thumbnail = {std::move(image), size, std::move(facts)};
        return result;
    }
    if (const auto bytes = readCacheFile(failurePath(source))) {
        PixbufPtr pixbuf = decodeThumbnailPNG(*bytes, thumbnailPixels(ThumbnailSize::XXLarge));
        if (pixbuf && describes(pixbuf.get(), source)) result.found = Found::Failure;
    }
    return result;
}

bool ThumbnailCache::store(const ThumbnailSource& source, const ui::Image& picture,
                           ThumbnailSize size, const ThumbnailFacts& facts) const {
    return writePNG(thumbnailPath(source, size), source, &picture, thumbnailPixels(size), facts);
}

bool ThumbnailCache::recordFailure(const ThumbnailSource& source) const {
    return writePNG(failurePath(source), source, nullptr, 1, {});
}

void ThumbnailCache::cannotWrite(const fs::path& path, const std::string& reason) const {
    // One line per process: a read-only cache would otherwise log for every file.
    if (warned_.exchange(true)) return;
    foundation::log("Couldn't write the thumbnail %s: %s (thumbnails are not kept)", path.c_str(),
                    reason.c_str());
}

bool ThumbnailCache::writePNG(const fs::path& path, const ThumbnailSource& source,
                              const ui::Image* picture, int maxSide,
                              const ThumbnailFacts& facts) const {
    PixbufPtr pixbuf;
    if (picture) {
        pixbuf = pixbufOf(*picture);
        if (!pixbuf) return false;
        const int w = gdk_pixbuf_get_width(pixbuf.get()), h = gdk_pixbuf_get_height(pixbuf.get());
        if (std::max(w, h) > maxSide) {
            const double s = static_cast<double>(maxSide) / std::max(w, h);
            const int tw = std::clamp(static_cast<int>(std::lround(w * s)), 1, maxSide);
            const int th = std::clamp(static_cast<int>(std::lround(h * s)), 1, maxSide);
            pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), tw, th, GDK_INTERP_BILINEAR));
            if (!pixbuf) return false;
        }
    } else {
        // A failure record: one transparent pixel that carries the keys.
        pixbuf.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1));
        if (!pixbuf) return false;
        gdk_pixbuf_fill(pixbuf.get(), 0);
    }

    // zlib's fastest level: a photograph's thumbnail hardly compresses further, and at the
    // default level compressing it takes several times as long as decoding the photograph.
    std::vector<std::string> keys = {"compression", "tEXt::Thumb::URI", "tEXt::Thumb::MTime",
                                     "tEXt::Thumb::Size", "tEXt::Software"};
    std::vector<std::string> values = {kCompression, source.uri, std::to_string(source.mtime),
                                       std::to_string(source.bytes), kSoftware};
    if (facts.originalWidth > 0 && facts.originalHeight > 0) {
        keys.insert(keys.end(), {"tEXt::Thumb::Image::Width", "tEXt::Thumb::Image::Height"});
        values.push_back(std::to_string(facts.originalWidth));
        values.push_back(std::to_string(facts.originalHeight));
    }
    if (facts.movieLength) {
        keys.push_back("tEXt::Thumb::Movie::Length");
        values.push_back(std::to_string(static_cast<long long>(*facts.movieLength)));
    }
    if (!facts.mimeType.empty()) {
        keys.push_back("tEXt::Thumb::Mimetype");
        values.push_back(facts.mimeType);
    }
    std::vector<char*> keyPointers, valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].data());
        valuePointers.push_back(values[i].data());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);

    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_bufferv(pixbuf.get(), &buffer, &length, "png", keyPointers.data(),
                                    valuePointers.data(), &error)) {
        cannotWrite(path, errorText(error));
        return false;
    }
    GCharPtr png(buffer);

    std::string reason;
    if (!makeFolder(path.parent_path(), &reason)) {
        cannotWrite(path, reason);
        return false;
    }
    // A temporary name in the same folder, renamed over the thumbnail once complete, so that
    // a reader never sees half a file.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        cannotWrite(path, g_strerror(errno));
        return false;
    }
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, png.get() + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != length || !closed) {
        ::unlink(temporary.c_str());
        cannotWrite(path, g_strerror(written != length ? writeErrno : errno));
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        cannotWrite(path, g_strerror(renameErrno));
        return false;
    }
    return true;
}

}  // namespace desktop
