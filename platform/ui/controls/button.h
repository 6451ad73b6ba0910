// The button: a control that shows, per state (normal, highlighted, selected, disabled), an
// image, a background image, a title and a title colour, and sends TouchUpInside when tapped.
//
// A value not set for the current state comes from the nearest state that has one: the exact
// state, then selected (when selected), then highlighted (when highlighted), then disabled
// (when disabled), then normal. While highlighted a button without a highlighted image draws
// its image darkened (adjustsImageWhenHighlighted), and a button that showsTouchWhenHighlighted
// glows white around its centre.
//
// The image is drawn at its own size (smaller when it does not fit), the title to its right;
// the two are centred together. The background image fills the bounds.
#pragma once

#include <map>
#include <string>

#include "platform/ui/controls/control.h"
#include "platform/ui/core/drawing.h"

namespace ui {

class Button : public Control {
  public:
    using Ptr = std::shared_ptr<Button>;

    enum class Type {
        // Draws only what it is given.
        Custom,
        // A white rounded rectangle with a grey border and a blue title, for buttons made
        // without artwork (alert and sheet buttons use their own look).
        RoundedRect,
    };

    // Default title font size.
    static constexpr double kDefaultTitleSize = 15.0;
    // Radius of the glow of showsTouchWhenHighlighted, in points.
    static constexpr double kGlowRadius = 20.0;

    explicit Button(Type type = Type::Custom, const Rect& frame = Rect());
    static Ptr create(Type type = Type::Custom, const Rect& frame = Rect()) {
        return std::make_shared<Button>(type, frame);
    }

    std::string className() const override { return "Button"; }
    Type buttonType() const { return type_; }

    // Per-state values; `state` is a ControlState mask (ControlStateNormal, ...). nullptr or
    // an empty title removes the state's value.
    void setImage(Image::Ptr image, unsigned state = ControlStateNormal);
    void setBackgroundImage(Image::Ptr image, unsigned state = ControlStateNormal);
    void setTitle(const std::string& title, unsigned state = ControlStateNormal);
    void setTitleColor(const Color& color, unsigned state = ControlStateNormal);
    // The value for `state` after the fallbacks above.
    Image::Ptr image(unsigned state) const;
    Image::Ptr backgroundImage(unsigned state) const;
    std::string title(unsigned state) const;
    Color titleColor(unsigned state) const;
    // The values for the current state.
    Image::Ptr currentImage() const { return image(state()); }
    Image::Ptr currentBackgroundImage() const { return backgroundImage(state()); }
    std::string currentTitle() const { return title(state()); }
    Color currentTitleColor() const { return titleColor(state()); }

    const Font& titleFont() const { return titleFont_; }
    void setTitleFont(const Font& font);
    // Line break of the title; TruncateMiddle by default.
    void setTitleLineBreak(LineBreak mode);

    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool on);
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool on);
    // Space around the image and title (their layout box is the bounds less these).
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);

    // Where the image and the title are drawn in the current bounds (empty when absent).
    Rect imageRect() const;
    Rect titleRect() const;

    // Large enough for the image and title (or the background image).
    Size sizeThatFits(Size size) const override;

    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  private:
    template <typename T>
    static const T* lookup(const std::map<unsigned, T>& values, unsigned state);
    TextStyle titleStyle() const;
    void layoutContent(Rect& imageRect, Rect& titleRect) const;

    Type type_;
    std::map<unsigned, Image::Ptr> images_;
    std::map<unsigned, Image::Ptr> backgrounds_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    Font titleFont_ = Font::boldSystem(kDefaultTitleSize);
    LineBreak titleLineBreak_ = LineBreak::TruncateMiddle;
    bool showsTouch_ = false;
    bool adjustsImage_ = true;
    EdgeInsets contentInsets_;
};

}  // namespace ui
