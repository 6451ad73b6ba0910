/*
 * Picks the layout file name for a screen in two steps: the application's screen is reduced to a
 * few facts, and a rule maps those to a device class that selects the name. The rules and the
 * naming work on their arguments alone; only the overloads without a class read the live screen,
 * afresh on each call.
 */
#include "app/device_class.h"

#include <algorithm>

#include "platform/ui/core/application.h"

namespace app {

DeviceFacts currentDeviceFacts() {
    const ui::Screen& screen = ui::Application::shared().screen();
    const ui::Rect bounds = screen.bounds();
    DeviceFacts facts;
    facts.answersIdiomQuery = true;
    facts.idiom = screen.idiom();
    // The screen's bounds follow the interface orientation here; the rule is about the
    // device's own shape, so the longer side is its portrait height.
    facts.screenHeight = std::max(bounds.width(), bounds.height());
    return facts;
}

LayoutClass menuLayoutClass(const DeviceFacts& facts) {
    if (facts.idiom != ui::Idiom::Phone) return LayoutClass::Pad;
    // The limit is inclusive: 500 is tall, 499 is not.
    return facts.screenHeight >= kTallScreenHeight ? LayoutClass::TallPhone : LayoutClass::Phone;
}

LayoutClass presentedLayoutClass(const DeviceFacts& facts) {
    // An unanswered query falls through to the height, so such a device 1024 high counts as
    // TallPhone here.
    if (facts.answersIdiomQuery && facts.idiom == ui::Idiom::Pad) return LayoutClass::Pad;
    return facts.screenHeight >= kTallScreenHeight ? LayoutClass::TallPhone : LayoutClass::Phone;
}

std::string menuLayoutName(LayoutClass c) {
    switch (c) {
        case LayoutClass::Pad:
            return "ViewController-ipad";
        case LayoutClass::TallPhone:
            return "ViewController_iPhone_5";
        case LayoutClass::Phone:
            return "ViewController_iPhone";
    }
    // Reached only by a value outside the enumerators; the plain phone layout is the fallback.
    return "ViewController_iPhone";
}

std::string presentedLayoutName(const std::string& base, LayoutClass c) {
    switch (c) {
        case LayoutClass::Pad:
            return base + "-ipad";
        case LayoutClass::TallPhone:
            return base + "_5";
        case LayoutClass::Phone:
            return base;
    }
    return base;
}

std::string menuLayoutName() {
    return menuLayoutName(menuLayoutClass(currentDeviceFacts()));
}

std::string presentedLayoutName(const std::string& base) {
    return presentedLayoutName(base, presentedLayoutClass(currentDeviceFacts()));
}

}  // namespace app
