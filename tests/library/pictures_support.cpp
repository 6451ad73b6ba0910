/*
 * Drives the picture screens as a user would and reads what the key window shows. Each query asks
 * the shared application for that window afresh and answers null or an empty list when there is
 * none. The waits run the main loop instead of sleeping, so the application goes on working
 * meanwhile. openGrid comes before openViewer, which taps a thumbnail on the grid. Both use
 * EXPECT, because ASSERT needs a void function, so a failure is recorded and the caller may get a
 * null pointer.
 */
#include "tests/library/pictures_support.h"

#include <gtest/gtest.h>

#include "platform/ui/core/application.h"

namespace picturestest {

ui::ViewController::Ptr topScreen() {
    auto window = ui::Application::shared().keyWindow();
    return window ? window->topViewController() : nullptr;
}

namespace {

template <typename T>
std::vector<std::shared_ptr<T>> overlaysOf() {
    std::vector<std::shared_ptr<T>> found;
    auto window = ui::Application::shared().keyWindow();
    if (!window) return found;
    for (const auto& overlay : window->overlays()) {
        if (auto panel = std::dynamic_pointer_cast<T>(overlay)) {
            if (panel->isVisible()) found.push_back(panel);
        }
    }
    return found;
}

}  // namespace

std::vector<ui::Alert::Ptr> alerts() {
    return overlaysOf<ui::Alert>();
}

std::vector<ui::ActionSheet::Ptr> sheets() {
    return overlaysOf<ui::ActionSheet>();
}

ui::Alert::Ptr awaitAlert(const std::string& title, std::chrono::milliseconds timeout) {
    ui::Alert::Ptr found;
    foundation::RunLoop::main().runUntil(
        [&] {
            for (const auto& a : alerts()) {
                // With two alerts of the same title the later one in the list wins, as the loop
                // does not stop at the first match.
                if (a->title() == title) found = a;
            }
            return found != nullptr;
        },
        timeout);
    return found;
}

void dismissOverlays() {
    // alerts() returns a list of its own, so dismissing a panel cannot disturb the loop. std::max
    // turns a negative cancel index into 0, the first button.
    for (const auto& a : alerts())
        a->dismissWithClickedButtonIndex(std::max(0, a->cancelButtonIndex()), false);
    for (const auto& s : sheets())
        s->dismissWithClickedButtonIndex(std::max(0, s->cancelButtonIndex()), false);
    ui::Automation::settle();
}

std::vector<std::string> buttonTitles(const ui::ModalPanel& panel) {
    std::vector<std::string> titles;
    for (int i = 0; i < panel.numberOfButtons(); ++i) titles.push_back(panel.buttonTitleAtIndex(i));
    return titles;
}

std::shared_ptr<CustomImagePicker> openGrid(const std::shared_ptr<AppDelegate>& delegate) {
    ui::Automation automation;
    std::string error;
    EXPECT_TRUE(automation.execute("tap-view pictButton", &error)) << error;
    auto grid = awaitTop<CustomImagePicker>();
    EXPECT_TRUE(grid);
    EXPECT_FALSE(delegate->viewController()->isScanningPictures());
    return grid;
}

std::shared_ptr<GalleryViewController> openViewer(int index) {
    ui::Automation automation;
    std::string error;
    EXPECT_TRUE(automation.execute("tap-view thumb" + std::to_string(index), &error)) << error;
    auto viewer = awaitTop<GalleryViewController>();
    EXPECT_TRUE(viewer);
    // A failed EXPECT does not leave the function, so this return keeps the wait below from using
    // a null viewer.
    if (!viewer) return nullptr;
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return viewer->isPictureLoaded(); },
                                                     std::chrono::seconds(20)));
    return viewer;
}

}  // namespace picturestest
