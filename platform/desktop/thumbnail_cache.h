// The desktop's shared thumbnail cache, as the freedesktop.org Thumbnail Managing Standard
// describes it: file managers, picture viewers and players keep their thumbnails under
// $XDG_CACHE_HOME/thumbnails, in one folder per size class (normal: 128 pixels, large: 256,
// x-large: 512, xx-large: 1024, the longer side of a thumbnail; smaller originals are not
// enlarged), each named "<MD5 of the file's URI>.png" and carrying the file's URI and
// modification time in PNG text chunks. A thumbnail is good while both match the file.
// Thumbnails other programs made are used, and the ones written here are usable by them.
// Files that could not be thumbnailed are recorded under thumbnails/fail/rvplayer/, so that
// they are not decoded again and again while they stay unchanged.
//
// A cache file is outside input: it is read only when it is a regular PNG file of sensible
// length whose dimensions fit its size class, and anything broken counts as no thumbnail.
// Writing goes to a temporary name in the same folder and is renamed into place; files are
// 0600 and folders 0700. A cache that cannot be written is only a cache: the calls answer
// false (after one log line) and everything else goes on.
//
// Every call may run on any thread (the lists and grids read and write on their workers).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/geometry.h"

namespace desktop {

// The size classes, smallest first.
enum class ThumbnailSize { Normal, Large, XLarge, XXLarge };
// The longest side of a class's thumbnails in pixels: 128, 256, 512, 1024.
int thumbnailPixels(ThumbnailSize size);
// The class's folder: "normal", "large", "x-large", "xx-large".
const char* thumbnailFolderName(ThumbnailSize size);

// How a picture is put into its box on the screen: fitted inside it whole (the video list's
// rows) or covering it with the overflow cut (the picture grid's squares).
enum class ThumbnailFill { Fit, Cover };

// The box a thumbnail is shown in, in points, and the screen's pixels per point.
struct ThumbnailBox {
    ui::Size size;
    double scale = 1;
    ThumbnailFill fill = ThumbnailFill::Fit;
};

// A file as the cache knows it: its absolute path, its "file://" URI and the URI's MD5 (32
// lower-case hexadecimal digits), and what the file was when it was looked at.
struct ThumbnailSource {
    std::filesystem::path path;
    std::string uri;
    std::string hash;
    int64_t mtime = 0;   // seconds since the epoch
    uint64_t bytes = 0;  // the file's length

    // The file at `path` (made absolute); nothing when it cannot be looked at.
    static std::optional<ThumbnailSource> of(const std::filesystem::path& path);
    // The URI's MD5 as the standard names thumbnails by it.
    static std::string hashOf(const std::string& uri);
};

// What a thumbnail may carry about its original beyond the standard's two keys (0 or nothing
// when unknown): Thumb::Image::Width, Thumb::Image::Height, Thumb::Movie::Length (seconds),
// Thumb::Mimetype.
struct ThumbnailFacts {
    int originalWidth = 0;
    int originalHeight = 0;
    std::optional<double> movieLength;
    std::string mimeType;
};

struct CachedThumbnail {
    ui::Image::Ptr image;  // one pixel per point
    ThumbnailSize size = ThumbnailSize::Normal;
    ThumbnailFacts facts;
};

class ThumbnailCache {
  public:
    // $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails).
    static ThumbnailCache& shared();
    explicit ThumbnailCache(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The smallest class whose thumbnails have enough pixels for `box`: for a fitted picture
    // the thumbnail must be as large as the picture is drawn, for a covering one as large as
    // the box's shorter extent needs. With the original's size (in pixels) the class follows
    // its shape (a panorama covers a square only from a larger class) and never exceeds what
    // the original holds; without it the picture is taken to be square. The largest class when
    // none is enough.
    static ThumbnailSize sizeFor(const ThumbnailBox& box, ui::Size original = {});

    enum class Found {
        Nothing,    // decode the file, then store() or recordFailure()
        Thumbnail,  // `thumbnail` holds it
        Failure,    // this program failed on the file as it is now: do not try again
    };
    struct Lookup {
        Found found = Found::Nothing;
        CachedThumbnail thumbnail;
    };
    // Looks for a good thumbnail of `source` that covers `box`, in sizeFor(box) and then the
    // larger classes (a larger one is as good, only slower to read); then for a failure
    // recorded for the file as it is.
    Lookup lookup(const ThumbnailSource& source, const ThumbnailBox& box) const;

    // Writes `picture` as the thumbnail of `source` in the class `size`: scaled down to fit
    // the class when larger (never enlarged), so the picture should have the class's pixels
    // or, for an original smaller than that, the original's. Answers whether it was written.
    bool store(const ThumbnailSource& source, const ui::Image& picture, ThumbnailSize size,
               const ThumbnailFacts& facts = {}) const;

    // Records that the file could not be thumbnailed. Answers whether it was written.
    bool recordFailure(const ThumbnailSource& source) const;

    // Where the class's thumbnail of the source is (or would be) kept.
    std::filesystem::path thumbnailPath(const ThumbnailSource& source, ThumbnailSize size) const;
    std::filesystem::path failurePath(const ThumbnailSource& source) const;

  private:
    bool writePNG(const std::filesystem::path& path, const ThumbnailSource& source,
                  const ui::Image* picture, int maxSide, const ThumbnailFacts& facts) const;
    void cannotWrite(const std::filesystem::path& path, const std::string& reason) const;

    std::filesystem::path root_;
    mutable std::atomic<bool> warned_{false};
};

}  // namespace desktop
