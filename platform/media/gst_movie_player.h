// The native movie player on GStreamer: playbin plays the file, its pictures go through an
// appsink into the player's view (MoviePictureView), its sound to GStreamer's automatic sink.
//
// Threads: the pipeline's bus is watched on the GLib service thread, which hands each message
// to the main queue; pictures arrive on GStreamer's streaming thread and are handed to the
// main queue the same way (only the latest one waits, so a busy main thread skips pictures
// instead of queueing them). Everything else, and every call, is on the main thread.
//
// Full screen: the player's view moves into an overlay of the key window (above every screen)
// that takes the keys: Space plays or pauses, Escape leaves full screen, Left and Right seek by
// kSeekStepSeconds, Up and Down change the volume by kVolumeStep. Leaving full screen posts
// kMoviePlayerWillExitFullscreenNotification, then stops the pipeline and puts the view back
// where it was unless the notification's receiver took it away.
//
// Internal to platform/media.
#pragma once

#include <gst/gst.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "platform/media/movie_player.h"
#include "platform/media/movie_player_view.h"
#include "platform/ui/core/events.h"

namespace foundation {
class Timer;
}

namespace media::detail {

class GstMoviePlayer : public MoviePlayer {
  public:
    static constexpr double kSeekStepSeconds = 10.0;
    static constexpr float kVolumeStep = 0.1f;
    // How often the elapsed time and the seek bar follow playback.
    static constexpr double kProgressInterval = 0.25;
    static constexpr double kFullscreenFadeSeconds = 0.3;

    explicit GstMoviePlayer(const std::filesystem::path& path);
    ~GstMoviePlayer() override;

    void setShouldAutoplay(bool autoplay) override { autoplay_ = autoplay; }
    ui::Image::Ptr thumbnailImageAtTime(double seconds, TimeOption option) override;
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    PlaybackState playbackState() const override { return state_; }

    ui::View::Ptr view() override;
    void setFullscreen(bool fullscreen, bool animated) override;
    bool isFullscreen() const override { return fullscreen_; }

    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override;

    // The keys of the full-screen player; answers whether the key was used.
    bool handleKey(const ui::KeyEvent& event);
    // A message of the pipeline's bus, handed over from the service thread.
    void handleBusMessage(GstMessage* message);

    // What the tests look at.
    GstElement* pipeline() const { return playbin_; }
    MoviePlayerView* playerView() const { return view_.get(); }

  private:
    struct FrameMailbox;

    std::shared_ptr<GstMoviePlayer> self();
    bool buildPipeline();
    void teardownPipeline();
    void showFrame(GstSample* sample);
    void updateProgress();
    void startProgressTimer();
    void stopProgressTimer();
    void seek(double seconds, bool accurate);
    void togglePlayPause();
    void finishedPlaying();
    void failed(const std::string& why);
    void enterFullscreen(bool animated);
    void exitFullscreen();
    void applyVolume(float volume);

    bool autoplay_ = true;
    PlaybackState state_ = PlaybackState::Stopped;
    bool fullscreen_ = false;
    // Playback reached the end and stopped there; play() starts again from the beginning.
    bool atEnd_ = false;
    bool failed_ = false;

    GstElement* playbin_ = nullptr;
    GSource* busWatch_ = nullptr;
    std::shared_ptr<FrameMailbox> mailbox_;

    std::shared_ptr<MoviePlayerView> view_;
    ui::View::Ptr fullscreenView_;
    std::weak_ptr<ui::View> embeddedSuperview_;
    ui::Rect embeddedFrame_;
    unsigned embeddedMask_ = 0;

    std::shared_ptr<foundation::Timer> progressTimer_;
    uint64_t volumeListener_ = 0;
    mutable double lastPosition_ = std::nan("");
    mutable double duration_ = std::nan("");
};

}  // namespace media::detail
