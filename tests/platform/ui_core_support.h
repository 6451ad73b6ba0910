// Shared set-up of the user-interface core tests: a configured application with a key window
// on the offscreen driver, torn down after every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"

namespace uitest {

// A screen that records its steps in a shared log ("A.viewWillAppear", ...).
class RecordingScreen : public ui::ViewController {
  public:
    // The log is borrowed, not owned, so it must outlive the screen. Several screens can share one
    // log, and their tags then keep the steps apart in a single ordered list.
    RecordingScreen(std::string tag, std::vector<std::string>* log,
                    unsigned orientations = ui::kOrientationMaskAll)
        : tag_(std::move(tag)), log_(log), orientations_(orientations) {}
    std::string className() const override { return "RecordingScreen"; }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("viewWillAppear"); }
    void viewDidAppear(bool) override { note("viewDidAppear"); }
    void viewWillDisappear(bool) override { note("viewWillDisappear"); }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }
    unsigned supportedInterfaceOrientations() const override { return orientations_; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double) override {
        note(std::string("willRotate:") + ui::orientationName(to));
    }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override {
        note(std::string("didRotate:") + ui::orientationName(from));
    }
    // With a null log the step is dropped, so a screen can be used where only its orientations
    // matter.
    void note(const std::string& step) {
        if (log_) log_->push_back(tag_ + "." + step);
    }

  private:
    std::string tag_;
    std::vector<std::string>* log_;
    unsigned orientations_;
};

class UiTest : public ::testing::Test {
  protected:
    void configure(ui::DeviceClass device, double scale = 0) {
        ui::ApplicationOptions options;
        options.device = device;
        options.scale = scale;
        ui::Application::shared().configure(options);
    }

    // A key window showing `root`.
    std::shared_ptr<ui::Window> show(const ui::ViewController::Ptr& root) {
        // The fixture keeps its own reference, so the window lives until TearDown even if the test
        // ignores the returned pointer. A second call replaces that reference.
        window_ = ui::Window::create();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        return window_;
    }

    // The application object is shared by all tests, so what a test changed is put back here.
    // Animations are finished and the interface settled while the window still exists. The key
    // window is cleared before the fixture drops its reference, and the run loop is drained last
    // so that work queued by the earlier steps does not run inside the next test.
    void TearDown() override {
        ui::finishAllAnimations();
        ui::Automation::settle();
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        ui::Application::shared().setStatusBarHidden(false);
        configure(ui::DeviceClass::Phone);
        foundation::RunLoop::main().runPending();
    }

    std::shared_ptr<ui::Window> window_;
};

}  // namespace uitest
