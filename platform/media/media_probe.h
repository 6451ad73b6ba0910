// The pipeline behind media::fileDuration and media::thumbnailImageAtTime.
//
// One pipeline (uridecodebin; the first video stream, scaled to square pixels, into an appsink
// in the decoder's own layout; every other stream into a fake sink, undecoded) is kept for the
// process and reused for every file. A picture becomes an image only when it is asked for. A file
// is opened by pausing the pipeline on it (the preroll), without decoding a picture when the
// stream's set-up travels in its caps (the thumbnail seeks to its own picture anyway); the
// pipeline then stays paused on that file, so the thumbnail asked right after the duration (the
// video list asks both for every row) costs only a seek and one decoded picture. The file is let go
// kIdleReleaseSeconds after the last query. A file that could not be opened is remembered (by path,
// size, change time and inode) until another file is asked for, so its second question is answered
// at once.
//
// Each query waits at most media::kQueryTimeoutSeconds; an error, or a missing-plugin message
// for the container or the video stream, ends it at once. Only regular files are opened (a
// directory or a FIFO named like a video never reaches GStreamer; one line says so). The caller
// waits on the pipeline's bus itself: the query is synchronous by contract, and no message of it
// has to travel through another thread.
//
// Thread-safe (one query at a time); the video list calls it on the main thread.
#pragma once

#include <gst/gst.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/movie_player.h"
#include "platform/ui/core/drawing.h"

struct SwsContext;

namespace foundation {
class Timer;
}

namespace media::detail {

// What tells one file from another under the same path: a file replaced or changed since a
// question was answered is read again.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long changeSeconds = 0;
    long changeNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`; nothing for anything else (a missing file, a
// folder, a FIFO).
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path);

// media::pictureHalvings (movie_player.h).
using media::pictureHalvings;

class MediaProbe {
  public:
    // A paused pipeline holds the file and a decoder; they are let go this long after the last
    // query.
    static constexpr double kIdleReleaseSeconds = 5.0;

    static MediaProbe& shared();

    // Seconds, or NaN when the file cannot be read or gives no duration.
    float duration(const std::filesystem::path& path);
    // The picture at `seconds` at display size, or nullptr; made for a box of `shownSide` pixels
    // when that is above 0 (see media::thumbnailImageAtTime).
    ui::Image::Ptr thumbnail(const std::filesystem::path& path, double seconds, TimeOption option,
                             int shownSide = 0);

    // The video's display size in pixels (square pixels, turned upright), as the opened file
    // tells it without a picture decoded; nothing when it has no video or cannot be read.
    std::optional<ui::Size> pictureSize(const std::filesystem::path& path);

    // Lets the file go now (tests; the idle timer does it otherwise).
    void release();

    // What the last query found out, for tests and logs.
    enum class Outcome { Ready, NotAFile, Failed, MissingPlugin, TimedOut, SamePicture };
    Outcome lastOutcome() const;
    // How many times a file was opened (prerolled), for tests of the reuse.
    int opens() const;
    // How many pictures the decoder has handed over, for tests of the work saved.
    int decodedPictures() const;
    // Where in the file the last thumbnail was taken, in seconds (NaN before the first).
    double lastPictureSeconds() const;

  private:
    using Clock = std::chrono::steady_clock;

    // Probes live for the whole process (their timer callback may run at any time before
    // exit): the shared one, and one per lane of the questions asked ahead.
    friend class QueriesAhead;
    // `releaseWhenIdle`: let the file go kIdleReleaseSeconds after the last query (on the main
    // thread). A lane of QueriesAhead lets its file go itself when it runs out of questions, so
    // the main thread never waits for a lane's probe.
    explicit MediaProbe(bool releaseWhenIdle = true);
    ~MediaProbe() = delete;

    bool build();
    // Opens `path` (or finds it open); answers whether the pipeline is paused on it.
    bool open(const std::filesystem::path& path, Clock::time_point deadline);
    // Waits for the pipeline to finish a preroll or a seek. Answers the outcome.
    Outcome await(Clock::time_point deadline);
    void reset();
    void scheduleRelease();
    // Seeks with `how` and waits; answers false (after a reset) when the pipeline failed or
    // gave no answer, else true with the picture it stopped at (nullptr past the end).
    bool seekAndPull(const std::filesystem::path& path, double at, GstSeekFlags how,
                     Clock::time_point deadline, GstSample** sample);
    static double sampleSeconds(GstSample* sample);
    // The picture in Cairo's ARGB32 (opaque), converted (and reduced for `shownSide`) straight
    // into the image.
    ui::Image::Ptr toImage(GstSample* sample, int shownSide);

    static void onPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    static int onAutoplugSelect(GstElement* bin, GstPad* pad, GstCaps* caps,
                                GstElementFactory* factory, gpointer self);
    static void onDeepElementAdded(GstBin* bin, GstBin* sub, GstElement* element, gpointer self);
    static GstPadProbeReturn onDecoderInput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    // Counts the decoded pictures and turns them as the stream's orientation tag says.
    static GstPadProbeReturn onBranchInput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void holdPicture(GstSample* sample);
    // The watch's Opening step for the first picture buffer (lock held; released when the gap
    // is sent).
    GstPadProbeReturn skipFirstPicture(std::unique_lock<std::mutex>& lock, GstPad* pad,
                                       GstBuffer* buffer);

    mutable std::mutex mutex_;
    bool built_ = false;
    GstElement* pipeline_ = nullptr;
    GstElement* decoder_ = nullptr;
    // The video branch (conversion and appsink in a bin with a ghost sink pad); added to the
    // pipeline when a file has a video stream.
    GstElement* videoBranch_ = nullptr;
    GstElement* appsink_ = nullptr;
    // The branch's turning element (videoflip).
    GstElement* flip_ = nullptr;
    // Fake sinks added for the current file's other streams (touched on the streaming thread
    // while the pipeline prerolls, on the caller's thread otherwise).
    std::mutex sinksMutex_;
    std::vector<GstElement*> extraSinks_;
    bool videoLinked_ = false;
    // The first video decoder's input, watched after a key-frame seek: when the seek lands on
    // the key frame whose picture the probe already holds (the file's first picture, or the
    // last thumbnail), the decoder is not asked to make it again.
    // At the opening (Opening), the first picture is not decoded: the sink completes the
    // opening on a gap, and the pictures are dropped until the first seek (Skipping).
    enum class Watch { Off, Opening, Skipping, AwaitingFlush, FirstBuffer, Dropping };
    GstPad* decoderInput_ = nullptr;
    Watch watch_ = Watch::Off;
    GstClockTime heldTimestamp_ = GST_CLOCK_TIME_NONE;
    GstSample* heldSample_ = nullptr;
    // The gap sent in place of the first picture (it passes the watch).
    guint32 gapSeqnum_ = GST_SEQNUM_INVALID;

    std::string path_;
    FileIdentity identity_;
    // The last entry refused as no regular file (its refusal is logged once).
    std::string refusedPath_;
    enum class State { Closed, Open, Failed } state_ = State::Closed;
    float duration_ = 0;
    Outcome lastOutcome_ = Outcome::Ready;
    int opens_ = 0;
    std::atomic<int> decodedPictures_{0};
    double lastPictureSeconds_ = 0;
    std::shared_ptr<foundation::Timer> releaseTimer_;
    SwsContext* converter_ = nullptr;
    const bool releaseWhenIdle_;
};

}  // namespace media::detail
