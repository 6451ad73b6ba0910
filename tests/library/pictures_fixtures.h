// Pictures for the picture library's tests, made at test time: photographs of a given size
// (smooth colour gradients, as a camera gives), JPEGs with an orientation tag, a two-frame GIF
// and files whose headers claim an enormous size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace picturestest {

// A JPEG of `width` × `height` made by ffmpeg (smooth gradients), in build/fixtures.
std::filesystem::path photo(int width, int height);
// A PNG whose left half is red and right half is blue.
std::filesystem::path halvesPNG(int width, int height);
// A JPEG whose stored picture has a red left half and a blue right half, with an EXIF
// orientation tag (1 to 8) saying how to turn it.
std::filesystem::path orientedJPEG(int width, int height, int orientation);
// A 40 × 30 GIF of two frames: red, then blue.
std::filesystem::path twoFrameGIF();

// Headers that claim a picture of `width` × `height` (followed by a few bytes only).
std::string bmpClaiming(int width, int height);
std::string pngClaiming(int width, int height);
// A real small JPEG whose frame header is changed to claim `width` × `height`.
std::string jpegClaiming(int width, int height);
std::string tiffClaiming(int width, int height);
std::string xbmClaiming(int width, int height);

// A TIFF of `width` × `height` whose left half is red and right half is blue.
std::filesystem::path plainTIFF(int width, int height);
// A PNG of one colour (small on disk whatever its size: a picture that is cheap to store and
// dear to decode).
std::filesystem::path flatPNG(int width, int height);

// What another program (a file manager) puts in the desktop's thumbnail cache: a PNG of
// `width` × `height` pixels of the colour 0xRRGGBB carrying the standard's two keys, saved
// with gdk-pixbuf at `path` (its folder made when missing).
void writeForeignThumbnail(const std::filesystem::path& path, int width, int height, uint32_t rgb,
                           const std::string& uri, long long mtime);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace picturestest
