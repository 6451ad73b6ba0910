// The slider: a thumb on a horizontal track that picks a value between a minimum and a
// maximum. The track left of the thumb has the minimum track colour, the rest the maximum
// track colour.
//
// Touch: pressing the thumb takes it (it then follows the finger, keeping where it was
// grabbed); pressing elsewhere on the track moves the thumb there first, as desktop sliders
// do. While the finger is down the slider is tracking and highlighted (state() is not
// Normal), so a screen that refreshes the value from playback leaves it alone. A continuous
// slider sends ValueChanged at every move that changes the value; one that is not continuous
// sends it once, when the finger lifts, if the value differs from the value the touch started
// with. setValue() never sends events.
#pragma once

#include <map>

#include "platform/ui/controls/control.h"
#include "platform/ui/core/drawing.h"

namespace ui {

class Slider : public Control {
  public:
    using Ptr = std::shared_ptr<Slider>;

    // Height of the drawn track and diameter of the default thumb, in points.
    static constexpr double kTrackHeight = 4.0;
    static constexpr double kDefaultThumbDiameter = 23.0;

    explicit Slider(const Rect& frame = Rect());
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<Slider>(frame); }

    std::string className() const override { return "Slider"; }

    float value() const { return value_; }
    // Clamped to [minimum, maximum]. No event is sent.
    void setValue(float value);
    float minimumValue() const { return min_; }
    float maximumValue() const { return max_; }
    // The value is clamped into the new range. A maximum below the minimum is raised to it.
    void setMinimumValue(float v);
    void setMaximumValue(float v);

    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    Color minimumTrackTintColor() const { return minTrack_; }
    void setMinimumTrackTintColor(const Color& c);
    Color maximumTrackTintColor() const { return maxTrack_; }
    void setMaximumTrackTintColor(const Color& c);
    // The colour of the default (drawn) thumb.
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const Color& c);
    // A thumb image per ControlState (highlighted falls back to normal); nullptr removes it.
    void setThumbImage(Image::Ptr image, unsigned state = ControlStateNormal);
    Image::Ptr thumbImage(unsigned state) const;
    Image::Ptr currentThumbImage() const { return thumbImage(state()); }

    // Where the track and the thumb are drawn in the current bounds.
    Rect trackRect() const;
    Rect thumbRect() const;
    // The value a finger at x (own coordinates) would pick, when grabbing the thumb's centre.
    float valueForX(double x) const;

    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  protected:
    bool beginTracking(const Touch& touch, Point location) override;
    bool continueTracking(const Touch& touch, Point location) override;
    void endTracking(const Touch& touch, Point location) override;
    void cancelTracking() override;

  private:
    Size thumbSize() const;
    // Moves the value to follow the finger; answers whether it changed.
    bool follow(Point location);

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
    Color minTrack_{0.0f, 0.46f, 0.94f, 1.0f};
    Color maxTrack_{0.72f, 0.72f, 0.74f, 1.0f};
    Color thumbTint_ = Color::whiteColor();
    std::map<unsigned, Image::Ptr> thumbImages_;
    // Offset of the grab point from the thumb's centre, and the value the touch began with.
    double grabOffset_ = 0;
    float valueAtTouchStart_ = 0;
};

}  // namespace ui
