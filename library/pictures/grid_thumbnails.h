// The picture grid's thumbnails, through the desktop's shared thumbnail cache: a picture is
// looked up there first (a file manager may have made it already); otherwise the file is
// decoded at the size class that covers a grid square at the screen's scale, and that picture
// is written to the cache for the next visit and for other programs. A file that is no picture
// is recorded as a failure there and not decoded again while it stays unchanged.
//
// The cached picture is only the source: the square thumbnail is cut from it as it always was
// (imageByScalingAndCroppingForSize, s × s points at the screen's scale).
#pragma once

#include <filesystem>
#include <string>

#include "platform/desktop/thumbnail_cache.h"
#include "platform/ui/core/drawing.h"

namespace pictures {

class GridThumbnails {
  public:
    // Squares of `thumbSize` points drawn at `scale` pixels per point, kept in `cache` (which
    // must outlive this).
    GridThumbnails(const desktop::ThumbnailCache& cache, double thumbSize, double scale);

    struct Result {
        bool ok = false;           // the file gives a picture the grid shows
        ui::Image::Ptr picture;    // the cache's picture of the file (one pixel per point)
        ui::Image::Ptr thumbnail;  // the square cut from it
        std::string error;         // why not, when not ok
    };
    // Any thread. With `withPictures` false only `ok` and `error` are answered (the cache is
    // looked up and written all the same).
    Result make(const std::filesystem::path& path, bool withPictures) const;

    // The box the thumbnails cover, as the cache sees it.
    const desktop::ThumbnailBox& box() const { return box_; }

  private:
    const desktop::ThumbnailCache& cache_;
    desktop::ThumbnailBox box_;
};

}  // namespace pictures
