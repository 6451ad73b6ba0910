/*
 * Builds shapes on a cairo path and turns a drawing callback into a PNG file. roundedRect and
 * triangle only add to the current path, so the caller chooses the colour and fills or strokes.
 * savePng runs the callback once, on a new transparent surface, before it returns, so a callback
 * may refer to the caller's locals.
 */
#include "tools/draw_images_common.h"

#include <cmath>
#include <cstdio>

namespace artwork {

namespace fs = std::filesystem;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, the first arc would be joined by a line to wherever the path last
    // ended.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void triangle(cairo_t* cr, double x, double y, double w, double h, bool right) {
    if (right) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y + h / 2);
        cairo_line_to(cr, x, y + h);
    } else {
        cairo_move_to(cr, x + w, y);
        cairo_line_to(cr, x, y + h / 2);
        cairo_line_to(cr, x + w, y + h);
    }
    cairo_close_path(cr);
}

bool savePng(const fs::path& dir, const std::string& name, int width, int height,
             const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    const fs::path out = dir / name;
    fs::create_directories(out.parent_path());
    const bool ok = cairo_surface_write_to_png(s, out.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) std::fprintf(stderr, "draw_images: could not write %s\n", out.c_str());
    return ok;
}

}  // namespace artwork
