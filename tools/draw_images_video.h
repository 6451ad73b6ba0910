// The video list's artwork (header title, info button), drawn by draw_images.
#pragma once

#include <filesystem>

// Draws the video list's pictures into `dir`; answers whether every file was written.
bool drawVideoImages(const std::filesystem::path& dir);
