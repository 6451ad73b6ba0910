// RvMovieEngine: the playback engine that both players run. It turns one opened media file into
// timed output: a FIFO of decoded video frames and one of decoded audio frames, kept filled
// from a serial decode queue; one video frame presented per tick of a main-thread clock; the
// audio output fed from the audio render thread; audio and video kept in step; seeking,
// pausing, the end-of-file stop and a per-class resume table.
//
// What the engine is doing is one State, changed by transition() only:
//
//   any state ── initWithContentPath() ──▶ Opening        (a run going on ends)
//   Opening ── the decoder arrives ──▶ Paused, or Idle when the open failed
//   Paused ── play() ──▶ Playing ── pause() ──▶ Paused
//   Paused, Playing ── setMoviePosition() ──▶ Seeking ── 100 ms later ──▶ Paused or Playing
//   Playing ── end of file ──▶ Ended ── pause() ──▶ Paused ── rewind to 0 ──▶ Seeking
//   any state ── retire() ──▶ Idle
//
// Opening: a file is on its way; a previous track's decoder may still be loaded, but it is done
// with, so play and seek requests do nothing until the arrival. Seeking: the seek lands playing or
// paused, as the state it was asked from; play() and pause() meanwhile change which. Ended lasts
// only through the end-of-file stop.
//
// The engine knows no screen. The video player (RvMovieViewController) and the audio player
// (RvMovieViewController1) derive from it and from ui::ViewController, and answer the screen
// hooks (the protected virtual methods below). Tests derive a headless screen from it.
//
// Engines are always owned by std::shared_ptr: make them with make<T>() or create<T>(), which
// also give the engine the weak reference to itself that the background open, the tick, the
// decode batches and the audio callback need.
//
// Threads: everything public runs on the main thread except audioCallbackFillData() (the audio
// render thread). Decode batches run on the engine's serial queue "RvMovie"; the open runs on
// the global queue. Locks: a recursive monitor per frame queue, the decoder's own monitor, and
// a plain mutex around the batch counter; no step holds two of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "engine/RvMovieFrame.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"

class RvMovieGLView;

class RvMovieEngine {
  public:
    // Buffer thresholds of one file kind: the minimum media duration asked of the decoder per
    // batch, and the buffered duration under which another batch is scheduled.
    struct BufferConstants {
        float decodeDuration;
        float minBufferedDuration;
    };
    static BufferConstants bufferConstants(bool isNetwork, bool validVideo);

    // Audio frames queued beyond this count make a batch's audio frames be dropped.
    static constexpr size_t kMaxQueuedAudioFrames = 1024;

    // When decoding cannot keep up. The clock (seconds of media, nullopt while it does not run:
    // paused, or not anchored yet after play or a seek) decides whether the picture at the
    // head of the video queue is dropped unshown while a later one is queued: while decoding
    // is behind (nothing decoded beyond the clock), once its end passed a picture's duration
    // ago; otherwise (the pictures wait decoded, but showing them falls behind) only once it
    // is more than kMaxPictureLateness late.
    static constexpr double kMaxPictureLateness = 0.25;
    static bool dropsLatePicture(float position, float duration, bool laterQueued,
                                 std::optional<double> clock, bool decodingBehind);
    // The pictures the decoder is to leave out next, from the level in effect, how far the
    // decoded pictures lag behind the clock (seconds; negative when they are ahead), the
    // duration of one picture and how long the level has been in effect: behind by more than
    // a couple of pictures, only pictures nothing refers to; still behind a while later, all
    // but key pictures; every picture again once the decoded pictures reach the clock.
    static RvMovieDecoder::Skip nextSkip(RvMovieDecoder::Skip current, double lag,
                                         double frameDuration, double inEffectFor);

    // Pictures of the open file: decoded, presented (handed to the screen), dropped unshown
    // because they came too late, and left out by the decoder on request. Main thread.
    struct PictureCounts {
        uint64_t decoded = 0;
        uint64_t presented = 0;
        uint64_t dropped = 0;
        uint64_t skipped = 0;
    };
    PictureCounts pictureCounts() const;

    // The resume table named `name` (one per player class, in memory for the whole process):
    // file path to position in seconds. Main thread only.
    static std::map<std::string, float>& resumeTable(const std::string& name);

    // Makes an engine (screen) of class T with make_shared and binds its weak self reference.
    // Nothing is opened.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto engine = std::make_shared<T>(std::forward<Args>(args)...);
        engine->_self = engine;
        return engine;
    }
    // The video player's way of making a screen for a file (movieViewControllerWithContentPath):
    // activates the shared audio session first (so that the decoder sees the real output
    // format), makes the engine and starts opening `path` in the background.
    template <class T, class... Args>
    static std::shared_ptr<T> create(const std::string& path, Args&&... args) {
        activateAudioSession();
        auto engine = make<T>(std::forward<Args>(args)...);
        engine->initWithContentPath(path);
        return engine;
    }

    virtual ~RvMovieEngine();
    RvMovieEngine(const RvMovieEngine&) = delete;
    RvMovieEngine& operator=(const RvMovieEngine&) = delete;

    // Resets the position and the clock and opens `path` on the global queue; the result comes
    // back through setMovieDecoder() on the main thread. The audio player calls it once per
    // track on the same engine; only the latest open's result is delivered.
    void initWithContentPath(const std::string& path);

    // Receives the result of the open (main thread). `error` set or no decoder means failure.
    // Virtual so that the audio player can start its track right after the arrival.
    virtual void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error);

    // Transport (main thread).
    void play();
    void pause();
    // Seeks after 100 ms; keeps playing when it was playing.
    void setMoviePosition(float position);
    // Where a seek relative to the current place starts (±10 s, a pan): the target of the seek
    // that is still waiting out its delay, so that requests made meanwhile (a held arrow key)
    // add up; else the movie position.
    float seekBasePosition() const;
    // The seek itself: clamps to [0, duration - 1] (only to 0 and up when the duration is
    // unknown), repositions the decoder, then plays (playMode) or shows the frame at the target.
    void updatePosition(float position, bool playMode);
    // Starts a freshly opened file, resuming from this class's resume table.
    void restorePlay();
    // Leaving the screen: pauses and stores the position in the resume table (or forgets the
    // file when it is at exactly 0 or at the end).
    void leaveMovie();
    void applicationWillResignActive(const foundation::Notification& notification);

    enum class State { Idle, Opening, Paused, Playing, Seeking, Ended };
    State state() const { return _state.load(); }
    bool playing() const { return state() == State::Playing; }
    // Playing or Paused without any of play()'s or pause()'s work: for driving single ticks.
    void setPlaying(bool playing) { transition(playing ? State::Playing : State::Paused); }
    float moviePosition() const { return _moviePosition.load(); }
    const RvMovieDecoderPtr& decoder() const { return _decoder; }

    // Steps (public because the screens and the tests drive them too).
    void decodeFrames();
    void scheduleDecodeFrames();
    void tick();
    float presentFrame();
    float presentVideoFrame(const std::shared_ptr<RvVideoFrame>& frame);
    // The audio output's fill callback: writes numFrames × numChannels interleaved floats.
    // Audio render thread; allocates nothing and holds the audio queue's monitor briefly.
    // Virtual so that a subclass can watch what is handed to the output (the A/V benchmark
    // counts the samples); an override calls this one.
    virtual void audioCallbackFillData(float* outData, uint32_t numFrames, uint32_t numChannels);
    void enableAudio(bool on);

    // The HUD refresh: calls the screen's refreshHUD() unless _disableUpdateHUD is set.
    void updateHUD();

    // Seconds on the presentation clock (a steady, monotonic clock; see the source).
    static double now();

    // --- Test hook -------------------------------------------------------------------------------
    // Called on the opening worker before each open with the file's path, when set (tests slow
    // an open down with it, as a busy worker pool would). Any thread; nullptr removes it.
    static void setOpenHookForTesting(std::function<void(const std::string& path)> hook);

  protected:
    RvMovieEngine();

    // Screen hooks. The defaults do nothing, which is what a screen without that part wants.
    // The play/pause button shows the current playing() state.
    virtual void updatePlayButton() {}
    // Elapsed and remaining time, slider; only called while !_disableUpdateHUD.
    virtual void refreshHUD() {}
    virtual void showHUD(bool /*show*/) {}
    // The "Failure" alert; only called when the view is loaded and in a window.
    virtual void handleDecoderMovieError(const foundation::Error& /*error*/) {}
    // Creates the frame view (OpenGL surface or image view) for the arrived decoder.
    virtual void setupPresentView() {}
    virtual bool screenViewLoaded() const { return false; }
    virtual bool screenViewInWindow() const { return false; }
    // Shows the controls that stay hidden while the file opens.
    virtual void revealHUDControls() {}
    // The busy indicator runs once the screen has appeared before the decoder arrived.
    virtual bool busyIndicatorAnimating() const { return false; }
    virtual void stopBusyIndicator() {}
    // The OpenGL surface the frames are drawn on, or null when frames are shown as images.
    virtual RvMovieGLView* glView() { return nullptr; }
    // Shows an RGB frame as an image (the screen's image view); used without a surface.
    virtual void showRGBFrame(const std::shared_ptr<RvVideoFrameRGB>& /*frame*/) {}
    // Around the end-of-file stop: before its pause and after its HUD refresh.
    virtual void willStopAtEndOfFile() {}
    virtual void didStopAtEndOfFile() {}
    // The clamped target of a seek, before the decoder seeks.
    virtual void willSeekTo(float /*target*/) {}
    // The name of this class's resume table.
    virtual std::string resumeTableName() const = 0;

    // For setupPresentView() without an OpenGL surface: logs the fallback and switches the
    // decoder to RGB frames, which showRGBFrame() then receives.
    void fallbackToRGBFrames();

    // Retires an engine whose screen a new one has replaced: the play run, its tick chain, a
    // waiting seek and an open still running end; queued frames are dropped (also those a batch
    // already running on the decode queue is still producing), and the decoder and the decode
    // queue are released. The shared audio output is left as it is: it belongs to the screen
    // that replaces this one, which disconnects it with releaseAudioOutputOf().
    void retire();
    // Disconnects the shared audio output if it carries `engine`'s fill callback, and only
    // then (another player's sound is never cut).
    static void releaseAudioOutputOf(const RvMovieEngine& engine);

    static void activateAudioSession();

    // Engine state. Fields read by other threads are atomics.
    RvMovieDecoderPtr _decoder;
    std::shared_ptr<dispatch::Queue> _dispatchQueue;
    std::deque<std::shared_ptr<RvVideoFrame>> _videoFrames;
    std::recursive_mutex _videoFramesMonitor;
    std::deque<std::shared_ptr<RvAudioFrame>> _audioFrames;
    std::recursive_mutex _audioFramesMonitor;
    // The audio frame being copied out (its samples) and the byte offset of the next unread
    // sample; touched under _audioFramesMonitor or on the render thread only.
    std::shared_ptr<RvAudioFrame> _currentAudioFrame;
    uint32_t _currentAudioFramePos = 0;
    std::atomic<float> _moviePosition{0};
    // The HUD's readout stays as it is from a seek request until a picture at the target is
    // shown or a run starts: not a state of the engine but of what the screen shows, and it
    // outlives a seek that a new open drops (the readout waits for the new file's first play).
    bool _disableUpdateHUD = false;
    int32_t _scheduledDecode = 0;
    std::mutex _scheduledLock;
    // The presentation clock of a run: the moment on now() at which position 0 would have been
    // shown. Unset from play() (and from a seek) until the first frame presented while playing,
    // which anchors it and connects the sound.
    std::optional<double> _startTime;
    float _decodeDuration = 0;
    std::atomic<float> _bufferedDuration{0};
    float _minBufferedDuration = 0;

    // The output starts taking samples some time after it is told to play (up to a device
    // period or more). The fill notes when the first sample of a connection is handed over and
    // which position it holds; the next tick moves the video clock there, so pictures and
    // sound start together. State: none, waiting for the first sample, anchor ready.
    enum AudioAnchorState : int { kAudioAnchorNone, kAudioAnchorPending, kAudioAnchorReady };
    std::atomic<int> _audioAnchorState{kAudioAnchorNone};
    std::atomic<double> _audioClockAnchor{0};

  private:
    // The only place the state changes. Entering Playing (a new run) or Idle ends the tick chain
    // of the run before.
    void transition(State next);
    // The output and the play button after a run that ends without pause(): no log lines.
    void endRun();

    void decodeFramesFrom(const RvMovieDecoderPtr& decoder, uint64_t generation,
                          float decodeDuration);
    void appendFrames(const std::vector<RvMovieFramePtr>& frames, uint64_t generation,
                      bool validVideo, bool validAudio, bool atEnd);
    void appendBatch(const std::vector<RvMovieFramePtr>& frames, uint64_t generation,
                     bool validVideo, bool validAudio);
    void clearFrameQueues();
    // The skip level for the clock at `clock` seconds of media (a tick while playing).
    void updateSkip(double clock);
    // The line that tells how many pictures a run could not show, when there were any.
    void logPicturesLeftOut();
    void noteFirstSample(double calledAt, size_t frameBytes);
    void stopAtEndOfFile();
    float clampedSeekTarget(float position) const;
    void logAudioDesync();

    // Read by the decode queue (a batch is decoded only while playing); changed on the main
    // thread by transition() only.
    std::atomic<State> _state{State::Idle};
    // A copy of the decoder's stream fact for the render thread, which must not touch
    // _decoder (the main thread replaces it when the audio player loads another track).
    std::atomic<bool> _hasVideo{false};
    // Set once the batch that reached the end of the input is in the queues (for the current
    // generation): from then on, empty queues mean that the file has been played out.
    std::atomic<bool> _queuedToEnd{false};
    // Desync events of the render thread, which must not log: counts and the positions of the
    // latest, logged by the next tick. An outrun is one event however many callbacks it lasts.
    std::atomic<uint32_t> _audioOutruns{0};
    std::atomic<uint32_t> _audioLags{0};
    std::atomic<float> _outrunMoviePosition{0}, _outrunFramePosition{0};
    std::atomic<float> _lagMoviePosition{0}, _lagFramePosition{0};
    bool _audioOutrunning = false;  // render thread only
    // Bumped on the main thread whenever queued frames become stale (a seek, a new decoder);
    // a batch decoded for an older generation is dropped instead of queued.
    std::atomic<uint64_t> _frameGeneration{0};
    // Batches are numbered as they leave the decoder and queued in that order.
    std::atomic<uint64_t> _decodeTicket{0};
    uint64_t _nextAppend = 0;  // guarded by _appendLock
    std::mutex _appendLock;
    std::condition_variable _appendTurn;
    // Opening: the newest open; a result that arrives after a newer one started is dropped.
    uint64_t _openGeneration = 0;
    // The current run, counted by transition(): a tick scheduled by an earlier run ends
    // instead of running beside the new run's chain.
    uint64_t _run = 0;
    // Seeking: the newest request (it replaces a waiting one), its target and the state it
    // lands in (Playing or Paused).
    uint64_t _seekRequest = 0;
    float _seekTarget = 0;
    State _seekResume = State::Paused;
    // Main thread: the end (seconds) of the picture presented last; the pictures of the open
    // file presented and dropped; the counts as the last run's line took them; the skip level
    // last seen in effect and when (now()) it took effect.
    float _shownEnd = 0;
    uint64_t _framesPresented = 0;
    uint64_t _framesDropped = 0;
    PictureCounts _countsLogged;
    RvMovieDecoder::Skip _skipSeen = RvMovieDecoder::Skip::None;
    double _skipSince = 0;
    std::weak_ptr<RvMovieEngine> _self;
};
