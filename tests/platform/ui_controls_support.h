// Shared set-up of the controls' tests: a configured application (phone, one pixel per point)
// with a key window on the offscreen driver showing a plain screen, torn down after every
// test, and helpers that wait for the controls' own motion.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"

namespace uicontrols {

class ControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ApplicationOptions options;
        options.device = ui::DeviceClass::Phone;
        options.scale = 1;
        ui::Application::shared().configure(options);
        screen_ = std::make_shared<ui::ViewController>();
        window_ = ui::Window::create();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        root()->setBackgroundColor(ui::Color::black());
    }

    void TearDown() override {
        ui::finishAllAnimations();
        ui::Automation::settle();
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        screen_.reset();
        foundation::RunLoop::main().runPending();
    }

    const ui::View::Ptr& root() { return screen_->view(); }

    // Runs the loop until the view animations, gestures and the controls' own motions
    // (scrolling, rows sliding open) are over.
    static bool settle() { return ui::Automation::settle(); }

    // Runs one automation command and lets everything settle.
    void run(const std::string& command) {
        std::string error;
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
        ASSERT_TRUE(settle()) << command;
    }

    std::shared_ptr<ui::ViewController> screen_;
    std::shared_ptr<ui::Window> window_;
    ui::Automation automation_;
};

}  // namespace uicontrols
