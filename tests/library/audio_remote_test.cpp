// The audio player driven from the desktop's media controls, the whole way: playerctl on a
// private session bus sends MPRIS commands, the player's remote-control events start, pause and
// change tracks, and what the player plays comes back as the status and metadata playerctl
// reads. Media keys do the same. Nothing is taken once the screen is left. What the desktop
// shows follows the screen's life.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/RvAudioManager.h"
#include "library/audio/RvMovieViewController1.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/remote/media_controls.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/window.h"
#include "tests/library/audio_open_gate.h"
#include "tests/library/audio_support.h"
#include "tests/platform/remote_bus_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;

auto& program = rvtest::testProgram().withSessionBus().setUp([] {
    const fs::path config = rvtest::scratchDirectory("audio-remote-config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    RvAudioManager::audioManager()->activateAudioSession();
});

bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

std::string playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"playerctl", "--player=rvplayer"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    rvtest::runProgram(argv, &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// Polls playerctl until it reports `expected` (the player's answers come from the main thread
// to the bus's thread, so a moment may pass).
bool playerctlSays(const std::vector<std::string>& args, const std::string& expected) {
    return waitFor([&] { return playerctl(args) == expected; });
}

TEST(AudioRemote, PlayerctlDrivesThePlayerAndSeesWhatPlays) {
    ui::ApplicationOptions options;
    options.device = ui::DeviceClass::Phone;
    options.scale = 1;
    ui::Application::shared().configure(options);
    const fs::path documents = rvtest::scratchDirectory("audio-remote") / "Documents";
    fs::create_directories(documents);
    foundation::setDocumentsDirectory(documents);
    audiotest::put(documents, "first song.ogg", audiotest::track("ogg", 440, "4"));
    audiotest::put(documents, "second.mp3", audiotest::track("mp3", 660, "4"));

    auto root = std::make_shared<ui::ViewController>();
    auto window = ui::Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto screen = RvMovieViewController1::movieViewControllerWithContentPath("");
    screen->setParentController(root);
    root->presentViewController(screen, false);
    ASSERT_TRUE(audiotest::settle(screen->catalogue()));
    remote::MediaControls& controls = remote::MediaControls::shared();
    ASSERT_TRUE(waitFor([&] { return controls.busName() == "org.mpris.MediaPlayer2.rvplayer"; }))
        << controls.busName();

    // Nothing loaded yet.
    EXPECT_EQ(playerctl({"status"}), "Stopped");

    // PlayPause starts the first row, and the desktop sees it with its metadata.
    playerctl({"play-pause"});
    ASSERT_TRUE(waitFor([&] { return screen->playing() && screen->nRealPlayMelody() == 0; }));
    EXPECT_TRUE(playerctlSays({"status"}, "Playing"));
    EXPECT_TRUE(
        playerctlSays({"metadata", "--format", "{{xesam:title}}|{{xesam:url}}"},
                      "first song|" + remote::fileUrl((documents / "first song.ogg").string())));
    const std::string length = playerctl({"metadata", "mpris:length"});
    EXPECT_NEAR(std::atof(length.c_str()), 4e6, 0.1e6) << length;

    // Next and previous.
    playerctl({"next"});
    ASSERT_TRUE(waitFor([&] { return screen->playing() && screen->nRealPlayMelody() == 1; }));
    EXPECT_TRUE(playerctlSays({"metadata", "title"}, "second"));
    playerctl({"previous"});
    ASSERT_TRUE(waitFor([&] { return screen->playing() && screen->nRealPlayMelody() == 0; }));

    // Pause pauses; a second Pause changes nothing; Play plays on.
    playerctl({"pause"});
    ASSERT_TRUE(waitFor([&] { return screen->isPauseBool(); }));
    EXPECT_TRUE(playerctlSays({"status"}, "Paused"));
    playerctl({"pause"});
    EXPECT_TRUE(playerctlSays({"status"}, "Paused"));
    EXPECT_TRUE(screen->isPauseBool());
    playerctl({"play"});
    ASSERT_TRUE(waitFor([&] { return screen->playing(); }));
    EXPECT_TRUE(playerctlSays({"status"}, "Playing"));

    // The keyboard's media keys are remote-control events too.
    ui::Automation automation;
    std::string error;
    ASSERT_TRUE(automation.execute("key AudioNext", &error)) << error;
    ASSERT_TRUE(waitFor([&] { return screen->playing() && screen->nRealPlayMelody() == 1; }));

    // Left: the music plays on, but the desktop cannot drive a screen that is not shown.
    screen->backSelector();
    ui::Automation::settle();
    playerctl({"next"});
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screen->nRealPlayMelody(), 1);
    EXPECT_TRUE(screen->playing());
    EXPECT_TRUE(playerctlSays({"status"}, "Playing"));

    screen->pause();
    screen.reset();
    ui::finishAllAnimations();
    ui::Application::shared().setKeyWindow(nullptr);
    window.reset();
    root.reset();
    controls.stop();
    EXPECT_TRUE(waitFor([] { return RvMovieViewController1::liveCount() == 0; }));
}

constexpr const char* kBusName = "org.mpris.MediaPlayer2.rvplayer";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack =
    "{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}";

// The audio screen over the menu, as the menu presents it.
class RemoteScreens {
  public:
    RemoteScreens() {
        ui::ApplicationOptions options;
        options.device = ui::DeviceClass::Phone;
        options.scale = 1;
        ui::Application::shared().configure(options);
        root_ = std::make_shared<ui::ViewController>();
        window_ = ui::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    ~RemoteScreens() {
        ui::finishAllAnimations();
        if (root_->presentedViewController()) root_->dismissViewController(false);
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        root_.reset();
    }

    std::shared_ptr<RvMovieViewController1> present() {
        auto screen = RvMovieViewController1::movieViewControllerWithContentPath("");
        screen->setParentController(root_);
        root_->presentViewController(screen, false);
        EXPECT_TRUE(audiotest::settle(screen->catalogue()));
        return screen;
    }

  private:
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::Window> window_;
};

// A desktop's "Play" while the track that was asked for still opens: the player already plays
// as far as the person is concerned, so nothing is toggled into a pause.
TEST(AudioRemote, PlayWhileATrackOpensKeepsItPlaying) {
    const fs::path documents = rvtest::scratchDirectory("audio-remote-opening") / "Documents";
    fs::create_directories(documents);
    foundation::setDocumentsDirectory(documents);
    audiotest::put(documents, "slow.ogg", audiotest::track("ogg", 440, "4"));
    RemoteScreens screens;
    auto screen = screens.present();
    remote::MediaControls& controls = remote::MediaControls::shared();
    ASSERT_TRUE(waitFor([&] { return controls.busName() == kBusName; })) << controls.busName();
    rvtest::BusClient client;
    ASSERT_TRUE(client.connected());

    {
        audiotest::OpenGate gate("/slow.ogg");
        screen->playPauseSelector();
        ASSERT_TRUE(gate.waitUntilHeld());
        EXPECT_TRUE(playerctlSays({"status"}, "Playing"));
        EXPECT_TRUE(playerctlSays({"metadata", "title"}, "slow"));
        // The request is on the main queue when the call is answered; a block queued after it
        // runs after it.
        EXPECT_EQ(client.call(kBusName, kPlayer, "Play"), "");
        bool delivered = false;
        dispatch::Queue::main().async([&] { delivered = true; });
        ASSERT_TRUE(waitFor([&] { return delivered; }));
        EXPECT_FALSE(screen->isPauseBool()) << "Play paused the track that opens";
    }
    ASSERT_TRUE(waitFor([&] { return screen->playing() && screen->moviePosition() > 0.05f; }));
    EXPECT_TRUE(playerctlSays({"status"}, "Playing"));
    screen->playPauseSelector();
}

// Left while it plays, the screen still shows on the desktop. A new screen retires it: its
// track leaves the desktop with it. A screen that goes away leaves nothing either.
TEST(AudioRemote, ARetiredOrDestroyedScreenLeavesNoTrackBehind) {
    const fs::path documents = rvtest::scratchDirectory("audio-remote-retired") / "Documents";
    fs::create_directories(documents);
    foundation::setDocumentsDirectory(documents);
    audiotest::put(documents, "tune.ogg", audiotest::track("ogg", 440, "4"));
    RemoteScreens screens;
    remote::MediaControls& controls = remote::MediaControls::shared();
    rvtest::BusClient client;
    ASSERT_TRUE(client.connected());
    auto metadata = [&] { return client.property(kBusName, kPlayer, "Metadata"); };
    auto status = [&] { return client.property(kBusName, kPlayer, "PlaybackStatus"); };

    std::weak_ptr<RvMovieViewController1> first;
    {
        auto screen = screens.present();
        ASSERT_TRUE(waitFor([&] { return controls.busName() == kBusName; }));
        screen->playPauseSelector();
        ASSERT_TRUE(waitFor([&] { return screen->playing(); }));
        screen->backSelector();
        ui::Automation::settle();
        first = screen;
    }
    ASSERT_TRUE(waitFor([&] { return metadata().find("tune") != std::string::npos; }))
        << metadata();
    EXPECT_EQ(status(), "'Playing'");

    auto second = screens.present();
    EXPECT_TRUE(waitFor([&] { return metadata() == kNoTrack; })) << metadata();
    EXPECT_EQ(status(), "'Stopped'");

    second->playPauseSelector();
    ASSERT_TRUE(waitFor([&] { return second->playing(); }));
    ASSERT_TRUE(waitFor([&] { return metadata().find("tune") != std::string::npos; }));
    second->playPauseSelector();
    EXPECT_TRUE(waitFor([&] { return status() == "'Paused'"; })) << status();
    second->backSelector();
    ui::Automation::settle();
    second.reset();
    ASSERT_TRUE(waitFor([] { return RvMovieViewController1::liveCount() == 0; }))
        << RvMovieViewController1::liveCount() << " screens are left";
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(metadata(), kNoTrack);
    EXPECT_EQ(status(), "'Stopped'");
    controls.stop();
}

// What the desktop shows of a tagged track: its tags and its cover, written to the covers
// folder; the playlist's row keeps the file's name.
TEST(AudioRemote, TheDesktopShowsTheTagsAndTheCover) {
    const fs::path root = rvtest::scratchDirectory("audio-remote-tags");
    const fs::path documents = root / "Documents";
    fs::create_directories(documents);
    foundation::setDocumentsDirectory(documents);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    audiotest::put(documents, "01 untitled.mp3",
                   rvtest::fixture("audio_remote_tagged.mp3", {"-f",
                                                               "lavfi",
                                                               "-i",
                                                               "sine=d=4",
                                                               "-f",
                                                               "lavfi",
                                                               "-i",
                                                               "color=blue:s=16x16:d=1",
                                                               "-map",
                                                               "0",
                                                               "-map",
                                                               "1",
                                                               "-frames:v",
                                                               "1",
                                                               "-c:v",
                                                               "mjpeg",
                                                               "-disposition:v",
                                                               "attached_pic",
                                                               "-metadata",
                                                               "title=Blue Tune",
                                                               "-metadata",
                                                               "artist=Ann;Bob",
                                                               "-metadata",
                                                               "album=Colours",
                                                               "-metadata",
                                                               "track=2/9"}));
    RemoteScreens screens;
    auto screen = screens.present();
    remote::MediaControls& controls = remote::MediaControls::shared();
    ASSERT_TRUE(waitFor([&] { return controls.busName() == kBusName; })) << controls.busName();
    screen->playPauseSelector();
    ASSERT_TRUE(waitFor([&] { return screen->playing(); }));
    EXPECT_TRUE(playerctlSays({"metadata", "--format",
                               "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|"
                               "{{xesam:trackNumber}}"},
                              "Blue Tune|Ann, Bob|Colours|2"));
    const std::string art = playerctl({"metadata", "mpris:artUrl"});
    const std::string prefix = remote::fileUrl((root / "cache/rvplayer/covers").string()) + "/";
    EXPECT_EQ(art.rfind(prefix, 0), 0u) << art;
    EXPECT_EQ(art.substr(art.size() - 4), ".jpg") << art;
    EXPECT_EQ(screen->catalogue().spisokArray(), std::vector<std::string>{"01 untitled.mp3"});
    screen->playPauseSelector();
    ::unsetenv("XDG_CACHE_HOME");
    controls.stop();
}

}  // namespace
