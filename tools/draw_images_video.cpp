// The video list's artwork: the header's title (a film frame and "Videos") and the round info
// button, each at one and two pixels per point (phones) and the tablet's larger header.
#include "tools/draw_images_video.h"
#include "tools/draw_images_common.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Points of the pictures at one pixel per point.
constexpr int kHeaderWidth = 200, kHeaderHeight = 44;
// These proportions differ from the phone's 200 × 44, so the tablet's picture is laid out by
// header at this size and not scaled up.
constexpr int kHeaderWidthPad = 300, kHeaderHeightPad = 60;
constexpr int kInfoButtonSize = 30;

// Draws a picture of w x h points at `scale` pixels per point.
bool savePicture(const fs::path& dir, const std::string& name, int w, int h, double scale,
                 const std::function<void(cairo_t*)>& draw) {
    // Rounds to the nearest whole pixel: 200 × 44 points at scale 2 make 400 × 88. The context is
    // scaled to match, so `draw` works in points.
    const int pw = static_cast<int>(std::lround(w * scale));
    const int ph = static_cast<int>(std::lround(h * scale));
    return artwork::savePng(dir, name, pw, ph, [&](cairo_t* cr) {
        cairo_scale(cr, scale, scale);
        draw(cr);
    });
}

// A film frame with sprocket holes and a play triangle, `size` points high at (x, y).
void filmFrame(cairo_t* cr, double x, double y, double size) {
    // header reserves the same 1.3 times the size for the frame, so the two factors must change
    // together.
    const double w = size * 1.3;
    artwork::roundedRect(cr, x, y, w, size, size * 0.12);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    // The holes are painted dark, not cut out, so the header's background does not show through
    // them.
    cairo_set_source_rgb(cr, 0.13, 0.18, 0.32);
    const double hole = size * 0.1;
    for (int i = 0; i < 4; ++i) {
        // Spreads four holes evenly between equal margins. At size 22 the frame is 28.6 wide, a
        // hole 2.2 and a margin 2.64, so the step is (28.6 - 5.28 - 2.2) / 3 = 7.04 and the last
        // hole ends at 25.96, again 2.64 from the edge.
        const double hx = x + size * 0.12 + i * (w - size * 0.24 - hole) / 3;
        cairo_rectangle(cr, hx, y + size * 0.08, hole, hole);
        cairo_rectangle(cr, hx, y + size * 0.82, hole, hole);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.16, 0.38, 0.80);
    cairo_move_to(cr, x + w * 0.4, y + size * 0.3);
    cairo_line_to(cr, x + w * 0.66, y + size * 0.5);
    cairo_line_to(cr, x + w * 0.4, y + size * 0.7);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void header(cairo_t* cr, double w, double h) {
    const double glyph = h * 0.5;
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, h * 0.48);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "Videos", &ext);
    const double gap = h * 0.2;
    // Frame, gap and text are centred as one group, so the text is measured before anything is
    // drawn. For h = 44 and an advance of 70 the total is 28.6 + 8.8 + 70 = 107.4, and in a width
    // of 200 the group starts at 46.3.
    const double total = glyph * 1.3 + gap + ext.x_advance;
    const double x = (w - total) / 2;
    filmFrame(cr, x, (h - glyph) / 2, glyph);
    cairo_move_to(cr, x + glyph * 1.3 + gap - ext.x_bearing,
                  h / 2 - ext.y_bearing - ext.height / 2);
    // filmFrame leaves its blue as the source, so white is set again for the text.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, "Videos");
}

void infoButton(cairo_t* cr, bool pressed) {
    const double c = kInfoButtonSize / 2.0;
    cairo_arc(cr, c, c, c - 2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.45 : 0.2);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // With c = 15 the dot covers y = 7 to 11 and the stem 13 to 24. These offsets are fixed points
    // and do not follow kInfoButtonSize.
    cairo_arc(cr, c, c - 6, 2, 0, 2 * M_PI);
    cairo_fill(cr);
    artwork::roundedRect(cr, c - 2, c - 2, 4, 11, 1.5);
    cairo_fill(cr);
}

}  // namespace

bool drawVideoImages(const fs::path& dir) {
    bool ok = true;
    for (double scale : {1.0, 2.0}) {
        const std::string suffix = scale > 1 ? "@2x.png" : ".png";
        ok &= savePicture(dir, "video_header" + suffix, kHeaderWidth, kHeaderHeight, scale,
                          [](cairo_t* cr) { header(cr, kHeaderWidth, kHeaderHeight); });
        ok &= savePicture(dir, "video_info" + suffix, kInfoButtonSize, kInfoButtonSize, scale,
                          [](cairo_t* cr) { infoButton(cr, false); });
        ok &= savePicture(dir, "video_info_n" + suffix, kInfoButtonSize, kInfoButtonSize, scale,
                          [](cairo_t* cr) { infoButton(cr, true); });
    }
    ok &= savePicture(dir, "video_header-ipad.png", kHeaderWidthPad, kHeaderHeightPad, 1.0,
                      [](cairo_t* cr) { header(cr, kHeaderWidthPad, kHeaderHeightPad); });
    return ok;
}
