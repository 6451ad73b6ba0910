// The video player screen presented in a window over real files: playback with its HUD,
// gestures, controls, keys, the failure alert and the information panel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "engine/RvAudioManager.h"
#include "engine/RvMovieGLView.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/core/compositor.h"
#include "playback/RvMovieGLViewHost.h"
#include "playback/movie_info_panel.h"
#include "tests/playback/screen_support.h"

namespace {

using screentest::LogCapture;
using screentest::ScreenTest;
using screentest::waitFor;

std::string imageName(const ui::Image::Ptr& image) {
    return image ? image->name() : "(none)";
}

// The seek targets logged since the recorder started ("movie.position = %.1f").
std::vector<float> seekTargets(LogCapture& log) {
    std::vector<float> out;
    for (const auto& line : log.startingWith("movie.position = ")) {
        out.push_back(std::strtof(line.c_str() + std::strlen("movie.position = "), nullptr));
    }
    return out;
}

class PlayerScreenTest : public ScreenTest {
  protected:
    void TearDown() override {
        ScreenTest::TearDown();
        // Each test starts its files from the beginning.
        RvMovieEngine::resumeTable(RvMovieViewController::kResumeTableName).clear();
    }

    // Waits until the player plays and has shown something past `seconds`.
    void waitUntilPlayedPast(float seconds) {
        ASSERT_TRUE(waitFor([&] {
            return player_->playing() && player_->moviePosition() > seconds;
        })) << "position "
            << player_->moviePosition();
    }
};

TEST_F(PlayerScreenTest, MakingTheScreenActivatesTheAudioSessionFirst) {
    auto player =
        RvMovieViewController::movieViewControllerWithContentPath(screentest::videoFile());
    RvAudioManager* audio = RvAudioManager::audioManager();
    EXPECT_GT(audio->samplingRate(), 0);
    EXPECT_GT(audio->numOutputChannels(), 0u);
    EXPECT_FALSE(player->isViewLoaded());
}

TEST_F(PlayerScreenTest, PlaysTheVideoWithItsPictureTimeLabelsAndSound) {
    auto player = present(screentest::videoFile());
    ASSERT_TRUE(player->decoder());
    const ui::View::Ptr& root = player->view();

    // Full screen, the status bar away while the player shows.
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(root->frame(), ui::Rect(0, 0, 320, 480));
    EXPECT_EQ(player->bottomHUD()->frame(), ui::Rect(30, 390, 260, 75));
    EXPECT_TRUE(root->backgroundColor().isClear());

    // The picture is drawn by the OpenGL surface, beneath everything, at the screen's scale.
    ASSERT_TRUE(player->glViewHost()) << "no OpenGL surface";
    EXPECT_EQ(player->frameView(), player->glViewHost());
    EXPECT_EQ(root->subviews().front(), player->frameView());
    EXPECT_EQ(player->frameView()->frame(), root->bounds());
    EXPECT_EQ(player->frameView()->contentMode(), ui::ContentMode::AspectFit);
    EXPECT_EQ(player->frameView()->autoresizingMask(),
              unsigned(ui::FlexibleSize | ui::FlexibleMargins));
    const double scale = ui::Screen::main().scale();
    EXPECT_EQ(player->glViewHost()->surface().backingWidth(), static_cast<int>(320 * scale));
    EXPECT_EQ(player->glViewHost()->surface().backingHeight(), static_cast<int>(480 * scale));

    // The controls came with the decoder.
    EXPECT_FALSE(player->bottomHUD()->isHidden());
    EXPECT_FALSE(player->progressLabel()->isHidden());
    EXPECT_FALSE(player->progressSlider()->isHidden());
    EXPECT_FALSE(player->leftLabel()->isHidden());
    EXPECT_FALSE(player->infoButton()->isHidden());
    EXPECT_FALSE(player->activityIndicatorView()->isAnimating());

    // Playing: the pause image, the sound output fed by this player, and the time advancing.
    waitUntilPlayedPast(0.2f);
    EXPECT_EQ(imageName(player->playButton()->image(ui::ControlStateNormal)), "playback_pause.png");
    EXPECT_TRUE(RvAudioManager::audioManager()->playing());
    EXPECT_TRUE(RvAudioManager::audioManager()->outputBlock());
    const float duration = player->decoder()->duration();
    ASSERT_TRUE(waitFor([&] { return player->progressLabel()->text() == "0:00:01"; }))
        << player->progressLabel()->text();
    EXPECT_EQ(player->leftLabel()->text(),
              RvMovieViewController::timeText("-", static_cast<int>(duration - 1.0f)));
    EXPECT_NEAR(player->progressSlider()->value(), 1.0f / duration, 0.1f);

    // The composited screen shows the colour bars behind the controls.
    ui::Image::Ptr shot = window_->snapshot();
    ASSERT_TRUE(shot);
    std::set<uint32_t> colours;
    for (int y = 100; y < 300; y += 10) {
        for (int x = 20; x < 300; x += 10) {
            const ui::Color c =
                shot->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
            colours.insert((uint32_t(c.r * 7) << 6) | (uint32_t(c.g * 7) << 3) | uint32_t(c.b * 7));
        }
    }
    EXPECT_GE(colours.size(), 6u) << "the picture area looks flat";
}

TEST_F(PlayerScreenTest, TapsToggleTheBarsAndDoubleTapsSwitchFitAndFill) {
    auto player = present(screentest::videoFile());
    ASSERT_TRUE(player->glViewHost());
    ui::Application& app = ui::Application::shared();
    EXPECT_FALSE(player->hiddenHUD());
    EXPECT_FALSE(player->panGestureRecognizer()->isEnabled());

    run("tap 160 240");
    EXPECT_TRUE(player->hiddenHUD());
    EXPECT_EQ(player->topHUD()->alpha(), 0.0);
    EXPECT_EQ(player->bottomHUD()->alpha(), 0.0);
    EXPECT_TRUE(player->panGestureRecognizer()->isEnabled());
    EXPECT_TRUE(app.isIdleTimerDisabled());

    // A double tap is not also a single tap: the bars stay hidden.
    run("double-tap 160 240");
    EXPECT_TRUE(player->hiddenHUD());
    EXPECT_EQ(player->frameView()->contentMode(), ui::ContentMode::AspectFill);
    EXPECT_EQ(player->glViewHost()->surface().contentMode(),
              RvMovieGLView::kContentModeScaleAspectFill);
    run("double-tap 160 240");
    EXPECT_EQ(player->frameView()->contentMode(), ui::ContentMode::AspectFit);
    EXPECT_EQ(player->glViewHost()->surface().contentMode(),
              RvMovieGLView::kContentModeScaleAspectFit);

    run("tap 160 240");
    EXPECT_FALSE(player->hiddenHUD());
    EXPECT_EQ(player->topHUD()->alpha(), 1.0);
    EXPECT_EQ(player->bottomHUD()->alpha(), 1.0);
    EXPECT_FALSE(player->panGestureRecognizer()->isEnabled());
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(PlayerScreenTest, PansSeekOnlyWhileTheBarsAreHidden) {
    auto player = present(screentest::longFile());
    waitUntilPlayedPast(0.0f);
    LogCapture log;

    // Bars shown: the pan recognizer is off and nothing seeks.
    run("pan 60 240 100 0 1000");
    run("wait 200");
    EXPECT_TRUE(seekTargets(log).empty());

    run("tap 160 240");
    ASSERT_TRUE(player->hiddenHUD());

    // A slow short pan does nothing.
    run("pan 60 240 30 0 30");
    run("wait 200");
    EXPECT_TRUE(seekTargets(log).empty());

    // 100 points at 1000 points per second: 66 s forward from where the pan ended.
    const float before = player->moviePosition();
    run("pan 60 240 100 0 1000");
    ASSERT_TRUE(waitFor([&] { return !seekTargets(log).empty(); }));
    const std::vector<float> targets = seekTargets(log);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_GE(targets[0], before + 66.0f - 0.05f);
    EXPECT_LE(targets[0], before + 66.0f + 1.0f);
    waitUntilPlayedPast(targets[0]);

    // Back by the same pan to the left.
    log.clear();
    const float later = player->moviePosition();
    run("pan 200 240 -100 0 1000");
    ASSERT_TRUE(waitFor([&] { return !seekTargets(log).empty(); }));
    EXPECT_GE(seekTargets(log)[0], later - 66.0f - 0.05f);
    EXPECT_LE(seekTargets(log)[0], later - 66.0f + 1.0f);
}

TEST_F(PlayerScreenTest, TheSliderIsLeftAloneWhileTouchedAndSeeksOnceOnRelease) {
    auto player = present(screentest::longFile());
    waitUntilPlayedPast(0.0f);
    const ui::Slider::Ptr& slider = player->progressSlider();
    const ui::Rect track = slider->screenFrame();
    const ui::Point middle(track.midX(), track.midY());
    LogCapture log;

    window_->touchDown(middle, std::chrono::steady_clock::now());
    ASSERT_NE(slider->state(), unsigned(ui::ControlStateNormal));
    const float held = slider->value();
    EXPECT_NEAR(held, 0.5f, 0.1f);

    // Playback goes on and refreshes the HUD, but not the slider under the finger.
    const std::string elapsed = player->progressLabel()->text();
    ASSERT_TRUE(waitFor([&] { return player->progressLabel()->text() != elapsed; }));
    EXPECT_EQ(slider->value(), held);
    EXPECT_TRUE(seekTargets(log).empty());

    window_->touchUp(middle, std::chrono::steady_clock::now());
    const float duration = player->decoder()->duration();
    ASSERT_TRUE(waitFor([&] { return !seekTargets(log).empty(); }));
    EXPECT_NEAR(seekTargets(log)[0], std::min(held * duration, duration - 1), 0.06f);
    // Only once, and then the slider follows playback again.
    ASSERT_TRUE(
        waitFor([&] { return player->playing() && player->moviePosition() > held * duration; }));
    EXPECT_EQ(seekTargets(log).size(), 1u);
    const float value = slider->value();
    ASSERT_TRUE(waitFor([&] { return slider->value() > value; }));
}

TEST_F(PlayerScreenTest, HUDRefreshDoesNothingWhileDisabled) {
    auto player = present(screentest::longFile());
    player->pause();
    player->_moviePosition = 3725.0f;
    player->_disableUpdateHUD = true;
    player->updateHUD();
    EXPECT_NE(player->progressLabel()->text(), "1:02:05");
    player->_disableUpdateHUD = false;
    player->_moviePosition = 0.0f;
    player->updateHUD();
    EXPECT_EQ(player->progressLabel()->text(), "0:00:00");
    EXPECT_EQ(
        player->leftLabel()->text(),
        RvMovieViewController::timeText("-", static_cast<int>(player->decoder()->duration())));
    EXPECT_EQ(player->progressSlider()->value(), 0.0f);
}

TEST_F(PlayerScreenTest, AFileWithoutVideoShowsTheMusicIconAndHasNoGestures) {
    LogCapture log;
    auto player = present(screentest::audioFile());
    ASSERT_TRUE(player->decoder());
    EXPECT_EQ(log.countLine("fallback to use RGB video frame and UIKit"), 1);

    EXPECT_FALSE(player->glViewHost());
    ASSERT_TRUE(player->imageView());
    EXPECT_EQ(player->frameView(), player->imageView());
    const ui::View::Ptr& root = player->view();
    EXPECT_EQ(root->subviews().front(), player->imageView());
    EXPECT_EQ(imageName(player->imageView()->image()), "rvmovie.bundle/music_icon.png");
    EXPECT_EQ(player->imageView()->contentMode(), ui::ContentMode::Center);
    const ui::Rect icon =
        ui::contentRect(ui::ContentMode::Center, player->imageView()->image()->size(),
                        player->imageView()->bounds());
    EXPECT_EQ(player->imageView()->convertRectTo(icon, nullptr).center(), ui::Point(160, 240));
    EXPECT_EQ(player->imageView()->image()->size(), ui::Size(128, 128));

    EXPECT_TRUE(player->imageView()->gestureRecognizers().empty());
    EXPECT_FALSE(player->tapGestureRecognizer());
    EXPECT_FALSE(player->panGestureRecognizer());
    run("tap 160 240");
    EXPECT_FALSE(player->hiddenHUD());
    EXPECT_EQ(player->topHUD()->alpha(), 1.0);

    // Sound alone keeps the clock; the transport works as usual.
    waitUntilPlayedPast(0.3f);
    EXPECT_FALSE(player->bottomHUD()->isHidden());
    run("tap-view playButton");
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(imageName(player->playButton()->image(ui::ControlStateNormal)), "playback_play.png");
    run("tap-view playButton");
    EXPECT_TRUE(player->playing());
}

TEST_F(PlayerScreenTest, TheFailureAlertComesOnlyWhenTheViewIsInAWindow) {
    const std::string expected = RvMovieErrorMessage(RvMovieErrorOpenFile).value_or("?");

    // The open fails before the view is loaded: nothing is reported.
    {
        auto player = RvMovieEngine::create<screentest::ObservedPlayer>(screentest::missingFile());
        ASSERT_TRUE(waitFor([&] { return player->arrivals > 0; }));
        EXPECT_FALSE(player->errorAlert());
        EXPECT_TRUE(window_->overlays().empty());
    }
    // Loaded but not in a window: nothing either; shown later, it spins until left.
    {
        auto player = RvMovieEngine::create<screentest::ObservedPlayer>(screentest::missingFile());
        player->view();
        ASSERT_TRUE(waitFor([&] { return player->arrivals > 0; }));
        EXPECT_FALSE(player->errorAlert());
        EXPECT_TRUE(window_->overlays().empty());
        root_->presentViewController(player, false);
        EXPECT_TRUE(player->activityIndicatorView()->isAnimating());
        EXPECT_TRUE(window_->overlays().empty());
        root_->dismissViewController(false);
        EXPECT_FALSE(player->activityIndicatorView()->isAnimating());
    }
    // In a window: "Failure" with the error's description and one "Ok" button.
    auto player = present(screentest::missingFile());
    EXPECT_FALSE(player->decoder());
    ui::Alert::Ptr alert = player->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Failure");
    EXPECT_EQ(alert->message(), expected);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Ok");
    ASSERT_EQ(window_->overlays().size(), 1u);
    EXPECT_EQ(window_->overlays()[0], alert);

    // The screen stays behind it, spinning and without its controls; the back button leaves.
    EXPECT_TRUE(player->activityIndicatorView()->isAnimating());
    EXPECT_TRUE(player->bottomHUD()->isHidden());
    EXPECT_FALSE(player->doneButton()->isHidden());
    alert->dismissWithClickedButtonIndex(0, false);
    ui::Automation::settle();
    EXPECT_TRUE(window_->overlays().empty());
    run("tap-view doneButton");
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
}

TEST_F(PlayerScreenTest, KeysPlayPauseSeekAndLeave) {
    const std::string path = screentest::longFile();
    auto player = present(path);
    waitUntilPlayedPast(0.4f);
    LogCapture log;

    run("key Space");
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(imageName(player->playButton()->image(ui::ControlStateNormal)), "playback_play.png");
    const float paused = player->moviePosition();

    run("key Right");
    ASSERT_TRUE(waitFor([&] { return seekTargets(log).size() == 1; }));
    EXPECT_NEAR(seekTargets(log)[0], paused + 10.0f, 0.06f);
    EXPECT_FALSE(player->playing());  // a paused seek stays paused
    const float forward = player->moviePosition();
    EXPECT_NEAR(forward, paused + 10.0f, 0.01f);

    // Back past the start: clamped to 0.
    run("key Left");
    ASSERT_TRUE(waitFor([&] { return seekTargets(log).size() == 2; }));
    EXPECT_NEAR(seekTargets(log)[1], forward - 10.0f, 0.06f);
    run("key Left");
    ASSERT_TRUE(waitFor([&] { return seekTargets(log).size() == 3; }));
    EXPECT_EQ(seekTargets(log)[2], 0.0f);

    run("key Space");
    EXPECT_TRUE(player->playing());
    waitUntilPlayedPast(0.3f);

    // Escape leaves: the menu is back, the status bar too, and the position is remembered.
    run("key Escape");
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    auto& table = RvMovieEngine::resumeTable(RvMovieViewController::kResumeTableName);
    ASSERT_EQ(table.count(path), 1u);
    EXPECT_EQ(table[path], player->moviePosition());
}

// A held arrow key repeats faster than a seek lands (it waits 100 ms): the repeats add up
// from the target of the seek that waits, instead of each replacing it with the same target.
TEST_F(PlayerScreenTest, AHeldArrowKeySeeksTenSecondsForEveryRepeat) {
    auto player = present(screentest::longFile());
    waitUntilPlayedPast(0.4f);
    player->pause();
    const float start = player->moviePosition();
    LogCapture log;

    ui::KeyEvent right{ui::Key::Right, "Right"};
    EXPECT_TRUE(player->keyPressed(right));
    right.repeat = true;
    EXPECT_TRUE(player->keyPressed(right));
    EXPECT_TRUE(player->keyPressed(right));
    ASSERT_TRUE(waitFor([&] { return !seekTargets(log).empty(); }));
    EXPECT_EQ(seekTargets(log).size(), 1u);
    EXPECT_NEAR(seekTargets(log)[0], start + 30.0f, 0.06f);
    EXPECT_NEAR(player->moviePosition(), start + 30.0f, 0.01f);

    // Held back past the start, the steps stop at 0 and the next ones start from there.
    ui::KeyEvent left{ui::Key::Left, "Left"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(player->keyPressed(left));
        left.repeat = true;
    }
    right.repeat = false;
    EXPECT_TRUE(player->keyPressed(right));
    ASSERT_TRUE(waitFor([&] { return seekTargets(log).size() == 2; }));
    EXPECT_NEAR(seekTargets(log)[1], 10.0f, 0.06f);
}

// A file that does not know its length: nothing for the slider or a pan to measure against,
// and the ten-second steps move from where the picture is, with no end to stop them.
TEST_F(PlayerScreenTest, AFileOfUnknownLengthSeeksOnlyByStepsFromItsPosition) {
    auto player = present(screentest::unknownLengthFile());
    ASSERT_TRUE(player->decoder());
    ASSERT_EQ(player->decoder()->duration(), 0.0f);
    waitUntilPlayedPast(0.4f);
    EXPECT_FALSE(player->progressSlider()->isEnabled());
    EXPECT_EQ(player->leftLabel()->text(), "");
    run("tap 160 240");
    ASSERT_TRUE(player->hiddenHUD());
    EXPECT_FALSE(player->panGestureRecognizer()->isEnabled());

    LogCapture log;
    const float before = player->moviePosition();
    player->forwardDidTouch();
    ASSERT_TRUE(waitFor([&] { return !seekTargets(log).empty(); }));
    EXPECT_NEAR(seekTargets(log)[0], before + 10.0f, 0.6f);
    waitUntilPlayedPast(before + 10.0f);
    player->rewindDidTouch();
    ASSERT_TRUE(waitFor([&] { return seekTargets(log).size() == 2; }));
    EXPECT_GT(seekTargets(log)[1], before - 0.6f);
}

TEST_F(PlayerScreenTest, ResignActiveShowsTheBarsAndPausesAndLeavingRestoresTheIdleTimer) {
    auto player = present(screentest::videoFile());
    waitUntilPlayedPast(0.0f);
    run("tap 160 240");
    ASSERT_TRUE(player->hiddenHUD());

    ui::Application& app = ui::Application::shared();
    app.setActive(false);
    EXPECT_FALSE(player->hiddenHUD());
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(app.isIdleTimerDisabled());
    app.setActive(true);
    ui::Automation::settle();

    run("tap-view playButton");
    ASSERT_TRUE(player->playing());
    run("tap 160 240");
    ASSERT_TRUE(app.isIdleTimerDisabled());
    run("key Escape");
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(app.isIdleTimerDisabled());

    // Gone from the screen, it no longer hears the application: its bars stay as they were.
    app.setActive(false);
    app.setActive(true);
    EXPECT_TRUE(player->hiddenHUD());
}

TEST_F(PlayerScreenTest, TheInfoPanelListsTheStreamsAndSwitchesSound) {
    const std::string path = screentest::twoTrackFile();
    auto player = present(path);
    waitUntilPlayedPast(0.2f);
    ASSERT_EQ(player->decoder()->audioStreamsCount(), 2u);

    run("tap-view infoButton");
    EXPECT_TRUE(player->infoMode());
    EXPECT_FALSE(player->playing());  // opening the panel pauses
    MovieInfoPanel* panel = player->infoPanel();
    ASSERT_TRUE(panel);
    ui::TableView::Ptr table = panel->tableView();
    EXPECT_EQ(table->superview(), player->view());
    EXPECT_FALSE(table->isHidden());
    EXPECT_EQ(table->frame(), ui::Rect(0, 40, 320, 440));
    EXPECT_EQ(table->style(), ui::TableViewStyle::Grouped);
    EXPECT_EQ(table->separatorStyle(), ui::TableViewSeparatorStyle::None);
    EXPECT_EQ(table->autoresizingMask(), unsigned(ui::FlexibleSize | ui::FlexibleMargins));

    ASSERT_EQ(table->numberOfSections(), 4);
    const char* titles[] = {"General", "Video", "Audio", "Metadata"};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(panel->titleForHeaderInSection(*table, s), titles[s]);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_EQ(table->numberOfRowsInSection(2), 2);

    auto format = panel->cellForRowAtIndexPath(*table, {0, 0});
    EXPECT_EQ(format->reuseIdentifier(), "ValueCell");
    EXPECT_EQ(format->style(), ui::TableViewCellStyle::Value1);
    EXPECT_EQ(format->textLabel()->text(), "Format");
    EXPECT_EQ(format->detailTextLabel()->text(), "matroska,webm");
    EXPECT_EQ(format->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    auto bitrate = panel->cellForRowAtIndexPath(*table, {0, 1});
    EXPECT_EQ(bitrate->textLabel()->text(), "Bitrate");
    const int bitsPerSecond = player->decoder()->info()["bitrate"].get<int>();
    EXPECT_EQ(bitrate->detailTextLabel()->text(), std::to_string(bitsPerSecond / 1000) + " kb/s");

    auto video = panel->cellForRowAtIndexPath(*table, {1, 0});
    EXPECT_EQ(video->reuseIdentifier(), "VideoCell");
    EXPECT_NE(video->textLabel()->text().find("h264"), std::string::npos)
        << video->textLabel()->text();
    EXPECT_EQ(video->textLabel()->font(), ui::Font::system(14));
    EXPECT_EQ(video->textLabel()->numberOfLines(), 2);
    EXPECT_EQ(video->accessoryType(), ui::TableViewCellAccessory::None);

    auto checkMarks = [&] {
        std::vector<bool> marks;
        for (int row = 0; row < 2; ++row) {
            auto cell = table->cellForRowAtIndexPath({2, row});
            EXPECT_TRUE(cell) << "audio row " << row << " out of sight";
            marks.push_back(cell && cell->accessoryType() == ui::TableViewCellAccessory::Checkmark);
        }
        return marks;
    };
    EXPECT_EQ(checkMarks(), (std::vector<bool>{true, false}));
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->reuseIdentifier(), "AudioCell");

    // Metadata: the container's tags under capitalized keys.
    std::map<std::string, std::string> metadata;
    for (int row = 0; row < table->numberOfRowsInSection(3); ++row) {
        auto cell = panel->cellForRowAtIndexPath(*table, {3, row});
        metadata[cell->textLabel()->text()] = cell->detailTextLabel()->text();
    }
    EXPECT_EQ(metadata["Title"], "Two Tracks");
    EXPECT_EQ(metadata.count("Encoder"), 1u);

    // Choosing the second sound track switches the decoder and moves the check mark.
    auto second = table->cellForRowAtIndexPath({2, 1});
    ASSERT_TRUE(second);
    run("tap " + ScreenTest::at(*second));
    EXPECT_EQ(player->decoder()->selectedAudioStream(), 1);
    EXPECT_EQ(checkMarks(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // Closing slides the panel down and hides it; playback stays paused until asked.
    run("tap-view infoButton");
    EXPECT_FALSE(player->infoMode());
    EXPECT_TRUE(table->isHidden());
    EXPECT_EQ(table->frame().y(), 480);
    EXPECT_FALSE(player->playing());
    run("tap-view playButton");
    EXPECT_TRUE(player->playing());

    // A panel left open is closed, without animation, when the screen shows again.
    run("tap-view infoButton");
    ASSERT_TRUE(player->infoMode());
    root_->dismissViewController(false);
    root_->presentViewController(player, false);
    EXPECT_FALSE(player->infoMode());
    EXPECT_TRUE(table->isHidden());
}

// A new video frame reaches the screen in one pass over the picture's own part of the screen
// and what changed in the controls: no clear, no copy through a framebuffer of the surface's
// own, neither the bars around the picture nor the controls that stayed as they were. A paused
// player, and the window once the player has gone, draw nothing at all.
TEST_F(PlayerScreenTest, ANewFrameCostsOnePassAndAnIdleWindowDrawsNothing) {
    auto player = present(screentest::videoFile());
    waitUntilPlayedPast(0.2f);
    const gl::DrawableLayer& layer = *player->glViewHost()->surface().drawableLayer();
    // What each pass that showed a new picture cost, in screenfuls of pixels.
    std::vector<double> costs;
    uint64_t shown = layer.shownCount(), composites = window_->compositeCount();
    ASSERT_TRUE(waitFor([&] {
        if (window_->compositeCount() != composites) {
            composites = window_->compositeCount();
            if (layer.shownCount() != shown) costs.push_back(ui::Compositor::lastPassScreens());
            shown = layer.shownCount();
        }
        return costs.size() >= 10;
    })) << costs.size()
        << " new pictures shown";
    // The 4:3 picture fills half of the phone's screen (the player's view covers all of it);
    // the moving slider thumb and a time label changing add a few hundredths at most.
    const gl::DrawableLayer::ContentRect& picture = layer.contentRect();
    const double pictureShare = (picture.right - picture.left) * (picture.bottom - picture.top);
    EXPECT_NEAR(pictureShare, 0.5, 0.01);
    for (double screens : costs) {
        EXPECT_GE(screens, pictureShare - 0.01);
        EXPECT_LT(screens, pictureShare + 0.1);
    }
    // Every picture shown was handed over; any others were replaced before they were drawn.
    EXPECT_LE(layer.shownCount(), player->glViewHost()->surface().framesReceived());

    // Paused: the controls show the play image, then nothing changes. The status bar's clock
    // is held: a minute turning within the idle second would redraw it, rightly.
    window_->holdStatusBarClock(true);
    run("key Space");
    ASSERT_TRUE(waitFor([&] { return !player->playing(); }));
    ui::Automation::settle();
    // The picture of the new button goes out now rather than at the next display frame.
    window_->displayIfNeeded();
    uint64_t before = window_->compositeCount();
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(window_->compositeCount(), before) << "a paused player drew";

    // The plain screen under it, idle.
    root_->dismissViewController(false);
    ui::Automation::settle();
    window_->displayIfNeeded();
    before = window_->compositeCount();
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(window_->compositeCount(), before) << "an idle window drew";
    window_->holdStatusBarClock(false);
}

// The compositor has the surface draw its picture straight into the compositor's pass; the
// picture is the one the surface draws into a framebuffer of its own, letterboxed, cropped or
// stretched alike.
TEST_F(PlayerScreenTest, TheCompositorDrawsTheSurfacesOwnPicture) {
    auto decoder = std::make_shared<RvMovieDecoder>([] { return RvAudioOutputFormat{44100, 2}; });
    ASSERT_TRUE(decoder->openFile(screentest::videoFile()));
    constexpr int kWidth = 200, kHeight = 100;
    auto host = RvMovieGLViewHost::create(ui::Rect(10, 60, kWidth, kHeight), decoder);
    ASSERT_TRUE(host);
    auto own = RvMovieGLView::initWithFrame({0, 0, kWidth, kHeight}, decoder);
    ASSERT_TRUE(own);
    std::shared_ptr<RvVideoFrame> picture;
    for (const auto& frame : decoder->decodeFrames(0.1f)) {
        if (!picture) picture = std::dynamic_pointer_cast<RvVideoFrame>(frame);
    }
    ASSERT_TRUE(picture);
    root_->view()->addSubview(host);

    const struct {
        ui::ContentMode view;
        int surface;
    } modes[] = {{ui::ContentMode::AspectFit, RvMovieGLView::kContentModeScaleAspectFit},
                 {ui::ContentMode::AspectFill, RvMovieGLView::kContentModeScaleAspectFill},
                 {ui::ContentMode::ScaleToFill, RvMovieGLView::kContentModeScaleToFill}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(ui::contentModeName(mode.view));
        host->setContentMode(mode.view);
        host->surface().render(picture);
        own->setContentMode(mode.surface);
        own->render(picture.get());
        const std::vector<uint8_t> expected = own->layer().readPixels();
        ASSERT_EQ(expected.size(), size_t(kWidth) * kHeight * 4);
        const ui::Image::Ptr shot = window_->snapshot();
        ASSERT_TRUE(shot);
        const ui::Rect r = host->screenFrame();
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const ui::Color c =
                    shot->pixel(static_cast<int>(r.x()) + x, static_cast<int>(r.y()) + y);
                const uint8_t* e = &expected[(size_t(y) * kWidth + x) * 4];
                const int got[3] = {static_cast<int>(std::lround(c.r * 255)),
                                    static_cast<int>(std::lround(c.g * 255)),
                                    static_cast<int>(std::lround(c.b * 255))};
                for (int i = 0; i < 3; ++i) {
                    if (std::abs(got[i] - e[i]) > worst) {
                        worst = std::abs(got[i] - e[i]);
                        worstX = x;
                        worstY = y;
                    }
                }
            }
        }
        EXPECT_LE(worst, 1) << "at " << worstX << ", " << worstY;
    }
    host->removeFromSuperview();
}

}  // namespace
