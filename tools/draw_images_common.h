// Cairo helpers every part of the artwork shares: paths drawn the same way everywhere and the
// PNG writing.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

namespace artwork {

// A rectangle with corners of radius `r`, added to the current path as a closed sub-path.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// A closed triangle in the box (x, y, w, h) pointing right (or left), added to the path.
void triangle(cairo_t* cr, double x, double y, double w, double h, bool right);

// Draws a picture of `width` x `height` pixels with `draw` and writes it to dir/name as PNG
// (making the folder). Answers whether it was written; says on standard error when not.
bool savePng(const std::filesystem::path& dir, const std::string& name, int width, int height,
             const std::function<void(cairo_t*)>& draw);

}  // namespace artwork
