// The device screen: its size in points for the device class, pixels per point, the interface
// orientation and the idiom. The desktop window shows this screen scaled to the window.
#pragma once

#include <string>

#include "platform/ui/core/geometry.h"

namespace ui {

enum class DeviceClass { Phone, PhoneTall, Tablet };
enum class Idiom { Phone, Pad };

// The values are the ones screens compare with.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

constexpr unsigned orientationMask(InterfaceOrientation o) {
    return 1u << static_cast<unsigned>(o);
}
constexpr unsigned kOrientationMaskPortrait = orientationMask(InterfaceOrientation::Portrait);
constexpr unsigned kOrientationMaskLandscape =
    orientationMask(InterfaceOrientation::LandscapeLeft) |
    orientationMask(InterfaceOrientation::LandscapeRight);
constexpr unsigned kOrientationMaskAll = kOrientationMaskPortrait | kOrientationMaskLandscape |
                                         orientationMask(InterfaceOrientation::PortraitUpsideDown);

constexpr bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
constexpr bool isPortrait(InterfaceOrientation o) {
    return !isLandscape(o);
}
// "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight".
const char* orientationName(InterfaceOrientation o);
// The orientation after turning the device a quarter turn clockwise (right) or
// counter-clockwise: turning a portrait device clockwise gives LandscapeLeft (the interface
// turns the other way to stay upright).
InterfaceOrientation turned(InterfaceOrientation o, bool clockwise);

// "phone", "phone-tall", "tablet"; parse answers false for anything else.
const char* deviceClassName(DeviceClass d);
bool parseDeviceClass(const std::string& name, DeviceClass& out);

class Screen {
  public:
    static constexpr double kStatusBarHeight = 20.0;

    // The application's screen.
    static Screen& main();

    // Points in portrait: 320 × 480, 320 × 568, 768 × 1024.
    static Size portraitSize(DeviceClass d);
    // Pixels per point when none is asked for: 2 on phones, 1 on the tablet.
    static double defaultScale(DeviceClass d);

    DeviceClass deviceClass() const { return device_; }
    Idiom idiom() const { return device_ == DeviceClass::Tablet ? Idiom::Pad : Idiom::Phone; }
    double scale() const { return scale_; }
    InterfaceOrientation orientation() const { return orientation_; }

    // The whole screen in points, in the current orientation (width and height swap in
    // landscape).
    Rect bounds() const;
    // The size of the offscreen picture in pixels (bounds × scale, rounded).
    int pixelWidth() const;
    int pixelHeight() const;

    // Changed by the application (configure, rotation); screens only read.
    void configure(DeviceClass d, double scale);
    void setOrientation(InterfaceOrientation o) { orientation_ = o; }

  private:
    DeviceClass device_ = DeviceClass::Phone;
    double scale_ = 2.0;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace ui
