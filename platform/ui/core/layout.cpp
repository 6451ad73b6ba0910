/*
 * Builds a view tree from JSON in two phases. The first walks the nodes depth-first, makes each
 * view by its class, applies the common properties and notes which view came from which node. The
 * second resolves those notes against the owner, so names are bound only once the whole tree
 * exists. Both phases, and the factories through the readers, report into one LayoutContext that
 * keeps the first error, and a set error makes the loader drop the tree and return nullptr. The
 * readers answer false for a malformed value as well as for an absent one, so code that must tell
 * them apart asks ctx.failed().
 */
#include "platform/ui/core/layout.h"

#include <fstream>
#include <map>

#include "platform/foundation/paths.h"
#include "platform/ui/core/view_controller.h"

namespace ui {

namespace {

// The map is a function-local static, so it is constructed on first use and registerClass() can be
// called even during static initialization of other code.
std::map<std::string, LayoutLoader::Factory>& registry() {
    static std::map<std::string, LayoutLoader::Factory> r;
    return r;
}

// The flag is set before the call, so a nested call made while the controls register themselves
// returns at once instead of recursing.
void ensureControlClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    registerControlClasses();
}

// Picks the most specific label for an error message: "name", then "outlet", then the class.
// {"name": "header", "class": "Label"} gives "header" in quotes, while {"class": "Label"} gives a
// Label. Values that are not strings are passed over, because this runs on nodes that may be
// malformed.
std::string describeNode(const nlohmann::json& node) {
    if (!node.is_object()) return "a view";
    for (const char* key : {"name", "outlet"}) {
        auto it = node.find(key);
        if (it != node.end() && it->is_string()) return "\"" + it->get<std::string>() + "\"";
    }
    auto it = node.find("class");
    if (it != node.end() && it->is_string()) return "a " + it->get<std::string>();
    return "a View";
}

// The action names of layout files may keep the trailing colon of a message name.
std::function<void(View&)> lookUpAction(ViewController& owner, const std::string& name) {
    // The exact spelling wins. Otherwise "backButton:" is retried as "backButton", and
    // "backButton" as "backButton:". The result of the second lookup is returned as it is, so
    // callers test it for emptiness.
    if (auto a = owner.action(name)) return a;
    if (!name.empty() && name.back() == ':') return owner.action(name.substr(0, name.size() - 1));
    return owner.action(name + ":");
}

// The node pointer refers into the JSON tree given to build(), so a binding is usable only while
// that tree is alive and unchanged.
struct Binding {
    View::Ptr view;
    const nlohmann::json* node;
};

// The length must match exactly, and `out` must have room for `count` values. Elements are written
// as they are checked, so a bad third element leaves the first two already stored; the callers
// therefore pass scratch arrays and use them only on success.
bool readNumberArray(const nlohmann::json& v, size_t count, double* out) {
    if (!v.is_array() || v.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!v[i].is_number()) return false;
        out[i] = v[i].get<double>();
    }
    return true;
}

// A property that is absent leaves the view as its factory made it. A malformed one does not stop
// the function at once: the remaining keys are still applied, and the final ctx.failed() check
// makes the caller discard the view.
bool applyCommon(View& view, const nlohmann::json& node, LayoutContext& ctx) {
    Rect frame;
    if (layout::readRect(node, "frame", frame, ctx)) view.setFrame(frame);
    auto it = node.find("autoresizing");
    if (it != node.end()) {
        // Flags are OR-ed together, and the mask is replaced only when the key is present. An
        // empty array therefore clears the mask to 0, while a missing key keeps the existing one.
        // A single flag may be written as a plain string.
        unsigned mask = 0;
        auto addFlag = [&](const nlohmann::json& f) {
            unsigned flag = 0;
            if (!f.is_string() || !parseAutoresizingFlag(f.get<std::string>(), flag)) {
                ctx.fail(node, "unknown autoresizing flag " + f.dump());
                return false;
            }
            mask |= flag;
            return true;
        };
        if (it->is_array()) {
            for (auto& f : *it)
                if (!addFlag(f)) return false;
        } else if (!addFlag(*it)) {
            return false;
        }
        view.setAutoresizingMask(mask);
    }
    Color color;
    if (layout::readColor(node, "backgroundColor", color, ctx)) view.setBackgroundColor(color);
    // One variable serves all the switches because readBool() writes it only when it answers true,
    // and it is used only then.
    bool flag = false;
    if (layout::readBool(node, "hidden", flag, ctx)) view.setHidden(flag);
    if (layout::readBool(node, "opaque", flag, ctx)) view.setOpaque(flag);
    if (layout::readBool(node, "clipsToBounds", flag, ctx)) view.setClipsToBounds(flag);
    if (layout::readBool(node, "userInteractionEnabled", flag, ctx))
        view.setUserInteractionEnabled(flag);
    if (layout::readBool(node, "autoresizesSubviews", flag, ctx)) view.setAutoresizesSubviews(flag);
    double alpha = 1;
    if (layout::readNumber(node, "alpha", alpha, ctx)) view.setAlpha(alpha);
    ContentMode mode;
    if (layout::readContentMode(node, "contentMode", mode, ctx)) view.setContentMode(mode);
    int tag = 0;
    if (layout::readInt(node, "tag", tag, ctx)) view.setTag(tag);
    // An explicit "name" takes precedence; the outlet's name is used only when none could be read.
    std::string name;
    if (layout::readString(node, "name", name, ctx)) {
        view.setName(name);
    } else if (layout::readString(node, "outlet", name, ctx)) {
        view.setName(name);
    }
    return !ctx.failed();
}

// Every nullptr return has an error recorded in ctx, so callers can simply pass the nullptr up.
// One bad descendant abandons the whole tree.
View::Ptr buildNode(const nlohmann::json& node, LayoutContext& ctx,
                    std::vector<Binding>& bindings) {
    if (!node.is_object()) {
        ctx.fail(node, "a view must be a JSON object");
        return nullptr;
    }
    std::string cls = "View";
    // readString() also answers false for an absent key, so without the contains() test a node
    // that relies on the default class would be rejected.
    if (node.contains("class") && !layout::readString(node, "class", cls, ctx)) return nullptr;
    View::Ptr view;
    if (cls == "View") {
        view = View::create();
    } else {
        auto it = registry().find(cls);
        if (it == registry().end()) {
            ctx.fail(node, "unknown class \"" + cls + "\"");
            return nullptr;
        }
        view = it->second(node, ctx);
        // A factory can record an error and still return a view, so the context is checked before
        // the pointer. A null view without an error gets a general message below, which keeps the
        // failure from going unreported.
        if (ctx.failed()) return nullptr;
        if (!view) {
            ctx.fail(node, "the " + cls + " factory made no view");
            return nullptr;
        }
    }
    // The common properties come after the factory's work, so a value in the file overrides what
    // the factory set, and before the children listed in the file are attached.
    if (!applyCommon(*view, node, ctx)) return nullptr;
    auto subs = node.find("subviews");
    if (subs != node.end()) {
        if (!subs->is_array()) {
            ctx.fail(node, "\"subviews\" must be an array");
            return nullptr;
        }
        for (const auto& child : *subs) {
            View::Ptr sub = buildNode(child, ctx, bindings);
            if (!sub) return nullptr;
            view->addSubview(sub);
        }
    }
    // Recorded after the children, so bindings run from the leaves up: a root with children A and
    // B yields A, B, root. Actions and outlets are later bound in that order.
    bindings.push_back({view, &node});
    return view;
}

// Works in three passes: check the names the owner must know, connect actions and connections,
// then set outlets. Whether a view knows an event or property is learned only by trying to connect
// it, so the second pass can still fail; with outlets last, such a failure leaves the owner's
// outlets untouched.
bool bindToOwner(const std::vector<Binding>& bindings, LayoutContext& ctx) {
    ViewController* owner = ctx.owner;
    // Check every name first, so that a file with a bad name binds nothing at all.
    for (const Binding& b : bindings) {
        const nlohmann::json& node = *b.node;
        bool wantsOwner =
            node.contains("outlet") || node.contains("actions") || node.contains("connections");
        // This test is what allows the null owner: a file without these keys builds with no
        // screen, and the later code dereferences `owner` only for nodes that have one of them.
        if (wantsOwner && !owner) {
            ctx.fail(node, "outlets, actions and connections need an owning screen");
            return false;
        }
        std::string outlet;
        if (layout::readString(node, "outlet", outlet, ctx) && !owner->hasOutlet(outlet)) {
            ctx.fail(node, "the screen has no outlet \"" + outlet + "\"");
            return false;
        }
        auto actions = node.find("actions");
        if (actions != node.end()) {
            if (!actions->is_object()) {
                ctx.fail(node, "\"actions\" must be an object of event: action");
                return false;
            }
            for (auto& [event, name] : actions->items()) {
                // An action name must be a string and resolve to a non-empty function. The second
                // pass relies on this when it converts and looks up the same name without checking
                // again.
                if (!name.is_string() || !lookUpAction(*owner, name.get<std::string>())) {
                    ctx.fail(node, "the screen has no action " + name.dump() + " for " + event);
                    return false;
                }
            }
        }
        auto connections = node.find("connections");
        if (connections != node.end()) {
            if (!connections->is_object()) {
                ctx.fail(node, "\"connections\" must be an object of property: \"owner\"");
                return false;
            }
            for (auto& [property, target] : connections->items()) {
                // This is a JSON comparison, so a number or an object differs from "owner" too and
                // is refused without a separate type check.
                if (target != "owner") {
                    ctx.fail(node, "connection " + property + " can only name \"owner\"");
                    return false;
                }
            }
        }
        // Catches an "outlet" that is present but not a string, for which readString() answered
        // false just as if it were absent.
        if (ctx.failed()) return false;
    }
    for (const Binding& b : bindings) {
        const nlohmann::json& node = *b.node;
        auto actions = node.find("actions");
        if (actions != node.end()) {
            for (auto& [event, name] : actions->items()) {
                // The view decides here whether it knows the event; false means it does not.
                if (!b.view->connectAction(event, lookUpAction(*owner, name.get<std::string>()))) {
                    ctx.fail(node, "a " + b.view->className() + " has no event \"" + event + "\"");
                    return false;
                }
            }
        }
        auto connections = node.find("connections");
        if (connections != node.end()) {
            for (auto& [property, target] : connections->items()) {
                if (!b.view->connectOwner(property, *owner)) {
                    ctx.fail(node, "a " + b.view->className() + " cannot connect \"" + property +
                                       "\" to the screen");
                    return false;
                }
            }
        }
    }
    // The owner is known to have each outlet by now, so a refusal here concerns the view offered
    // for it.
    for (const Binding& b : bindings) {
        std::string outlet;
        if (layout::readString(*b.node, "outlet", outlet, ctx) &&
            !owner->setOutlet(outlet, b.view)) {
            ctx.fail(*b.node, "outlet \"" + outlet + "\" does not take a " + b.view->className());
            return false;
        }
    }
    return true;
}

}  // namespace

// Later calls are ignored, so the message closest to the cause survives while outer levels unwind.
// With file "main" and a node named "header" the text starts with main: "header": and is never
// empty, which is what failed() depends on.
void LayoutContext::fail(const nlohmann::json& node, const std::string& message) {
    if (!error.empty()) return;
    error = file + ": " + describeNode(node) + ": " + message;
}

// The last registration of a name wins. An entry called "View" would not be used for building,
// since buildNode() handles that name before it looks here.
void LayoutLoader::registerClass(const std::string& className, Factory factory) {
    registry()[className] = std::move(factory);
}

// The controls are registered first, so the answer is the same before and after the first layout
// is built.
bool LayoutLoader::isRegistered(const std::string& className) {
    ensureControlClasses();
    return className == "View" || registry().count(className) != 0;
}

// Finds and parses the file, then hands over to build(). The `error` pointer is optional, and on
// success it is not written, so callers should judge by the returned view and not by the string.
View::Ptr LayoutLoader::load(const std::string& name, ViewController* owner, std::string* error) {
    const auto path = foundation::resourcePath("layouts/" + name + ".json");
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "layout \"" + name + "\" not found at " + path.string();
        return nullptr;
    }
    nlohmann::json root;
    try {
        in >> root;
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = name + ": not valid JSON: " + e.what();
        return nullptr;
    }
    return build(root, owner, name, error);
}

// `root` must stay alive for the whole call because the bindings point into it; they are gone when
// it returns.
View::Ptr LayoutLoader::build(const nlohmann::json& root, ViewController* owner,
                              const std::string& fileName, std::string* error) {
    ensureControlClasses();
    LayoutContext ctx;
    ctx.file = fileName;
    ctx.owner = owner;
    std::vector<Binding> bindings;
    View::Ptr view = buildNode(root, ctx, bindings);
    // The result can be ignored because bindToOwner() records an error whenever it answers false,
    // and the next check looks at that.
    if (view && !ctx.failed()) bindToOwner(bindings, ctx);
    if (ctx.failed()) {
        if (error) *error = ctx.error;
        return nullptr;
    }
    return view;
}

// --- Readers ----------------------------------------------------------------------------------

namespace layout {

namespace {

// The pointer refers into `node`. A key whose value is JSON null is found, so "hidden": null
// counts as malformed and not as absent.
const nlohmann::json* find(const nlohmann::json& node, const char* key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

}  // namespace

// Accepts an array, an object with "white", a hex string or a colour name, and writes `out` only
// on success. Component values are passed on without a range check here.
bool parseColor(const nlohmann::json& v, Color& out) {
    if (v.is_array()) {
        double c[4] = {0, 0, 0, 1};
        // Three elements leave the preset alpha of 1 in place. Any other length is tried as four,
        // so arrays of two or five numbers fail there.
        if (v.size() == 3 ? readNumberArray(v, 3, c) : readNumberArray(v, 4, c)) {
            out = Color(static_cast<float>(c[0]), static_cast<float>(c[1]),
                        static_cast<float>(c[2]), static_cast<float>(c[3]));
            return true;
        }
        return false;
    }
    if (v.is_object()) {
        // Grey shorthand: {"white": 0.5, "alpha": 0.2}, with an alpha of 1 when it is left out.
        auto w = v.find("white");
        if (w == v.end() || !w->is_number()) return false;
        double a = 1;
        auto alpha = v.find("alpha");
        if (alpha != v.end()) {
            if (!alpha->is_number()) return false;
            a = alpha->get<double>();
        }
        out = Color::white(w->get<float>(), static_cast<float>(a));
        return true;
    }
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    if (!s.empty() && s[0] == '#') {
        // The length includes the '#', so six or eight digits are allowed, and eight hex digits
        // exactly fill the 32-bit value.
        if (s.size() != 7 && s.size() != 9) return false;
        uint32_t value = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            char ch = s[i];
            uint32_t d;
            if (ch >= '0' && ch <= '9') {
                d = static_cast<uint32_t>(ch - '0');
            } else if (ch >= 'a' && ch <= 'f') {
                d = static_cast<uint32_t>(ch - 'a' + 10);
            } else if (ch >= 'A' && ch <= 'F') {
                d = static_cast<uint32_t>(ch - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + d;
        }
        // Six digits carry no alpha, so they are shifted up and made opaque: "#ff8000" becomes
        // 0xff8000ff, the same as "#ff8000ff".
        if (s.size() == 7) value = (value << 8) | 0xff;
        out = Color::rgba(value);
        return true;
    }
    // The table is built once, on the first call that gets this far. Names match exactly,
    // including case: "lightGray" is found and "lightgray" is not.
    static const std::pair<const char*, Color> names[] = {
        {"clear", Color::clear()},
        {"black", Color::black()},
        {"white", Color::whiteColor()},
        {"gray", Color::gray()},
        {"lightGray", Color::lightGray()},
        {"darkGray", Color::darkGray()},
        {"red", Color::red()},
        {"green", Color::green()},
        {"blue", Color::blue()},
        {"yellow", Color::yellow()},
    };
    for (const auto& n : names) {
        if (s == n.first) {
            out = n.second;
            return true;
        }
    }
    return false;
}

// Shows the pattern of the readers below: absent returns false silently, malformed returns false
// with an error, and `out` changes only when the answer is true.
bool readColor(const nlohmann::json& node, const char* key, Color& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    Color c;
    if (!parseColor(*v, c)) {
        ctx.fail(node, std::string("\"") + key + "\" is not a colour: " + v->dump());
        return false;
    }
    out = c;
    return true;
}

bool readRect(const nlohmann::json& node, const char* key, Rect& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    double r[4];
    // The size checks run only after all four numbers were read, since `r` starts uninitialized.
    // The origin may be negative; width and height may be zero but not negative.
    if (!readNumberArray(*v, 4, r) || r[2] < 0 || r[3] < 0) {
        ctx.fail(node, std::string("\"") + key + "\" must be [x, y, width, height]");
        return false;
    }
    out = Rect(r[0], r[1], r[2], r[3]);
    return true;
}

bool readSize(const nlohmann::json& node, const char* key, Size& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    double s[2];
    if (!readNumberArray(*v, 2, s) || s[0] < 0 || s[1] < 0) {
        ctx.fail(node, std::string("\"") + key + "\" must be [width, height]");
        return false;
    }
    out = Size(s[0], s[1]);
    return true;
}

bool readPoint(const nlohmann::json& node, const char* key, Point& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    double p[2];
    // Unlike a size, a point may have negative coordinates.
    if (!readNumberArray(*v, 2, p)) {
        ctx.fail(node, std::string("\"") + key + "\" must be [x, y]");
        return false;
    }
    out = Point(p[0], p[1]);
    return true;
}

bool readNumber(const nlohmann::json& node, const char* key, double& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    if (!v->is_number()) {
        ctx.fail(node, std::string("\"") + key + "\" must be a number");
        return false;
    }
    out = v->get<double>();
    return true;
}

bool readInt(const nlohmann::json& node, const char* key, int& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    // Tests the JSON type and not the value, so 2 is accepted and 2.0 is refused.
    if (!v->is_number_integer()) {
        ctx.fail(node, std::string("\"") + key + "\" must be a whole number");
        return false;
    }
    out = v->get<int>();
    return true;
}

bool readBool(const nlohmann::json& node, const char* key, bool& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    // Only the JSON literals count; 0, 1 and "true" are errors.
    if (!v->is_boolean()) {
        ctx.fail(node, std::string("\"") + key + "\" must be true or false");
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool readString(const nlohmann::json& node, const char* key, std::string& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    if (!v->is_string()) {
        ctx.fail(node, std::string("\"") + key + "\" must be a string");
        return false;
    }
    out = v->get<std::string>();
    return true;
}

// `out` is also an input here: it supplies the fields that the object leaves out, so the caller
// must fill it with the default font first. With a default of size 12, {"bold": true} gives that
// font in bold, still at size 12.
bool readFont(const nlohmann::json& node, const char* key, Font& out, LayoutContext& ctx) {
    const nlohmann::json* v = find(node, key);
    if (!v) return false;
    if (!v->is_object()) {
        ctx.fail(node, std::string("\"") + key + "\" must be {\"family\", \"size\", \"bold\"}");
        return false;
    }
    // Changes go to a copy, so a bad size after a good family leaves the caller's font as it was.
    Font f = out;
    std::string family;
    if (readString(*v, "family", family, ctx))
        f.family = family == "system" ? Font::kSystemFamily : family;
    double size = 0;
    if (readNumber(*v, "size", size, ctx)) {
        if (size <= 0) {
            ctx.fail(node, std::string("\"") + key + "\" needs a size above 0");
            return false;
        }
        f.size = size;
    }
    bool bold = false;
    if (readBool(*v, "bold", bold, ctx)) f.bold = bold;
    // A field of the wrong type made its reader answer false, as an absent one does; this check
    // separates the two cases.
    if (ctx.failed()) return false;
    out = f;
    return true;
}

bool readAlignment(const nlohmann::json& node, const char* key, TextAlignment& out,
                   LayoutContext& ctx) {
    std::string s;
    if (!readString(node, key, s, ctx)) return false;
    // A wrong type was already reported by readString(); this handles a string that is not one of
    // the known words.
    if (!parseTextAlignment(s, out)) {
        ctx.fail(node, "unknown alignment \"" + s + "\" (left, center, right)");
        return false;
    }
    return true;
}

bool readLineBreak(const nlohmann::json& node, const char* key, LineBreak& out,
                   LayoutContext& ctx) {
    std::string s;
    if (!readString(node, key, s, ctx)) return false;
    if (!parseLineBreak(s, out)) {
        ctx.fail(node,
                 "unknown line break \"" + s + "\" (wordWrap, charWrap, clip, head, tail, middle)");
        return false;
    }
    return true;
}

bool readContentMode(const nlohmann::json& node, const char* key, ContentMode& out,
                     LayoutContext& ctx) {
    std::string s;
    if (!readString(node, key, s, ctx)) return false;
    if (!parseContentMode(s, out)) {
        ctx.fail(node, "unknown content mode \"" + s + "\"");
        return false;
    }
    return true;
}

// The image is looked up while the layout is being built, so a bad name fails the whole file and
// `out` keeps its earlier image.
bool readImage(const nlohmann::json& node, const char* key, Image::Ptr& out, LayoutContext& ctx) {
    std::string s;
    if (!readString(node, key, s, ctx)) return false;
    Image::Ptr image = Image::named(s);
    if (!image) {
        ctx.fail(node, "image \"" + s + "\" cannot be loaded");
        return false;
    }
    out = image;
    return true;
}

}  // namespace layout
}  // namespace ui
