// Layout files: a screen's view tree described in JSON (resources/layouts/<name>.json) and
// built by the loader, which binds outlets and actions by name to the screen that owns it.
//
// A file is one view object; "subviews" nests more of them, back to front:
//
//   {
//     "class": "View",                  // a registered class; "View" when absent
//     "name": "header",                 // the view's name (automation); defaults to "outlet"
//     "outlet": "zagolovokView",        // owner.setOutlet("zagolovokView", view)
//     "frame": [0, 0, 320, 460],        // x, y, width, height in points
//     "autoresizing": ["flexibleWidth", "flexibleHeight"],   // or "flexibleMargins",
//     "flexibleSize" "backgroundColor": [0.1, 0.1, 0.1, 1],   // r, g, b[, a] from 0 to 1; or
//     "#rrggbb[aa]",
//                                              // or "clear", "black", "white", "gray", ...
//     "hidden": false, "alpha": 1, "opaque": true, "clipsToBounds": false,
//     "userInteractionEnabled": true, "contentMode": "aspectFit", "tag": 0,
//     "autoresizesSubviews": true,
//     "actions": {"touchUpInside": "backButton:"},   // View::connectAction(event, owner action)
//     "connections": {"dataSource": "owner", "delegate": "owner"},  // View::connectOwner()
//     "subviews": [ ... ],
//     ...                               // properties of the class (its factory reads them)
//   }
//
// The root object becomes the screen's view. Unknown classes, outlets the owner does not have,
// actions it does not have and events the view does not know are errors: the loader stops
// with a message naming the file and the view (no half-bound screen is returned).
//
// Classes: "View" is built in. The controls register theirs (Label, Button, ImageView, ...)
// with registerClass() from ui::registerControlClasses() (controls/controls_registry.cpp), which
// the loader runs once before it builds its first file. A factory makes the view and reads the
// class's own properties; the loader then applies the common properties above.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/view.h"

namespace ui {

class ViewController;

// Collects what went wrong while building a file; factories report bad properties here.
struct LayoutContext {
    std::string file;  // the layout's name, for messages
    ViewController* owner = nullptr;
    std::string error;  // the first error; building stops when it is set

    bool failed() const { return !error.empty(); }
    // Records `message` (about `node`, named by its "name", "outlet" or "class") as the error.
    void fail(const nlohmann::json& node, const std::string& message);
};

class LayoutLoader {
  public:
    using Factory = std::function<View::Ptr(const nlohmann::json& node, LayoutContext& context)>;

    // Adds or replaces a class. Main thread.
    static void registerClass(const std::string& className, Factory factory);
    static bool isRegistered(const std::string& className);

    // Builds resources/layouts/<name>.json for `owner` (may be nullptr: no outlets or actions
    // can then be bound). nullptr with `error` set when the file is missing, is not valid JSON
    // or describes something the loader cannot build or bind.
    static View::Ptr load(const std::string& name, ViewController* owner,
                          std::string* error = nullptr);
    // The same from an already parsed description; `fileName` is used in messages.
    static View::Ptr build(const nlohmann::json& root, ViewController* owner,
                           const std::string& fileName, std::string* error = nullptr);
};

// Defined by the controls (controls/controls_registry.cpp): registers their classes with the
// loader.
void registerControlClasses();

// Readers for factories: each answers false (and leaves `out` alone) when the value is
// absent, and fails the context when it is present but malformed.
namespace layout {

bool readColor(const nlohmann::json& node, const char* key, Color& out, LayoutContext& context);
bool readRect(const nlohmann::json& node, const char* key, Rect& out, LayoutContext& context);
bool readSize(const nlohmann::json& node, const char* key, Size& out, LayoutContext& context);
bool readPoint(const nlohmann::json& node, const char* key, Point& out, LayoutContext& context);
bool readNumber(const nlohmann::json& node, const char* key, double& out, LayoutContext& context);
bool readInt(const nlohmann::json& node, const char* key, int& out, LayoutContext& context);
bool readBool(const nlohmann::json& node, const char* key, bool& out, LayoutContext& context);
bool readString(const nlohmann::json& node, const char* key, std::string& out,
                LayoutContext& context);
// {"family": "Arial", "size": 12, "bold": true}; "family" may be "system".
bool readFont(const nlohmann::json& node, const char* key, Font& out, LayoutContext& context);
bool readAlignment(const nlohmann::json& node, const char* key, TextAlignment& out,
                   LayoutContext& context);
bool readLineBreak(const nlohmann::json& node, const char* key, LineBreak& out,
                   LayoutContext& context);
bool readContentMode(const nlohmann::json& node, const char* key, ContentMode& out,
                     LayoutContext& context);
// An image resource name; the image itself (nullptr fails the context: missing artwork is an
// error in a layout file).
bool readImage(const nlohmann::json& node, const char* key, Image::Ptr& out,
               LayoutContext& context);
// A color value on its own (the forms listed above).
bool parseColor(const nlohmann::json& value, Color& out);

}  // namespace layout

}  // namespace ui
