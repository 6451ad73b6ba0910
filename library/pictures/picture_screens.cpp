#include "library/pictures/picture_screens.h"

#include <algorithm>

#include "platform/ui/core/application.h"

namespace pictures {
namespace {

constexpr double kTallScreenHeight = 500.0;

}  // namespace

std::string layoutName(const std::string& base) {
    const ui::Screen& screen = ui::Application::shared().screen();
    if (screen.idiom() == ui::Idiom::Pad) return base + "-ipad";
    // The screen's height as the device is built (portrait), whichever way it is turned now.
    const ui::Rect bounds = screen.bounds();
    const double height = std::max(bounds.width(), bounds.height());
    return height < kTallScreenHeight ? base : base + "_5";
}

}  // namespace pictures
