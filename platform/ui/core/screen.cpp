/*
 * Answers how large the device screen is and which way it is turned, and gives device classes and
 * orientations their text names. Only portrait sizes are tabulated: bounds() derives the current
 * size from them and the orientation, and the pixel sizes follow from bounds() and the scale.
 * configure() puts the screen back to portrait, so a rotation has to be set after it.
 */
#include "platform/ui/core/screen.h"

#include <cmath>

#include "platform/ui/core/application.h"

namespace ui {

const char* orientationName(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait:
            return "portrait";
        case InterfaceOrientation::PortraitUpsideDown:
            return "portraitUpsideDown";
        case InterfaceOrientation::LandscapeLeft:
            return "landscapeLeft";
        case InterfaceOrientation::LandscapeRight:
            return "landscapeRight";
    }
    return "portrait";
}

InterfaceOrientation turned(InterfaceOrientation o, bool clockwise) {
    // The device turning clockwise runs through these interface orientations in order.
    static const InterfaceOrientation cycle[] = {
        InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
        InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeRight};
    int i = 0;
    while (cycle[i] != o) ++i;
    // Adding 3 modulo 4 steps back by one without a negative index: Portrait (0) turned
    // counter-clockwise gives 3, LandscapeRight.
    return cycle[(i + (clockwise ? 1 : 3)) % 4];
}

const char* deviceClassName(DeviceClass d) {
    switch (d) {
        case DeviceClass::Phone:
            return "phone";
        case DeviceClass::PhoneTall:
            return "phone-tall";
        case DeviceClass::Tablet:
            return "tablet";
    }
    return "phone";
}

bool parseDeviceClass(const std::string& name, DeviceClass& out) {
    for (DeviceClass d : {DeviceClass::Phone, DeviceClass::PhoneTall, DeviceClass::Tablet}) {
        // Comparing with deviceClassName() keeps both directions in agreement; when nothing
        // matches, out is left untouched.
        if (name == deviceClassName(d)) {
            out = d;
            return true;
        }
    }
    return false;
}

Screen& Screen::main() {
    return Application::shared().screen();
}

Size Screen::portraitSize(DeviceClass d) {
    switch (d) {
        case DeviceClass::Phone:
            return {320, 480};
        case DeviceClass::PhoneTall:
            return {320, 568};
        case DeviceClass::Tablet:
            return {768, 1024};
    }
    return {320, 480};
}

double Screen::defaultScale(DeviceClass d) {
    return d == DeviceClass::Tablet ? 1.0 : 2.0;
}

Rect Screen::bounds() const {
    Size s = portraitSize(device_);
    if (isLandscape(orientation_)) std::swap(s.width, s.height);
    return {Point(), s};
}

int Screen::pixelWidth() const {
    return static_cast<int>(std::lround(bounds().width() * scale_));
}
int Screen::pixelHeight() const {
    return static_cast<int>(std::lround(bounds().height() * scale_));
}

void Screen::configure(DeviceClass d, double scale) {
    device_ = d;
    // Zero or a negative scale selects the default of the device class, so the stored scale is
    // positive.
    scale_ = scale > 0 ? scale : defaultScale(d);
    orientation_ = InterfaceOrientation::Portrait;
}

}  // namespace ui
