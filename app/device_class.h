// The device classes the screens are laid out for, and the two rules that pick one.
//
// Layout files come in three variants: for the tablet ("-ipad" suffix), for the tall phone
// (a main screen 500 points high or more, "_5" suffix) and for the phone (no suffix). The
// main menu and the screens presented from it decide the class slightly differently (the
// menu counts every idiom that is not the phone's as a tablet; a presented screen counts only
// a device that answers the idiom question with the tablet's idiom). On this desktop both
// rules agree, since the device always answers; they are kept apart so that each caller says
// which one it follows.
#pragma once

#include <string>

#include "platform/ui/core/screen.h"

namespace app {

enum class LayoutClass { Pad, TallPhone, Phone };

// What the rules look at.
struct DeviceFacts {
    bool answersIdiomQuery = true;
    ui::Idiom idiom = ui::Idiom::Phone;
    // The main screen's height in points, in portrait (the height the device is built with,
    // whichever way it is turned now).
    double screenHeight = 480;
};

// The main screen is tall from this height on.
inline constexpr double kTallScreenHeight = 500.0;

// The facts of the application's screen.
DeviceFacts currentDeviceFacts();

// The main menu's rule: a tablet whenever the idiom is not the phone's.
LayoutClass menuLayoutClass(const DeviceFacts& facts);
// The rule for the screens presented from the menu and from each other: a tablet only when
// the device answers the idiom question with the tablet's idiom.
LayoutClass presentedLayoutClass(const DeviceFacts& facts);

// "ViewController-ipad", "ViewController_iPhone_5" or "ViewController_iPhone".
std::string menuLayoutName(LayoutClass c);
// `base` + "-ipad", "_5" or nothing ("infoController" -> "infoController_5").
std::string presentedLayoutName(const std::string& base, LayoutClass c);

// The same for the application's screen now.
std::string menuLayoutName();
std::string presentedLayoutName(const std::string& base);

}  // namespace app
