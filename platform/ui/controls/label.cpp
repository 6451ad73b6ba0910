#include "platform/ui/controls/label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Font sizes tried when shrinking a text to fit go down in these steps.
constexpr double kShrinkStep = 0.5;
// UTF-8 of the ellipsis that Pango draws where it shortened a text.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

bool truncates(LineBreak mode) {
    return mode == LineBreak::TruncateHead || mode == LineBreak::TruncateMiddle ||
           mode == LineBreak::TruncateTail;
}

// A scratch context with the view's pixel density, so that measurements hint text exactly
// as drawing does.
struct ScratchContext {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit ScratchContext(double scale) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
    }
    ~ScratchContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

}  // namespace

Label::Label(const Rect& frame) : View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    style_.font = Font::system(kDefaultFontSize);
    style_.color = Color::black();
    style_.alignment = TextAlignment::Left;
    style_.lineBreak = LineBreak::TruncateTail;
    style_.numberOfLines = 1;
}

void Label::setText(const std::string& text) {
    if (text_ == text) return;
    text_ = text;
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    style_.font = font;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
    style_.color = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreak mode) {
    style_.lineBreak = mode;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    style_.numberOfLines = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool on) {
    adjustsFontSize_ = on;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size) {
    minimumFontSize_ = std::max(0.0, size);
    setNeedsDisplay();
}

void Label::setShadowColor(const Color& color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(Point offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    if (highlightedColor_) setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedColor_ = color;
    if (highlighted_) setNeedsDisplay();
}

void Label::boundsSizeChanged(Size oldSize) {
    View::boundsSizeChanged(oldSize);
    setNeedsDisplay();
}

TextStyle Label::effectiveStyle() const {
    TextStyle style = style_;
    if (highlighted_ && highlightedColor_) style.color = *highlightedColor_;
    const Rect b = bounds();
    // A label of any number of lines that shortens its text shows as many lines as its
    // height holds (at least one), the last one ending in the ellipsis.
    if (style.numberOfLines == 0 && truncates(style.lineBreak)) {
        double lineHeight = measureText("Xg", style, 0).height;
        int fit = lineHeight > 0 ? static_cast<int>(std::floor(b.height() / lineHeight)) : 1;
        style.numberOfLines = std::max(1, fit);
    }
    // Shrinking applies to one-line labels: try smaller sizes until the text fits the width.
    if (adjustsFontSize_ && style.numberOfLines == 1 && b.width() > 0 && !text_.empty()) {
        double minimum = minimumFontSize_ > 0 ? minimumFontSize_ : style.font.size;
        TextStyle probe = style;
        probe.lineBreak = LineBreak::Clip;
        while (probe.font.size > minimum && measureText(text_, probe, 0).width > b.width()) {
            probe.font.size = std::max(minimum, probe.font.size - kShrinkStep);
        }
        style.font.size = probe.font.size;
    }
    return style;
}

Font Label::effectiveFont() const {
    return effectiveStyle().font;
}

template <typename F>
auto Label::withLayout(F&& f) const {
    ScratchContext scratch(contentScale());
    TextStyle style = effectiveStyle();
    const Rect b = bounds();
    PangoLayoutPtr layout = makeTextLayout(scratch.cr, text_, style, b.width());
    // The lines drawText shows: at most numberOfLines, and none that starts below the bounds
    // (the first line always shows).
    return f(layout.get(), visibleLineCount(layout.get(), style.numberOfLines, b.height()));
}

std::string Label::displayedText() const {
    if (text_.empty() || bounds().width() <= 0) return std::string();
    return withLayout([](PangoLayout* layout, int visible) {
        std::string out;
        const char* base = pango_layout_get_text(layout);
        for (int i = 0; i < visible; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
            if (!line) break;
            std::string text;
            // Runs in visual order; an ellipsis run stands for the text it replaced.
            for (GSList* r = line->runs; r; r = r->next) {
                auto* run = static_cast<PangoGlyphItem*>(r->data);
                if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
                    text += kEllipsis;
                } else {
                    text.append(base + run->item->offset, run->item->length);
                }
            }
            // A wrapped line keeps the space or line feed it broke at; the joined text
            // does not show it.
            while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
            if (i > 0) out += "\n";
            out += text;
        }
        return out;
    });
}

Size Label::displayedTextSize() const {
    if (text_.empty() || bounds().width() <= 0) return Size();
    return withLayout([](PangoLayout* layout, int visible) {
        double width = 0, height = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        for (int i = 0; i < visible; ++i) {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            width = std::max(width, static_cast<double>(logical.width) / PANGO_SCALE);
            height = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
            if (!pango_layout_iter_next_line(it)) break;
        }
        pango_layout_iter_free(it);
        return Size(width, height);
    });
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return Size(0, 0);
    TextStyle style = style_;
    double maxWidth = style.numberOfLines == 1 ? 0 : size.width;
    // The size wanted is the text's whole size: on one line, or wrapped into the width over
    // as many lines as it needs (up to numberOfLines), never shortened.
    style.lineBreak = style.numberOfLines == 1 ? LineBreak::Clip : LineBreak::WordWrap;
    return measureText(text_, style, maxWidth);
}

void Label::draw(cairo_t* cr, const Rect& b) {
    if (text_.empty()) return;
    TextStyle style = effectiveStyle();
    if (!shadowColor_.isClear()) {
        TextStyle shadow = style;
        shadow.color = shadowColor_;
        drawText(cr, text_, b.offsetBy(shadowOffset_.x, shadowOffset_.y), shadow, true);
    }
    drawText(cr, text_, b, style, true);
}

void Label::describe(nlohmann::json& out) const {
    View::describe(out);
    out["text"] = text_;
}

}  // namespace ui
