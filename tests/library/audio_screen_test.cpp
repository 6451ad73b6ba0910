// The audio player screen presented in a window over generated files (offscreen GL, dummy
// sound): its layout on each device, the transport, the end of a track, deletion, the folder
// poll, the failure alert, remote control, keys and the retiring of earlier screens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/RvAudioManager.h"
#include "library/audio/RvMovieViewController1.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/window.h"
#include "tests/library/audio_open_gate.h"
#include "tests/library/audio_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
using rvtest::LogCapture;

// The user defaults live in a folder of this program; the sound output is active before any
// decoder is made.
auto& program = rvtest::testProgram().setUp([] {
    const fs::path config = rvtest::scratchDirectory("audio-screen-config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    RvAudioManager::audioManager()->activateAudioSession();
});

bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

void runFor(int milliseconds) {
    foundation::RunLoop::main().runUntil([] { return false; },
                                         std::chrono::milliseconds(milliseconds));
}

std::string imageName(const ui::Image::Ptr& image) {
    return image ? image->name() : "(none)";
}

using Screen = RvMovieViewController1;

class AudioScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        configure(ui::DeviceClass::Phone);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        documents_ = rvtest::scratchDirectory("audio-screen-" + name);
        foundation::setDocumentsDirectory(documents_);
        foundation::UserDefaults& defaults = foundation::UserDefaults::standard();
        for (const char* key :
             {"spisokArray", "spisokOldArray", "sizeArray", "duratArray", "isRand"})
            defaults.removeObjectForKey(key);
        root_ = std::make_shared<ui::ViewController>();
        window_ = ui::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        ui::finishAllAnimations();
        ui::Automation::settle();
        for (const auto& overlay : std::vector<ui::View::Ptr>(window_->overlays()))
            window_->removeOverlay(overlay);
        if (root_->presentedViewController()) root_->dismissViewController(false);
        // Paused as a person pauses: a track still opening then waits at its start instead of
        // starting (and holding its screen through the sound output) once it arrives.
        for (auto& s : screens_) {
            if (auto screen = s.lock()) {
                if (screen->isPlayingBool() && !screen->isPauseBool()) screen->playPauseSelector();
                screen->pause();
            }
        }
        screen_.reset();
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        root_.reset();
        // Every screen goes once nothing holds it any more: no play run, no poll.
        EXPECT_TRUE(waitFor([] { return Screen::liveCount() == 0; }))
            << Screen::liveCount() << " audio screens are left";
    }

    static void configure(ui::DeviceClass device) {
        ui::ApplicationOptions options;
        options.device = device;
        options.scale = 1;
        ui::Application::shared().configure(options);
        ui::Application::shared().setStatusBarHidden(false);
    }

    // Files in the documents folder: name → fixture.
    void put(const std::string& name, const fs::path& from) {
        audiotest::put(documents_, name, from);
    }
    // Three one-second tracks of different tones.
    void putThreeTracks() {
        put("a.mp3", audiotest::track("mp3", 440, "1"));
        put("b.ogg", audiotest::track("ogg", 550, "1"));
        put("c.flac", audiotest::track("flac", 660, "1"));
    }

    // Presents a new audio screen over the root, as the menu does.
    std::shared_ptr<Screen> present() {
        screen_ = Screen::movieViewControllerWithContentPath(
            foundation::documents::fullPath("welcome_track.ogg").string());
        screen_->setParentController(root_);
        screens_.push_back(screen_);
        root_->presentViewController(screen_, false);
        return screen_;
    }

    // Presents the screen and lets its list come: a first visit waits for the folder to settle
    // for one poll; the test polls by hand instead of waiting 3 s.
    std::shared_ptr<Screen> presentWithList() {
        present();
        EXPECT_TRUE(audiotest::settle(screen_->catalogue()));
        return screen_;
    }

    // Waits until the screen's engine plays track `k` past `seconds`.
    void waitUntilPlaying(int32_t k, float seconds = 0.05f) {
        ASSERT_TRUE(waitFor([&] {
            return screen_->nRealPlayMelody() == k && screen_->playing() &&
                   screen_->moviePosition() > seconds;
        })) << "track "
            << screen_->nRealPlayMelody() << " playing " << screen_->playing() << " at "
            << screen_->moviePosition();
    }

    std::optional<int> selected() const {
        auto path = screen_->spisokTable()->indexPathForSelectedRow();
        if (!path) return std::nullopt;
        return path->row;
    }

    void run(const std::string& command) {
        std::string error;
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
    }

    fs::path documents_;
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<Screen> screen_;
    std::vector<std::weak_ptr<Screen>> screens_;
    ui::Automation automation_;
};

// --- Layout ----------------------------------------------------------------------------------

struct LayoutCase {
    ui::DeviceClass device;
    const char* name;
    ui::Rect fon, bottomBar, stripe, title, table, elapsed, slider, left;
    ui::Rect playPause, prev, next, info, back, rand;
    double rowHeight;
    const char* backImage;
};

class AudioScreenLayoutTest : public AudioScreenTest,
                              public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AudioScreenLayoutTest, BuildsEveryFrameImageAndResizingRule) {
    const LayoutCase& c = GetParam();
    configure(c.device);
    put("a.mp3", audiotest::track("mp3", 440, "1"));
    std::shared_ptr<Screen> s = presentWithList();

    EXPECT_EQ(s->view()->frame(), ui::Application::shared().applicationFrame());
    const ui::View::Ptr& root = s->view();
    auto byName = [&](const char* n) { return root->findByName(n); };
    struct Expect {
        const char* name;
        ui::Rect frame;
        unsigned mask;
        bool hidden;
    };
    const unsigned transport =
        ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin;
    const Expect views[] = {
        {"fonView", c.fon, ui::AutoresizingNone, false},
        {"bottomBar", c.bottomBar, ui::FlexibleTopMargin, false},
        {"plashkaSl", c.stripe, ui::FlexibleTopMargin, true},
        {"titleView", c.title, ui::FlexibleLeftMargin | ui::FlexibleRightMargin, false},
        {"spisokTable", c.table,
         ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin | ui::FlexibleHeight,
         false},
        {"progressLabel", c.elapsed, ui::FlexibleTopMargin, true},
        {"progressSlider", c.slider, ui::FlexibleWidth | ui::FlexibleTopMargin, true},
        {"leftLabel", c.left, ui::FlexibleLeftMargin | ui::FlexibleTopMargin, true},
        {"playPauseButton", c.playPause, transport, false},
        {"prevButton", c.prev, transport, false},
        {"nextButton", c.next, transport, false},
        {"infoButton", c.info, ui::FlexibleLeftMargin | ui::FlexibleBottomMargin, false},
        {"backButton", c.back, ui::FlexibleRightMargin | ui::FlexibleBottomMargin, false},
        {"randButton", c.rand, transport, false},
    };
    for (const Expect& e : views) {
        SCOPED_TRACE(e.name);
        ui::View::Ptr v = byName(e.name);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->frame().x(), e.frame.x(), 0.01);
        EXPECT_NEAR(v->frame().y(), e.frame.y(), 0.01);
        EXPECT_NEAR(v->frame().width(), e.frame.width(), 0.01);
        EXPECT_NEAR(v->frame().height(), e.frame.height(), 0.01);
        EXPECT_EQ(v->autoresizingMask(), e.mask);
        EXPECT_EQ(v->isHidden(), e.hidden);
    }
    // Drawing order: background, bars, title, list, times, buttons.
    EXPECT_EQ(root->subviews().front()->name(), "fonView");

    // Images.
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateNormal)), "play.png");
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateHighlighted)), "play_n.png");
    EXPECT_EQ(imageName(s->prevButton()->image(ui::ControlStateHighlighted)), "prev_n.png");
    EXPECT_EQ(imageName(s->nextButton()->image(ui::ControlStateNormal)), "next.png");
    EXPECT_EQ(imageName(s->infoButton()->image(ui::ControlStateHighlighted)), "info_n.png");
    EXPECT_EQ(imageName(s->backButton()->image(ui::ControlStateNormal)), c.backImage);
    EXPECT_EQ(imageName(s->randButton()->image(ui::ControlStateNormal)), "rand_OFF.png");
    EXPECT_EQ(imageName(s->randButton()->image(ui::ControlStateSelected)), "rand_ON.png");
    EXPECT_EQ(imageName(s->plashkaSl()->image()), "poloska");
    EXPECT_EQ(imageName(std::dynamic_pointer_cast<ui::ImageView>(byName("bottomBar"))->image()),
              "plashkaBut");
    EXPECT_EQ(imageName(std::dynamic_pointer_cast<ui::ImageView>(byName("fonView"))->image()),
              "fon.png");
    EXPECT_EQ(imageName(std::dynamic_pointer_cast<ui::ImageView>(byName("titleView"))->image()),
              "audio.png");
    EXPECT_FALSE(s->randButton()->isSelected());

    // The table and its row.
    EXPECT_EQ(s->spisokTable()->rowHeight(), c.rowHeight);
    EXPECT_EQ(s->spisokTable()->separatorColor(), ui::Color::white(0.26f, 1.0f));
    EXPECT_TRUE(s->spisokTable()->backgroundColor().isClear());
    ASSERT_EQ(s->spisokTable()->numberOfRowsInSection(0), 1);
    const ui::TableViewCell::Ptr row = s->spisokTable()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(row);
    const double W = ui::Application::shared().applicationFrame().width();
    auto name = std::dynamic_pointer_cast<ui::Label>(row->contentView()->findByName("nameLabel"));
    auto duration =
        std::dynamic_pointer_cast<ui::Label>(row->contentView()->findByName("durationLabel"));
    auto size = std::dynamic_pointer_cast<ui::Label>(row->contentView()->findByName("sizeLabel"));
    ASSERT_TRUE(name && duration && size);
    EXPECT_EQ(name->text(), "a.mp3");
    EXPECT_EQ(name->frame().width(), W - 40);
    EXPECT_EQ(name->lineBreakMode(), ui::LineBreak::TruncateMiddle);
    EXPECT_EQ(duration->text(), "00:01");
    EXPECT_NEAR(duration->center().x, 0.33 * W, 0.01);
    EXPECT_NEAR(size->center().x, 0.66 * W, 0.01);
    EXPECT_NEAR(size->frame().width(), (W - 40) / 3, 0.01);
    EXPECT_EQ(size->font().family, "Arial");
    EXPECT_EQ(row->selectedBackgroundView()->backgroundColor(),
              ui::Color(0.98f, 0.807f, 0.18f, 1.0f));
}

INSTANTIATE_TEST_SUITE_P(Devices, AudioScreenLayoutTest,
                         ::testing::Values(
                             // 320 × 460: the phone less its status bar.
                             LayoutCase{ui::DeviceClass::Phone,
                                        "phone",
                                        {0, 0, 480, 480},
                                        {0, 408, 480, 52},
                                        {0, 391, 480, 17},
                                        {110, 11, 100, 22},
                                        {0, 46, 320, 338},
                                        {33, 389.5, 60, 20},
                                        {95, 389.5, 145, 20},
                                        {242, 389.5, 60, 20},
                                        {137, 413, 46, 46},
                                        {89, 413, 46, 46},
                                        {185, 413, 46, 46},
                                        {272.5, 8.5, 27, 27},
                                        {5, 7.5, 58, 29},
                                        {15.4, 413, 46, 46},
                                        50,
                                        "back.png"},
                             LayoutCase{ui::DeviceClass::PhoneTall,
                                        "tall",
                                        {0, 0, 480, 480},
                                        {0, 496, 480, 52},
                                        {0, 479, 480, 17},
                                        {110, 11, 100, 22},
                                        {0, 46, 320, 426},
                                        {33, 477.5, 60, 20},
                                        {95, 477.5, 145, 20},
                                        {242, 477.5, 60, 20},
                                        {137, 501, 46, 46},
                                        {89, 501, 46, 46},
                                        {185, 501, 46, 46},
                                        {272.5, 8.5, 27, 27},
                                        {5, 7.5, 58, 29},
                                        {15.4, 501, 46, 46},
                                        50,
                                        "back.png"},
                             // 768 × 1004.
                             LayoutCase{ui::DeviceClass::Tablet,
                                        "tablet",
                                        {0, 0, 1024, 1024},
                                        {0, 899, 1024, 105},
                                        {0, 865, 1024, 34},
                                        {283.5, 26, 201, 42},
                                        {0, 109, 768, 756},
                                        {33, 872, 60, 20},
                                        {95, 872, 593, 20},
                                        {690, 872, 60, 20},
                                        {337.5, 905.5, 93, 93},
                                        {222.3, 905.5, 93, 93},
                                        {452.7, 905.5, 93, 93},
                                        {688, 20, 54, 54},
                                        {12, 18, 116, 58},
                                        {45.66, 905.5, 93, 93},
                                        80,
                                        "back@2x.png"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AudioScreenTest, TurningKeepsTheBarsAtTheBottomAndTheListBetween) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    ASSERT_TRUE(ui::Application::shared().rotate(false));
    ui::Automation::settle();
    const ui::Rect frame = s->view()->frame();
    EXPECT_EQ(frame.width(), 480);
    EXPECT_EQ(frame.height(), 300);
    EXPECT_EQ(s->spisokTable()->frame(), ui::Rect(0, 46, 480, 178));
    EXPECT_EQ(s->view()->findByName("bottomBar")->frame().y(), 248);
    EXPECT_EQ(s->plashkaSl()->frame().y(), 231);
    EXPECT_NEAR(s->playPauseButton()->center().x, 240, 0.01);
    EXPECT_NEAR(s->view()->findByName("titleView")->center().x, 240, 0.01);
    EXPECT_NEAR(s->playPauseButton()->center().y, 276, 0.01);
    ui::Application::shared().rotate(true);
}

// --- Transport -------------------------------------------------------------------------------

TEST_F(AudioScreenTest, AFirstVisitPlaysNothingAndNextOnlyMovesTheSelection) {
    putThreeTracks();
    // The menu's path names a track of the folder: it is not played either.
    put("welcome_track.ogg", audiotest::track("ogg", 330, "1"));
    std::shared_ptr<Screen> s = presentWithList();
    ASSERT_EQ(s->spisokArray().size(), 4u);
    EXPECT_FALSE(s->decoder());
    EXPECT_FALSE(s->isPlayingBool());
    EXPECT_EQ(s->nRealPlayMelody(), -1);

    s->next();
    EXPECT_EQ(selected(), 0);
    s->next();
    EXPECT_EQ(selected(), 1);
    s->previous();
    s->previous();
    EXPECT_EQ(selected(), 3);  // the first row wraps to the last
    s->next();
    s->next();
    EXPECT_EQ(selected(), 1);
    runFor(200);
    EXPECT_FALSE(s->decoder()) << "moving the selection opened a file";

    // Play starts the selected row, shows the stripe and the times and the pause image.
    s->playPauseSelector();
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateNormal)), "pause.png");
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateHighlighted)), "pause_n.png");
    waitUntilPlaying(1);
    EXPECT_EQ(s->decoder()->path(), (documents_ / "b.ogg").string());
    EXPECT_FALSE(s->plashkaSl()->isHidden());
    EXPECT_FALSE(s->progressSlider()->isHidden());
    EXPECT_FALSE(s->leftLabel()->isHidden());
    ASSERT_TRUE(waitFor([&] {
        return s->progressLabel()->text() == "0:00:00" && s->leftLabel()->text() == "-0:00:00";
    })) << s->progressLabel()->text()
        << " " << s->leftLabel()->text();
    EXPECT_TRUE(RvAudioManager::audioManager()->playing());

    // Pause keeps the track; play resumes it where it was.
    s->playPauseSelector();
    EXPECT_FALSE(s->playing());
    EXPECT_TRUE(s->isPauseBool());
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateNormal)), "play.png");
    const float at = s->moviePosition();
    const RvMovieDecoderPtr decoder = s->decoder();
    s->playPauseSelector();
    EXPECT_EQ(s->decoder(), decoder);
    EXPECT_TRUE(s->playing());
    EXPECT_GE(s->moviePosition(), at);
}

TEST_F(AudioScreenTest, TheEndOfATrackStartsTheNextAndTheLastWrapsToTheFirst) {
    put("a.wav", audiotest::track("wav", 440, "1"));
    put("b.wav", audiotest::track("wav", 550, "1"));
    std::shared_ptr<Screen> s = presentWithList();
    LogCapture log;
    s->spisokTable()->selectRowAtIndexPath(ui::IndexPath(0, 1), false,
                                           ui::TableViewScrollPosition::None);
    s->playPauseSelector();
    waitUntilPlaying(1);
    // At the end of the last track the first one follows, and plays on from its start.
    waitUntilPlaying(0, 0.2f);
    EXPECT_EQ(selected(), 0);
    EXPECT_TRUE(log.hasLine("1376"));
    EXPECT_TRUE(log.hasLine("577"));
    // One seek per loaded track (its start): the end-of-file stop's rewind of the finished
    // track never lands on the next one.
    runFor(300);
    EXPECT_EQ(log.count("---- "), 2u) << log.text();
    EXPECT_EQ(s->decoder()->path(), (documents_ / "a.wav").string());
}

TEST_F(AudioScreenTest, ATrackThatIsPickedAgainAtItsEndPlaysAgainFromItsStart) {
    put("only.wav", audiotest::track("wav", 440, "0.4"));
    std::shared_ptr<Screen> s = presentWithList();
    s->randSelector();  // shuffle with one track: every pick is the same track
    LogCapture log;
    s->playPauseSelector();
    waitUntilPlaying(0);
    ASSERT_TRUE(waitFor([&] { return log.countLine("1376") >= 2; })) << log.text();
    waitUntilPlaying(0, 0.1f);
    // Each end stops once: no stop again and again at the end of the file. Every stop follows
    // a load of the track of its own (however many loops a slow machine lets pass meanwhile).
    EXPECT_LE(log.countLine("1376"), log.countLine("setMovieDecoder")) << log.text();
}

TEST_F(AudioScreenTest, PausedThenAnotherRowOrNextStartsThatTrack) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();
    waitUntilPlaying(0);
    s->playPauseSelector();
    ASSERT_FALSE(s->playing());

    // A tapped row plays, and the next play/pause press pauses it.
    run("tap 160 " + std::to_string(46 + 2 * 50 + 25 + 20));
    waitUntilPlaying(2);
    EXPECT_FALSE(s->isPauseBool());
    s->playPauseSelector();
    EXPECT_FALSE(s->playing());

    // Paused, next starts the following track (the last wraps to the first).
    s->next();
    waitUntilPlaying(0);
    EXPECT_EQ(selected(), 0);
    // Previous from the first track wraps to the last.
    s->previous();
    waitUntilPlaying(2);
}

TEST_F(AudioScreenTest, PausingWhileATrackOpensLeavesItPausedAtItsStart) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();  // starts opening row 0
    s->playPauseSelector();  // and pauses before it has arrived
    ASSERT_TRUE(waitFor([&] { return s->decoder() != nullptr; }));
    runFor(200);
    EXPECT_FALSE(s->playing());
    EXPECT_TRUE(s->isPauseBool());
    s->playPauseSelector();
    waitUntilPlaying(0);
}

TEST_F(AudioScreenTest, ASeekFromTheSliderIsLoggedWithItsTarget) {
    put("long.ogg", audiotest::track("ogg", 440, "6"));
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();
    waitUntilPlaying(0);
    LogCapture log;
    s->progressSlider()->setValue(0.5f);
    s->progressDidChange();
    ASSERT_TRUE(waitFor([&] { return s->playing() && s->moviePosition() >= 3.0f; }));
    const auto seeks = log.startingWith("---- ");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(std::strtof(seeks[0].c_str() + 5, nullptr), s->decoder()->duration() / 2, 0.05);
}

TEST_F(AudioScreenTest, AnEmptyPlaylistIgnoresTheTransport) {
    put("film.mp4", audiotest::video());
    std::shared_ptr<Screen> s = presentWithList();
    EXPECT_TRUE(s->spisokArray().empty());
    s->playPauseSelector();
    s->next();
    s->previous();
    EXPECT_FALSE(s->isPlayingBool());
    EXPECT_FALSE(s->decoder());
}

// A held arrow key repeats faster than a seek lands (it waits 100 ms): the steps add up from the
// target of the seek that still waits, and stop at the start.
TEST_F(AudioScreenTest, HeldLeftAndRightAddUpTheirSteps) {
    put("long.ogg", audiotest::track("ogg", 440, "45"));
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();
    waitUntilPlaying(0);
    s->playPauseSelector();
    const float start = s->moviePosition();
    LogCapture log;
    auto seeks = [&] {
        std::vector<float> targets;
        for (const std::string& line : log.startingWith("---- "))
            targets.push_back(std::strtof(line.c_str() + 5, nullptr));
        return targets;
    };

    ui::KeyEvent right{ui::Key::Right, "Right"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(s->keyPressed(right));
        right.repeat = true;
    }
    ASSERT_TRUE(waitFor([&] { return !seeks().empty(); }));
    ASSERT_EQ(seeks().size(), 1u);
    EXPECT_NEAR(seeks()[0], start + 30.0f, 0.06f);

    ui::KeyEvent left{ui::Key::Left, "Left"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(s->keyPressed(left));
        left.repeat = true;
    }
    right.repeat = false;
    EXPECT_TRUE(s->keyPressed(right));
    ASSERT_TRUE(waitFor([&] { return seeks().size() == 2; }));
    EXPECT_NEAR(seeks()[1], 10.0f, 0.06f);
    EXPECT_FALSE(s->playing()) << "a seek while paused started the track";
}

// --- A screen that was left ------------------------------------------------------------------

// After Back nothing but its play run holds the screen. Between two tracks that is the next
// track's open, which a busy worker pool can hold up well past the end-of-file stop's 100 ms.
TEST_F(AudioScreenTest, TheMusicGoesOnAfterBackWhileTheNextTrackOpensSlowly) {
    put("a.wav", audiotest::track("wav", 440, "0.6"));
    put("b.wav", audiotest::track("wav", 550, "1"));
    std::shared_ptr<Screen> s = presentWithList();
    audiotest::OpenGate gate("/b.wav");
    s->playPauseSelector();
    waitUntilPlaying(0);
    s->backSelector();
    ui::Automation::settle();
    ASSERT_EQ(root_->presentedViewController(), nullptr);
    std::weak_ptr<Screen> left = s;
    s.reset();
    screen_.reset();

    // a.wav ends; b.wav's open waits at the gate for much longer than the rewind's 100 ms.
    ASSERT_TRUE(gate.waitUntilHeld());
    runFor(500);
    ASSERT_FALSE(left.expired()) << "the screen went away while its next track opened";
    gate.release();
    ASSERT_TRUE(waitFor([&] {
        auto screen = left.lock();
        return screen && screen->nRealPlayMelody() == 1 && screen->playing() &&
               screen->moviePosition() > 0.05f;
    })) << "the music stopped";
    EXPECT_TRUE(RvAudioManager::audioManager()->playing());
}

// --- Deleting --------------------------------------------------------------------------------

// The track that opens is given up when its file is deleted, or the folder changes, before it
// arrives: no "Failure" for a file that is gone on purpose, and nothing loaded afterwards.
TEST_F(AudioScreenTest, ADeletionOrAFolderChangeGivesUpTheTrackThatOpens) {
    enum class Change { DeleteRow, FolderChange };
    for (Change change : {Change::DeleteRow, Change::FolderChange}) {
        SCOPED_TRACE(change == Change::DeleteRow ? "deleting its row" : "the folder changing");
        fs::remove_all(documents_);
        fs::create_directories(documents_);
        putThreeTracks();
        std::shared_ptr<Screen> s = presentWithList();
        auto gate = std::make_unique<audiotest::OpenGate>("/b.ogg");
        LogCapture log;
        s->didSelectRowAtIndexPath(*s->spisokTable(), {0, 1});
        ASSERT_TRUE(gate->waitUntilHeld());

        if (change == Change::DeleteRow) {
            s->commitEditingStyle(*s->spisokTable(), ui::TableViewCellEditingStyle::Delete, {0, 1});
            EXPECT_FALSE(fs::exists(documents_ / "b.ogg"));
        } else {
            fs::rename(documents_ / "b.ogg", documents_ / "z.ogg");
            ASSERT_TRUE(audiotest::poll(s->catalogue()));
            EXPECT_EQ(s->catalogue().state(), AudioCatalogue::State::Waiting);
        }
        gate->release();
        ASSERT_TRUE(waitFor([&] { return log.hasLine("movie loaded"); })) << log.text();
        runFor(100);
        EXPECT_FALSE(s->errorAlert()) << "a Failure alert for a file given up";
        EXPECT_FALSE(s->decoder());
        EXPECT_FALSE(s->playing());
        EXPECT_TRUE(s->isPauseBool());
        EXPECT_FALSE(log.hasLine("setMovieDecoder")) << log.text();

        // Play starts a track again, from the list as it now is.
        if (change == Change::FolderChange) {
            ASSERT_TRUE(audiotest::poll(s->catalogue()));
            ASSERT_TRUE(
                waitFor([&] { return s->catalogue().state() == AudioCatalogue::State::Idle; }));
        }
        gate.reset();
        s->didSelectRowAtIndexPath(*s->spisokTable(), {0, 1});
        waitUntilPlaying(1);
        EXPECT_EQ(s->decoder()->path(), (documents_ / "c.flac").string());

        s->playPauseSelector();
        root_->dismissViewController(false);
        ui::Automation::settle();
    }
}

TEST_F(AudioScreenTest, DeletingTheCurrentLastTrackStopsItAndPlayStartsTheNewLast) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    s->spisokTable()->selectRowAtIndexPath(ui::IndexPath(0, 2), false,
                                           ui::TableViewScrollPosition::None);
    s->playPauseSelector();
    waitUntilPlaying(2);

    // Swipe the third row open and tap Delete, as a finger does.
    const ui::Rect row = s->spisokTable()->cellForRowAtIndexPath({0, 2})->screenFrame();
    run("swipe-left 250 " + std::to_string(static_cast<int>(row.midY())));
    run("tap-view deleteConfirmationButton");
    EXPECT_FALSE(fs::exists(documents_ / "c.flac"));
    EXPECT_EQ(s->spisokArray(), (std::vector<std::string>{"a.mp3", "b.ogg"}));
    EXPECT_EQ(s->spisokTable()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(s->playing());
    EXPECT_TRUE(s->isPauseBool());
    EXPECT_TRUE(s->isUpdateMelody());
    EXPECT_EQ(s->nRealPlayMelody(), 1);
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(imageName(s->playPauseButton()->image(ui::ControlStateNormal)), "play.png");
    EXPECT_TRUE(s->plashkaSl()->isHidden());
    EXPECT_TRUE(s->progressSlider()->isHidden());

    // The next poll sees no change.
    ASSERT_TRUE(audiotest::poll(s->catalogue()));
    EXPECT_EQ(s->catalogue().state(), AudioCatalogue::State::Idle);

    // Play starts the track that now has the index, from its start.
    s->playPauseSelector();
    waitUntilPlaying(1);
    EXPECT_EQ(s->decoder()->path(), (documents_ / "b.ogg").string());
    EXPECT_LT(s->moviePosition(), 0.9f);
}

TEST_F(AudioScreenTest, DeletingOtherRowsKeepsTheCurrentTrackPlaying) {
    putThreeTracks();
    put("d.wav", audiotest::track("wav", 770, "1"));
    std::shared_ptr<Screen> s = presentWithList();
    s->spisokTable()->selectRowAtIndexPath(ui::IndexPath(0, 2), false,
                                           ui::TableViewScrollPosition::None);
    s->playPauseSelector();
    waitUntilPlaying(2);
    ui::TableView& table = *s->spisokTable();

    // A row above: the index moves up; a row below: nothing changes.
    s->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    s->didEndEditingRowAtIndexPath(table, {0, 0});
    EXPECT_EQ(s->nRealPlayMelody(), 1);
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(s->playing());
    s->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 2});
    s->didEndEditingRowAtIndexPath(table, {0, 2});
    EXPECT_EQ(s->nRealPlayMelody(), 1);
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(s->playing());
    EXPECT_EQ(s->spisokArray(), (std::vector<std::string>{"b.ogg", "c.flac"}));
    EXPECT_EQ(s->decoder()->path(), (documents_ / "c.flac").string());
}

TEST_F(AudioScreenTest, DeletingTheOnlyTrackLeavesNothingToPlay) {
    put("only.mp3", audiotest::track("mp3", 440, "1"));
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();
    waitUntilPlaying(0);
    ui::TableView& table = *s->spisokTable();
    s->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    s->didEndEditingRowAtIndexPath(table, {0, 0});
    EXPECT_TRUE(s->spisokArray().empty());
    EXPECT_EQ(s->nRealPlayMelody(), -1);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_FALSE(s->playing());
    s->playPauseSelector();
    runFor(200);
    EXPECT_FALSE(s->playing());
}

// --- The folder ------------------------------------------------------------------------------

TEST_F(AudioScreenTest, AFolderChangePausesHidesTheListAndRebuildsIt) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    s->playPauseSelector();
    waitUntilPlaying(0);

    // The playing file is renamed, and another one comes.
    fs::rename(documents_ / "a.mp3", documents_ / "z.mp3");
    put("d.wav", audiotest::track("wav", 770, "1"));
    ASSERT_TRUE(audiotest::poll(s->catalogue()));
    // Waiting: paused, no current track, the list behind a turning indicator.
    EXPECT_EQ(s->catalogue().state(), AudioCatalogue::State::Waiting);
    EXPECT_FALSE(s->playing());
    EXPECT_TRUE(s->isPauseBool());
    EXPECT_EQ(s->nRealPlayMelody(), -1);
    EXPECT_TRUE(s->spisokTable()->isHidden());
    EXPECT_TRUE(s->plashkaSl()->isHidden());
    EXPECT_TRUE(s->progressLabel()->isHidden());
    EXPECT_TRUE(s->progressSlider()->isHidden());
    EXPECT_TRUE(s->leftLabel()->isHidden());
    ASSERT_TRUE(s->activityIndicatorView());
    EXPECT_TRUE(s->activityIndicatorView()->isAnimating());
    EXPECT_EQ(s->activityIndicatorView()->center(),
              ui::Point(s->spisokTable()->center().x, s->spisokTable()->center().y - 40));
    // The list names the files as they were: until it is rebuilt nothing starts from it (the
    // selected first row would be the renamed file), whichever way it is asked.
    LogCapture log;
    s->playPauseSelector();
    s->next();
    s->previous();
    s->didSelectRowAtIndexPath(*s->spisokTable(), {0, 1});
    s->remoteControlReceived({ui::RemoteControl::TogglePlayPause});
    runFor(200);
    EXPECT_EQ(s->nRealPlayMelody(), -1);
    EXPECT_TRUE(s->isPauseBool());
    EXPECT_FALSE(s->playing());
    EXPECT_FALSE(s->errorAlert());
    EXPECT_FALSE(log.hasLine("movie loaded")) << log.text();

    // Settled: the rebuild shows its percentage, then the list returns without a current track.
    ASSERT_TRUE(audiotest::poll(s->catalogue()));
    ASSERT_TRUE(s->loadLabel());
    EXPECT_EQ(s->loadLabel()->center(), s->spisokTable()->center());
    s->playPauseSelector();
    EXPECT_EQ(s->nRealPlayMelody(), -1);
    ASSERT_TRUE(waitFor([&] { return s->catalogue().state() == AudioCatalogue::State::Idle; }));
    EXPECT_FALSE(s->spisokTable()->isHidden());
    EXPECT_FALSE(s->loadLabel());
    EXPECT_FALSE(s->activityIndicatorView());
    EXPECT_EQ(s->spisokArray(), (std::vector<std::string>{"b.ogg", "c.flac", "d.wav", "z.mp3"}));
    EXPECT_EQ(s->spisokTable()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(s->nRealPlayMelody(), -1);
    EXPECT_TRUE(s->plashkaSl()->isHidden());
    EXPECT_TRUE(s->isPauseBool());

    // Next starts the first row (no current track), which is now the first file of the folder.
    s->next();
    waitUntilPlaying(0);
    EXPECT_EQ(s->decoder()->path(), (documents_ / "b.ogg").string());
}

TEST_F(AudioScreenTest, ATrackDeletedBehindTheListsBackShowsFailureAndNextWorks) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    fs::remove(documents_ / "b.ogg");
    s->didSelectRowAtIndexPath(*s->spisokTable(), {0, 1});
    ASSERT_TRUE(waitFor([&] { return s->errorAlert() != nullptr; }));
    EXPECT_FALSE(s->decoder());
    EXPECT_FALSE(s->playing());
    EXPECT_EQ(s->nRealPlayMelody(), 1);
    window_->removeOverlay(s->errorAlert());
    s->next();
    waitUntilPlaying(2);
}

// --- Remote control, keys, the information page ----------------------------------------------

TEST_F(AudioScreenTest, RemoteEventsActWhileTheScreenIsShownAndFirstResponder) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    EXPECT_TRUE(s->isFirstResponder());
    ui::Application& app = ui::Application::shared();
    LogCapture log;
    ASSERT_TRUE(app.sendRemoteControlEvent({ui::RemoteControl::TogglePlayPause}));
    waitUntilPlaying(0);
    ASSERT_TRUE(app.sendRemoteControlEvent({ui::RemoteControl::NextTrack}));
    waitUntilPlaying(1);
    ASSERT_TRUE(app.sendRemoteControlEvent({ui::RemoteControl::PreviousTrack}));
    waitUntilPlaying(0);
    // Play, pause, stop and seeking are not this screen's.
    EXPECT_FALSE(app.sendRemoteControlEvent({ui::RemoteControl::Stop}));
    EXPECT_EQ(log.countLine("222222"), 4);

    // The information page covers the screen: no remote events meanwhile.
    ui::ViewController::Ptr shownParent;
    auto page = std::make_shared<ui::ViewController>();
    s->setInfoScreenMaker([&](const ui::ViewController::Ptr& parent) {
        shownParent = parent;
        return page;
    });
    s->infoSelector();
    ui::Automation::settle();
    EXPECT_EQ(shownParent, s);
    EXPECT_EQ(s->presentedViewController(), page);
    EXPECT_EQ(page->modalTransitionStyle(), ui::ModalTransitionStyle::CoverVertical);
    EXPECT_FALSE(app.sendRemoteControlEvent({ui::RemoteControl::NextTrack}));
    EXPECT_EQ(s->nRealPlayMelody(), 0);
    EXPECT_TRUE(s->playing()) << "the page paused the music";
    page->dismissViewController(false);
    ui::Automation::settle();
    EXPECT_TRUE(app.sendRemoteControlEvent({ui::RemoteControl::NextTrack}));
    waitUntilPlaying(1);

    // Left: the events go nowhere, and the music plays on.
    s->backSelector();
    ui::Automation::settle();
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_FALSE(app.sendRemoteControlEvent({ui::RemoteControl::TogglePlayPause}));
    EXPECT_TRUE(s->playing());
}

TEST_F(AudioScreenTest, KeysDriveTheTransportAndEscapeGoesBack) {
    putThreeTracks();
    std::shared_ptr<Screen> s = presentWithList();
    run("key Down");
    EXPECT_EQ(selected(), 0);
    run("key Down");
    run("key Return");
    waitUntilPlaying(1);
    run("key Space");
    EXPECT_FALSE(s->playing());
    run("key Up");
    waitUntilPlaying(0);
    run("key Escape");
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_TRUE(s->playing()) << "leaving stopped the music";
}

TEST_F(AudioScreenTest, ShuffleIsStoredAndReadByTheNextScreen) {
    std::shared_ptr<Screen> s = presentWithList();
    run("tap-view randButton");
    EXPECT_TRUE(s->randButton()->isSelected());
    EXPECT_TRUE(s->isRand());
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey("isRand"), nlohmann::json(true));
    s->backSelector();
    ui::Automation::settle();
    std::shared_ptr<Screen> again = presentWithList();
    EXPECT_TRUE(again->randButton()->isSelected());
    EXPECT_TRUE(again->isRand());
}

// A long playlist from the cache: only the rows in sight have cells, the cells of rows that
// scroll away are reused for the rows that come, each row shows its own entry, and a row in
// sight shows an entry's new texts when the entry is read again.
TEST_F(AudioScreenTest, RowsAreMadeForWhatIsInSightAndReusedAsTheListScrolls) {
    constexpr int kTracks = 400;
    std::vector<std::string> names, sizes, durations;
    for (int i = 0; i < kTracks; ++i) {
        const std::string name = foundation::format("t%03d.wav", i);
        // Never opened: a cache equal to the folder is used as it is.
        audiotest::write(documents_ / name, std::string(static_cast<size_t>(100 + i), 'x'));
        names.push_back(name);
        sizes.push_back(foundation::documents::sizeText(*foundation::documents::fileSize(name)));
        durations.push_back(foundation::format("%02d:%02d", i / 60, i % 60));
    }
    ASSERT_EQ(foundation::documents::listing(documents_), names);
    foundation::UserDefaults::standard().setObjects({{"spisokArray", names},
                                                     {"spisokOldArray", names},
                                                     {"sizeArray", sizes},
                                                     {"duratArray", durations}});
    std::shared_ptr<Screen> s = presentWithList();
    ui::TableView& table = *s->spisokTable();
    ASSERT_EQ(table.numberOfRowsInSection(0), kTracks);

    const double page = table.bounds().height();
    const size_t inSight = static_cast<size_t>(page / table.rowHeight()) + 2;
    auto text = [](const ui::TableViewCell::Ptr& cell, const char* label) {
        auto l = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->findByName(label));
        return l ? l->text() : std::string("(none)");
    };
    std::set<ui::TableViewCell::Ptr> made;
    const double end = table.contentSize().height - page;
    for (double y = 0;; y = std::min(end, y + page / 3)) {
        table.setContentOffset({0, y});
        const std::vector<ui::IndexPath> rows = table.indexPathsForVisibleRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_LE(rows.size(), inSight);
        for (const ui::IndexPath& path : rows) {
            const ui::TableViewCell::Ptr cell = table.cellForRowAtIndexPath(path);
            ASSERT_TRUE(cell);
            made.insert(cell);
            const size_t i = static_cast<size_t>(path.row);
            EXPECT_EQ(text(cell, "nameLabel"), names[i]);
            EXPECT_EQ(text(cell, "durationLabel"), durations[i]);
            EXPECT_EQ(text(cell, "sizeLabel"), sizes[i]);
        }
        if (y >= end) break;
    }
    EXPECT_EQ(table.indexPathsForVisibleRows().back().row, kTracks - 1);
    // A screenful and the rows that were half in sight, not one cell per track.
    EXPECT_LE(made.size(), 2 * inSight);

    // The first file grows into a real track: its row, back in sight, shows the new texts.
    table.setContentOffset({0, 0});
    put("t000.wav", audiotest::track("wav", 440, "1"));
    ASSERT_TRUE(audiotest::poll(s->catalogue()));
    ASSERT_TRUE(waitFor([&] {
        return text(table.cellForRowAtIndexPath({0, 0}), "durationLabel") == "00:01";
    }));
    EXPECT_EQ(text(table.cellForRowAtIndexPath({0, 0}), "sizeLabel"),
              foundation::documents::sizeText(*foundation::documents::fileSize("t000.wav")));
    EXPECT_EQ(s->catalogue().state(), AudioCatalogue::State::Idle);
}

// --- Screens over repeated visits ------------------------------------------------------------

TEST_F(AudioScreenTest, EarlierScreensAreRetiredAndNeverPileUp) {
    put("a.wav", audiotest::track("wav", 440, "0.6"));
    put("b.wav", audiotest::track("wav", 550, "0.6"));
    size_t most = 0;
    std::weak_ptr<Screen> previous;
    for (int visit = 0; visit < 20; ++visit) {
        SCOPED_TRACE(visit);
        std::shared_ptr<Screen> s = presentWithList();
        most = std::max(most, Screen::liveCount());
        if (auto earlier = previous.lock()) {
            // Retired on this screen's load: nothing of it plays or decodes any more.
            EXPECT_FALSE(earlier->playing());
            EXPECT_FALSE(earlier->decoder());
        }
        s->didSelectRowAtIndexPath(*s->spisokTable(), {0, visit % 2});
        waitUntilPlaying(visit % 2, 0.02f);
        most = std::max(most, Screen::liveCount());
        // Leaving keeps the music playing.
        s->backSelector();
        ui::Automation::settle();
        EXPECT_TRUE(s->playing() || s->isPlayingBool());
        previous = s;
        screen_.reset();
        s.reset();
        most = std::max(most, Screen::liveCount());
    }
    EXPECT_LE(most, 2u);
    // The last screen is the one heard (between two of its tracks the output is off a moment).
    EXPECT_FALSE(previous.expired());
    EXPECT_TRUE(waitFor([] { return RvAudioManager::audioManager()->outputBlock() != nullptr; }));
}

}  // namespace
