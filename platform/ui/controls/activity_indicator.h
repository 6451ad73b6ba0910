// The activity indicator: twelve spokes turning round while something is busy. The large
// white style is 37 points square; the small styles are 20 points.
//
// It turns one spoke every 1/12 s on a main-run-loop timer while it is animating and
// stands still otherwise; a stopped indicator is hidden when hidesWhenStopped() (the default).
#pragma once

#include <memory>

#include "platform/ui/core/view.h"

namespace foundation {
class Timer;
}

namespace ui {

class ActivityIndicator : public View {
  public:
    using Ptr = std::shared_ptr<ActivityIndicator>;

    enum class Style { WhiteLarge, White, Gray };

    static constexpr double kLargeSize = 37.0;
    static constexpr double kSmallSize = 20.0;
    static constexpr int kSpokes = 12;
    // One full turn per this many seconds.
    static constexpr double kTurnSeconds = 1.0;

    // Sized for the style, at the origin; place it with setCenter().
    explicit ActivityIndicator(Style style = Style::WhiteLarge);
    ~ActivityIndicator() override;
    static Ptr create(Style style = Style::WhiteLarge) {
        return std::make_shared<ActivityIndicator>(style);
    }

    std::string className() const override { return "ActivityIndicator"; }

    Style style() const { return style_; }
    // Resizes the view to the style's size about its centre.
    void setStyle(Style style);
    Color color() const { return color_; }
    void setColor(const Color& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    // Which spoke is brightest now (0..kSpokes-1); advances while animating.
    int phase() const { return phase_; }

    Size sizeThatFits(Size size) const override;
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  private:
    void step();

    Style style_;
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
