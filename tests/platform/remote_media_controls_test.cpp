// The desktop's media controls on a private session bus: what playerctl and other MPRIS
// clients see and send, the remote-control events that arrive on the main thread, the second
// instance's bus name and the PropertiesChanged signals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/remote/media_controls.h"
#include "platform/ui/core/application.h"
#include "tests/platform/remote_bus_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

using remote::MediaControls;
using remote::NowPlaying;
using remote::PlaybackStatus;
using ui::RemoteControl;

namespace {

const std::string kBusName = "org.mpris.MediaPlayer2.rvplayer";
const std::string kRoot = "org.mpris.MediaPlayer2";
const std::string kPlayer = "org.mpris.MediaPlayer2.Player";

// The screen that takes remote-control events: the first responder.
class RemoteRecorder : public ui::Responder {
  public:
    bool canBecomeFirstResponder() const override { return true; }
    bool remoteControlReceived(const ui::RemoteControlEvent& e) override {
        events.push_back(e.subtype);
        return true;
    }
    std::vector<RemoteControl> events;
};

// Runs everything queued on the main queue so far.
void drainMainQueue() {
    bool done = false;
    dispatch::Queue::main().async([&] { done = true; });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return done; }));
}

std::string playerctl(const std::vector<std::string>& args, int* status = nullptr) {
    std::vector<std::string> argv = {"playerctl", "--player=rvplayer"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    const int rc = rvtest::runProgram(argv, &output);
    if (status) *status = rc;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

NowPlaying track(const std::string& id, const std::string& title, const std::string& url,
                 double length) {
    NowPlaying t;
    t.trackId = id;
    t.title = title;
    t.url = url;
    t.lengthSeconds = length;
    return t;
}

NowPlaying track(const std::string& id, const std::string& title, double length) {
    return track(id, title, remote::fileUrl("/music/" + title + ".mp3"), length);
}

class MediaControlsTest : public testing::Test {
  protected:
    void SetUp() override {
        MediaControls& controls = MediaControls::shared();
        controls.setCanControl(false);
        controls.setNowPlaying(std::nullopt);
        controls.setPlaybackStatus(PlaybackStatus::Stopped);
        controls.start();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] {
            return controls.busName() == kBusName;
        })) << "bus name: "
            << controls.busName();
        ASSERT_TRUE(client_.connected());
        ASSERT_TRUE(recorder_.becomeFirstResponder());
        ui::Application::shared().beginReceivingRemoteControlEvents();
    }
    void TearDown() override {
        ui::Application::shared().endReceivingRemoteControlEvents();
        recorder_.resignFirstResponder();
        MediaControls::shared().stop();
        EXPECT_EQ(MediaControls::shared().busName(), "");
    }

    bool waitForEvents(size_t count) {
        return foundation::RunLoop::main().runUntil(
            [&] { return recorder_.events.size() >= count; });
    }

    RemoteRecorder recorder_;
    rvtest::BusClient client_;
};

}  // namespace

TEST_F(MediaControlsTest, StatusAndMetadataAsPlayerctlReportsThem) {
    MediaControls& controls = MediaControls::shared();
    const struct {
        PlaybackStatus status;
        const char* text;
    } statuses[] = {{PlaybackStatus::Playing, "Playing"},
                    {PlaybackStatus::Stopped, "Stopped"},
                    {PlaybackStatus::Paused, "Paused"}};
    for (const auto& c : statuses) {
        controls.setPlaybackStatus(c.status);
        EXPECT_EQ(playerctl({"status"}), c.text);
    }

    // playerctl shows the metadata only of a player that can play now (CanPlay).
    controls.setCanControl(true);
    controls.setNowPlaying(track("/org/rvplayer/track/3", "Night Drive", 61.5));
    EXPECT_EQ(playerctl({"metadata", "--format",
                         "{{mpris:trackid}}|{{xesam:title}}|{{mpris:length}}|{{xesam:url}}"}),
              "'/org/rvplayer/track/3'|Night Drive|61500000|file:///music/Night%20Drive.mp3");
    EXPECT_EQ(playerctl({"metadata", "title"}), "Night Drive");

    // What the bus cannot carry as it is: a title that is not UTF-8 is shown with a
    // replacement character, a track id that is no object path becomes one, an unknown
    // length is left out.
    controls.setNowPlaying(track("track 7/b", "caf\xE9", "file:///music/caf%E9.ogg", 0));
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Metadata"),
              "{'mpris:trackid': <objectpath '/org/rvplayer/track/track_207_2Fb'>, "
              "'xesam:title': <'caf\xEF\xBF\xBD'>, 'xesam:url': <'file:///music/caf%E9.ogg'>}");
    // An id in MPRIS's own namespace is not taken as it is either.
    controls.setNowPlaying(track("/org/mpris/MediaPlayer2/TrackList/NoTrack", "x", "", 1));
    EXPECT_EQ(playerctl({"metadata", "--format", "{{mpris:trackid}}"}),
              "'/org/rvplayer/track/_2Forg_2Fmpris_2FMediaPlayer2_2FTrackList_2FNoTrack'");

    // Tags: the artists as lists, the track number as a number, the cover as a URL; text that
    // is not UTF-8 is repaired as the title is.
    NowPlaying tagged = track("/org/rvplayer/track/4", "Song", 0);
    tagged.artists = {"One", "Tw\xF6"};
    tagged.albumArtists = {"Both"};
    tagged.album = "Album";
    tagged.trackNumber = 3;
    tagged.artUrl = "file:///covers/ab.jpg";
    controls.setNowPlaying(tagged);
    EXPECT_EQ(playerctl({"metadata", "--format",
                         "{{xesam:artist}}|{{xesam:albumArtist}}|{{xesam:album}}|"
                         "{{xesam:trackNumber}}|{{mpris:artUrl}}"}),
              "One, Tw\xEF\xBF\xBD|Both|Album|3|file:///covers/ab.jpg");
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Metadata"),
              "{'mpris:trackid': <objectpath '/org/rvplayer/track/4'>, 'xesam:title': <'Song'>, "
              "'xesam:url': <'file:///music/Song.mp3'>, 'xesam:artist': <['One', "
              "'Tw\xEF\xBF\xBD']>, 'xesam:albumArtist': <['Both']>, 'xesam:album': <'Album'>, "
              "'xesam:trackNumber': <3>, 'mpris:artUrl': <'file:///covers/ab.jpg'>}");

    // No track: only the "no track" id.
    controls.setNowPlaying(std::nullopt);
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Metadata"),
              "{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}");
}

TEST_F(MediaControlsTest, TheFixedPropertiesOfBothInterfaces) {
    const struct {
        const std::string& interface;
        const char* name;
        const char* value;
    } cases[] = {
        {kRoot, "Identity", "'rvplayer'"},
        {kRoot, "DesktopEntry", "'rvplayer'"},
        {kRoot, "CanQuit", "false"},
        {kRoot, "CanRaise", "true"},
        {kRoot, "HasTrackList", "false"},
        {kRoot, "SupportedUriSchemes", "@as []"},
        {kRoot, "SupportedMimeTypes", "@as []"},
        {kPlayer, "CanSeek", "false"},
        {kPlayer, "Rate", "1.0"},
        {kPlayer, "MinimumRate", "1.0"},
        {kPlayer, "MaximumRate", "1.0"},
        {kPlayer, "Volume", "1.0"},
        {kPlayer, "Position", "int64 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_.property(kBusName, c.interface, c.name), c.value) << c.name;

    // Rate and Volume stay at 1: writing 1 is accepted, anything else refused.
    EXPECT_EQ(client_.setProperty(kBusName, kPlayer, "Volume", g_variant_new_double(1.0)), "");
    EXPECT_EQ(client_.setProperty(kBusName, kPlayer, "Volume", g_variant_new_double(0.5)),
              "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_EQ(client_.setProperty(kBusName, kPlayer, "Rate", g_variant_new_double(2.0)),
              "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Volume"), "1.0");
    // Quit does nothing (CanQuit is false); the process goes on. Raise reaches the raise
    // handler on the main thread, once per call.
    EXPECT_EQ(client_.call(kBusName, kRoot, "Quit"), "");
    int raised = 0;
    MediaControls::shared().setRaiseHandler([&] { ++raised; });
    EXPECT_EQ(client_.call(kBusName, kRoot, "Raise"), "");
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return raised == 1; }));
    drainMainQueue();
    EXPECT_EQ(raised, 1);
    MediaControls::shared().setRaiseHandler(nullptr);
    EXPECT_EQ(client_.call(kBusName, kRoot, "Raise"), "");
    drainMainQueue();
    EXPECT_EQ(raised, 1);
}

TEST_F(MediaControlsTest, ControlPropertiesFollowSetCanControl) {
    MediaControls& controls = MediaControls::shared();
    for (bool on : {true, false}) {
        controls.setCanControl(on);
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
            EXPECT_EQ(client_.property(kBusName, kPlayer, name), on ? "true" : "false") << name;
    }
}

TEST_F(MediaControlsTest, PositionAdvancesOnlyWhilePlayingAndRestartsWithEachTrack) {
    MediaControls& controls = MediaControls::shared();
    controls.setNowPlaying(track("/org/rvplayer/track/1", "One", 300));
    controls.setPlaybackStatus(PlaybackStatus::Paused);
    controls.setPosition(12.5);
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Position"), "int64 12500000");
    EXPECT_EQ(playerctl({"position"}), "12.500000");
    EXPECT_EQ(client_.property(kBusName, kPlayer, "Position"), "int64 12500000");  // paused

    controls.setPlaybackStatus(PlaybackStatus::Playing);
    auto position = [&] {
        gint64 us = 0;
        std::sscanf(client_.property(kBusName, kPlayer, "Position").c_str(), "int64 %ld", &us);
        return us;
    };
    const gint64 first = position();
    EXPECT_GE(first, 12500000);
    EXPECT_GE(position(), first);

    // The same track with its length now known goes on; another track starts at 0.
    controls.setPlaybackStatus(PlaybackStatus::Paused);
    const gint64 paused = position();
    controls.setNowPlaying(track("/org/rvplayer/track/1", "One", 301));
    EXPECT_EQ(position(), paused);
    controls.setNowPlaying(track("/org/rvplayer/track/2", "Two", 200));
    EXPECT_EQ(position(), 0);
    // Never past the end of the track.
    controls.setPosition(500);
    EXPECT_EQ(position(), 200000000);
    // Seek and SetPosition do nothing: CanSeek is false.
    EXPECT_EQ(client_.call(kBusName, kPlayer, "Seek", g_variant_new("(x)", gint64{-5000000})), "");
    EXPECT_EQ(position(), 200000000);
}

TEST_F(MediaControlsTest, PlayPauseNextAndPreviousArriveAsEventsWhileControlIsOn) {
    MediaControls::shared().setCanControl(true);
    const struct {
        const char* command;
        RemoteControl subtype;
    } cases[] = {{"play-pause", RemoteControl::TogglePlayPause},
                 {"next", RemoteControl::NextTrack},
                 {"previous", RemoteControl::PreviousTrack}};
    for (const auto& c : cases) {
        recorder_.events.clear();
        int status = -1;
        playerctl({c.command}, &status);
        EXPECT_EQ(status, 0) << c.command;
        ASSERT_TRUE(waitForEvents(1)) << c.command;
        drainMainQueue();
        EXPECT_EQ(recorder_.events, std::vector<RemoteControl>{c.subtype}) << c.command;
    }
}

TEST_F(MediaControlsTest, NothingArrivesWhileControlIsOff) {
    // Called directly (playerctl itself may skip a call the player says it cannot take): the
    // player must refuse on its own.
    MediaControls::shared().setPlaybackStatus(PlaybackStatus::Paused);
    const struct {
        const char* method;
        const char* answer;
    } cases[] = {{"PlayPause", "org.freedesktop.DBus.Error.Failed"},
                 {"Next", ""},
                 {"Previous", ""},
                 {"Play", ""},
                 {"Pause", ""}};
    for (const auto& c : cases) EXPECT_EQ(client_.call(kBusName, kPlayer, c.method), c.answer);
    drainMainQueue();
    EXPECT_TRUE(recorder_.events.empty());

    // Control lost while a request is on its way to the main thread: it is dropped there.
    MediaControls::shared().setCanControl(true);
    EXPECT_EQ(client_.call(kBusName, kPlayer, "Next"), "");  // queued for the main thread
    MediaControls::shared().setCanControl(false);
    drainMainQueue();
    EXPECT_TRUE(recorder_.events.empty());

    // Control on, but the application does not take remote-control events now.
    MediaControls::shared().setCanControl(true);
    ui::Application::shared().endReceivingRemoteControlEvents();
    EXPECT_EQ(client_.call(kBusName, kPlayer, "Next"), "");
    drainMainQueue();
    EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(MediaControlsTest, PlayAndPauseToggleOnlyWhenTheyChangeTheState) {
    MediaControls& controls = MediaControls::shared();
    controls.setCanControl(true);
    const struct {
        PlaybackStatus status;
        const char* method;
        bool toggles;
    } cases[] = {
        {PlaybackStatus::Stopped, "Play", true},  {PlaybackStatus::Paused, "Play", true},
        {PlaybackStatus::Playing, "Play", false}, {PlaybackStatus::Playing, "Pause", true},
        {PlaybackStatus::Paused, "Pause", false}, {PlaybackStatus::Stopped, "Pause", false},
    };
    for (const auto& c : cases) {
        recorder_.events.clear();
        controls.setPlaybackStatus(c.status);
        EXPECT_EQ(client_.call(kBusName, kPlayer, c.method), "");
        drainMainQueue();
        const std::vector<RemoteControl> expected =
            c.toggles ? std::vector<RemoteControl>{RemoteControl::TogglePlayPause}
                      : std::vector<RemoteControl>{};
        EXPECT_EQ(recorder_.events, expected)
            << c.method << " in status " << static_cast<int>(c.status);
    }

    // The same through playerctl, as a desktop sends them.
    recorder_.events.clear();
    controls.setPlaybackStatus(PlaybackStatus::Paused);
    playerctl({"play"});
    ASSERT_TRUE(waitForEvents(1));
    controls.setPlaybackStatus(PlaybackStatus::Playing);
    playerctl({"play"});
    playerctl({"pause"});
    ASSERT_TRUE(waitForEvents(2));
    drainMainQueue();
    EXPECT_EQ(recorder_.events, std::vector<RemoteControl>(2, RemoteControl::TogglePlayPause));

    // Stop and OpenUri are not supported: the player can only pause, and plays its own folder.
    EXPECT_EQ(client_.call(kBusName, kPlayer, "Stop"), "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_EQ(client_.call(kBusName, kPlayer, "OpenUri", g_variant_new("(s)", "file:///x.mp3")),
              "org.freedesktop.DBus.Error.NotSupported");
    drainMainQueue();
    EXPECT_EQ(recorder_.events.size(), 2u);
}

TEST_F(MediaControlsTest, ASecondInstanceTakesTheInstanceName) {
    MediaControls& controls = MediaControls::shared();
    controls.stop();
    rvtest::BusClient other;  // the player that runs first
    ASSERT_TRUE(other.requestName(kBusName));
    controls.start();
    const std::string instance = kBusName + ".instance" + std::to_string(getpid());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] {
        return controls.busName() == instance;
    })) << controls.busName();
    std::string players;
    ASSERT_EQ(rvtest::runProgram({"playerctl", "--list-all"}, &players), 0);
    EXPECT_NE(players.find("rvplayer.instance" + std::to_string(getpid())), std::string::npos)
        << players;
    controls.setPlaybackStatus(PlaybackStatus::Playing);
    EXPECT_EQ(client_.property(instance, kPlayer, "PlaybackStatus"), "'Playing'");

    // Once released, the name is free again for the next start.
    controls.stop();
    EXPECT_EQ(controls.busName(), "");
    other.releaseName(kBusName);
    controls.start();
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return controls.busName() == kBusName; }));
}

TEST_F(MediaControlsTest, EveryVisibleChangeSignalsPropertiesChangedOnce) {
    MediaControls& controls = MediaControls::shared();
    client_.watchPropertiesChanged();
    using Values = std::map<std::string, std::string>;
    const Values controlOn = {{"CanControl", "true"},
                              {"CanGoNext", "true"},
                              {"CanGoPrevious", "true"},
                              {"CanPause", "true"},
                              {"CanPlay", "true"}};
    Values controlOff = controlOn;
    for (auto& [name, value] : controlOff) value = "false";
    const NowPlaying song = track("/org/rvplayer/track/4", "Song", 2);

    const struct {
        const char* what;
        std::function<void()> change;
        Values expected;  // empty: no signal
    } steps[] = {
        {"track starts",
         [&] { controls.setNowPlaying(song); },
         {{"Metadata",
           "{'mpris:trackid': <objectpath '/org/rvplayer/track/4'>, 'xesam:title': "
           "<'Song'>, 'mpris:length': <int64 2000000>, 'xesam:url': "
           "<'file:///music/Song.mp3'>}"}}},
        {"same track again", [&] { controls.setNowPlaying(song); }, {}},
        {"plays",
         [&] { controls.setPlaybackStatus(PlaybackStatus::Playing); },
         {{"PlaybackStatus", "'Playing'"}}},
        {"plays again", [&] { controls.setPlaybackStatus(PlaybackStatus::Playing); }, {}},
        {"control gained", [&] { controls.setCanControl(true); }, controlOn},
        {"control kept", [&] { controls.setCanControl(true); }, {}},
        {"pauses",
         [&] { controls.setPlaybackStatus(PlaybackStatus::Paused); },
         {{"PlaybackStatus", "'Paused'"}}},
        {"control lost", [&] { controls.setCanControl(false); }, controlOff},
        {"track cleared",
         [&] { controls.setNowPlaying(std::nullopt); },
         {{"Metadata",
           "{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}"}}},
    };
    size_t expectedCount = 0;
    for (const auto& step : steps) {
        step.change();
        if (step.expected.empty()) continue;
        ++expectedCount;
        ASSERT_TRUE(client_.waitForChanges(expectedCount)) << step.what;
        const auto changes = client_.changes();
        // A step that should have said nothing would show up here, ahead of this one.
        ASSERT_EQ(changes.size(), expectedCount) << step.what;
        EXPECT_EQ(changes.back().interface, kPlayer) << step.what;
        EXPECT_EQ(changes.back().values, step.expected) << step.what;
    }
}

TEST_F(MediaControlsTest, PlayerctlFollowSeesStatusAndTrackChanges) {
    MediaControls& controls = MediaControls::shared();
    controls.setCanControl(true);  // playerctl follows only a player that can play now
    controls.setNowPlaying(track("/org/rvplayer/track/0", "First", 10));
    controls.setPlaybackStatus(PlaybackStatus::Paused);
    rvtest::LineReader follow({"playerctl", "--player=rvplayer", "--follow", "metadata", "--format",
                               "{{status}} {{xesam:title}}"});
    ASSERT_TRUE(follow.started());
    // The first line is the state when it started: from then on it hears every change.
    EXPECT_EQ(follow.nextLine(), "Paused First");
    controls.setPlaybackStatus(PlaybackStatus::Playing);
    EXPECT_EQ(follow.nextLine(), "Playing First");
    controls.setNowPlaying(track("/org/rvplayer/track/1", "Second", 10));
    EXPECT_EQ(follow.nextLine(), "Playing Second");
    controls.setPlaybackStatus(PlaybackStatus::Paused);
    EXPECT_EQ(follow.nextLine(), "Paused Second");
}

// The bus thread answers while the main thread changes the state and takes the events.
TEST_F(MediaControlsTest, ConcurrentReadsCommandsAndChanges) {
    MediaControls& controls = MediaControls::shared();
    controls.setCanControl(true);
    constexpr int kCalls = 60;
    std::atomic<int> readsDone{0};
    std::thread reader([&] {
        rvtest::BusClient client;
        for (int i = 0; i < kCalls; ++i) {
            const std::string status = client.property(kBusName, kPlayer, "PlaybackStatus");
            const std::string metadata = client.property(kBusName, kPlayer, "Metadata");
            if (status.rfind("error", 0) != 0 && metadata.rfind("error", 0) != 0) ++readsDone;
        }
    });
    std::thread caller([&] {
        rvtest::BusClient client;
        for (int i = 0; i < kCalls; ++i) client.call(kBusName, kPlayer, "Next");
    });
    int step = 0;
    const bool all = foundation::RunLoop::main().runUntil([&] {
        // Each turn of the main loop changes what the bus thread reads.
        ++step;
        controls.setPlaybackStatus(step % 2 ? PlaybackStatus::Playing : PlaybackStatus::Paused);
        controls.setNowPlaying(track("/org/rvplayer/track/" + std::to_string(step % 5),
                                     "Track " + std::to_string(step % 5), step % 7));
        return recorder_.events.size() >= static_cast<size_t>(kCalls);
    });
    caller.join();
    reader.join();
    EXPECT_TRUE(all);
    drainMainQueue();
    EXPECT_EQ(recorder_.events, std::vector<RemoteControl>(kCalls, RemoteControl::NextTrack));
    EXPECT_EQ(readsDone, kCalls);
}

[[maybe_unused]] static auto& program = rvtest::testProgram().withSessionBus();
