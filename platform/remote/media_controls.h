// The desktop's media controls: the player as an MPRIS2 media player on the session bus
// (org.mpris.MediaPlayer2.rvplayer, or ...rvplayer.instance<pid> when that name is taken), so
// that the desktop's sound menu, the lock screen, headset buttons and playerctl can drive it.
//
// PlayPause, Next and Previous arrive on the main thread as remote-control events
// (ui::Application::sendRemoteControlEvent: toggle play/pause 103, next 104, previous 105);
// Play and Pause arrive as toggle play/pause only when they would change the state, and are
// ignored otherwise. Nothing arrives while control is off (setCanControl(false)).
//
// The bus runs on the GLib service thread (foundation::GlibService). Without a session bus
// the player works as before and one line is logged.
#pragma once

#include <optional>
#include <string>

namespace remote {

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the desktop shows for the current track.
struct NowPlaying {
    std::string trackId;  // an object path, e.g. "/org/rvplayer/track/3"
    std::string title;    // the file name without its extension
    std::string url;      // file:// URL of the track
    double lengthSeconds = 0;
};

class MediaControls {
  public:
    static MediaControls& shared();

    // Connects to the session bus and takes the bus name (asynchronously). Idempotent.
    void start();
    // Releases the name and the bus.
    void stop();

    // The bus name taken, or empty while none is owned.
    std::string busName() const;

    // Called on the main thread by the player. Each change that a desktop can see emits
    // PropertiesChanged.
    void setPlaybackStatus(PlaybackStatus status);
    void setNowPlaying(const std::optional<NowPlaying>& track);
    // Whether the player takes remote-control events now (CanGoNext, CanGoPrevious, CanPlay,
    // CanPause and CanControl follow it).
    void setCanControl(bool canControl);

  private:
    MediaControls() = default;
};

}  // namespace remote
