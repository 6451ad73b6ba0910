// The native player's view: the picture, under two translucent bars of controls. The top bar
// holds Done (shown while the player is full screen), the elapsed time, the seek bar and the
// remaining time; the bottom bar holds play/pause and the volume. A tap on the picture shows
// or hides the bars; while the movie plays they hide by themselves kControlsHideSeconds after
// the last touch or key.
//
// The view knows nothing of GStreamer's pipeline: the player sets what it shows (playing or
// not, times, a message) and listens to what the controls ask for.
//
// Internal to platform/media. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media/movie_picture_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/volume_slider.h"
#include "platform/ui/core/view.h"

namespace foundation {
class Timer;
}

namespace media::detail {

class MoviePlayerView : public ui::View {
  public:
    static constexpr double kTopBarHeight = 44.0;
    static constexpr double kBottomBarHeight = 50.0;
    static constexpr double kControlsHideSeconds = 5.0;
    static constexpr double kFadeSeconds = 0.25;

    // Make views with create(): the subviews need the view to be owned already.
    static std::shared_ptr<MoviePlayerView> create(const ui::Rect& frame = ui::Rect());
    explicit MoviePlayerView(const ui::Rect& frame = ui::Rect());
    ~MoviePlayerView() override;

    std::string className() const override { return "MoviePlayerView"; }

    // What the controls ask for (set by the player).
    std::function<void()> onDone;
    std::function<void()> onPlayPause;
    // A seek bar move: `finished` is false while the finger drags, true when it lifts.
    std::function<void(double seconds, bool finished)> onSeek;

    MoviePictureView& pictureView() const { return *picture_; }
    ui::Button& doneButton() const { return *done_; }
    ui::Button& playPauseButton() const { return *playPause_; }
    ui::Slider& seekSlider() const { return *seek_; }
    ui::Label& elapsedLabel() const { return *elapsed_; }
    ui::Label& remainingLabel() const { return *remaining_; }

    // Play/pause shows the pause symbol (and is selected) while playing; the bars hide by
    // themselves only then.
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }
    // Seconds; NaN while unknown. The seek bar is left alone while a finger holds it.
    void setTimes(double position, double duration);
    void setShowsDoneButton(bool shows);
    // A line over the picture (why the movie does not play); empty hides it.
    void setMessage(const std::string& message);

    void showControls();
    void hideControls(bool animated);
    bool controlsVisible() const { return controlsVisible_; }
    // A touch or key: shows the bars and starts their hide delay again.
    void noteInteraction();

    void layoutSubviews() override;

    // "m:ss", or "h:mm:ss" when `longest` reaches an hour; "--:--" for NaN.
    static std::string timeText(double seconds, double longest);

  private:
    void build();
    void scheduleHide();
    void cancelHide();

    std::shared_ptr<MoviePictureView> picture_;
    ui::View::Ptr topBar_;
    ui::View::Ptr bottomBar_;
    ui::Button::Ptr done_;
    ui::Button::Ptr playPause_;
    ui::Slider::Ptr seek_;
    ui::Label::Ptr elapsed_;
    ui::Label::Ptr remaining_;
    ui::VolumeSlider::Ptr volume_;
    ui::Label::Ptr message_;
    bool playing_ = false;
    bool controlsVisible_ = true;
    bool showsDone_ = true;
    double duration_ = 0;
    std::shared_ptr<foundation::Timer> hideTimer_;
};

}  // namespace media::detail
