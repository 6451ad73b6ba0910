/*
 * Draws a horizontal track with a thumb and turns a touch into a value between min_ and max_.
 * thumbRect() maps the value to a place on the track and valueForX() is its inverse, both working
 * from thumbSize(), so what is drawn and what is touched agree. A press sets grabOffset_ and
 * valueAtTouchStart_ in beginTracking(); later moves go through follow(), and the end or the
 * cancelling of the touch compares against the stored start value.
 */
#include "platform/ui/controls/slider.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A press this close to the thumb (in points) grabs it rather than jumping.
constexpr double kThumbGrabSlop = 8.0;
constexpr Color kThumbBorder{0.6f, 0.6f, 0.62f, 1.0f};
constexpr double kPi = 3.14159265358979323846;

}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) {
    setOpaque(false);
    staysHighlightedWhileTracking_ = true;
}

void Slider::setValue(float v) {
    v = std::clamp(v, min_, max_);
    // NaN compares false with both limits, so std::clamp hands it back unchanged; it has to be
    // caught here or it would reach the thumb geometry.
    if (std::isnan(v)) v = min_;
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // The maximum is raised before the value is clamped, because std::clamp requires its lower
    // limit not to exceed its upper one.
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void Slider::setMaximumValue(float v) {
    max_ = std::max(v, min_);
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(const Color& c) {
    minTrack_ = c;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(const Color& c) {
    maxTrack_ = c;
    setNeedsDisplay();
}

void Slider::setThumbTintColor(const Color& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void Slider::setThumbImage(Image::Ptr image, unsigned state) {
    if (image) {
        thumbImages_[state] = std::move(image);
    } else {
        thumbImages_.erase(state);
    }
    setNeedsDisplay();
}

Image::Ptr Slider::thumbImage(unsigned state) const {
    auto it = thumbImages_.find(state);
    if (it != thumbImages_.end()) return it->second;
    // Any state without its own image falls back to the normal one; a null result means the round
    // thumb is drawn instead.
    it = thumbImages_.find(ControlStateNormal);
    return it == thumbImages_.end() ? nullptr : it->second;
}

Size Slider::thumbSize() const {
    if (Image::Ptr img = currentThumbImage()) return img->size();
    double d = std::min(kDefaultThumbDiameter, bounds().height());
    return {d, d};
}

Rect Slider::trackRect() const {
    Rect b = bounds();
    return {b.x(), b.midY() - kTrackHeight / 2, b.width(), kTrackHeight};
}

Rect Slider::thumbRect() const {
    Rect b = bounds();
    Size t = thumbSize();
    double travel = std::max(0.0, b.width() - t.width);
    double fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0;
    double x = b.x() + travel * fraction;
    return {x, b.midY() - t.height / 2, t.width, t.height};
}

float Slider::valueForX(double x) const {
    Rect b = bounds();
    Size t = thumbSize();
    // The thumb's centre covers only the width left after half a thumb at each end. With a 223
    // wide slider and a 23 wide thumb the travel is 200, so x = 111.5 gives (111.5 - 11.5) / 200 =
    // 0.5.
    double travel = b.width() - t.width;
    if (travel <= 0 || max_ <= min_) return min_;
    double fraction = std::clamp((x - b.x() - t.width / 2) / travel, 0.0, 1.0);
    return static_cast<float>(min_ + fraction * (max_ - min_));
}

bool Slider::follow(Point location) {
    float before = value_;
    setValue(valueForX(location.x - grabOffset_));
    return value_ != before;
}

bool Slider::beginTracking(const Touch&, Point location) {
    // Recorded before any jump to the finger, so a press that moves the thumb counts as a change
    // when the touch ends.
    valueAtTouchStart_ = value_;
    Rect thumb = thumbRect();
    if (thumb.insetBy(-kThumbGrabSlop, -kThumbGrabSlop).contains(location)) {
        grabOffset_ = location.x - thumb.midX();
    } else {
        grabOffset_ = 0;
        if (follow(location) && continuous_) sendActions(ControlEventValueChanged);
    }
    return true;
}

bool Slider::continueTracking(const Touch&, Point location) {
    if (follow(location) && continuous_) sendActions(ControlEventValueChanged);
    return true;
}

void Slider::endTracking(const Touch&, Point location) {
    bool changed = follow(location);
    if (continuous_) {
        if (changed) sendActions(ControlEventValueChanged);
    } else if (value_ != valueAtTouchStart_) {
        sendActions(ControlEventValueChanged);
    }
}

void Slider::cancelTracking() {
    // A touch taken away by a gesture (or by disabling the slider) still leaves the thumb
    // where the finger put it; a slider that reports only at the end reports it now.
    bool report = !continuous_ && isTracking() && value_ != valueAtTouchStart_;
    // The decision above is taken before this call, which may alter the tracking state that
    // isTracking() reads; the action goes out after it.
    Control::cancelTracking();
    if (report) sendActions(ControlEventValueChanged);
}

void Slider::draw(cairo_t* cr, const Rect& b) {
    (void)b;
    Rect track = trackRect();
    Rect thumb = thumbRect();
    double split = thumb.midX();
    double r = track.height() / 2;

    // The clip rounds the outer ends of the track while the two colours meet in a straight edge
    // under the thumb. Restoring drops the clip, which would otherwise cut off the thumb.
    cairo_save(cr);
    addRoundedRect(cr, track, r);
    cairo_clip(cr);
    setSourceColor(cr, minTrack_);
    cairo_rectangle(cr, track.x(), track.y(), split - track.x(), track.height());
    cairo_fill(cr);
    setSourceColor(cr, maxTrack_);
    cairo_rectangle(cr, split, track.y(), track.maxX() - split, track.height());
    cairo_fill(cr);
    cairo_restore(cr);

    if (Image::Ptr img = currentThumbImage()) {
        img->draw(cr, thumb);
        return;
    }
    // Half a point less than the thumb's half width, so the outer half of the one point border
    // stays inside thumbRect().
    double radius = thumb.width() / 2 - 0.5;
    if (radius <= 0) return;
    cairo_arc(cr, thumb.midX(), thumb.midY(), radius, 0, 2 * kPi);
    Color fill = thumbTint_;
    if (isHighlighted()) fill = Color(fill.r * 0.9f, fill.g * 0.9f, fill.b * 0.9f, fill.a);
    setSourceColor(cr, fill);
    cairo_fill_preserve(cr);
    setSourceColor(cr, kThumbBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

void Slider::describe(nlohmann::json& out) const {
    Control::describe(out);
    out["value"] = value_;
    out["minimumValue"] = min_;
    out["maximumValue"] = max_;
    out["tracking"] = isTracking();
    if (Image::Ptr img = currentThumbImage()) out["image"] = img->name();
}

}  // namespace ui
