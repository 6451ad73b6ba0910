// Reading the documents folder's pictures and writing them out for sharing.
//
// Pictures are decoded with gdk-pixbuf, in the formats the picture library accepts (PNG, JPEG,
// GIF, BMP, TIFF, ICO and CUR, XBM), told by the file's first bytes (an X bitmap, which is C
// source text, also by its name); a file in any other format is refused rather than handed to
// whatever loader the system has. They are shown upright as the camera's orientation tag says,
// an animation by its first frame.
//
// Each screen decodes only what it shows: the grid a picture reduced for its thumbnail, the
// viewer one fitted to the screen, and only sharing the whole picture. The decoder produces the
// smaller size directly where it can (JPEG decodes only the coarser DCT coefficients); other
// formats are decoded whole and scaled once, on the decoding thread.
//
// Bounds, so that no file can take the process's memory:
// - The file must be a regular file (foundation::RegularFile) of at most kMaxPictureFileBytes.
// - A picture larger than kMaxPicturePixels is refused as soon as its header has been read,
//   before any memory for its pixels is taken: a file of a few kilobytes can claim a size that
//   would need gigabytes. TIFF and X bitmaps, which gdk-pixbuf reads whole before it says their
//   size, have their headers read here first.
// - Decodes running at once share a budget of kDecodeBudgetBytes for their pixels (and for the
//   whole file, in the formats read whole): a decode that does not fit waits until others have
//   finished (one alone always goes ahead).
//
// Everything here may run on any thread; each call decodes with a loader of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/core/drawing.h"

namespace pictures {

// 100 megapixels: larger pictures are refused.
inline constexpr int64_t kMaxPicturePixels = 100'000'000;
// Larger files are not read. An uncompressed 100-megapixel TIFF in RGB has 300 MB.
inline constexpr int64_t kMaxPictureFileBytes = 384LL << 20;
// What the pictures being decoded at once may take together.
inline constexpr int64_t kDecodeBudgetBytes = 512LL << 20;

// The whole picture (one pixel per point), or nullptr with `error` set.
ui::Image::Ptr decodePicture(const std::filesystem::path& path, std::string* error = nullptr);

// The picture reduced so that its shorter side is `minSidePixels` long, keeping its shape (a
// picture already as small or smaller is decoded as it is, never enlarged), or nullptr with
// `error` set.
ui::Image::Ptr decodeReducedPicture(const std::filesystem::path& path, int minSidePixels,
                                    std::string* error = nullptr);

// The upright picture reduced to fit within `maxWidth` × `maxHeight` pixels, keeping its shape
// (never enlarged), or nullptr with `error` set. When `cancelled` becomes true the decode stops
// at its next step and fails.
ui::Image::Ptr decodeFittedPicture(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                   const std::atomic<bool>* cancelled = nullptr,
                                   std::string* error = nullptr);

// A picture decoded to be kept as a thumbnail.
struct ThumbnailPicture {
    ui::Image::Ptr image;  // nullptr when the file gave none (see `error`)
    // The original's size, as it stands upright (0 when unknown).
    int originalWidth = 0;
    int originalHeight = 0;
    // No picture, and the file itself is at fault: it was read and holds no picture that is
    // shown (not a picture, damaged, too large). A file that could not be opened or read is not.
    bool badContent = false;
    std::string error;
};

// The upright picture reduced to fit a square whose side `longSideFor` gives for the
// original's width and height in pixels, keeping its shape (never enlarged). `longSideFor` is
// called on the decoding thread, with the sides as the file stores them or turned upright, so
// it must answer the same for both.
ThumbnailPicture decodeThumbnailPicture(
    const std::filesystem::path& path,
    const std::function<int(int width, int height)>& longSideFor);

// The whole upright picture of the file as PNG data (RGB, or RGBA when it has transparent
// pixels), as the sharing services are sent it; empty with `error` set when the file cannot be
// decoded. The pixels go from the decoder to the encoder without a copy of their own.
std::string wholePicturePNG(const std::filesystem::path& path, std::string* error = nullptr);

// The picture as PNG data, in the same form; empty when it could not be encoded. Safe on a
// worker while the picture is on screen.
std::string pngRepresentation(const ui::Image& image);

// The budget's bookkeeping (tests): bytes taken by decodes now, and the most taken at once
// since the last reset.
int64_t decodeBytesInFlight();
int64_t decodeBytesPeak();
void resetDecodeBytesPeak();

}  // namespace pictures
