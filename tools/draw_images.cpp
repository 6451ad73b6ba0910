// Draws the application's artwork into resources/images/ as PNG files. The images are
// committed; run this tool again (build target draw_images) after changing a drawing:
//   build/tools/draw_images resources/images
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/draw_images_audio.h"
#include "tools/draw_images_common.h"
#include "tools/draw_images_pictures.h"
#include "tools/draw_images_video.h"

namespace {

namespace fs = std::filesystem;
using artwork::roundedRect;
using artwork::triangle;

// The pictures of this file are drawn at their size in pixels.
const auto save = artwork::savePng;

void topBar(cairo_t* cr, int w) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 40);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.97, 0.97, 0.98, 0.95);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.78, 0.80, 0.83, 0.95);
    cairo_rectangle(cr, 0, 0, w, 40);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern once it is the source, so this one can be
    // given up straight after the fill.
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 0.45, 0.47, 0.5, 1);
    cairo_rectangle(cr, 0, 39, w, 1);
    cairo_fill(cr);
}

// Laid out for a 50 × 24 picture; a caller that wants more pixels scales the context first. The
// path runs clockwise from the tip, and cairo_arc itself adds the line from the current point to
// its start.
void backButton(cairo_t* cr, bool pressed) {
    // An arrow-shaped button pointing left.
    cairo_move_to(cr, 2, 12);
    cairo_line_to(cr, 13, 1.5);
    cairo_line_to(cr, 46, 1.5);
    cairo_arc(cr, 44, 5.5, 4, -M_PI / 2, 0);
    cairo_line_to(cr, 48, 18.5);
    cairo_arc(cr, 44, 18.5, 4, 0, M_PI / 2);
    cairo_line_to(cr, 13, 22.5);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 24);
    // Pressing only darkens the face: its gradient starts at 0.25, where the released one ends,
    // and goes down to 0.12.
    double top = pressed ? 0.25 : 0.45, bottom = pressed ? 0.12 : 0.25;
    cairo_pattern_add_color_stop_rgb(g, 0, top, top + 0.05, top + 0.12);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom, bottom + 0.03, bottom + 0.08);
    cairo_set_source(cr, g);
    // The path has to survive the fill because the outline below strokes it.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 16, 16);
    cairo_show_text(cr, "Back");
}

// Draws the shape twice: in half-transparent black 1.5 units lower, then in white on top. `path`
// is called again because cairo_fill empties the path, so it must only add shapes, and the same
// ones each time.
void glyphShadowed(cairo_t* cr, const std::function<void(cairo_t*)>& path) {
    cairo_save(cr);
    cairo_translate(cr, 0, 1.5);
    path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_restore(cr);
    path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

// Designed in a 128-unit square, so size 128 gives a scale of 1. The scale is not undone: whatever
// the caller draws afterwards is scaled too.
void musicNote(cairo_t* cr, double size) {
    double s = size / 128.0;
    cairo_scale(cr, s, s);
    roundedRect(cr, 4, 4, 120, 120, 24);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 128);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.95, 0.45, 0.25);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.75, 0.15, 0.35);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // An ellipse: the circle of radius 11 is stretched to 14.3 across. Points are transformed as
    // they are added to the path, so the restore before the fill leaves the shape as it is.
    cairo_save(cr);
    cairo_translate(cr, 44, 92);
    cairo_scale(cr, 1.3, 1);
    cairo_arc(cr, 0, 0, 11, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 88, 82);
    cairo_scale(cr, 1.3, 1);
    cairo_arc(cr, 0, 0, 11, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 55, 30, 6, 62);
    cairo_rectangle(cr, 99, 20, 6, 62);
    cairo_fill(cr);
    cairo_move_to(cr, 55, 30);
    cairo_line_to(cr, 105, 20);
    cairo_line_to(cr, 105, 34);
    cairo_line_to(cr, 55, 44);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A square menu tile: rounded, coloured, with a white glyph drawn by `glyph` in a 100×100 box.
void tile(cairo_t* cr, double size, double r, double g, double b,
          const std::function<void(cairo_t*)>& glyph) {
    // Everything below is in units of a 120-unit tile: size 240 gives a scale of 2 and size 60 a
    // scale of 0.5, and the border and corners follow.
    double s = size / 120.0;
    cairo_scale(cr, s, s);
    roundedRect(cr, 4, 4, 112, 112, 22);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 4, 0, 116);
    // The top is the base colour lightened by 0.2 and held at 1: a red of 0.85 would reach 1.05
    // and becomes 1.
    cairo_pattern_add_color_stop_rgb(p, 0, std::min(1.0, r + 0.2), std::min(1.0, g + 0.2),
                                     std::min(1.0, b + 0.2));
    cairo_pattern_add_color_stop_rgb(p, 1, r, g, b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_save(cr);
    // Centres the glyph's 100-unit box in the tile, (120 - 100) / 2 = 10. The stroke has emptied
    // the path, so the glyph starts without one.
    cairo_translate(cr, 10, 10);
    glyph(cr);
    cairo_restore(cr);
}

void filmGlyph(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundedRect(cr, 10, 25, 62, 50, 8);
    cairo_fill(cr);
    triangle(cr, 72, 32, 20, 36, false);
    cairo_fill(cr);
}

void noteGlyph(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The second arc is joined to the first by a line from (46, 72) to (86, 64). The fill closes
    // the figure back along the same line, so it encloses nothing extra; a stroke would show it.
    cairo_arc(cr, 34, 72, 12, 0, 2 * M_PI);
    cairo_arc(cr, 74, 64, 12, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, 40, 22, 6, 50);
    cairo_rectangle(cr, 80, 14, 6, 50);
    cairo_fill(cr);
    cairo_move_to(cr, 40, 22);
    cairo_line_to(cr, 86, 14);
    cairo_line_to(cr, 86, 26);
    cairo_line_to(cr, 40, 34);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void pictureGlyph(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 6);
    // The 6-unit stroke is centred on the edge, so the frame's opening runs from 15 to 85 across
    // and down to 77. The mountains, 18 to 84 wide with their foot at 74, stay clear of it.
    roundedRect(cr, 12, 20, 76, 60, 6);
    cairo_stroke(cr);
    cairo_move_to(cr, 18, 74);
    cairo_line_to(cr, 42, 44);
    cairo_line_to(cr, 58, 62);
    cairo_line_to(cr, 68, 52);
    cairo_line_to(cr, 84, 74);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 70, 36, 7, 0, 2 * M_PI);
    cairo_fill(cr);
}

void infoGlyph(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 36, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 31, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    roundedRect(cr, 45, 42, 10, 32, 3);
    cairo_fill(cr);
}

void folderGlyph(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 12, 28);
    cairo_line_to(cr, 40, 28);
    cairo_line_to(cr, 46, 36);
    cairo_line_to(cr, 88, 36);
    cairo_line_to(cr, 88, 78);
    cairo_line_to(cr, 12, 78);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void header(cairo_t* cr, int w, int h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.13, 0.18, 0.32);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.07, 0.14);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, h * 0.45);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "rvplayer", &ext);
    // x_bearing is the distance from the text's origin to its first ink; taking it off centres the
    // visible letters rather than the origin. The baseline is a fixed share of the height, 39.6
    // for a header 60 high.
    cairo_move_to(cr, (w - ext.width) / 2 - ext.x_bearing, h * 0.66);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, "rvplayer");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("resources/images");
    // `&=` evaluates its right side whatever `ok` holds, so a picture that can't be written does
    // not keep the later ones from being drawn; it only turns the exit code to 1.
    bool ok = true;
    ok &= save(dir, "plashka.png", 320, 40, [](cairo_t* cr) { topBar(cr, 320); });
    ok &= save(dir, "plashka@2x.png", 768, 40, [](cairo_t* cr) { topBar(cr, 768); });
    ok &= save(dir, "back2.png", 50, 24, [](cairo_t* cr) { backButton(cr, false); });
    ok &= save(dir, "back2_n.png", 50, 24, [](cairo_t* cr) { backButton(cr, true); });
    ok &= save(dir, "sliderthumb.png", 20, 20, [](cairo_t* cr) {
        cairo_arc(cr, 10, 10, 8.5, 0, 2 * M_PI);
        // The inner circle lies up and to the left of the thumb's centre, which puts the highlight
        // there. The disc of radius 8.5 and half its outline reach 9 from the centre, inside the
        // 20-pixel picture.
        cairo_pattern_t* g = cairo_pattern_create_radial(8, 7, 1, 10, 10, 9);
        cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.72, 0.74, 0.78);
        cairo_set_source(cr, g);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    ok &= save(dir, "playback_play.png", 40, 40, [](cairo_t* cr) {
        glyphShadowed(cr, [](cairo_t* c) { triangle(c, 12, 8, 20, 24, true); });
    });
    ok &= save(dir, "playback_pause.png", 40, 40, [](cairo_t* cr) {
        glyphShadowed(cr, [](cairo_t* c) {
            cairo_rectangle(c, 11, 9, 7, 22);
            cairo_rectangle(c, 22, 9, 7, 22);
        });
    });
    ok &= save(dir, "playback_rew.png", 40, 40, [](cairo_t* cr) {
        glyphShadowed(cr, [](cairo_t* c) {
            // The arrowheads overlap by one pixel, the first ending at x = 20 and the second
            // starting at 19, so they join without a gap.
            triangle(c, 4, 10, 16, 20, false);
            triangle(c, 19, 10, 16, 20, false);
        });
    });
    ok &= save(dir, "playback_ff.png", 40, 40, [](cairo_t* cr) {
        glyphShadowed(cr, [](cairo_t* c) {
            // The mirror image of rewind: 4 to 35 there becomes 40 - 35 = 5 to 40 - 4 = 36 here.
            triangle(c, 5, 10, 16, 20, true);
            triangle(c, 20, 10, 16, 20, true);
        });
    });
    ok &= save(dir, "rvmovie.bundle/music_icon.png", 128, 128,
               [](cairo_t* cr) { musicNote(cr, 128); });

    // Main menu tiles and the information pages' pictures.
    struct Tile {
        // Must end in ".png": the loops for the larger pictures cut off the last four characters
        // to build their names.
        const char* name;
        double r, g, b;
        // Draws in a 100 × 100 box and sets its own colour, since tile leaves the faint white of
        // its border as the source.
        void (*glyph)(cairo_t*);
    };
    const Tile tiles[] = {
        {"menu_video.png", 0.16, 0.38, 0.80, filmGlyph},
        {"menu_audio.png", 0.80, 0.25, 0.35, noteGlyph},
        {"menu_pictures.png", 0.18, 0.62, 0.35, pictureGlyph},
        {"menu_info.png", 0.45, 0.45, 0.50, infoGlyph},
    };
    for (const Tile& t : tiles) {
        ok &= save(dir, t.name, 120, 120,
                   [&](cairo_t* cr) { tile(cr, 120, t.r, t.g, t.b, t.glyph); });
    }
    const Tile infoPictures[] = {
        {"info_im1.png", 0.16, 0.38, 0.80, filmGlyph},
        {"info_im2.png", 0.80, 0.25, 0.35, noteGlyph},
        {"info_im3.png", 0.18, 0.62, 0.35, pictureGlyph},
        {"info_im4.png", 0.85, 0.55, 0.10, folderGlyph},
        {"info_im5.png", 0.45, 0.45, 0.50, infoGlyph},
    };
    for (const Tile& t : infoPictures) {
        ok &= save(dir, t.name, 60, 60, [&](cairo_t* cr) { tile(cr, 60, t.r, t.g, t.b, t.glyph); });
    }
    ok &= save(dir, "info_header.png", 320, 60, [](cairo_t* cr) { header(cr, 320, 60); });
    ok &= save(dir, "info_header-ipad.png", 768, 120, [](cairo_t* cr) { header(cr, 768, 120); });

    // Phones have two pixels per point: the menu, the information pages and the back button
    // they share get pictures drawn at that density, which the image loader prefers there.
    // The tablet's menu shows its tiles larger, at one pixel per point.
    for (const Tile& t : tiles) {
        std::string base(t.name);
        base.erase(base.size() - 4);
        ok &= save(dir, base + "@2x.png", 240, 240,
                   [&](cairo_t* cr) { tile(cr, 240, t.r, t.g, t.b, t.glyph); });
        ok &= save(dir, base + "-ipad.png", 200, 200,
                   [&](cairo_t* cr) { tile(cr, 200, t.r, t.g, t.b, t.glyph); });
    }
    for (const Tile& t : infoPictures) {
        std::string base(t.name);
        base.erase(base.size() - 4);
        ok &= save(dir, base + "@2x.png", 120, 120,
                   [&](cairo_t* cr) { tile(cr, 120, t.r, t.g, t.b, t.glyph); });
    }
    ok &= save(dir, "info_header@2x.png", 640, 120, [](cairo_t* cr) { header(cr, 640, 120); });
    ok &= save(dir, "back2@2x.png", 100, 48, [](cairo_t* cr) {
        // Doubles the 1-unit outline and the 11-unit text along with the shape, so the button
        // keeps its proportions.
        cairo_scale(cr, 2, 2);
        backButton(cr, false);
    });
    ok &= save(dir, "back2_n@2x.png", 100, 48, [](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        backButton(cr, true);
    });
    ok &= drawVideoImages(dir);
    ok &= drawAudioImages(dir);
    ok &= drawPicturesImages(dir);
    return ok ? 0 : 1;
}
