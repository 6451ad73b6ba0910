// The desktop's media controls: the player as an MPRIS2 media player on the session bus
// (org.mpris.MediaPlayer2.rvplayer, or ...rvplayer.instance<pid> when that name is taken), so
// that the desktop's sound menu, the lock screen, headset buttons and playerctl can drive it.
//
// PlayPause, Next and Previous arrive on the main thread as remote-control events
// (ui::Application::sendRemoteControlEvent: toggle play/pause 103, next 104, previous 105);
// Play and Pause arrive as toggle play/pause only when they would change the state (judged by
// the last setPlaybackStatus), and are ignored otherwise. Nothing arrives while control is off
// (setCanControl(false)); the application's own rules (receiving remote-control events, the
// first responder) apply on top. Stop and OpenUri answer "not supported"; Seek and SetPosition
// do nothing (CanSeek is false). Raise (CanRaise is true) calls the raise handler on the main
// thread; Quit does nothing (CanQuit is false).
//
// The bus runs on the GLib service thread (foundation::GlibService). Without a session bus
// the player works as before and one line is logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace remote {

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the desktop shows for the current track.
struct NowPlaying {
    std::string trackId;       // an object path, e.g. "/org/rvplayer/track/3"; another text is
                               // replaced by a path made from it
    std::string title;         // the title tag, else the file name without its extension
    std::string url;           // file:// URL of the track (fileUrl() makes one from a path)
    double lengthSeconds = 0;  // 0 when unknown
    // From the track's tags; empty (0) when it has none.
    std::vector<std::string> artists;
    std::vector<std::string> albumArtists;
    std::string album;
    int trackNumber = 0;
    std::string artUrl;  // file:// URL of the cover picture

    bool operator==(const NowPlaying&) const = default;
};

// The file:// URL of an absolute path, every byte that needs it escaped.
std::string fileUrl(const std::string& path);

class MediaControls {
  public:
    static MediaControls& shared();

    // Connects to the session bus and takes the bus name (asynchronously). Idempotent.
    // Main thread.
    void start();
    // Releases the name and the bus; when it returns the name is free. Main thread.
    void stop();

    // The bus name taken, or empty while none is owned (yet). Any thread; when the bus
    // answers, a block queued to the main queue lets a waiting main thread look again.
    std::string busName() const;

    // Called on the main thread by the player. Each change that a desktop can see emits
    // PropertiesChanged; setting the value already set emits nothing.
    void setPlaybackStatus(PlaybackStatus status);
    // A different track restarts the position at 0.
    void setNowPlaying(const std::optional<NowPlaying>& track);
    // Whether the player takes remote-control events now (CanGoNext, CanGoPrevious, CanPlay,
    // CanPause and CanControl follow it).
    void setCanControl(bool canControl);
    // Where playback now is, after a seek (emits Seeked). Between calls the position the
    // desktop reads advances with the clock while the status is Playing and stands still
    // otherwise, so the player only needs to call this when it jumps.
    void setPosition(double seconds);

    // What a desktop's Raise does (bring the player's window to the front); called on the
    // main thread. Empty: Raise does nothing.
    void setRaiseHandler(std::function<void()> handler);

  private:
    MediaControls();
    ~MediaControls();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace remote
