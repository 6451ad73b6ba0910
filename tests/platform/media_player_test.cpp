// The native movie player in a window on the offscreen driver, driven as a person would (keys,
// taps on named views): it plays full screen above every screen, its time advances, its keys
// work, Done and Escape leave full screen with the notification and stop the pipeline, the end
// of the movie stops there with the controls shown, and a destroyed player stops its pipeline.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/gst_movie_player.h"
#include "platform/media/movie_player.h"
#include "platform/ui/controls/volume.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;
using media::detail::GstMoviePlayer;

// Runs the main loop while it waits instead of sleeping, so work queued for the main thread can
// happen between two looks at `done`. The callers read the result as whether the condition came
// true in time. A condition that holds ends the wait early, so the 15 s are only an upper limit.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

// 3 s of 160 × 120 colour bars with a tone.
fs::path filmWithSound() {
    return rvtest::fixture(
        "player_av.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest"});
}

// 30 s of tiny pictures, a key frame every second: room for seeks.
fs::path longFilm() {
    // At 10 pictures a second, -g 10 puts at most 10 pictures between key frames, which is the one
    // second. The length matters to the tests: the arrow keys need a time past 10 s and the seek
    // bar test aims at about 22.5 s.
    return rvtest::fixture("player_long.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=30", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10"});
}

// One second: the end comes quickly.
fs::path shortFilm() {
    return rvtest::fixture("player_short.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// The zero time-out makes this a look at the present state, without waiting for a change under
// way. The tests use it where the pipeline must already be at NULL when the call before it
// returns; `reaches` is for changes that may take a while.
GstState pipelineState(GstElement* pipeline) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, nullptr, 0);
    return state;
}

// Waits (running the main loop) until the pipeline has settled in `state`.
bool reaches(GstElement* pipeline, GstState state) {
    return waitFor([&] {
        // Both values are needed: on its way from READY to PLAYING a pipeline passes through
        // PAUSED with PLAYING still pending, and `current` alone would take that for a settled
        // PAUSED.
        GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline, &current, &pending, 0);
        return current == state && pending == GST_STATE_VOID_PENDING;
    });
}

// Each test presents its own player over a fresh window, but the application and its volume are
// shared objects that outlive the test, so SetUp and TearDown put them into a known state.
class MoviePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ApplicationOptions options;
        options.device = ui::DeviceClass::Phone;
        // At scale 1 a point is one pixel, so the coordinates read from a snapshot are those used
        // for layout and taps.
        options.scale = 1;
        ui::Application::shared().configure(options);
        root_ = std::make_shared<ui::ViewController>();
        window_ = ui::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        // The volume key test counts its steps from this 0.5.
        ui::ApplicationVolume::shared()->setVolume(0.5f);
    }

    void TearDown() override {
        // Animations and pending layout are finished while the player and its window still exist.
        // The player goes before the window that shows it, and the main loop runs last, so that
        // work queued by the teardown is not left for the next test.
        ui::finishAllAnimations();
        ui::Automation::settle();
        player_.reset();
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        root_.reset();
        ui::ApplicationVolume::shared()->setVolume(1.0f);
        foundation::RunLoop::main().runPending();
    }

    // As the video list does it: the view in the screen, then full screen; autoplay on.
    GstMoviePlayer& present(const fs::path& path) {
        player_ = media::MoviePlayer::create(path);
        player_->prepareToPlay();
        // Kept so that a test can check that the view gets this very frame back after full screen.
        embedded_ = ui::Rect(0, 60, 320, 240);
        player_->view()->setFrame(embedded_);
        // The view needs a superview before full screen, because leaving full screen puts it back
        // there.
        root_->view()->addSubview(player_->view());
        player_->setFullscreen(true, false);
        // The cast is unchecked and relies on `create` making a GstMoviePlayer. The reference is
        // good only until `player_` is reset or the next `present` replaces it.
        return static_cast<GstMoviePlayer&>(*player_);
    }

    bool playing(double past = 0.3) {
        // The state alone is not enough, as it can say Playing before the time moves. A time that
        // is NaN compares as false, so the wait simply goes on.
        return waitFor([&] {
            return player_->playbackState() == media::PlaybackState::Playing &&
                   player_->currentPlaybackTime() > past;
        });
    }

    void run(const std::string& command) {
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
        // as failed and continues with its next line.
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
    }

    static bool hasNamed(const nlohmann::json& node, const std::string& name) {
        // Searches the node first and then its children, depth first. A missing name counts as
        // empty and missing children as none, but the node itself must be a JSON object, or
        // `value` throws.
        if (node.value("name", "") == name) return true;
        for (const auto& child : node.value("children", nlohmann::json::array()))
            if (hasNamed(child, name)) return true;
        return false;
    }

    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::Window> window_;
    media::MoviePlayer::Ptr player_;
    ui::Rect embedded_;
    ui::Automation automation_;
};

TEST_F(MoviePlayerTest, PlaysFullScreenAboveEveryScreenAndItsTimeAdvances) {
    GstMoviePlayer& player = present(filmWithSound());
    ASSERT_TRUE(playing());
    EXPECT_TRUE(player.isFullscreen());
    ASSERT_EQ(window_->overlays().size(), 1u);
    EXPECT_TRUE(player.view()->isDescendantOf(window_->overlays().front().get()));
    EXPECT_EQ(player.view()->frame(), window_->bounds());

    // Measured from a time already past 0.3 s, so a clock that jumps once and then stands still
    // does not pass.
    const double t1 = player.currentPlaybackTime();
    ASSERT_TRUE(waitFor([&] { return player.currentPlaybackTime() > t1 + 0.4; }));
    EXPECT_NEAR(player.duration(), 3.0, 0.1);
    EXPECT_EQ(player.playerView()->pictureView().pictureSize(), ui::Size(160, 120));

    const nlohmann::json tree = automation_.dumpTree();
    for (const char* name : {"moviePlayerFullscreen", "moviePlayerView", "moviePictureView",
                             "doneButton", "playPauseButton", "seekSlider", "elapsedTimeLabel",
                             "remainingTimeLabel", "volumeSlider"}) {
        EXPECT_TRUE(hasNamed(tree, name)) << name;
    }
    EXPECT_TRUE(player.playerView()->playPauseButton().isSelected());
    ASSERT_TRUE(waitFor([&] { return player.playerView()->elapsedLabel().text() != "0:00"; }));
    EXPECT_EQ(player.playerView()->remainingLabel().text().substr(0, 1), "-");

    // The picture reaches the screen: the colour bars, letterboxed in the middle of the phone.
    ASSERT_TRUE(waitFor([&] { return player.playerView()->pictureView().picturesDrawn() > 0; }));
    if (const char* shotPath = std::getenv("RV_MEDIA_SCREENSHOT"))
        run(std::string("screenshot ") + shotPath);
    ui::Image::Ptr shot = window_->snapshot();
    ASSERT_NE(shot, nullptr);
    int lit = 0;
    // Samples eight points, x = 20, 60 and so on to 300. Five lit ones are enough, which leaves
    // room for dark parts of the test pattern. On a 320 × 480 screen the film is scaled to 320 ×
    // 240 and covers y from 120 to 360, so row 200 crosses it and y = 90 lies in the black band.
    for (int x = 20; x < 320; x += 40) {
        const ui::Color c = shot->pixel(x, 200);
        if (c.r + c.g + c.b > 0.3f) ++lit;
    }
    EXPECT_GE(lit, 5);
    const ui::Color bar = shot->pixel(160, 90);  // above the picture: black
    EXPECT_LT(bar.r + bar.g + bar.b, 0.1f);

    // Sound goes to a real output, or, without one, to a fake sink that keeps time.
    GstElement* audio = nullptr;
    // Reading an object property hands over a new reference, which is why `audio` is released at
    // the end. The factory asked for below is only borrowed.
    g_object_get(player.pipeline(), "audio-sink", &audio, nullptr);
    ASSERT_NE(audio, nullptr);
    const std::string factory = GST_OBJECT_NAME(gst_element_get_factory(audio));
    if (factory == "fakesink") {
        // With `sync` off, a fake sink would swallow the sound as fast as it arrives instead of
        // waiting for the clock.
        gboolean sync = FALSE;
        g_object_get(audio, "sync", &sync, nullptr);
        EXPECT_TRUE(sync);
    } else {
        EXPECT_EQ(factory, "autoaudiosink");
    }
    gst_object_unref(audio);
}

TEST_F(MoviePlayerTest, SpaceArrowsAndVolumeKeys) {
    GstMoviePlayer& player = present(longFilm());
    ASSERT_TRUE(playing());

    run("key Space");
    // The player's own state must change within the key press, while the pipeline follows in its
    // own time and is waited for.
    EXPECT_EQ(player.playbackState(), media::PlaybackState::Paused);
    EXPECT_TRUE(reaches(player.pipeline(), GST_STATE_PAUSED));
    EXPECT_FALSE(player.playerView()->playPauseButton().isSelected());
    run("key Space");
    EXPECT_EQ(player.playbackState(), media::PlaybackState::Playing);
    EXPECT_TRUE(reaches(player.pipeline(), GST_STATE_PLAYING));

    run("key Right");
    ASSERT_TRUE(waitFor([&] { return player.currentPlaybackTime() >= 10.0; }));
    run("key Left");
    // Playing on never lowers the time, so a fall from at least 10 s to below 5 s can only come
    // from the Left key.
    ASSERT_TRUE(waitFor([&] { return player.currentPlaybackTime() < 5.0; }));

    run("key Up");
    // Each key moves the volume by 0.1: up from 0.5 to 0.6, then down twice through 0.5 to 0.4.
    EXPECT_NEAR(ui::ApplicationVolume::shared()->volume(), 0.6f, 1e-4);
    run("key Down");
    run("key Down");
    EXPECT_NEAR(ui::ApplicationVolume::shared()->volume(), 0.4f, 1e-4);
    // The keys change the application's volume; this checks that the change also arrives at the
    // pipeline, which may happen a little later.
    ASSERT_TRUE(waitFor([&] {
        double volume = 0;
        g_object_get(player.pipeline(), "volume", &volume, nullptr);
        return std::fabs(volume - 0.4) < 1e-3;
    }));
}

TEST_F(MoviePlayerTest, DoneLeavesFullScreenWithTheNotificationAndStops) {
    GstMoviePlayer& player = present(filmWithSound());
    ASSERT_TRUE(playing());
    int posted = 0;
    bool fullscreenWhenTold = false;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        media::kMoviePlayerWillExitFullscreenNotification,
        [&](const foundation::Notification&) {
            ++posted;
            // Read inside the observer because the notification announces the exit: at that moment
            // the player must still be full screen, and no longer so once the tap has returned.
            fullscreenWhenTold = player.isFullscreen();
        },
        player_.get());

    run("tap-view doneButton");
    // The observer holds references to local variables, so it must be gone before they are.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(fullscreenWhenTold);
    EXPECT_FALSE(player.isFullscreen());
    EXPECT_EQ(player.playbackState(), media::PlaybackState::Stopped);
    EXPECT_EQ(pipelineState(player.pipeline()), GST_STATE_NULL);
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
    EXPECT_TRUE(window_->overlays().empty());
    // Nobody took the view away: it is back where it was.
    EXPECT_EQ(player.view()->superview(), root_->view());
    EXPECT_EQ(player.view()->frame(), embedded_);
    EXPECT_TRUE(player.playerView()->doneButton().isHidden());
}

TEST_F(MoviePlayerTest, EscapeLeavesFullScreenAndTheObserverMayTakeTheViewAway) {
    GstMoviePlayer& player = present(filmWithSound());
    ASSERT_TRUE(playing());
    int posted = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        media::kMoviePlayerWillExitFullscreenNotification, [&](const foundation::Notification& n) {
            ++posted;
            // This observer is registered without a sender filter, so it checks the sender itself.
            EXPECT_EQ(n.sender, player_.get());
            // Taking the view away in the middle of the exit must be respected: the player may not
            // put it back into its old superview afterwards.
            player_->view()->removeFromSuperview();
        });
    run("key Escape");
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(player.view()->superview(), nullptr);
    EXPECT_TRUE(window_->overlays().empty());
    EXPECT_EQ(pipelineState(player.pipeline()), GST_STATE_NULL);
    // Keys go to the screens again.
    run("key Escape");
    EXPECT_EQ(posted, 1);
}

TEST_F(MoviePlayerTest, TheEndStopsThereWithTheControlsShown) {
    GstMoviePlayer& player = present(shortFilm());
    // The usual 0.3 s would use up much of a one second film, so a shorter stretch is enough to
    // see it playing.
    ASSERT_TRUE(playing(0.1));
    ASSERT_TRUE(waitFor([&] { return player.playbackState() == media::PlaybackState::Stopped; }));
    // Reaching the end differs from Done: the time stays at the end and the pipeline pauses,
    // whereas Done goes back to 0 and takes the pipeline to NULL.
    EXPECT_NEAR(player.currentPlaybackTime(), 1.0, 0.1);
    EXPECT_TRUE(player.isFullscreen());
    EXPECT_TRUE(player.playerView()->controlsVisible());
    EXPECT_FALSE(player.playerView()->playPauseButton().isSelected());
    EXPECT_TRUE(reaches(player.pipeline(), GST_STATE_PAUSED));
    EXPECT_EQ(player.playerView()->elapsedLabel().text(), "0:01");

    // Play again starts from the beginning.
    run("tap-view playPauseButton");
    EXPECT_EQ(player.playbackState(), media::PlaybackState::Playing);
    EXPECT_TRUE(waitFor([&] {
        const double t = player.currentPlaybackTime();
        // The upper bound rules out the old time of about 1.0 left from the end, and the lower one
        // shows that the new run is moving.
        return t > 0.05 && t < 0.9;
    }));
}

TEST_F(MoviePlayerTest, ADestroyedPlayerSetsItsPipelineToNull) {
    GstMoviePlayer& player = present(filmWithSound());
    ASSERT_TRUE(playing());
    // An own reference keeps the pipeline alive after the player is gone, so its last state can
    // still be read. From the reset on, `player` refers to a destroyed object and must not be
    // used.
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(player.pipeline()));
    player_.reset();
    EXPECT_EQ(pipelineState(pipeline), GST_STATE_NULL);
    EXPECT_TRUE(window_->overlays().empty());
    gst_object_unref(pipeline);
    // Pictures and bus messages still on their way find no player.
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
}

TEST_F(MoviePlayerTest, AFileThatCannotBePlayedSaysSoAndStillLeaves) {
    const fs::path dir = rvtest::scratchDirectory("media-player");
    const fs::path text = dir / "letter.mp4";
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // player opens the file.
    std::ofstream(text) << "Dear diary, this is not a film.\n";
    // A named pipe is never handed to GStreamer, which would wait on it for ever.
    const fs::path pipe = dir / "pipe.mp4";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& file : {text, pipe}) {
        SCOPED_TRACE(file.filename().string());
        // Made anew for each file and before `present`, so it catches messages from the
        // preparation and the count below starts afresh.
        rvtest::LogCapture log;
        GstMoviePlayer& player = present(file);
        ASSERT_TRUE(waitFor([&] { return log.contains("cannot be played"); }));
        if (file == pipe) {
            EXPECT_TRUE(log.contains("a named pipe, not a regular file"));
        }
        EXPECT_EQ(player.playbackState(), media::PlaybackState::Stopped);
        // Searches the whole view tree as text, so the message is found whichever view shows it.
        EXPECT_EQ(
            automation_.dumpTree().dump().find("This movie cannot be played.") != std::string::npos,
            true);
        run("key Space");  // tries again, fails again, never crashes
        // The first failure is already in the log, so only a second entry proves that Space tried
        // again.
        ASSERT_TRUE(waitFor([&] { return log.count("cannot be played") >= 2; }));
        run("key Escape");
        EXPECT_FALSE(player.isFullscreen());
    }
}

TEST_F(MoviePlayerTest, ATapOnThePictureHidesAndShowsTheControls) {
    GstMoviePlayer& player = present(longFilm());
    ASSERT_TRUE(playing());
    run("tap 160 240");
    EXPECT_FALSE(player.playerView()->controlsVisible());
    std::string error;
    // Called directly rather than through `run`, which would count the refusal as a failure; here
    // a hidden button must refuse the tap.
    EXPECT_FALSE(automation_.execute("tap-view doneButton", &error));
    run("tap 160 240");
    EXPECT_TRUE(player.playerView()->controlsVisible());
    run("tap-view doneButton");
    EXPECT_FALSE(player.isFullscreen());
}

TEST_F(MoviePlayerTest, TheSeekBarMovesPlayback) {
    GstMoviePlayer& player = present(longFilm());
    ASSERT_TRUE(playing());
    ui::Slider& seek = player.playerView()->seekSlider();
    ASSERT_NEAR(seek.maximumValue(), 30.0f, 0.2f);
    const ui::Rect r = seek.screenFrame();
    // The slider's values are seconds of the film, so the target can be compared with the playback
    // time: three quarters of a 0 to 30 range is 22.5 s.
    const double target = seek.minimumValue() + 0.75 * (seek.maximumValue() - seek.minimumValue());
    // Where on the track the value 0.75 of the way lies.
    double x = r.minX();
    while (x < r.maxX() && seek.valueForX(x - r.minX()) < target) x += 1;
    run("tap " + std::to_string(static_cast<int>(x)) + " " +
        std::to_string(static_cast<int>(r.midY())));
    // The 1.5 s allow for key frames one second apart, for the tap rounded down to whole points
    // and for the film playing on meanwhile.
    EXPECT_TRUE(waitFor([&] { return std::fabs(player.currentPlaybackTime() - target) < 1.5; }))
        << player.currentPlaybackTime();
}

}  // namespace
