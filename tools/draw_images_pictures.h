// The picture grid's and the picture viewer's artwork (see draw_images.cpp).
#pragma once

#include <filesystem>

// Draws the info and send buttons of the picture screens into `dir`; answers whether every
// file was written.
bool drawPicturesImages(const std::filesystem::path& dir);
