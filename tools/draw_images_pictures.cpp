// The picture screens' buttons: an info button (a ringed "i") and a send button (an arrow
// leaving a tray), white with a soft shadow so that they read over any picture. Drawn in a
// 28-point box: at one and two pixels per point for phones, and at 40 pixels for the tablet,
// whose screens have larger buttons.
#include "tools/draw_images_pictures.h"
#include "tools/draw_images_common.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kBox = 28.0;

// Writes the glyph `pixels` pixels square: its shadow, then the glyph in white.
bool write(const fs::path& dir, const std::string& name, int pixels,
           const std::function<void(cairo_t*)>& glyph) {
    return artwork::savePng(dir, name, pixels, pixels, [&](cairo_t* cr) {
        cairo_scale(cr, pixels / kBox, pixels / kBox);
        cairo_save(cr);
        cairo_translate(cr, 0, 1);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        glyph(cr);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        glyph(cr);
    });
}

void infoGlyph(cairo_t* cr) {
    cairo_set_line_width(cr, 2.2);
    cairo_new_path(cr);
    cairo_arc(cr, 14, 14, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 14, 8.5, 1.8, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, 12.4, 11.5, 3.2, 9.5);
    cairo_fill(cr);
}

void sendGlyph(cairo_t* cr) {
    // The tray.
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr);
    cairo_move_to(cr, 9, 11);
    cairo_line_to(cr, 5, 11);
    cairo_line_to(cr, 5, 25);
    cairo_line_to(cr, 23, 25);
    cairo_line_to(cr, 23, 11);
    cairo_line_to(cr, 19, 11);
    cairo_stroke(cr);
    // The arrow going up out of it.
    cairo_rectangle(cr, 12.9, 6, 2.2, 13);
    cairo_fill(cr);
    cairo_move_to(cr, 14, 1.5);
    cairo_line_to(cr, 19.5, 7.5);
    cairo_line_to(cr, 8.5, 7.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

}  // namespace

bool drawPicturesImages(const fs::path& dir) {
    bool ok = true;
    const std::pair<const char*, void (*)(cairo_t*)> glyphs[] = {{"pictures_info", infoGlyph},
                                                                 {"pictures_send", sendGlyph}};
    for (const auto& [base, glyph] : glyphs) {
        const std::string name(base);
        ok &= write(dir, name + ".png", 28, glyph);
        ok &= write(dir, name + "@2x.png", 56, glyph);
        ok &= write(dir, name + "-ipad.png", 40, glyph);
    }
    return ok;
}
