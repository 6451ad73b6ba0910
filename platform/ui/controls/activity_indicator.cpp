/*
 * Draws a ring of fading spokes and turns it with a timer. Each tick moves the phase on by one
 * spoke and asks for a redraw, and drawing derives every spoke's opacity from its distance to the
 * phase. Starting and stopping also control whether the view is hidden.
 */
#include "platform/ui/controls/activity_indicator.h"

#include <cmath>

#include "platform/foundation/timer.h"

namespace ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Spoke geometry as fractions of the indicator's size.
constexpr double kSpokeInner = 0.26;
constexpr double kSpokeOuter = 0.45;
// With its round cap a spoke reaches 0.45 + 0.085 / 2 = 0.4925 of the size from the centre, just
// inside the half that the bounds allow.
constexpr double kSpokeWidth = 0.085;
// The faintest spoke's opacity; the others brighten towards the leading one.
constexpr double kTrailAlpha = 0.25;

double sizeFor(ActivityIndicator::Style style) {
    return style == ActivityIndicator::Style::WhiteLarge ? ActivityIndicator::kLargeSize
                                                         : ActivityIndicator::kSmallSize;
}

Color colorFor(ActivityIndicator::Style style) {
    return style == ActivityIndicator::Style::Gray ? Color::gray() : Color::whiteColor();
}

}  // namespace

ActivityIndicator::ActivityIndicator(Style style)
    : View(Rect(0, 0, sizeFor(style), sizeFor(style))), style_(style), color_(colorFor(style)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicator::~ActivityIndicator() {
    if (timer_) timer_->invalidate();
}

// Replaces a colour given with setColor, so set the style first. The centre is put back after the
// resize to keep the indicator in place.
void ActivityIndicator::setStyle(Style style) {
    style_ = style;
    color_ = colorFor(style);
    Point c = center();
    double s = sizeFor(style);
    setBounds(Rect(bounds().origin, Size(s, s)));
    setCenter(c);
    setNeedsDisplay();
}

void ActivityIndicator::setColor(const Color& color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicator::startAnimating() {
    // A second timer would double the speed and lose the handle to the first.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    // Needs an indicator already owned by a shared_ptr. The weak reference keeps the timer from
    // prolonging its life.
    std::weak_ptr<View> weak = shared_from_this();
    timer_ = foundation::Timer::scheduled(kTurnSeconds / kSpokes, true,
                                          [weak](foundation::Timer& timer) {
                                              auto self = weak.lock();
                                              if (!self) {
                                                  timer.invalidate();
                                                  return;
                                              }
                                              static_cast<ActivityIndicator&>(*self).step();
                                          });
}

// The phase is kept, so the next start goes on from the same spoke.
void ActivityIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

void ActivityIndicator::step() {
    phase_ = (phase_ + 1) % kSpokes;
    // Only a visible indicator needs a new picture.
    if (!isHidden() && window()) setNeedsDisplay();
}

Size ActivityIndicator::sizeThatFits(Size) const {
    double s = sizeFor(style_);
    return {s, s};
}

void ActivityIndicator::draw(cairo_t* cr, const Rect& b) {
    double size = std::min(b.width(), b.height());
    Point c = b.center();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, size * kSpokeWidth);
    for (int i = 0; i < kSpokes; ++i) {
        // Spoke 0 points up; the brightest spoke is the phase, the ones behind it fade.
        int behind = (phase_ - i + kSpokes) % kSpokes;
        // Falls evenly from 1 at the phase to kTrailAlpha at the spoke just ahead of it. Were
        // there 12 spokes and phase 2, spoke 1 would get 1 - 0.75 / 11, about 0.93, and spoke 3
        // (11 behind) 0.25.
        double alpha = 1.0 - (1.0 - kTrailAlpha) * behind / (kSpokes - 1);
        double angle = 2 * kPi * i / kSpokes;
        // Cairo's y grows downwards, hence the minus; spokes count clockwise.
        double sx = std::sin(angle), sy = -std::cos(angle);
        cairo_move_to(cr, c.x + sx * size * kSpokeInner, c.y + sy * size * kSpokeInner);
        cairo_line_to(cr, c.x + sx * size * kSpokeOuter, c.y + sy * size * kSpokeOuter);
        cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a * alpha);
        cairo_stroke(cr);
    }
}

void ActivityIndicator::describe(nlohmann::json& out) const {
    View::describe(out);
    out["animating"] = animating_;
}

}  // namespace ui
