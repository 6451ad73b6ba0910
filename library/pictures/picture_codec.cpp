#include "library/pictures/picture_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"

namespace pictures {
namespace {

namespace fs = std::filesystem;

// The file is handed to the decoder in pieces of this size, so that a picture refused by its
// header is not read any further, and a cancelled decode stops soon.
constexpr size_t kReadChunk = 64 * 1024;
// A decode waiting for the budget looks at its cancellation this often.
constexpr auto kBudgetPoll = std::chrono::milliseconds(50);
// Bytes per decoded pixel (gdk-pixbuf's RGBA; RGB takes less).
constexpr int64_t kBytesPerPixel = 4;
// The entries of a TIFF directory read at most to find the picture's size.
constexpr unsigned kMaxTiffEntries = 4096;
// TIFF tags and field types.
constexpr unsigned kTiffImageWidth = 256, kTiffImageLength = 257;
constexpr unsigned kTiffShort = 3, kTiffLong = 4;

// --- Formats ------------------------------------------------------------------------------------

enum class Format { Unknown, PNG, JPEG, GIF, BMP, ICO, TIFF, XBM };

// gdk-pixbuf's name of the loader for each format.
const char* loaderType(Format format) {
    switch (format) {
        case Format::PNG:
            return "png";
        case Format::JPEG:
            return "jpeg";
        case Format::GIF:
            return "gif";
        case Format::BMP:
            return "bmp";
        case Format::ICO:
            return "ico";
        case Format::TIFF:
            return "tiff";
        case Format::XBM:
            return "xbm";
        case Format::Unknown:
            break;
    }
    return nullptr;
}

// The format of a file from its first bytes; an X bitmap may begin with a comment, and is then
// known by its name.
Format sniff(const unsigned char* b, size_t n, const fs::path& path) {
    auto startsWith = [&](const char* magic, size_t length) {
        return n >= length && std::memcmp(b, magic, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return Format::PNG;
    if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return Format::JPEG;
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return Format::GIF;
    if (startsWith("BM", 2)) return Format::BMP;
    // Icons and cursors: a zero word, the type (1 or 2) and a count of images.
    if (n >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 &&
        (b[4] != 0 || b[5] != 0))
        return Format::ICO;
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4)) return Format::TIFF;
    if (startsWith("#define ", 8)) return Format::XBM;
    const std::string extension = path.extension().string();
    if (extension == ".xbm" || extension == ".XBM") return Format::XBM;
    return Format::Unknown;
}

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The size a classic TIFF gives its first picture, read from its first directory (which may
// sit anywhere in the file).
std::optional<PixelSize> tiffSize(int fd, int64_t fileBytes) {
    unsigned char head[8];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return {};
    const bool little = head[0] == 'I';
    auto u16 = [little](const unsigned char* p) -> uint32_t {
        return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    };
    auto u32 = [little](const unsigned char* p) -> uint32_t {
        return little ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                      : static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    const int64_t directory = u32(head + 4);
    if (directory < 8 || directory + 2 > fileBytes) return {};
    unsigned char countBytes[2];
    if (::pread(fd, countBytes, 2, directory) != 2) return {};
    const unsigned count = std::min<unsigned>(u16(countBytes), kMaxTiffEntries);
    std::vector<unsigned char> entries(static_cast<size_t>(count) * 12);
    const ssize_t got = ::pread(fd, entries.data(), entries.size(), directory + 2);
    if (got < 0) return {};
    PixelSize size;
    for (size_t at = 0; at + 12 <= static_cast<size_t>(got); at += 12) {
        const unsigned char* e = entries.data() + at;
        const uint32_t tag = u16(e), type = u16(e + 2);
        // A single value is stored in the entry itself, left-justified.
        const int64_t value = type == kTiffShort ? u16(e + 8) : type == kTiffLong ? u32(e + 8) : -1;
        if (tag == kTiffImageWidth) size.width = value;
        if (tag == kTiffImageLength) size.height = value;
    }
    if (size.width <= 0 || size.height <= 0) return {};
    return size;
}

// The size an X bitmap's defines give it ("#define name_width 16"), as gdk-pixbuf reads them.
std::optional<PixelSize> xbmSize(const unsigned char* bytes, size_t n) {
    const std::string text(reinterpret_cast<const char*>(bytes), n);
    PixelSize size;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find('{') != std::string::npos) break;
        char name[256];
        long long value = 0;
        if (std::sscanf(line.c_str(), "#define %255s %lld", name, &value) != 2) continue;
        const std::string key(name);
        auto endsWith = [&key](const std::string& suffix) {
            return key == suffix.substr(1) ||
                   (key.size() > suffix.size() &&
                    key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0);
        };
        if (endsWith("_width")) size.width = value;
        if (endsWith("_height")) size.height = value;
    }
    if (size.width <= 0 || size.height <= 0) return {};
    return size;
}

bool tooLarge(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height > kMaxPicturePixels;
}

std::string tooLargeMessage(int64_t width, int64_t height) {
    return foundation::format(
        "the picture has %lld × %lld pixels; pictures of more than %lld "
        "megapixels are not shown",
        static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(kMaxPicturePixels / 1'000'000));
}

// --- What is asked for ------------------------------------------------------------------------

struct Want {
    int minSidePixels = 0;  // reduced: the shorter side this long (the grid)
    int fitWidth = 0;       // fitted into this box (the viewer)
    int fitHeight = 0;
    // Fitted into a square whose side this gives for the original's width and height (the
    // thumbnail cache's size class).
    std::function<int(int, int)> longSideFor;
    const std::atomic<bool>* cancelled = nullptr;

    bool isCancelled() const { return cancelled && cancelled->load(); }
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

// Width and height for a picture of `w` × `h` pixels fitted into `boxW` × `boxH`, keeping its
// shape (at least one pixel a side).
void fittedSize(int w, int h, int boxW, int boxH, int& outW, int& outH) {
    const double scale = std::min(static_cast<double>(boxW) / w, static_cast<double>(boxH) / h);
    outW = std::clamp(static_cast<int>(w * scale + 0.5), 1, boxW);
    outH = std::clamp(static_cast<int>(h * scale + 0.5), 1, boxH);
}

// The size the loader is asked to produce for a picture of `w` × `h`: 0 × 0 for as it is.
void requestedSize(const Want& want, int w, int h, int& outW, int& outH) {
    outW = outH = 0;
    if (want.minSidePixels > 0 && std::min(w, h) > want.minSidePixels) {
        reducedSize(w, h, want.minSidePixels, outW, outH);
    } else if (want.fitWidth > 0 && want.fitHeight > 0 &&
               (w > want.fitWidth || h > want.fitHeight)) {
        fittedSize(w, h, want.fitWidth, want.fitHeight, outW, outH);
    } else if (want.longSideFor) {
        const int side = want.longSideFor(w, h);
        if (side > 0 && std::max(w, h) > side) fittedSize(w, h, side, side, outW, outH);
    }
}

// What a decode of a `w` × `h` picture into `outW` × `outH` (0: as it is) takes at its peak: the
// decoded pixels (JPEG decodes at a reduced scale when asked for less), the picture made from
// them, and the whole file for TIFF, which gdk-pixbuf keeps in memory to decode it.
int64_t decodeBytes(Format format, int64_t w, int64_t h, int outW, int outH, int64_t fileBytes) {
    int64_t decoded = w * h;
    if (format == Format::JPEG && outW > 0) {
        // libjpeg's scales: the smallest that still gives at least the size asked for.
        for (int64_t d : {8, 4, 2}) {
            const int64_t dw = (w + d - 1) / d, dh = (h + d - 1) / d;
            if (dw >= outW && dh >= outH) {
                decoded = dw * dh;
                break;
            }
        }
    }
    const int64_t out = outW > 0 ? static_cast<int64_t>(outW) * outH : w * h;
    int64_t bytes = kBytesPerPixel * (decoded + out);
    if (format == Format::TIFF) bytes += fileBytes;
    return bytes;
}

// --- The budget -------------------------------------------------------------------------------

class DecodeBudget {
  public:
    static DecodeBudget& shared() {
        // Lives for the whole process: decodes may still run on workers at exit.
        static DecodeBudget* budget = new DecodeBudget;
        return *budget;
    }

    // Adds `bytes` to what a holder of `held` takes when it fits now.
    bool tryTake(int64_t held, int64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fits(held, bytes)) return false;
        add(bytes);
        return true;
    }
    // Waits until `bytes` fit (for a holder of nothing); false when cancelled first.
    bool take(int64_t bytes, const Want& want) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!fits(0, bytes)) {
            if (want.isCancelled()) return false;
            freed_.wait_for(lock, kBudgetPoll);
        }
        add(bytes);
        return true;
    }
    void give(int64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        inFlight_ -= bytes;
        freed_.notify_all();
    }

    int64_t inFlight() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return inFlight_;
    }
    int64_t peak() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }
    void resetPeak() {
        std::lock_guard<std::mutex> lock(mutex_);
        peak_ = inFlight_;
    }

  private:
    // A decode alone always goes ahead, whatever it takes.
    bool fits(int64_t held, int64_t bytes) const {
        return inFlight_ == held || inFlight_ + bytes <= kDecodeBudgetBytes;
    }
    void add(int64_t bytes) {
        inFlight_ += bytes;
        peak_ = std::max(peak_, inFlight_);
    }

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int64_t inFlight_ = 0;
    int64_t peak_ = 0;
};

// One decode's share of the budget, given back when it goes.
class Reservation {
  public:
    Reservation() = default;
    ~Reservation() { release(); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Takes up to `total` now when it fits, without waiting.
    bool tryGrow(int64_t total) {
        if (total <= held_) return true;
        if (!DecodeBudget::shared().tryTake(held_, total - held_)) return false;
        held_ = total;
        return true;
    }
    // Waits for `total`, holding nothing meanwhile (two decodes that each held a part and waited
    // for more would wait for each other); false when cancelled first.
    bool grow(int64_t total, const Want& want) {
        if (total <= held_) return true;
        release();
        if (!DecodeBudget::shared().take(total, want)) return false;
        held_ = total;
        return true;
    }
    void release() {
        if (held_ > 0) DecodeBudget::shared().give(held_);
        held_ = 0;
    }

  private:
    int64_t held_ = 0;
};

// --- Decoding ---------------------------------------------------------------------------------

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const {
        if (p) g_object_unref(p);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// What the loader's size-prepared handler decides, from the size the header announces.
struct Attempt {
    Format format = Format::Unknown;
    int64_t fileBytes = 0;
    const Want* want = nullptr;
    Reservation* reservation = nullptr;
    bool tooLarge = false;
    int width = 0;
    int height = 0;
    // The decode stopped to wait for this much of the budget.
    int64_t needBudget = 0;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* attempt = static_cast<Attempt*>(data);
    attempt->width = width;
    attempt->height = height;
    if (width <= 0 || height <= 0 || tooLarge(width, height)) {
        attempt->tooLarge = width > 0 && height > 0;
        // A size of nothing makes every loader stop before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    int outW = 0, outH = 0;
    requestedSize(*attempt->want, width, height, outW, outH);
    const int64_t need =
        decodeBytes(attempt->format, width, height, outW, outH, attempt->fileBytes);
    // Waiting here would hold whatever the loader holds (some loaders take a lock of gdk-pixbuf's
    // own); the decode stops instead, waits, and starts again.
    if (!attempt->reservation->tryGrow(need)) {
        attempt->needBudget = need;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (outW > 0) gdk_pixbuf_loader_set_size(loader, outW, outH);
}

// What a decode learnt besides the picture.
struct DecodeInfo {
    // The original's size as the picture stands upright.
    int width = 0;
    int height = 0;
    // The file was read and holds no picture that is shown (rather than: it could not be
    // opened or read, or the decode was cancelled or ran out of memory).
    bool badContent = false;
};

// The upright picture as `want` asks for it, or nullptr with `error` set. The pixels count
// against `reservation` until the caller lets it go.
PixbufPtr decodePixbuf(const fs::path& path, const Want& want, Reservation& reservation,
                       std::string* error, DecodeInfo* info = nullptr) {
    auto fail = [error](std::string message) -> PixbufPtr {
        if (error) *error = std::move(message);
        return nullptr;
    };
    auto bad = [&fail, info](std::string message) -> PixbufPtr {
        if (info) info->badContent = true;
        return fail(std::move(message));
    };
    foundation::RegularFile file = foundation::RegularFile::open(path);
    if (!file) return fail(file.reason());
    const int64_t fileBytes = file.size();
    if (fileBytes > kMaxPictureFileBytes) {
        return bad(foundation::format(
            "the file has %lld MB; files of more than %lld MB are not read as pictures",
            static_cast<long long>(fileBytes >> 20),
            static_cast<long long>(kMaxPictureFileBytes >> 20)));
    }
    std::vector<guchar> buffer(kReadChunk);
    ssize_t first = file.read(buffer.data(), buffer.size());
    if (first < 0) return fail(std::strerror(errno));
    if (first == 0) return bad("the file is empty");
    const Format format = sniff(buffer.data(), static_cast<size_t>(first), path);
    if (format == Format::Unknown) return bad("the picture's format is not known");
    // The original's size as its header gives it.
    PixelSize original;

    // TIFF and X bitmaps are read whole before the loader says their size: the size is read
    // from their headers first, and their share of the budget taken before they are read.
    if (format == Format::TIFF || format == Format::XBM) {
        const std::optional<PixelSize> size =
            format == Format::TIFF ? tiffSize(file.fd(), fileBytes)
                                   : xbmSize(buffer.data(), static_cast<size_t>(first));
        if (!size) {
            return bad(format == Format::TIFF ? "the TIFF header cannot be read"
                                              : "the X bitmap's size cannot be read");
        }
        if (tooLarge(size->width, size->height))
            return bad(tooLargeMessage(size->width, size->height));
        original = *size;
        int outW = 0, outH = 0;
        requestedSize(want, static_cast<int>(size->width), static_cast<int>(size->height), outW,
                      outH);
        if (!reservation.grow(decodeBytes(format, size->width, size->height, outW, outH, fileBytes),
                              want))
            return fail("the decode was cancelled");
    }

    PixbufPtr decoded;
    // A second attempt follows only a wait for the budget.
    for (int attempt = 0; attempt < 2 && !decoded; ++attempt) {
        if (attempt > 0) {
            if (!file.rewind()) return fail(std::strerror(errno));
            first = file.read(buffer.data(), buffer.size());
            if (first <= 0) return fail(first < 0 ? std::strerror(errno) : "the file is empty");
        }
        GError* err = nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loaderType(format), &err);
        if (!loader) {
            std::string message = err ? err->message : "no decoder for the picture's format";
            if (err) g_error_free(err);
            return fail(message);
        }
        Attempt state;
        state.format = format;
        state.fileBytes = fileBytes;
        state.want = &want;
        state.reservation = &reservation;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &state);

        bool ok = true;
        bool readFailed = false;
        int readErrno = 0;
        ssize_t n = first;
        while (ok && n > 0 && !state.tooLarge && !state.needBudget && !want.isCancelled()) {
            ok = gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(n), &err);
            if (!ok) break;
            n = file.read(buffer.data(), buffer.size());
            if (n < 0) {
                readFailed = true;
                readErrno = errno;
            }
        }
        const bool stopped = readFailed || state.tooLarge || state.needBudget || want.isCancelled();
        // Closing tells the loader that the data is complete (formats read whole, like TIFF and
        // XBM, decode only then); after a failure it only releases what the loader holds.
        if (ok && !stopped) {
            ok = gdk_pixbuf_loader_close(loader, &err);
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }

        std::string message;
        // Whether what the file holds is at fault (not reading it, nor waiting).
        bool content = true;
        if (want.isCancelled()) {
            message = "the decode was cancelled";
            content = false;
        } else if (state.tooLarge) {
            message = tooLargeMessage(state.width, state.height);
        } else if (state.needBudget) {
            // Everything held is let go while waiting; then the decode starts again.
            g_object_unref(loader);
            if (err) g_error_free(err);
            if (!reservation.grow(state.needBudget, want)) return fail("the decode was cancelled");
            continue;
        } else if (readFailed) {
            message = std::strerror(readErrno);
            content = false;
        } else if (!ok) {
            message = err ? err->message : "the picture cannot be decoded";
        } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            decoded.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
            if (state.width > 0 && state.height > 0) original = {state.width, state.height};
        } else {
            message = "the file holds no picture";
        }
        if (err) g_error_free(err);
        g_object_unref(loader);
        if (!decoded) return content ? bad(message) : fail(message);
    }
    if (!decoded) return fail("the picture cannot be decoded");

    // The first frame of an animation is the still picture; the loader may not have reduced it,
    // and then it is reduced here.
    const int w = gdk_pixbuf_get_width(decoded.get()), h = gdk_pixbuf_get_height(decoded.get());
    if (original.width <= 0 || original.height <= 0) original = {w, h};
    if (want.minSidePixels > 0 && std::min(w, h) > want.minSidePixels) {
        int rw = 0, rh = 0;
        reducedSize(w, h, want.minSidePixels, rw, rh);
        PixbufPtr reduced(gdk_pixbuf_scale_simple(decoded.get(), rw, rh, GDK_INTERP_BILINEAR));
        if (!reduced) return fail("the picture cannot be reduced");
        gdk_pixbuf_copy_options(decoded.get(), reduced.get());
        decoded = std::move(reduced);
    }
    // Cameras store the picture as the sensor saw it and say in a tag how to turn it.
    const int dw = gdk_pixbuf_get_width(decoded.get()), dh = gdk_pixbuf_get_height(decoded.get());
    PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(decoded.get()));
    decoded.reset();
    if (!upright) return fail("the picture cannot be turned upright");
    const int uw = gdk_pixbuf_get_width(upright.get()), uh = gdk_pixbuf_get_height(upright.get());
    if (dw != dh && uw == dh && uh == dw) std::swap(original.width, original.height);
    if (info) {
        info->width = static_cast<int>(original.width);
        info->height = static_cast<int>(original.height);
    }
    // A picture turned a quarter may not fit the box it was reduced for any more; the first
    // frame of an animation may not have been reduced at all.
    int boxW = want.fitWidth, boxH = want.fitHeight;
    if (boxW <= 0 && want.longSideFor) {
        boxW = boxH =
            want.longSideFor(static_cast<int>(original.width), static_cast<int>(original.height));
    }
    if (boxW > 0 && boxH > 0 && (uw > boxW || uh > boxH)) {
        int fw = 0, fh = 0;
        fittedSize(uw, uh, boxW, boxH, fw, fh);
        PixbufPtr fitted(gdk_pixbuf_scale_simple(upright.get(), fw, fh, GDK_INTERP_BILINEAR));
        if (!fitted) return fail("the picture cannot be reduced");
        upright = std::move(fitted);
    }
    return upright;
}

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

ui::Image::Ptr decodeImage(const fs::path& path, const Want& want, std::string* error,
                           DecodeInfo* info = nullptr) {
    Reservation reservation;
    PixbufPtr pixbuf = decodePixbuf(path, want, reservation, error, info);
    if (!pixbuf) return nullptr;
    ui::Image::Ptr image = imageFromPixbuf(pixbuf.get());
    if (!image && error) *error = "unsupported pixel layout";
    return image;
}

// PNG data of a pixbuf as the sharing services get it: RGB when every pixel is opaque.
std::string encodePNG(GdkPixbuf* pixbuf) {
    PixbufPtr opaqueCopy;
    if (gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        bool opaque = true;
        for (int y = 0; y < h && opaque; ++y) {
            const guchar* row = pixels + static_cast<size_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                if (row[x * 4 + 3] != 0xff) {
                    opaque = false;
                    break;
                }
            }
        }
        if (opaque) {
            opaqueCopy.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
            if (!opaqueCopy) return {};
            guchar* out = gdk_pixbuf_get_pixels(opaqueCopy.get());
            const int outStride = gdk_pixbuf_get_rowstride(opaqueCopy.get());
            for (int y = 0; y < h; ++y) {
                const guchar* in = pixels + static_cast<size_t>(y) * stride;
                guchar* to = out + static_cast<size_t>(y) * outStride;
                for (int x = 0; x < w; ++x) std::memcpy(to + x * 3, in + x * 4, 3);
            }
            pixbuf = opaqueCopy.get();
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    std::string png;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &err, nullptr)) {
        png.assign(buffer, size);
    } else {
        foundation::log("Couldn't encode the picture as PNG: %s",
                        err ? err->message : "unknown error");
    }
    if (err) g_error_free(err);
    g_free(buffer);
    return png;
}

}  // namespace

ui::Image::Ptr decodePicture(const fs::path& path, std::string* error) {
    return decodeImage(path, Want{}, error);
}

ui::Image::Ptr decodeReducedPicture(const fs::path& path, int minSidePixels, std::string* error) {
    Want want;
    want.minSidePixels = std::max(1, minSidePixels);
    return decodeImage(path, want, error);
}

ui::Image::Ptr decodeFittedPicture(const fs::path& path, int maxWidth, int maxHeight,
                                   const std::atomic<bool>* cancelled, std::string* error) {
    Want want;
    want.fitWidth = std::max(1, maxWidth);
    want.fitHeight = std::max(1, maxHeight);
    want.cancelled = cancelled;
    return decodeImage(path, want, error);
}

ThumbnailPicture decodeThumbnailPicture(const fs::path& path,
                                        const std::function<int(int, int)>& longSideFor) {
    Want want;
    want.longSideFor = longSideFor;
    ThumbnailPicture result;
    DecodeInfo info;
    result.image = decodeImage(path, want, &result.error, &info);
    result.originalWidth = info.width;
    result.originalHeight = info.height;
    result.badContent = !result.image && info.badContent;
    return result;
}

std::string wholePicturePNG(const fs::path& path, std::string* error) {
    Reservation reservation;
    PixbufPtr pixbuf = decodePixbuf(path, Want{}, reservation, error);
    if (!pixbuf) return {};
    std::string png = encodePNG(pixbuf.get());
    if (png.empty() && error) *error = "the picture cannot be encoded as PNG";
    return png;
}

int64_t decodeBytesInFlight() {
    return DecodeBudget::shared().inFlight();
}

int64_t decodeBytesPeak() {
    return DecodeBudget::shared().peak();
}

void resetDecodeBytesPeak() {
    DecodeBudget::shared().resetPeak();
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
    return encodePNG(pixbuf.get());
}

}  // namespace pictures
