// Reading the documents folder's pictures and writing them out for sharing.
//
// Pictures are decoded with gdk-pixbuf (PNG, JPEG, GIF, BMP, TIFF, ICO, CUR, XBM, ...): shown
// upright as the camera's orientation tag says, an animation by its first frame. The grid
// needs only enough pixels for a thumbnail, so it asks for a reduced picture: the decoder then
// produces the smaller size directly (JPEG decodes only the coarser DCT coefficients), and
// neither the full picture nor the time to decode it is ever spent. The viewer decodes the
// whole picture.
//
// A picture larger than kMaxPicturePixels is refused as soon as its header has been read,
// before any memory for its pixels is taken: a file of a few kilobytes can claim a size that
// would need gigabytes.
//
// Everything here may run on any thread; each call decodes with a loader of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ui/core/drawing.h"

namespace pictures {

// 100 megapixels: larger pictures are refused.
inline constexpr int64_t kMaxPicturePixels = 100'000'000;

// The whole picture (one pixel per point), or nullptr with `error` set.
ui::Image::Ptr decodePicture(const std::filesystem::path& path, std::string* error = nullptr);

// The picture reduced so that its shorter side is `minSidePixels` long, keeping its shape (a
// picture already as small or smaller is decoded as it is, never enlarged), or nullptr with
// `error` set.
ui::Image::Ptr decodeReducedPicture(const std::filesystem::path& path, int minSidePixels,
                                    std::string* error = nullptr);

// The picture as PNG data (RGB, or RGBA when it has transparent pixels), as the sharing
// services are sent it; empty when it could not be encoded. Safe on a worker while the picture
// is on screen.
std::string pngRepresentation(const ui::Image& image);

}  // namespace pictures
