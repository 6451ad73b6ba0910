// The pictures handed to the picture grid: each file decoded at the reduced size its thumbnail
// needs, several at once on the global queue, and delivered in the order of the file list
// (the grid's tags index that order).
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ui/core/drawing.h"

namespace pictures {

struct ScannedPicture {
    ui::Image::Ptr image;  // reduced (see decodeReducedPicture)
    std::filesystem::path path;
};

using ScanCompletion = std::function<void(std::vector<ScannedPicture> pictures)>;

// Decodes `paths` with decodeReducedPicture(path, minSidePixels) on the global queue, at most
// one file per processor at a time, and calls `completion` on the main queue with the pictures
// that decoded, in the order of `paths`. A file that does not decode (or is too large) is left
// out after one log line, "Couldn't read the picture NAME: REASON". An empty list completes
// too (on the main queue, never inside this call).
void loadReducedPictures(std::vector<std::filesystem::path> paths, int minSidePixels,
                         ScanCompletion completion);

}  // namespace pictures
