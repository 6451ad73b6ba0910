/*
 * Paints a linear gradient with rounded corners and an inner border through cairo, and can also
 * compute the gradient's colour at a single position. The setters store a value and ask for a
 * redraw; nothing derived is cached. Drawing and colorAt() both take their stop positions from
 * stopsFor() at the time of use, so they agree and colours and locations may be set in either
 * order.
 */
#include "platform/ui/controls/gradient_view.h"

#include <algorithm>

#include "platform/ui/core/drawing.h"

namespace ui {

GradientView::GradientView(const Rect& frame) : View(frame) {
    // Rounded corners and colours with alpha let what lies behind show through, so the view must
    // not claim to cover its bounds.
    setOpaque(false);
    // A background picture never takes the finger from the controls above it.
    setUserInteractionEnabled(false);
}

void GradientView::setColors(std::vector<Color> colors) {
    colors_ = std::move(colors);
    setNeedsDisplay();
}

void GradientView::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    setNeedsDisplay();
}

void GradientView::setStartPoint(Point p) {
    start_ = p;
    setNeedsDisplay();
}

void GradientView::setEndPoint(Point p) {
    end_ = p;
    setNeedsDisplay();
}

void GradientView::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    setNeedsDisplay();
}

void GradientView::setBorderWidth(double width) {
    borderWidth_ = std::max(0.0, width);
    setNeedsDisplay();
}

void GradientView::setBorderColor(const Color& color) {
    borderColor_ = color;
    setNeedsDisplay();
}

namespace {

// The stop positions: the given locations when there is one per colour, else even spacing.
std::vector<double> stopsFor(const std::vector<Color>& colors, const std::vector<double>& given) {
    std::vector<double> stops(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) {
        if (given.size() == colors.size()) {
            stops[i] = std::clamp(given[i], 0.0, 1.0);
        } else {
            // Three colours without matching locations get 0, 0.5 and 1. A single colour is
            // handled apart because the division would be 0 / 0.
            stops[i] = colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1);
        }
    }
    return stops;
}

}  // namespace

Color GradientView::colorAt(double t) const {
    if (colors_.empty()) return Color::clear();
    std::vector<double> stops = stopsFor(colors_, locations_);
    // From here on t lies beyond the first stop, and each failed test in the loop moves it beyond
    // the next, so the first match is the enclosing segment. This relies on ascending stops. With
    // stops 0 and 1, t = 0.25 mixes three quarters of the first colour with one quarter of the
    // second.
    if (t <= stops.front()) return colors_.front();
    for (size_t i = 1; i < colors_.size(); ++i) {
        if (t <= stops[i]) {
            double span = stops[i] - stops[i - 1];
            float k = span > 0 ? float((t - stops[i - 1]) / span) : 1.0f;
            const Color& a = colors_[i - 1];
            const Color& b = colors_[i];
            return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k,
                    a.a + (b.a - a.a) * k};
        }
    }
    return colors_.back();
}

void GradientView::draw(cairo_t* cr, const Rect& b) {
    if (b.isEmpty()) return;
    // Limits the radius to half the shorter side so that opposite corners cannot overlap: a radius
    // of 30 in a 100 by 20 box becomes 10.
    double radius = std::min({cornerRadius_, b.width() / 2, b.height() / 2});
    addRoundedRect(cr, b, radius);
    if (!colors_.empty()) {
        cairo_pattern_t* pattern =
            cairo_pattern_create_linear(b.x() + start_.x * b.width(), b.y() + start_.y * b.height(),
                                        b.x() + end_.x * b.width(), b.y() + end_.y * b.height());
        std::vector<double> stops = stopsFor(colors_, locations_);
        for (size_t i = 0; i < colors_.size(); ++i) {
            const Color& c = colors_[i];
            cairo_pattern_add_color_stop_rgba(pattern, stops[i], c.r, c.g, c.b, c.a);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_fill_preserve(cr);
        // Releases only this function's reference; the context holds its own while the pattern is
        // its source.
        cairo_pattern_destroy(pattern);
    }
    // Drops the outline, which is still current both after the preserving fill and when there were
    // no colours to fill with.
    cairo_new_path(cr);
    if (borderWidth_ > 0 && !borderColor_.isClear()) {
        // The border lies inside the bounds, as a layer's border does.
        double inset = borderWidth_ / 2;
        // Cairo centres a stroke on its path, so the path moves in by half the width. A border of
        // 4 with radius 10 follows a path 2 points in with radius 8, and its outer edge meets the
        // bounds.
        Rect inner = b.insetBy(inset, inset);
        addRoundedRect(cr, inner, std::max(0.0, radius - inset));
        setSourceColor(cr, borderColor_);
        cairo_set_line_width(cr, borderWidth_);
        cairo_stroke(cr);
    }
}

void GradientView::describe(nlohmann::json& out) const {
    View::describe(out);
    nlohmann::json colors = nlohmann::json::array();
    for (const Color& c : colors_) colors.push_back({c.r, c.g, c.b, c.a});
    out["colors"] = colors;
    out["cornerRadius"] = cornerRadius_;
}

}  // namespace ui
