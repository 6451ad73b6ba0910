// The gradient view: a linear gradient through several colours (with alpha) at given
// locations, inside a rectangle with rounded corners and an optional border. Screens put it
// behind other views as a panel's background.
#pragma once

#include <vector>

#include "platform/ui/core/view.h"

namespace ui {

class GradientView : public View {
  public:
    using Ptr = std::shared_ptr<GradientView>;

    explicit GradientView(const Rect& frame = Rect());
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<GradientView>(frame); }

    std::string className() const override { return "GradientView"; }

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    // Positions of the colours from 0 (start point) to 1 (end point), one per colour and
    // ascending; empty spreads the colours evenly.
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    // The gradient runs from the start point to the end point, in unit coordinates of the
    // bounds: (0.5, 0) → (0.5, 1), top to bottom, by default.
    Point startPoint() const { return start_; }
    Point endPoint() const { return end_; }
    void setStartPoint(Point p);
    void setEndPoint(Point p);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);

    // The colour the gradient has at unit position t (0..1) along its axis, before the
    // view's alpha, as straight RGBA.
    Color colorAt(double t) const;

    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point start_{0.5, 0.0};
    Point end_{0.5, 1.0};
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
};

}  // namespace ui
