// The platform's own media services, on GStreamer: a file's duration, a thumbnail at a time
// from the nearest key frame, and the native full-screen movie player.
//
// GStreamer's bus runs on the GLib service thread; results reach the main queue. Every call
// here is made on the main thread. A file GStreamer cannot read answers quickly (NaN, no
// thumbnail): missing-plugin and error messages end a query, and no query waits longer than
// kQueryTimeoutSeconds.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view.h"

namespace media {

inline constexpr double kQueryTimeoutSeconds = 3.0;

// The file's duration in seconds, or NaN when it cannot be read. Waits for the file (a list
// that must not wait asks with askFacts).
float fileDuration(const std::filesystem::path& path);

// Starts GStreamer and loads its plugins on the GLib service thread and returns at once, so
// that the first query (on the main thread) does not pay for them. Optional.
void warmUp();

enum class TimeOption {
    // A key frame near the time (fast): the nearest one as the file's demuxer finds it, which
    // for MP4 and QuickTime files is the one at or before the time.
    NearestKeyFrame = 0,
    Exact = 1,
};

// The picture shown at `seconds`, at the video's display size (pixel aspect applied, turned
// upright when the file says it is stored turned), or nullptr when the file has no picture
// there or cannot be read. The picture's scale is 1 (its size in points is its pixel size).
//
// `shownSide` above 0 says the picture is only ever shown in a box of at most that many pixels
// a side (a list's small picture box): it is then made with fewer pixels, halved as often as
// its pixel sides stay whole and its longer side stays at least `shownSide`, and its scale is
// the matching power of two below 1, so that its size in points is still exactly the display
// size. A picture that cannot be halved is made as without `shownSide`.
//
// Asking for the duration and then for a thumbnail of the same file costs one opening of the
// file: it stays open for a few seconds after a query.
ui::Image::Ptr thumbnailImageAtTime(const std::filesystem::path& path, double seconds,
                                    TimeOption option = TimeOption::NearestKeyFrame,
                                    int shownSide = 0);

// The picture thumbnailImageAtTime makes for `shownSide` of a video of `width` × `height`
// display pixels, made from a smaller (or larger) picture of it: the same pixels and scale, so
// its size in points is the display size. nullptr when it cannot be made.
ui::Image::Ptr pictureFromThumbnail(const ui::Image& thumbnail, int width, int height,
                                    int shownSide);

// How many times a picture of width × height pixels is halved for a box of at most `shownSide`
// pixels a side (the rule of thumbnailImageAtTime's `shownSide`): as often as both sides stay
// whole numbers and the longer side stays at least `shownSide`. 0 when `shownSide` is not above
// 0. A picture halved k times has the scale 1 / 2^k.
int pictureHalvings(int width, int height, int shownSide);

// The time a caller asks a file's thumbnail at, given the duration fileDuration gave it. Called
// on a worker thread.
using ThumbnailTimeRule = std::function<double(float duration)>;

// What a caller keeps of the two answers between runs (a list keeps its thumbnails where the
// desktop's other programs keep theirs). The workers that answer the questions look here before
// they open a file, and hand what they found by opening it to keep(); both run on those workers,
// possibly several at once.
class FactsStore {
  public:
    virtual ~FactsStore() = default;
    struct Kept {
        // A smaller picture of the video at the thumbnail's time (the file's own picture is
        // made from it, see pictureFromThumbnail).
        ui::Image::Ptr thumbnail;
        // What the store knows besides; what it does not is asked of the file (which is opened
        // for it, but no picture decoded).
        std::optional<float> duration;
        std::optional<ui::Size> pictureSize;  // the video's display size in pixels
    };
    // The answers kept for the file as it is now; nothing when the file must be pictured.
    virtual std::optional<Kept> find(const std::filesystem::path& path) = 0;
    // The answers found by opening the file (`picture` is nullptr when there was none).
    virtual void keep(const std::filesystem::path& path, float duration,
                      const ui::Image::Ptr& picture) = 0;
};

// Asks ahead, on worker threads, the two questions the caller is going to ask on the main thread
// about each of `paths` (skipping paths already asked ahead): fileDuration, then
// thumbnailImageAtTime at rule(duration) with `option` and `shownSide`. Those calls then answer
// from what was
// found (the same answers, as long as the file has not changed) instead of opening the file: a
// question not started yet is answered by the caller as usual, one being answered is waited
// for. Each answer is handed out once (the thumbnail last); pictures found ahead are held until
// then, so ask ahead only for what will be asked soon.
// With a `store`, its answers come first (see FactsStore).
void askAhead(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
              TimeOption option = TimeOption::NearestKeyFrame, int shownSide = 0,
              std::shared_ptr<FactsStore> store = nullptr);
// Drops the questions not started and the answers not handed out.
void forgetAskedAhead();

// The two answers about one file: its duration (NaN when it cannot be read) and its thumbnail
// (nullptr when there is none).
using FactsCompletion = std::function<void(float duration, ui::Image::Ptr picture)>;
// Asks the same two questions about `path` as askAhead, and hands the answers to `completion` on
// the main thread, without the main thread ever waiting for the file: at once (within this
// call) when they were found ahead already, else when a worker has them. forgetAskedAhead()
// drops a completion not yet called (it is released, never called).
void askFacts(const std::filesystem::path& path, ThumbnailTimeRule rule, TimeOption option,
              int shownSide, FactsCompletion completion,
              std::shared_ptr<FactsStore> store = nullptr);

// Posted on the main thread through foundation::NotificationCenter::defaultCenter(), with the
// player (its MoviePlayer*) as sender, when a player is about to leave full screen (Done,
// Escape, setFullscreen(false, ...)). The player's view is still in the full-screen overlay
// then; an observer that removes it (removeFromSuperview) keeps it from being put back.
inline constexpr const char* kMoviePlayerWillExitFullscreenNotification =
    "MoviePlayerWillExitFullscreenNotification";

enum class PlaybackState { Stopped, Playing, Paused, Interrupted, SeekingForward, SeekingBackward };

// The native movie player: plays one file into a view of the application's window (no second
// top-level window) with the controls a person expects of a platform player (Done,
// play/pause, a seek bar with elapsed and remaining time, volume); Space, Escape and the
// arrow keys work while it is full screen. Sound goes to GStreamer's automatic sink.
// Destroying the player sets its pipeline to the NULL state. Creating a player is cheap: the
// pipeline is made by prepareToPlay() (or play()), so a player made only to ask for a
// thumbnail never builds one.
//
// Playback states: Stopped before playing, after stop() and at the end of the movie (which
// keeps its last picture with the controls shown); Playing; Paused.
class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
  public:
    using Ptr = std::shared_ptr<MoviePlayer>;

    static Ptr create(const std::filesystem::path& path);
    virtual ~MoviePlayer() = default;

    const std::filesystem::path& contentPath() const { return path_; }

    virtual void setShouldAutoplay(bool autoplay) = 0;
    virtual ui::Image::Ptr thumbnailImageAtTime(double seconds, TimeOption option) = 0;
    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual PlaybackState playbackState() const = 0;

    // The view that shows the picture and the controls; the caller places it.
    virtual ui::View::Ptr view() = 0;
    // Full screen: the view covers the window above every screen. Leaving full screen posts
    // kMoviePlayerWillExitFullscreenNotification first, and stops playback (a player whose
    // view is gone never keeps sounding).
    virtual void setFullscreen(bool fullscreen, bool animated) = 0;
    virtual bool isFullscreen() const = 0;

    // Seconds; NaN while unknown (before the file is open). After stop() the time is 0; at
    // the end of the movie it is the movie's length.
    virtual double currentPlaybackTime() const = 0;
    // Seeks (to the exact picture); ignored before prepareToPlay().
    virtual void setCurrentPlaybackTime(double seconds) = 0;
    virtual double duration() const = 0;

  protected:
    explicit MoviePlayer(std::filesystem::path path) : path_(std::move(path)) {}

  private:
    std::filesystem::path path_;
};

}  // namespace media
