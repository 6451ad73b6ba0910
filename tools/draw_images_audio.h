// The audio player's artwork (background, bars, stripe, title, transport and shuffle buttons,
// info and back buttons), drawn by draw_images into resources/images.
#pragma once

#include <filesystem>

// Answers whether every image was written.
bool drawAudioImages(const std::filesystem::path& dir);
