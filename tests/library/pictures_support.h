// Helpers of the picture screens' tests: the screen on top, alerts and sheets on the window,
// and the way from the main menu to the grid and the viewer.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/pictures/GalleryViewController.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls/action_sheet.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/core/automation.h"

namespace picturestest {

ui::ViewController::Ptr topScreen();

// Runs the main loop until the screen on top is a shown, settled `T`; nullptr on timeout.
template <typename T>
std::shared_ptr<T> awaitTop(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::shared_ptr<T> found;
    foundation::RunLoop::main().runUntil(
        [&] {
            found = std::dynamic_pointer_cast<T>(topScreen());
            return found && found->isVisible() && ui::Automation::isSettled();
        },
        timeout);
    ui::Automation::settle();
    return found && found->isVisible() ? found : nullptr;
}

// The alerts and action sheets on the key window now, bottom first.
std::vector<ui::Alert::Ptr> alerts();
std::vector<ui::ActionSheet::Ptr> sheets();
// Runs the main loop until an alert with `title` is shown; answers it (nullptr on timeout).
ui::Alert::Ptr awaitAlert(const std::string& title,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Answers every alert and sheet on the key window with its cancel (or first) button.
void dismissOverlays();
// The titles of a panel's buttons in index order.
std::vector<std::string> buttonTitles(const ui::ModalPanel& panel);

// From a launched menu: taps Pictures and waits for the grid.
std::shared_ptr<CustomImagePicker> openGrid(const std::shared_ptr<AppDelegate>& delegate);
// From the grid: taps thumbnail `index` and waits for the viewer with its whole picture.
std::shared_ptr<GalleryViewController> openViewer(int index);

}  // namespace picturestest
