// The label: a text drawn with one font, colour and alignment, shortened with an ellipsis (at
// the head, the middle or the tail) or wrapped when it does not fit, on one or more lines,
// centred vertically in the bounds, with an optional shadow.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view.h"

namespace ui {

class Label : public View {
  public:
    using Ptr = std::shared_ptr<Label>;

    // Text size when none is given.
    static constexpr double kDefaultFontSize = 17.0;

    explicit Label(const Rect& frame = Rect());
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<Label>(frame); }

    std::string className() const override { return "Label"; }

    // UTF-8.
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return style_.font; }
    void setFont(const Font& font);
    Color textColor() const { return style_.color; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    // TruncateTail by default.
    LineBreak lineBreakMode() const { return style_.lineBreak; }
    void setLineBreakMode(LineBreak mode);
    // 1 by default; 0 means as many lines as the bounds hold.
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int lines);

    // When on, a text too wide for one line is drawn smaller (down to minimumFontSize) before
    // it is shortened. Off by default.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);

    // A shadow drawn under the text at the offset (points); clear (the default) draws none.
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color);
    Point shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Point offset);

    // While highlighted (a selected table cell highlights its labels) the text takes the
    // highlighted colour when one is set.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    std::optional<Color> highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(std::optional<Color> color);

    // The text as it is drawn in the current bounds: shortened texts carry "…" where the
    // ellipsis stands; wrapped lines are joined with "\n".
    std::string displayedText() const;
    // The width and height the drawn text takes in the current bounds, in points.
    Size displayedTextSize() const;
    // The font the text is drawn with in the current bounds (smaller than font() when
    // adjustsFontSizeToFitWidth had to shrink it).
    Font effectiveFont() const;

    // The text's size on one line (or wrapped within size.width when numberOfLines != 1).
    Size sizeThatFits(Size size) const override;

    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  protected:
    void boundsSizeChanged(Size oldSize) override;

  private:
    TextStyle effectiveStyle() const;
    // Lays the text out as draw() does, into a scratch surface, for the measurements.
    template <typename F>
    auto withLayout(F&& f) const;

    std::string text_;
    TextStyle style_;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    Color shadowColor_ = Color::clear();
    Point shadowOffset_{0, -1};
    bool highlighted_ = false;
    std::optional<Color> highlightedColor_;
};

}  // namespace ui
