// Shared set-up of the video player screen's tests: a configured phone with a key window on the
// offscreen driver whose root screen presents the player, generated media files, and a log
// recorder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"
#include "playback/RvMovieViewController.h"
#include "tests/playback/playback_common.h"
#include "tests/support/fixtures.h"

namespace screentest {

using playbacktest::LogCapture;
using playbacktest::waitFor;

// Fixtures: short and small.

// 3 s of 160 × 120 colour bars at 25 fps with a 440 Hz tone.
inline std::string videoFile() {
    return playbacktest::clip("screen_av.mp4", "160x120", "25", "3", 440);
}

// 90 s of tiny pictures at two a second, without sound: room for long seeks.
inline std::string longFile() {
    return playbacktest::clip("screen_long.mp4", "64x48", "2", "90", 0);
}

// 2 s of sound without pictures.
inline std::string audioFile() {
    return playbacktest::tone("screen_audio.m4a", 330, "2");
}

// 3 s of pictures with two sound tracks (440 Hz and 660 Hz), and a title tag.
inline std::string twoTrackFile() {
    return rvtest::fixture("screen_two_tracks.mkv",
                           {"-f",        "lavfi",
                            "-i",        "testsrc=size=160x120:rate=25:duration=3",
                            "-f",        "lavfi",
                            "-i",        "sine=frequency=440:sample_rate=44100:duration=3",
                            "-f",        "lavfi",
                            "-i",        "sine=frequency=660:sample_rate=44100:duration=3",
                            "-map",      "0:v",
                            "-map",      "1:a",
                            "-map",      "2:a",
                            "-c:v",      "libx264",
                            "-preset",   "ultrafast",
                            "-g",        "1",
                            "-pix_fmt",  "yuv420p",
                            "-c:a",      "aac",
                            "-b:a",      "64k",
                            "-metadata", "title=Two Tracks",
                            "-shortest"})
        .string();
}

// 30 s of tiny pictures at two a second in a container written as a stream, which does not
// know its duration.
inline std::string unknownLengthFile() {
    return rvtest::fixture("screen_unknown_length.mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=2:duration=30", "-c:v",
                            "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p",
                            "-f", "matroska", "-live", "1"})
        .string();
}

inline std::string missingFile() {
    return (rvtest::scratchDirectory("screen-missing") / "no-such-movie.mp4").string();
}

// The player, counting the results of its opens.
class ObservedPlayer : public RvMovieViewController {
  public:
    int arrivals = 0;
    void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) override {
        RvMovieViewController::setMovieDecoder(std::move(decoder), error);
        ++arrivals;
    }
    // The engine's state that the screen's rules read.
    using RvMovieEngine::_disableUpdateHUD;
    using RvMovieEngine::_moviePosition;
    using RvMovieEngine::updateHUD;
};

// A phone (320 × 480 points, one pixel per point to keep pictures cheap) with the status bar
// shown, and a key window whose plain root screen presents the player.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        configure(ui::DeviceClass::Phone);
        root_ = std::make_shared<ui::ViewController>();
        window_ = ui::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        ui::finishAllAnimations();
        ui::Automation::settle();
        // Close alerts the test left open.
        for (const auto& overlay : std::vector<ui::View::Ptr>(window_->overlays())) {
            window_->removeOverlay(overlay);
        }
        if (root_->presentedViewController()) root_->dismissViewController(false);
        if (player_) player_->pause();
        player_.reset();
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        root_.reset();
        ui::Application::shared().setStatusBarHidden(false);
        ui::Application::shared().setIdleTimerDisabled(false);
        foundation::RunLoop::main().runPending();
    }

    static void configure(ui::DeviceClass device, double scale = 1) {
        ui::ApplicationOptions options;
        options.device = device;
        options.scale = scale;
        ui::Application::shared().configure(options);
    }

    // Presents a player on `path` without animation; answers it once its decoder has come
    // (or the open has failed).
    std::shared_ptr<ObservedPlayer> present(const std::string& path) {
        player_ = RvMovieEngine::create<ObservedPlayer>(path);
        root_->presentViewController(player_, false);
        EXPECT_TRUE(waitFor([&] { return player_->arrivals > 0; })) << path;
        foundation::RunLoop::main().runPending();
        return player_;
    }

    // Runs one automation command and lets everything settle.
    void run(const std::string& command) {
        std::string error;
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
    }

    // The centre of a view in screen points, as automation commands want it.
    static std::string at(const ui::View& view) {
        const ui::Rect r = view.screenFrame();
        return std::to_string(static_cast<int>(r.midX())) + " " +
               std::to_string(static_cast<int>(r.midY()));
    }

    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ObservedPlayer> player_;
    ui::Automation automation_;
};

}  // namespace screentest
