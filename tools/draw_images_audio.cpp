// The audio player's artwork. Pictures are drawn at the tablet's size (or at two pixels per
// point where the name says @2x); the phone's smaller frames scale them down.
#include "tools/draw_images_audio.h"
#include "tools/draw_images_common.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sizes in pixels.
constexpr int kBackgroundSize = 1024;
constexpr int kBarWidth = 1024;
constexpr int kBottomBarHeight = 105;
constexpr int kStripeHeight = 34;
constexpr int kTitleWidth = 201, kTitleHeight = 42;
constexpr int kTransportSize = 93;
constexpr int kInfoSize = 54;
// The button's size at scale 1 and the units its path is written in; the pictures come out at 58 ×
// 29 and, at scale 4, 232 × 116 pixels.
constexpr int kBackWidth = 58, kBackHeight = 29;

// The highlight colour of the player: the selected row's yellow.
constexpr double kAccentR = 0.98, kAccentG = 0.807, kAccentB = 0.18;

const auto save = artwork::savePng;
using artwork::triangle;

// Each stop is {offset, red, green, blue, alpha}. The gradient runs between the rectangle's own
// edges, so offsets 0 and 1 are its top and bottom wherever it lies. It paints over what is there
// and leaves the gradient as the source, so callers set a colour before drawing more.
void verticalGradient(cairo_t* cr, double x, double y, double w, double h,
                      std::initializer_list<std::array<double, 5>> stops) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    for (const auto& s : stops) cairo_pattern_add_color_stop_rgba(g, s[0], s[1], s[2], s[3], s[4]);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

void background(cairo_t* cr) {
    // Light brushed silver: the playlist's dark names read well on it, and the white busy
    // indicator still shows.
    verticalGradient(
        cr, 0, 0, kBackgroundSize, kBackgroundSize,
        {{0, 0.90, 0.92, 0.95, 1}, {0.5, 0.80, 0.84, 0.89, 1}, {1, 0.66, 0.71, 0.78, 1}});
    // A white glow centred high in the picture at (512, 153.6), fading from 0.35 to nothing at a
    // radius of 614.4. Outside that circle cairo goes on with the last stop, which is clear, so
    // filling the whole square leaves the rest unchanged.
    cairo_pattern_t* glow = cairo_pattern_create_radial(
        kBackgroundSize * 0.5, kBackgroundSize * 0.15, 10, kBackgroundSize * 0.5,
        kBackgroundSize * 0.15, kBackgroundSize * 0.6);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    cairo_rectangle(cr, 0, 0, kBackgroundSize, kBackgroundSize);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

void bottomBar(cairo_t* cr) {
    const double h = kBottomBarHeight;
    verticalGradient(
        cr, 0, 0, kBarWidth, h,
        {{0, 0.36, 0.39, 0.44, 1}, {0.5, 0.20, 0.22, 0.26, 1}, {1, 0.10, 0.11, 0.13, 1}});
    // A gloss over the upper half and a bright edge on top.
    verticalGradient(cr, 0, 0, kBarWidth, h * 0.5, {{0, 1, 1, 1, 0.18}, {1, 1, 1, 1, 0.04}});
    // The edge comes after both gradients, which would otherwise cover or tint it.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_rectangle(cr, 0, 0, kBarWidth, 2);
    cairo_fill(cr);
}

void stripe(cairo_t* cr) {
    const double h = kStripeHeight;
    verticalGradient(cr, 0, 0, kBarWidth, h,
                     {{0, 0.97, 0.98, 0.99, 0.95}, {1, 0.78, 0.81, 0.86, 0.95}});
    cairo_set_source_rgba(cr, 0.35, 0.38, 0.44, 0.8);
    // Each line covers one full pixel row and half of the next, which softens its inner side.
    cairo_rectangle(cr, 0, 0, kBarWidth, 1.5);
    cairo_rectangle(cr, 0, h - 1.5, kBarWidth, 1.5);
    cairo_fill(cr);
}

void title(cairo_t* cr) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 32);
    cairo_text_extents_t ext;
    const char* text = "Audio";
    cairo_text_extents(cr, text, &ext);
    const double x = (kTitleWidth - ext.width) / 2 - ext.x_bearing;
    // y_bearing is negative for letters above the baseline, so subtracting it moves the baseline
    // down from the top of the ink. With a height of 24 and a bearing of -24 the baseline is (42 -
    // 24) / 2 + 24 = 33.
    const double y = (kTitleHeight - ext.height) / 2 - ext.y_bearing;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    // The light copy, 1.5 lower, goes first; the dark text drawn over it leaves only a bright
    // lower rim showing.
    cairo_move_to(cr, x, y + 1.5);
    cairo_show_text(cr, text);
    cairo_set_source_rgb(cr, 0.13, 0.17, 0.24);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

// A round button face of the bottom bar: a ring, filled with the accent colour when pressed.
void roundFace(cairo_t* cr, double size, bool pressed) {
    // The ring, 3 wide, is centred on r: for size 93, r is 43.5 and the ring reaches 45 from the
    // centre at 46.5, which leaves 1.5 clear at the edge.
    const double c = size / 2, r = size / 2 - 3;
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    if (pressed) {
        cairo_set_source_rgba(cr, kAccentR, kAccentG, kAccentB, 0.9);
    } else {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    }
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_stroke(cr);
}

// Dark on the accent colour, white on the plain face. Callers use it after roundFace, which leaves
// the ring's colour as the source, and before they fill the glyph.
void glyphColour(cairo_t* cr, bool pressed) {
    if (pressed) {
        cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
}

void playButton(cairo_t* cr, bool pressed) {
    const double s = kTransportSize;
    roundFace(cr, s, pressed);
    // A triangle's centre of mass lies a third of its width from the flat side, here 0.39 + 0.32 /
    // 3 ≈ 0.497, so it looks centred although its box sits to the right.
    triangle(cr, s * 0.39, s * 0.28, s * 0.32, s * 0.44, true);
    glyphColour(cr, pressed);
    cairo_fill(cr);
}

void pauseButton(cairo_t* cr, bool pressed) {
    const double s = kTransportSize;
    roundFace(cr, s, pressed);
    cairo_rectangle(cr, s * 0.34, s * 0.29, s * 0.11, s * 0.42);
    cairo_rectangle(cr, s * 0.55, s * 0.29, s * 0.11, s * 0.42);
    glyphColour(cr, pressed);
    cairo_fill(cr);
}

// Two triangles and a bar: |◀◀ for previous, ▶▶| for next.
void skipButton(cairo_t* cr, bool forward, bool pressed) {
    const double s = kTransportSize;
    roundFace(cr, s, pressed);
    // Next runs from 0.30 to 0.30 + 2 × 0.17 + 0.05 = 0.69 of the size, previous from 0.70 down to
    // 0.31, so they mirror each other. The parts touch, and the one fill at the end paints them
    // together.
    const double w = s * 0.17, h = s * 0.34, y = s * 0.33, bar = s * 0.05;
    if (forward) {
        triangle(cr, s * 0.30, y, w, h, true);
        triangle(cr, s * 0.30 + w, y, w, h, true);
        cairo_rectangle(cr, s * 0.30 + 2 * w, y, bar, h);
    } else {
        triangle(cr, s * 0.70 - w, y, w, h, false);
        triangle(cr, s * 0.70 - 2 * w, y, w, h, false);
        cairo_rectangle(cr, s * 0.70 - 2 * w - bar, y, bar, h);
    }
    glyphColour(cr, pressed);
    cairo_fill(cr);
}

// Two crossing arrows. Off: a dim outline; on: the accent colour.
void shuffleButton(cairo_t* cr, bool on) {
    const double s = kTransportSize;
    if (on) {
        cairo_set_source_rgba(cr, kAccentR, kAccentG, kAccentB, 1);
    } else {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    }
    cairo_set_line_width(cr, s * 0.06);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The curves swap the heights t and b, 0.36 and 0.64, which lie evenly around the middle. Both
    // are stroked in one call, so the crossing is not painted twice, which would show as a
    // brighter spot in the half-clear off state.
    const double l = s * 0.22, r = s * 0.70, t = s * 0.36, b = s * 0.64;
    cairo_move_to(cr, l, b);
    cairo_curve_to(cr, s * 0.45, b, s * 0.50, t, r, t);
    cairo_move_to(cr, l, t);
    cairo_curve_to(cr, s * 0.45, t, s * 0.50, b, r, b);
    cairo_stroke(cr);
    const double a = s * 0.10;
    triangle(cr, r - a * 0.2, t - a * 0.6, a, a * 1.2, true);
    triangle(cr, r - a * 0.2, b - a * 0.6, a, a * 1.2, true);
    cairo_fill(cr);
}

void infoButton(cairo_t* cr, bool pressed) {
    const double s = kInfoSize, c = s / 2;
    // The radius of 25 and half the 2.5 stroke reach 26.25 of the 27 available, so the picture's
    // edge does not cut the ring.
    cairo_arc(cr, c, c, c - 2, 0, 2 * M_PI);
    if (pressed) {
        cairo_set_source_rgb(cr, 0.10, 0.14, 0.22);
    } else {
        cairo_set_source_rgb(cr, 0.22, 0.30, 0.45);
    }
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, c, s * 0.30, s * 0.065, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, c - s * 0.06, s * 0.42, s * 0.12, s * 0.34);
    cairo_fill(cr);
}

// An arrow-shaped "Back" button, drawn in a 58 × 29 box scaled by `scale`.
void backButton(cairo_t* cr, double scale, bool pressed) {
    // Scaling first carries the outline, the gradient and the text along: at scale 4 the font size
    // of 12 becomes 48 pixels.
    cairo_scale(cr, scale, scale);
    const double w = kBackWidth, h = kBackHeight;
    cairo_move_to(cr, 2, h / 2);
    cairo_line_to(cr, 14, 2);
    cairo_line_to(cr, w - 6, 2);
    cairo_arc(cr, w - 6, 6, 4, -M_PI / 2, 0);
    cairo_line_to(cr, w - 2, h - 6);
    cairo_arc(cr, w - 6, h - 6, 4, 0, M_PI / 2);
    cairo_line_to(cr, 14, h - 2);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    const double top = pressed ? 0.18 : 0.36, bottom = pressed ? 0.08 : 0.18;
    cairo_pattern_add_color_stop_rgb(g, 0, top, top + 0.04, top + 0.10);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom, bottom + 0.02, bottom + 0.06);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "Back", &ext);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Centres the text between x = 14, where the arrowhead ends, and 54, leaving the head out: a
    // text 28 wide starts at 14 + (40 - 28) / 2 = 20.
    cairo_move_to(cr, 14 + (w - 18 - ext.width) / 2 - ext.x_bearing,
                  (h - ext.height) / 2 - ext.y_bearing);
    cairo_show_text(cr, "Back");
}

}  // namespace

bool drawAudioImages(const fs::path& dir) {
    bool ok = true;
    ok &= save(dir, "fon.png", kBackgroundSize, kBackgroundSize, background);
    ok &= save(dir, "plashkaBut.png", kBarWidth, kBottomBarHeight, bottomBar);
    ok &= save(dir, "poloska.png", kBarWidth, kStripeHeight, stripe);
    ok &= save(dir, "audio.png", kTitleWidth, kTitleHeight, title);
    for (bool pressed : {false, true}) {
        const std::string suffix = pressed ? "_n.png" : ".png";
        const int t = kTransportSize;
        ok &= save(dir, "play" + suffix, t, t, [&](cairo_t* cr) { playButton(cr, pressed); });
        ok &= save(dir, "pause" + suffix, t, t, [&](cairo_t* cr) { pauseButton(cr, pressed); });
        ok &=
            save(dir, "prev" + suffix, t, t, [&](cairo_t* cr) { skipButton(cr, false, pressed); });
        ok &= save(dir, "next" + suffix, t, t, [&](cairo_t* cr) { skipButton(cr, true, pressed); });
        ok &= save(dir, "info" + suffix, kInfoSize, kInfoSize,
                   [&](cairo_t* cr) { infoButton(cr, pressed); });
        // Phones: one point is one pixel of back.png; the tablet's back@2x.png is twice as
        // large at two pixels a point, so it fills the tablet's 116 × 58 point button.
        ok &= save(dir, pressed ? "back_n.png" : "back.png", kBackWidth, kBackHeight,
                   [&](cairo_t* cr) { backButton(cr, 1, pressed); });
        ok &= save(dir, pressed ? "back_n@2x.png" : "back@2x.png", kBackWidth * 4, kBackHeight * 4,
                   [&](cairo_t* cr) { backButton(cr, 4, pressed); });
    }
    // Shuffle has an on and an off picture instead of a pressed one, so it stays out of the loop.
    ok &= save(dir, "rand_OFF.png", kTransportSize, kTransportSize,
               [](cairo_t* cr) { shuffleButton(cr, false); });
    ok &= save(dir, "rand_ON.png", kTransportSize, kTransportSize,
               [](cairo_t* cr) { shuffleButton(cr, true); });
    return ok;
}
