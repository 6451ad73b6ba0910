/*
 * Shows text by measuring it at the view's width, sizing one content view to the result and
 * letting the scroll view move that view. Setters that can change the measured height clear
 * laidOutWidth_ and call relayoutText(); colour and alignment only ask for a redraw. The content
 * view keeps no copy of the text or style: it reads its owner's fields whenever it draws. The
 * layout loader's factory goes through the same setters as other callers.
 */
#include "platform/ui/controls/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/layout.h"

namespace ui {

namespace {

// Measuring and drawing may hint a line a fraction of a point differently; the content keeps
// this much room below the last line so that it is never clipped.
constexpr double kMeasureSlack = 2.0;

}  // namespace

// The whole text, drawn once at its full height and moved by the scroll view's offset, so
// that scrolling only moves a cached picture.
class TextView::Content : public View {
  public:
    // Not opaque, because draw() paints nothing but the text and the text view's background colour
    // has to show around it.
    explicit Content(TextView& owner) : owner_(owner) {
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "TextViewContent"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override {
        const EdgeInsets& in = owner_.insets_;
        Rect textRect{in.left, in.top, bounds.width() - in.left - in.right,
                      bounds.height() - in.top - in.bottom};
        // Insets wider than the view give a negative size: a width of 10 with 8 on each side
        // leaves -6, and nothing is drawn.
        if (textRect.width() <= 0 || textRect.height() <= 0 || owner_.text_.empty()) return;
        drawText(cr, owner_.text_, textRect, owner_.style_, false);
    }

  private:
    TextView& owner_;
};

// The style is set before the first measurement, and content_ is made before relayoutText(), which
// dereferences it. That last call is needed because a size change inside the base constructor
// cannot reach this class's boundsSizeChanged().
TextView::TextView(const Rect& frame) : ScrollView(frame) {
    style_.font = Font::system(kDefaultFontSize);
    style_.color = Color::black();
    style_.alignment = TextAlignment::Left;
    style_.lineBreak = LineBreak::WordWrap;
    style_.numberOfLines = 0;
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(true);
    content_ = std::make_shared<Content>(*this);
    content_->setName("textContent");
    addSubview(content_);
    relayoutText();
}

void TextView::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    // The width has not changed, so without this reset relayoutText() would return early and keep
    // the old text's height.
    laidOutWidth_ = -1;
    relayoutText();
}

void TextView::setFont(const Font& font) {
    style_.font = font;
    laidOutWidth_ = -1;
    relayoutText();
}

void TextView::setTextColor(const Color& color) {
    style_.color = color;
    content_->setNeedsDisplay();
}

// Alignment moves lines sideways within the same width, so the wrapping and the height stay valid.
void TextView::setTextAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    content_->setNeedsDisplay();
}

void TextView::setTextInsets(const EdgeInsets& insets) {
    insets_ = insets;
    laidOutWidth_ = -1;
    relayoutText();
}

// A change of height alone costs no measurement, since relayoutText() returns when the width is
// the one last laid out.
void TextView::boundsSizeChanged(Size oldSize) {
    ScrollView::boundsSizeChanged(oldSize);
    relayoutText();
}

void TextView::relayoutText() {
    const double width = bounds().width();
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    const double textWidth = width - insets_.left - insets_.right;
    double height = insets_.top + insets_.bottom;
    if (textWidth > 0 && !text_.empty()) {
        height += std::ceil(measureText(text_, style_, textWidth).height) + kMeasureSlack;
    }
    textHeight_ = height;
    content_->setFrame({0, 0, std::max(0.0, width), height});
    // Asked for explicitly because a new text or font can come out at the same height and leave
    // the frame as it was.
    content_->setNeedsDisplay();
    setContentSize({std::max(0.0, width), height});
}

void TextView::describe(nlohmann::json& out) const {
    ScrollView::describe(out);
    out["text"] = text_;
}

void registerTextViewClass() {
    if (LayoutLoader::isRegistered("TextView")) return;
    LayoutLoader::registerClass("TextView", [](const nlohmann::json& node, LayoutContext& ctx) {
        auto view = TextView::create();
        Font font;
        if (layout::readFont(node, "font", font, ctx)) view->setFont(font);
        Color color;
        if (layout::readColor(node, "textColor", color, ctx)) view->setTextColor(color);
        TextAlignment alignment;
        if (layout::readAlignment(node, "textAlignment", alignment, ctx))
            view->setTextAlignment(alignment);
        auto it = node.find("textInsets");
        if (it != node.end()) {
            // The array test comes first, so the size and the elements are looked at for an array
            // alone. [10, 4, 12, 6] gives top 10, left 4, bottom 12, right 6; three numbers or a
            // string among them fail the node.
            if (!it->is_array() || it->size() != 4 ||
                !std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_number(); })) {
                ctx.fail(node, "\"textInsets\" must be [top, left, bottom, right]");
                return View::Ptr();
            }
            view->setTextInsets({(*it)[0].get<double>(), (*it)[1].get<double>(),
                                 (*it)[2].get<double>(), (*it)[3].get<double>()});
        }
        // One variable serves three properties; each setter runs only when its read succeeds, so
        // an absent key leaves the view's default.
        bool flag = false;
        if (layout::readBool(node, "bounces", flag, ctx)) view->setBounces(flag);
        if (layout::readBool(node, "scrollEnabled", flag, ctx)) view->setScrollEnabled(flag);
        if (layout::readBool(node, "scrollsToTop", flag, ctx)) view->setScrollsToTop(flag);
        // The text last, so that it is measured once with the final font and insets.
        std::string text;
        if (layout::readString(node, "text", text, ctx)) view->setText(text);
        // Errors noted in ctx while reading the properties are checked once here, so a bad node
        // yields null instead of a half-configured view.
        if (ctx.failed()) return View::Ptr();
        return View::Ptr(view);
    });
}

}  // namespace ui
