/*
 * Keeps images, backgrounds, titles and title colours in maps keyed by state mask, and resolves
 * them through lookup() whenever they are needed. layoutContent() works out the geometry afresh
 * from the current state and bounds, and serves both draw() and the rectangle getters, so what
 * they report matches what is painted. Nothing derived is cached, so the setters only change a
 * value and ask for a redraw.
 */
#include "platform/ui/controls/button.h"

#include <algorithm>

namespace ui {

namespace {

// Darkening of an image that has no highlighted variant while the finger is on it.
constexpr double kHighlightDarkening = 0.35;
// Opacity of the image and title of a disabled button that has no disabled variants.
constexpr double kDisabledAlpha = 0.45;
// Space between the image and the title.
constexpr double kImageTitleGap = 0.0;
// The rounded-rectangle look.
constexpr double kRoundedRectRadius = 9.0;
constexpr Color kRoundedRectTitle{0.196f, 0.31f, 0.522f, 1.0f};
constexpr Color kRoundedRectBorder{0.55f, 0.55f, 0.58f, 1.0f};
constexpr Color kRoundedRectHighlightTop{0.02f, 0.55f, 0.96f, 1.0f};
constexpr Color kRoundedRectHighlightBottom{0.0f, 0.37f, 0.87f, 1.0f};

}  // namespace

// Both looks start with a normal title colour, the last place lookup() tries. setTitleColor() can
// replace an entry but not remove it.
Button::Button(Type type, const Rect& frame) : Control(frame), type_(type) {
    setOpaque(false);
    if (type_ == Type::RoundedRect) {
        titleColors_[ControlStateNormal] = kRoundedRectTitle;
        titleColors_[ControlStateHighlighted] = Color::whiteColor();
    } else {
        titleColors_[ControlStateNormal] = Color::whiteColor();
    }
}

// Tries the exact mask, then single states, then normal. For highlighted plus selected with only
// normal and highlighted entries, the mask and selected miss and highlighted is used. With three
// bits set, pairs of them are not tried. The result points into the map, so it must not be kept
// past a change to that entry; it is null when nothing matches.
template <typename T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    auto find = [&](unsigned s) -> const T* {
        auto it = values.find(s);
        return it == values.end() ? nullptr : &it->second;
    };
    if (const T* v = find(state)) return v;
    if (state & ControlStateSelected) {
        if (const T* v = find(ControlStateSelected)) return v;
    }
    if (state & ControlStateHighlighted) {
        if (const T* v = find(ControlStateHighlighted)) return v;
    }
    if (state & ControlStateDisabled) {
        if (const T* v = find(ControlStateDisabled)) return v;
    }
    return find(ControlStateNormal);
}

void Button::setImage(Image::Ptr image, unsigned state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        // Erasing lets lookup() fall back to another state. A stored null would count as a match
        // and end the search with no image.
        images_.erase(state);
    }
    setNeedsDisplay();
}

void Button::setBackgroundImage(Image::Ptr image, unsigned state) {
    if (image) {
        backgrounds_[state] = std::move(image);
    } else {
        backgrounds_.erase(state);
    }
    setNeedsDisplay();
}

void Button::setTitle(const std::string& title, unsigned state) {
    // An empty title cannot blank the text for one state: its entry goes, and the fallback title
    // shows instead.
    if (title.empty()) {
        titles_.erase(state);
    } else {
        titles_[state] = title;
    }
    setNeedsDisplay();
}

void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    setNeedsDisplay();
}

Image::Ptr Button::image(unsigned state) const {
    const Image::Ptr* v = lookup(images_, state);
    return v ? *v : nullptr;
}

Image::Ptr Button::backgroundImage(unsigned state) const {
    const Image::Ptr* v = lookup(backgrounds_, state);
    return v ? *v : nullptr;
}

std::string Button::title(unsigned state) const {
    const std::string* v = lookup(titles_, state);
    return v ? *v : std::string();
}

Color Button::titleColor(unsigned state) const {
    const Color* v = lookup(titleColors_, state);
    return v ? *v : Color::whiteColor();
}

void Button::setTitleFont(const Font& font) {
    titleFont_ = font;
    setNeedsDisplay();
}

void Button::setTitleLineBreak(LineBreak mode) {
    titleLineBreak_ = mode;
    setNeedsDisplay();
}

void Button::setShowsTouchWhenHighlighted(bool on) {
    showsTouch_ = on;
    // The flag affects drawing only while highlighted, so at other times no redraw is needed.
    if (isHighlighted()) setNeedsDisplay();
}

void Button::setAdjustsImageWhenHighlighted(bool on) {
    adjustsImage_ = on;
    if (isHighlighted()) setNeedsDisplay();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    setNeedsDisplay();
}

// Used for both measuring and drawing, so the two agree on font and line break. Left alignment is
// enough because layoutContent() already centres the title's rectangle.
TextStyle Button::titleStyle() const {
    TextStyle style;
    style.font = titleFont_;
    style.color = currentTitleColor();
    style.alignment = TextAlignment::Left;
    style.lineBreak = titleLineBreak_;
    style.numberOfLines = 1;
    return style;
}

void Button::layoutContent(Rect& imageRect, Rect& titleRect) const {
    imageRect = Rect();
    titleRect = Rect();
    Rect box = bounds().inset(contentInsets_);
    // Both rectangles are still empty here, which makes draw() skip the image and title.
    if (box.isEmpty()) return;
    Image::Ptr img = currentImage();
    std::string text = currentTitle();

    Size imageSize;
    if (img) {
        imageSize = img->size();
        // An image larger than the box is shown whole, scaled down with its aspect kept.
        if (imageSize.width > box.width() || imageSize.height > box.height()) {
            // The smaller ratio makes both sides fit: an 80 x 80 image in a 100 x 40 box gets
            // min(1.25, 0.5) = 0.5 and becomes 40 x 40. The test above keeps smaller images from
            // being enlarged.
            double k = std::min(box.width() / imageSize.width, box.height() / imageSize.height);
            imageSize = {imageSize.width * k, imageSize.height * k};
        }
    }
    Size titleSize;
    if (!text.empty()) {
        // The image takes its width first and the title gets the rest. In a box 100 wide with an
        // image of 40, a title of 90 is cut to 60. A title of 30 keeps its width, the pair totals
        // 70, and the image starts at 15 and the title at 55.
        double room = box.width() - imageSize.width - (img ? kImageTitleGap : 0);
        titleSize = measureText(text, titleStyle(), 0);
        titleSize.width = std::min(titleSize.width, std::max(0.0, room));
        titleSize.height = std::min(titleSize.height, box.height());
    }
    double gap = (img && !text.empty()) ? kImageTitleGap : 0;
    double total = imageSize.width + gap + titleSize.width;
    double x = box.x() + (box.width() - total) / 2;
    if (img) {
        imageRect = {x, box.y() + (box.height() - imageSize.height) / 2, imageSize.width,
                     imageSize.height};
        x += imageSize.width + gap;
    }
    if (!text.empty()) {
        titleRect = {x, box.y() + (box.height() - titleSize.height) / 2, titleSize.width,
                     titleSize.height};
    }
}

Rect Button::imageRect() const {
    Rect i, t;
    layoutContent(i, t);
    return i;
}

Rect Button::titleRect() const {
    Rect i, t;
    layoutContent(i, t);
    return t;
}

// Ignores the proposed size. Image and title add up in width, the background sets a minimum, and
// the insets go on last. An image of 20 x 20, a title of 50 x 18, a background of 60 x 30 and
// insets of 5 all round give 80 x 40.
Size Button::sizeThatFits(Size) const {
    Size s;
    if (Image::Ptr img = currentImage()) s = img->size();
    std::string text = currentTitle();
    if (!text.empty()) {
        Size t = measureText(text, titleStyle(), 0);
        s.width += t.width + (s.width > 0 ? kImageTitleGap : 0);
        s.height = std::max(s.height, t.height);
    }
    if (Image::Ptr bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    s.width += contentInsets_.left + contentInsets_.right;
    s.height += contentInsets_.top + contentInsets_.bottom;
    return s;
}

// Paints from back to front: rounded shape, background image, image with its darkening, title,
// glow.
void Button::draw(cairo_t* cr, const Rect& b) {
    const unsigned st = state();
    const bool highlighted = (st & ControlStateHighlighted) != 0;
    const bool disabled = (st & ControlStateDisabled) != 0;

    if (type_ == Type::RoundedRect) {
        Rect r = b.insetBy(0.5, 0.5);
        addRoundedRect(cr, r, kRoundedRectRadius);
        if (highlighted) {
            fillVerticalGradient(cr, r.minY(), r.maxY(), kRoundedRectHighlightTop,
                                 kRoundedRectHighlightBottom, true);
        } else {
            setSourceColor(cr, Color::whiteColor());
            // Preserving the path lets the border stroke below reuse it.
            cairo_fill_preserve(cr);
        }
        setSourceColor(cr, kRoundedRectBorder);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    if (Image::Ptr bg = backgroundImage(st)) {
        // Only an entry under the exact mask counts as made for this state; a value found by
        // fallback is dimmed when disabled.
        bool explicitState = backgrounds_.count(st) != 0;
        bg->draw(cr, b, disabled && !explicitState ? kDisabledAlpha : 1.0);
    }

    Rect imageRect, titleRect;
    layoutContent(imageRect, titleRect);
    if (Image::Ptr img = image(st); img && !imageRect.isEmpty()) {
        // Only an image that was not made for this state is dimmed or darkened.
        bool explicitState = images_.count(st) != 0 && st != ControlStateNormal;
        double alpha = disabled && !explicitState ? kDisabledAlpha : 1.0;
        img->draw(cr, imageRect, alpha);
        if (highlighted && adjustsImage_ && !explicitState) {
            // Darken where the image is drawn, through its own alpha as the mask.
            cairo_save(cr);
            cairo_translate(cr, imageRect.x(), imageRect.y());
            // The surface is measured in pixels and the rectangle in points, so 80 pixels across
            // 40 points scale by 0.5. The translation comes first so that the offset stays in
            // points, and the save and restore keep both from moving the title.
            cairo_scale(cr, imageRect.width() / img->pixelWidth(),
                        imageRect.height() / img->pixelHeight());
            cairo_set_source_rgba(cr, 0, 0, 0, kHighlightDarkening * alpha);
            cairo_mask_surface(cr, img->surface(), 0, 0);
            cairo_restore(cr);
        }
    }

    std::string text = title(st);
    if (!text.empty() && !titleRect.isEmpty()) {
        TextStyle style = titleStyle();
        // Without a colour for this exact state the alpha is multiplied, not replaced: 0.5 becomes
        // 0.225, so a translucent colour stays fainter than a solid one.
        if (disabled && titleColors_.count(st) == 0) {
            style.color = style.color.withAlpha(style.color.a * kDisabledAlpha);
        }
        drawText(cr, text, titleRect, style, true);
    }

    if (highlighted && showsTouch_) {
        Point c = b.center();
        // The last stop has zero alpha at the circle's radius, so the glow fades out without a
        // visible edge.
        cairo_pattern_t* glow = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, kGlowRadius);
        cairo_pattern_add_color_stop_rgba(glow, 0.0, 1, 1, 1, 0.95);
        cairo_pattern_add_color_stop_rgba(glow, 0.35, 1, 1, 1, 0.6);
        cairo_pattern_add_color_stop_rgba(glow, 1.0, 1, 1, 1, 0.0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, c.x, c.y, kGlowRadius, 0, 2 * 3.14159265358979323846);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this releases only the one made
        // here.
        cairo_pattern_destroy(glow);
    }
}

void Button::describe(nlohmann::json& out) const {
    // The keys added below describe the current state after fallback, and are left out when there
    // is no value.
    Control::describe(out);
    std::string text = currentTitle();
    if (!text.empty()) out["text"] = text;
    if (Image::Ptr img = currentImage()) out["image"] = img->name();
    if (Image::Ptr bg = currentBackgroundImage()) out["backgroundImage"] = bg->name();
}

}  // namespace ui
