// The pictures handed to the picture grid: every file looked up in the desktop's thumbnail
// cache or decoded for it (GridThumbnails), several at once on the global queue, and delivered
// in the order of the file list (the grid's tags index that order).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "library/pictures/grid_thumbnails.h"
#include "platform/ui/core/drawing.h"

namespace pictures {

struct ScannedPicture {
    std::filesystem::path path;
    // The cache's picture of the file and the grid square cut from it, for the first pictures
    // (the ones the grid shows when it opens); nullptr for the others, which the grid makes
    // when it shows them.
    ui::Image::Ptr image;
    ui::Image::Ptr thumbnail;
};

using ScanCompletion = std::function<void(std::vector<ScannedPicture> pictures)>;

// Runs `thumbnails` over `paths` on the global queue, at most one file per processor at a
// time, and calls `completion` on the main queue with the files that give a picture, in the
// order of `paths`; the first `keepFirst` of them come with their picture and thumbnail. A
// file that gives none is left out after one log line, "Couldn't read the picture NAME:
// REASON". An empty list completes too (on the main queue, never inside this call).
void scanGridPictures(std::vector<std::filesystem::path> paths,
                      std::shared_ptr<const GridThumbnails> thumbnails, size_t keepFirst,
                      ScanCompletion completion);

}  // namespace pictures
