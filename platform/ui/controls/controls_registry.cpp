// Registers the controls with the layout loader, so that layout files can name them:
//
//   Label         "text", "font" {"family","size","bold"}, "textColor", "textAlignment",
//                 "lineBreakMode", "numberOfLines", "shadowColor", "shadowOffset" [x, y],
//                 "adjustsFontSizeToFitWidth", "minimumFontSize", "highlightedTextColor"
//   ImageView     "image", "highlightedImage" (resource names)
//   Button        "buttonType" ("custom", "roundedRect"), "image", "backgroundImage", "title",
//                 "titleColor" (each a value for the normal state or an object of states:
//                 {"normal": ..., "highlighted": ..., "selected": ..., "disabled": ...}),
//                 "titleFont", "showsTouchWhenHighlighted", "adjustsImageWhenHighlighted",
//                 "selected", "enabled"
//   Slider, VolumeSlider
//                 "minimumValue", "maximumValue", "value", "continuous",
//                 "minimumTrackTintColor", "maximumTrackTintColor", "thumbTintColor",
//                 "thumbImage", "enabled"
//   ActivityIndicator
//                 "style" ("whiteLarge", "white", "gray"), "color", "hidesWhenStopped",
//                 "animating"
//   GradientView  "colors" [color, ...], "locations" [number, ...], "startPoint", "endPoint",
//                 "cornerRadius", "borderWidth", "borderColor"
//   ScrollView    "contentSize" [w, h], "contentOffset" [x, y], "bounces", "scrollEnabled",
//                 "alwaysBounceVertical", "scrollsToTop"
//   TableView     the scroll view's, and "style" ("plain", "grouped"), "rowHeight",
//                 "sectionHeaderHeight", "separatorColor", "separatorStyle" ("none",
//                 "singleLine"), "allowsSelection"; "connections" {"dataSource": "owner",
//                 "delegate": "owner"} binds the owning screen.
#include <string>

#include "platform/ui/controls/activity_indicator.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/gradient_view.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/volume_slider.h"
#include "platform/ui/core/layout.h"

namespace ui {

namespace {

using nlohmann::json;

// Calls `apply(state, value)` for a per-state property: a bare value is the normal state's.
template <typename F>
bool forEachState(const json& node, const char* key, LayoutContext& ctx, F&& apply) {
    // A missing key counts as success, so makers can call this for each optional property without
    // testing for it first. A false answer means that a value was refused or a state name was
    // unknown, and the caller must then give up on the view.
    auto it = node.find(key);
    if (it == node.end()) return true;
    if (!it->is_object()) return apply(ControlStateNormal, *it);
    // The JSON object holds its keys sorted, so states arrive alphabetically and not in the file's
    // order: {"normal": ..., "disabled": ...} applies disabled first. Nothing passed as `apply`
    // may depend on the normal state having been set already.
    for (auto& [name, value] : it->items()) {
        unsigned state = 0;
        if (!parseControlState(name, state)) {
            ctx.fail(node,
                     std::string("unknown control state \"") + name + "\" in \"" + key + "\"");
            return false;
        }
        // Stops at the first refused value. States applied before it stay applied, which does no
        // harm as long as the caller discards the half-built view.
        if (!apply(state, value)) return false;
    }
    return true;
}

// Reads an image from a bare value instead of from a property of a node. It is needed for
// per-state images, where the name sits under a key such as "highlighted" that readImage would not
// look up. Errors are reported against `node`, the real layout entry, because the holder exists
// only for this call.
bool imageValue(const json& node, const json& value, Image::Ptr& out, LayoutContext& ctx) {
    // Wraps the value as {"image": value}, so that the lookup by key in readImage finds it and the
    // loading rules stay the same as for a plain "image" property.
    json holder = {{"image", value}};
    if (!layout::readImage(holder, "image", out, ctx)) {
        // readImage can answer false without having recorded an error. The generic message is
        // added only in that case, so a more precise one is not replaced, and a false result from
        // here leaves the context failed.
        if (!ctx.failed()) ctx.fail(node, "an image must be a resource name");
        return false;
    }
    return true;
}

// Answers false both for a missing key and for a malformed one; only ctx.failed() tells the two
// apart, so a caller that cares must check it afterwards. An empty array is valid and answers true
// with `out` empty.
bool readNumbers(const json& node, const char* key, std::vector<double>& out, LayoutContext& ctx) {
    auto it = node.find(key);
    if (it == node.end()) return false;
    if (!it->is_array()) {
        ctx.fail(node, std::string("\"") + key + "\" must be an array of numbers");
        return false;
    }
    out.clear();
    for (const auto& v : *it) {
        if (!v.is_number()) {
            ctx.fail(node, std::string("\"") + key + "\" must be an array of numbers");
            // `out` may hold the numbers read so far: [0, "x"] leaves {0} behind. Use it only
            // after a true answer.
            return false;
        }
        out.push_back(v.get<double>());
    }
    return true;
}

// Every property is optional: a setter runs only when its reader answers true, so anything the
// file leaves out keeps the default that Label gave itself. The locals are scratch space, and
// `color` serves three properties in turn, so each setter has to stay inside its own condition.
View::Ptr makeLabel(const json& node, LayoutContext& ctx) {
    auto label = Label::create();
    std::string text;
    if (layout::readString(node, "text", text, ctx)) label->setText(text);
    Font font;
    if (layout::readFont(node, "font", font, ctx)) label->setFont(font);
    Color color;
    if (layout::readColor(node, "textColor", color, ctx)) label->setTextColor(color);
    if (layout::readColor(node, "shadowColor", color, ctx)) label->setShadowColor(color);
    if (layout::readColor(node, "highlightedTextColor", color, ctx))
        label->setHighlightedTextColor(color);
    Point offset;
    if (layout::readPoint(node, "shadowOffset", offset, ctx)) label->setShadowOffset(offset);
    // Declared without a value, like `lineBreak` below; it may be read only after its reader has
    // answered true.
    TextAlignment alignment;
    if (layout::readAlignment(node, "textAlignment", alignment, ctx))
        label->setTextAlignment(alignment);
    LineBreak lineBreak;
    if (layout::readLineBreak(node, "lineBreakMode", lineBreak, ctx))
        label->setLineBreakMode(lineBreak);
    int lines = 1;
    if (layout::readInt(node, "numberOfLines", lines, ctx)) label->setNumberOfLines(lines);
    bool flag = false;
    if (layout::readBool(node, "adjustsFontSizeToFitWidth", flag, ctx))
        label->setAdjustsFontSizeToFitWidth(flag);
    double size = 0;
    if (layout::readNumber(node, "minimumFontSize", size, ctx)) label->setMinimumFontSize(size);
    return label;
}

// The highlighted flag is not a layout property here, so a new view shows "image" and keeps
// "highlightedImage" in reserve until something highlights it. One local serves both reads, which
// works because each result is handed over before the next read.
View::Ptr makeImageView(const json& node, LayoutContext& ctx) {
    auto view = ImageView::create();
    Image::Ptr image;
    if (layout::readImage(node, "image", image, ctx)) view->setImage(image);
    if (layout::readImage(node, "highlightedImage", image, ctx)) view->setHighlightedImage(image);
    return view;
}

// Works in two stages. The type and the per-state properties are strict: any error there gives up
// the button and answers null. The plain properties after them are applied one by one when their
// readers answer true.
View::Ptr makeButton(const json& node, LayoutContext& ctx) {
    // The type has to be settled before the button exists, because create() takes it. A missing
    // "buttonType" and an explicit "custom" both end up here.
    Button::Type type = Button::Type::Custom;
    std::string typeName;
    if (layout::readString(node, "buttonType", typeName, ctx)) {
        if (typeName == "roundedRect") {
            type = Button::Type::RoundedRect;
        } else if (typeName != "custom") {
            ctx.fail(node, "unknown button type \"" + typeName + "\"");
            return nullptr;
        }
    }
    auto button = Button::create(type);
    bool ok = forEachState(node, "image", ctx, [&](unsigned state, const json& v) {
        Image::Ptr image;
        if (!imageValue(node, v, image, ctx)) return false;
        button->setImage(image, state);
        return true;
    });
    // Each later step starts with `ok &&`, so after the first failure no further property is read
    // and the first error is the one recorded by this chain.
    ok = ok && forEachState(node, "backgroundImage", ctx, [&](unsigned state, const json& v) {
             Image::Ptr image;
             if (!imageValue(node, v, image, ctx)) return false;
             button->setBackgroundImage(image, state);
             return true;
         });
    ok = ok && forEachState(node, "title", ctx, [&](unsigned state, const json& v) {
             // Checked before the conversion because get<std::string>() throws on a number or
             // null, while a layout mistake should be reported through the context with its node.
             if (!v.is_string()) {
                 ctx.fail(node, "a button title must be a string");
                 return false;
             }
             button->setTitle(v.get<std::string>(), state);
             return true;
         });
    ok = ok && forEachState(node, "titleColor", ctx, [&](unsigned state, const json& v) {
             Color color;
             if (!layout::parseColor(v, color)) {
                 ctx.fail(node, "bad title colour " + v.dump());
                 return false;
             }
             button->setTitleColor(color, state);
             return true;
         });
    // Drops the button with whatever states were already set, so the loader never receives one
    // that is only partly dressed.
    if (!ok) return nullptr;
    Font font;
    if (layout::readFont(node, "titleFont", font, ctx)) button->setTitleFont(font);
    bool flag = false;
    if (layout::readBool(node, "showsTouchWhenHighlighted", flag, ctx))
        button->setShowsTouchWhenHighlighted(flag);
    if (layout::readBool(node, "adjustsImageWhenHighlighted", flag, ctx))
        button->setAdjustsImageWhenHighlighted(flag);
    if (layout::readBool(node, "selected", flag, ctx)) button->setSelected(flag);
    if (layout::readBool(node, "enabled", flag, ctx)) button->setEnabled(flag);
    return button;
}

// Shared by the plain slider and the volume slider, which is why it takes a reference to a slider
// that already exists. Numbers are read as double and narrowed to the float that the setters are
// given.
void readSliderProperties(Slider& slider, const json& node, LayoutContext& ctx) {
    double v = 0;
    // Both ends of the range go in before the value, so setValue() meets the file's range and not
    // the default one. With minimum 0, maximum 100 and value 50, the 50 arrives when 0 and 100 are
    // already in place; keep this order when adding properties.
    if (layout::readNumber(node, "minimumValue", v, ctx)) slider.setMinimumValue(float(v));
    if (layout::readNumber(node, "maximumValue", v, ctx)) slider.setMaximumValue(float(v));
    if (layout::readNumber(node, "value", v, ctx)) slider.setValue(float(v));
    bool flag = false;
    if (layout::readBool(node, "continuous", flag, ctx)) slider.setContinuous(flag);
    if (layout::readBool(node, "enabled", flag, ctx)) slider.setEnabled(flag);
    Color color;
    if (layout::readColor(node, "minimumTrackTintColor", color, ctx))
        slider.setMinimumTrackTintColor(color);
    if (layout::readColor(node, "maximumTrackTintColor", color, ctx))
        slider.setMaximumTrackTintColor(color);
    if (layout::readColor(node, "thumbTintColor", color, ctx)) slider.setThumbTintColor(color);
    Image::Ptr image;
    if (layout::readImage(node, "thumbImage", image, ctx)) slider.setThumbImage(image);
}

View::Ptr makeSlider(const json& node, LayoutContext& ctx) {
    auto slider = Slider::create();
    readSliderProperties(*slider, node, ctx);
    return slider;
}

View::Ptr makeVolumeSlider(const json& node, LayoutContext& ctx) {
    auto slider = VolumeSlider::create();
    // The value is the application's volume; only the look comes from the file.
    json look = node;
    // Works on a copy because `node` is const and belongs to the caller. Erasing a key that is
    // absent does nothing, so none needs a test. "enabled", the tint colours and "thumbImage"
    // remain and are applied as for a plain slider; a new slider property that touches the value
    // must be erased here too.
    look.erase("value");
    look.erase("minimumValue");
    look.erase("maximumValue");
    look.erase("continuous");
    readSliderProperties(*slider, look, ctx);
    return slider;
}

// The style is resolved first because create() needs it; without "style" the indicator is
// WhiteLarge. An unknown name fails before anything is built.
View::Ptr makeActivityIndicator(const json& node, LayoutContext& ctx) {
    ActivityIndicator::Style style = ActivityIndicator::Style::WhiteLarge;
    std::string name;
    if (layout::readString(node, "style", name, ctx)) {
        if (name == "white") {
            style = ActivityIndicator::Style::White;
        } else if (name == "gray") {
            style = ActivityIndicator::Style::Gray;
        } else if (name != "whiteLarge") {
            ctx.fail(node, "unknown activity indicator style \"" + name + "\"");
            return nullptr;
        }
    }
    auto indicator = ActivityIndicator::create(style);
    Color color;
    // Set after creation, so an explicit colour is applied on top of whatever the style chose.
    if (layout::readColor(node, "color", color, ctx)) indicator->setColor(color);
    bool flag = false;
    if (layout::readBool(node, "hidesWhenStopped", flag, ctx)) indicator->setHidesWhenStopped(flag);
    // Only true has an effect. "animating": false makes no call and leaves the indicator as it was
    // created.
    if (layout::readBool(node, "animating", flag, ctx) && flag) indicator->startAnimating();
    return indicator;
}

View::Ptr makeGradientView(const json& node, LayoutContext& ctx) {
    auto view = GradientView::create();
    auto it = node.find("colors");
    if (it != node.end()) {
        if (!it->is_array()) {
            ctx.fail(node, "\"colors\" must be an array of colours");
            return nullptr;
        }
        // Gathered in a local list first, so one bad entry fails the whole view and a shortened
        // gradient is never set. An empty array passes and sets no colours.
        std::vector<Color> colors;
        for (const auto& v : *it) {
            Color c;
            if (!layout::parseColor(v, c)) {
                ctx.fail(node, "bad colour " + v.dump() + " in \"colors\"");
                return nullptr;
            }
            colors.push_back(c);
        }
        view->setColors(std::move(colors));
    }
    std::vector<double> locations;
    if (readNumbers(node, "locations", locations, ctx)) view->setLocations(std::move(locations));
    // readNumbers() answers false for absent and for malformed locations alike; this check
    // separates them, letting the first continue with even spacing. The number of locations is not
    // compared with the number of colours here: GradientView ignores a list of another length when
    // it works out its stops.
    if (ctx.failed()) return nullptr;
    Point p;
    if (layout::readPoint(node, "startPoint", p, ctx)) view->setStartPoint(p);
    if (layout::readPoint(node, "endPoint", p, ctx)) view->setEndPoint(p);
    double v = 0;
    if (layout::readNumber(node, "cornerRadius", v, ctx)) view->setCornerRadius(v);
    if (layout::readNumber(node, "borderWidth", v, ctx)) view->setBorderWidth(v);
    Color color;
    if (layout::readColor(node, "borderColor", color, ctx)) view->setBorderColor(color);
    return view;
}

// Common to scroll views and table views. The content size is applied before the offset, so
// setContentOffset() runs when the view already knows how large its content is.
void readScrollProperties(ScrollView& view, const json& node, LayoutContext& ctx) {
    Size size;
    if (layout::readSize(node, "contentSize", size, ctx)) view.setContentSize(size);
    Point offset;
    if (layout::readPoint(node, "contentOffset", offset, ctx)) view.setContentOffset(offset);
    bool flag = false;
    if (layout::readBool(node, "bounces", flag, ctx)) view.setBounces(flag);
    if (layout::readBool(node, "scrollEnabled", flag, ctx)) view.setScrollEnabled(flag);
    if (layout::readBool(node, "alwaysBounceVertical", flag, ctx))
        view.setAlwaysBounceVertical(flag);
    if (layout::readBool(node, "scrollsToTop", flag, ctx)) view.setScrollsToTop(flag);
}

View::Ptr makeScrollView(const json& node, LayoutContext& ctx) {
    auto view = ScrollView::create();
    readScrollProperties(*view, node, ctx);
    return view;
}

// Builds the table with an empty frame and the chosen style, then the scroll properties, then its
// own. The data source and delegate under "connections" are not read here.
View::Ptr makeTableView(const json& node, LayoutContext& ctx) {
    TableViewStyle style = TableViewStyle::Plain;
    std::string name;
    if (layout::readString(node, "style", name, ctx)) {
        if (name == "grouped") {
            style = TableViewStyle::Grouped;
        } else if (name != "plain") {
            ctx.fail(node, "unknown table style \"" + name + "\"");
            return nullptr;
        }
    }
    auto table = TableView::create(Rect(), style);
    readScrollProperties(*table, node, ctx);
    double v = 0;
    if (layout::readNumber(node, "rowHeight", v, ctx)) table->setRowHeight(v);
    if (layout::readNumber(node, "sectionHeaderHeight", v, ctx)) table->setSectionHeaderHeight(v);
    Color color;
    if (layout::readColor(node, "separatorColor", color, ctx)) table->setSeparatorColor(color);
    // Reuses `name`, which may still hold the table style; the comparisons below are reached only
    // after the reader has answered true for this key.
    if (layout::readString(node, "separatorStyle", name, ctx)) {
        if (name == "none") {
            table->setSeparatorStyle(TableViewSeparatorStyle::None);
        } else if (name == "singleLine") {
            table->setSeparatorStyle(TableViewSeparatorStyle::SingleLine);
        } else {
            ctx.fail(node, "unknown separator style \"" + name + "\"");
            return nullptr;
        }
    }
    bool flag = false;
    if (layout::readBool(node, "allowsSelection", flag, ctx)) table->setAllowsSelection(flag);
    return table;
}

}  // namespace

// Must run before a layout that names one of these classes is loaded. The makers are local to this
// file, so this table is the only way to reach them; a new control needs a maker above and a line
// here. The strings are what layout files spell, so renaming one breaks the files that use it.
void registerControlClasses() {
    LayoutLoader::registerClass("Label", makeLabel);
    LayoutLoader::registerClass("ImageView", makeImageView);
    LayoutLoader::registerClass("Button", makeButton);
    LayoutLoader::registerClass("Slider", makeSlider);
    LayoutLoader::registerClass("VolumeSlider", makeVolumeSlider);
    LayoutLoader::registerClass("ActivityIndicator", makeActivityIndicator);
    LayoutLoader::registerClass("GradientView", makeGradientView);
    LayoutLoader::registerClass("ScrollView", makeScrollView);
    LayoutLoader::registerClass("TableView", makeTableView);
}

}  // namespace ui
