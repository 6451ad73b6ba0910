// Captions over the native movie player: two grey lines near the bottom of the window that
// follow the player's playback time on a 0.1 s timer, with the cues of the video's SubRip file.
//
// A subtitle run begins when a load finds at least one cue and ends with teardown(). Within a
// run the labels are absent until the first cue is due, then stay in the window until teardown,
// empty between cues. Everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/timer.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/core/screen.h"
#include "playback/movie_captions.h"
#include "playback/subtitles.h"

namespace video {

using captions::SubtitleCues;

// The documents folder's subtitle file of a video: the name without its extension plus ".srt"
// (lower case).
std::filesystem::path subtitlePathForVideo(const std::string& videoName);

// --- Layout ---------------------------------------------------------------------------------
// The caption lines of one interface orientation as a phone lays them out over a portrait
// window: the labels are turned by `angle` (radians, clockwise on screen) and then given these
// frames in the window's portrait coordinates. In every orientation the first line sits above
// the second as the viewer sees it. Phones use the 320 × 480 values whatever their height.
struct CaptionLayout {
    double angle = 0;
    ui::Rect first;
    ui::Rect second;
};
CaptionLayout captionLayoutTable(ui::InterfaceOrientation orientation, bool pad);

// The window here turns with the interface (its bounds swap in landscape and views are drawn
// upright in it), so a caption laid out for an orientation needs no rotation of its own: its
// portrait-coordinate frame is carried into the turned window's coordinates. `portrait` is the
// screen's portrait size in points.
ui::Rect captionFrameInWindow(const ui::Rect& portraitFrame, ui::InterfaceOrientation orientation,
                              ui::Size portrait);

// The caption lines look as the application's own player draws them (captions::captionLabel).
// The timer's period: the single-precision 0.1 widened.
inline constexpr double kCaptionTimerInterval = static_cast<double>(0.1f);

// --- The caption run ------------------------------------------------------------------------
class VideoCaptions {
  public:
    // The player's playback time in seconds (NaN while unknown).
    using TimeSource = std::function<double()>;

    VideoCaptions() = default;
    ~VideoCaptions();
    VideoCaptions(const VideoCaptions&) = delete;
    VideoCaptions& operator=(const VideoCaptions&) = delete;

    // Loads the subtitles of the documents folder's video `videoName`. When the file is read,
    // the cue tables are replaced; when it holds at least one cue, the caption state is reset
    // and the timer starts, reading `time` on every tick. Answers whether a run started.
    bool loadSubtitles(const std::string& videoName, TimeSource time);
    // The same from cues already parsed (a load that read the file).
    bool startRun(SubtitleCues cues, TimeSource time);

    // The timer's tick: shows the cue that covers the playback time (read once per tick).
    void obrabotchikTimerTitres();

    // Rotation hooks of the list screen.
    void willRotate();
    void didRotate();

    // Removes both labels from the window and drops them; stops and drops the timer. The cue
    // tables and isCreateLabel stay as they are.
    void teardown();

    const ui::Label::Ptr& firstLabel() const { return firstLabel_; }
    const ui::Label::Ptr& secondLabel() const { return secondLabel_; }
    bool isCreateLabel() const { return isCreateLabel_; }
    int oldIndx() const { return oldIndx_; }
    const SubtitleCues& cues() const { return cues_; }
    const std::shared_ptr<foundation::Timer>& timerTitre() const { return timerTitre_; }

  private:
    void createLabels();
    void layoutLabels();
    void stopTimer();

    SubtitleCues cues_;
    int oldIndx_ = -1;
    bool isCreateLabel_ = false;
    ui::Label::Ptr firstLabel_;
    ui::Label::Ptr secondLabel_;
    std::shared_ptr<foundation::Timer> timerTitre_;
    TimeSource time_;
};

}  // namespace video
