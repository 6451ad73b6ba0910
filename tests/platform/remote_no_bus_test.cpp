// Without a session bus (the address points nowhere) the media controls log one line and the
// player goes on: the setters work, and media keys still reach the first responder.
#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/remote/media_controls.h"
#include "platform/ui/core/application.h"
#include "tests/support/log_capture.h"

using remote::MediaControls;

namespace {

// Takes the shared media controls through start, the setters and stop while no session bus can be
// reached, and checks that a media key still arrives at the first responder. The log capture
// exists before the first start, so the expected line cannot slip past it. The log is counted
// after stop, so the whole sequence has to stay within one line.
constexpr const char* kNoBusLine = "No session bus (";

class RemoteRecorder : public ui::Responder {
  public:
    bool canBecomeFirstResponder() const override { return true; }
    bool remoteControlReceived(const ui::RemoteControlEvent& e) override {
        events.push_back(e.subtype);
        return true;
    }
    std::vector<ui::RemoteControl> events;
};

}  // namespace

TEST(MediaControlsWithoutBus, LogOneLineAndLetThePlayerWork) {
    rvtest::LogCapture log;
    MediaControls& controls = MediaControls::shared();
    controls.start();
    controls.start();  // idempotent: one attempt
    // The main loop has to run here, because the failed attempt may be logged after start has
    // returned.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return log.contains(kNoBusLine); }))
        << log.text();
    EXPECT_EQ(controls.busName(), "");

    controls.setCanControl(true);
    remote::NowPlaying song;
    song.trackId = "/org/rvplayer/track/0";
    song.title = "Song";
    song.url = remote::fileUrl("/music/Song.ogg");
    song.lengthSeconds = 12;
    controls.setNowPlaying(song);
    controls.setPlaybackStatus(remote::PlaybackStatus::Playing);
    controls.setPosition(3);

    RemoteRecorder recorder;
    ASSERT_TRUE(recorder.becomeFirstResponder());
    ui::Application& app = ui::Application::shared();
    app.beginReceivingRemoteControlEvents();
    EXPECT_TRUE(app.pressKey(ui::KeyEvent{ui::Key::NextTrack, "AudioNext"}));
    EXPECT_EQ(recorder.events, std::vector<ui::RemoteControl>{ui::RemoteControl::NextTrack});
    app.endReceivingRemoteControlEvents();
    recorder.resignFirstResponder();

    controls.stop();
    EXPECT_EQ(log.count(kNoBusLine), 1u) << log.text();
    // Together with the count above this shows that the setters, the key press and stop added no
    // lines of their own.
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
}
