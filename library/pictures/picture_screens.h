// What the picture grid and the picture viewer take from the application that shows them, and
// the rule that picks their layout files.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/core/view_controller.h"

namespace social {
class FacebookClient;
}

namespace pictures {

struct PictureScreenServices {
    // The application's Facebook client (the one its saved login was restored into). Without
    // one the Facebook choice does nothing but say so on the console.
    std::shared_ptr<social::FacebookClient> facebook;
    // Makes the information screen opened by the info buttons, with `parent` as the screen
    // that presents it and closes it again.
    std::function<ui::ViewController::Ptr(const ui::ViewController::Ptr& parent)> makeInfoScreen;
};

// The layout file of a screen shown from the grid: base + "-ipad" on the tablet, base on a
// phone whose screen is less than 500 points tall, base + "_5" on a taller one.
std::string layoutName(const std::string& base);

}  // namespace pictures
