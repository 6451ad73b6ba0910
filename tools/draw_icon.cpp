// Draws the application's desktop icon (a play button on a film strip) as a 256×256 PNG. The
// icon is committed; run this tool again (build target draw_icon) after changing the drawing:
//   build/draw_icon resources/desktop/rvplayer.png
#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "tools/draw_images_common.h"

namespace {

constexpr int kSize = 256;
constexpr double kCorner = 44;
constexpr double kMargin = 8;
constexpr int kPerforations = 7;

using artwork::roundedRect;

void draw(cairo_t* cr) {
    const double inner = kSize - 2 * kMargin;

    // The tile: a deep blue-violet gradient with a soft top highlight.
    roundedRect(cr, kMargin, kMargin, inner, inner, kCorner);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, kMargin, 0, kMargin + inner);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.20, 0.32, 0.78);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.10, 0.08, 0.36);
    cairo_set_source(cr, tile);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(tile);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    // Film strip perforations along the top and bottom edges.
    const double holeW = 16, holeH = 12;
    const double step = (inner - 2 * kCorner) / (kPerforations - 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    for (int i = 0; i < kPerforations; ++i) {
        double x = kMargin + kCorner + i * step - holeW / 2;
        roundedRect(cr, x, kMargin + 14, holeW, holeH, 3);
        roundedRect(cr, x, kSize - kMargin - 14 - holeH, holeW, holeH, 3);
    }
    cairo_fill(cr);

    // The play button: a white disc with a triangle cut out of it.
    const double cx = kSize / 2.0, cy = kSize / 2.0, radius = 72;
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_save(cr);
    cairo_translate(cr, 0, 4);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.98, 0.98, 1.0);
    cairo_fill(cr);

    const double t = 40;  // half the triangle's height
    cairo_move_to(cr, cx - t * 0.6, cy - t);
    cairo_line_to(cr, cx + t * 1.05, cy);
    cairo_line_to(cr, cx - t * 0.6, cy + t);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.16, 0.20, 0.60);
    cairo_fill(cr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icon OUTPUT.png\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) {
        std::fprintf(stderr, "draw_icon: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
