// The text view: a read-only text of any length, wrapped to the view's width and scrolled
// vertically when it is taller than the view (finger drag, wheel). Paragraphs are separated
// by "\n" in the text; a blank line ("\n\n") leaves an empty line between them.
//
// Layout files name it "TextView" once registerTextViewClass() has run. Its properties:
//   "text", "font" {"family","size","bold"}, "textColor", "textAlignment",
//   "textInsets" [top, left, bottom, right], and the scroll view's "bounces",
//   "scrollEnabled", "scrollsToTop".
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/core/drawing.h"

namespace ui {

class TextView : public ScrollView {
  public:
    using Ptr = std::shared_ptr<TextView>;

    static constexpr double kDefaultFontSize = 14.0;
    // Space between the view's edges and the text.
    static constexpr EdgeInsets kDefaultInsets{8, 8, 8, 8};

    explicit TextView(const Rect& frame = Rect());
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<TextView>(frame); }

    std::string className() const override { return "TextView"; }

    // UTF-8.
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return style_.font; }
    void setFont(const Font& font);
    Color textColor() const { return style_.color; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    EdgeInsets textInsets() const { return insets_; }
    void setTextInsets(const EdgeInsets& insets);

    // The height the whole text takes at the current width, insets included (the content
    // height; it is at least the view's height).
    double textHeight() const { return textHeight_; }

    void describe(nlohmann::json& out) const override;

  protected:
    void boundsSizeChanged(Size oldSize) override;

  private:
    class Content;

    // Measures the text for the current width and resizes the content to it.
    void relayoutText();

    std::string text_;
    TextStyle style_;
    EdgeInsets insets_ = kDefaultInsets;
    double textHeight_ = 0;
    double laidOutWidth_ = -1;
    std::shared_ptr<Content> content_;
};

// Registers "TextView" with the layout loader. Idempotent; call it before loading a layout
// file that names the class.
void registerTextViewClass();

}  // namespace ui
