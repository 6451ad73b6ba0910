#include "playback/RvMovieEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/RvAudioManager.h"
#include "engine/RvMovieGLView.h"
#include "platform/foundation/log.h"

namespace {

// Media asked of the decoder per batch, and the refill threshold, for a local file with video.
// A network source buffers more before it plays on; a file without video decodes audio in
// larger pieces because audio frames are short and the render thread eats them quickly.
constexpr float kDecodeDuration = 0.1f;
constexpr float kLocalMinBufferedDuration = 0.1f;
constexpr float kNetworkMinBufferedDuration = 2.0f;
constexpr float kNoVideoBufferFactor = 10.0f;

// The first tick comes shortly after play; later ticks wait for the end of the presented frame
// but never come sooner than the floor, so an empty queue does not spin the main thread.
constexpr double kFirstTickDelay = 0.01;
constexpr double kMinTickDelay = 0.02;

// A seek waits this long so that the tick chain of the run it interrupts ends first.
constexpr double kSeekDelay = 0.1;

// Audio more than this far from the video clock is held back (ahead) or dropped (behind).
constexpr float kMaxAudioDesync = 2.0f;

// The largest move of the video clock towards the moment the output really started playing.
// The output's start-up latency is a few device periods at most; a larger difference means
// that the streams themselves lie apart, which the desync rules deal with.
constexpr double kMaxAudioAnchorCorrection = 0.1;

// When decoding cannot keep up: the decoded pictures lag behind the clock by more than this
// many pictures before the decoder leaves any out; a level of leaving out that has been in
// effect this long (seconds) without catching up gives way to the next; and a key picture
// where decoding goes back to every picture must lie this far (seconds) ahead of the clock,
// for the time it takes to decode it and the few after it that the decoder's threads hold.
constexpr double kBehindPictures = 2.0;
constexpr double kStillBehindSeconds = 0.3;
constexpr double kCatchUpLead = 0.2;
// The duration of a picture where the stream does not tell its rate.
constexpr double kDefaultPictureDuration = 0.04;

// The engine whose fill callback the shared audio output carries now. Only that engine may
// disconnect the output: a player that never connected, or whose callback another player has
// replaced since, must not silence the other player when it pauses or goes away.
std::atomic<const RvMovieEngine*> gAudioOwner{nullptr};

// --- Test hook: a delay before each open ---------------------------------------------------
std::mutex gOpenHookLock;
std::function<void(const std::string&)> gOpenHook;

void runOpenHook(const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(gOpenHookLock);
        hook = gOpenHook;
    }
    if (hook) hook(path);
}
// --- End of the test hook ------------------------------------------------------------------

}  // namespace

void RvMovieEngine::setOpenHookForTesting(std::function<void(const std::string& path)> hook) {
    std::lock_guard<std::mutex> lock(gOpenHookLock);
    gOpenHook = std::move(hook);
}

RvMovieEngine::BufferConstants RvMovieEngine::bufferConstants(bool isNetwork, bool validVideo) {
    BufferConstants c{kDecodeDuration,
                      isNetwork ? kNetworkMinBufferedDuration : kLocalMinBufferedDuration};
    if (!validVideo) {
        c.decodeDuration *= kNoVideoBufferFactor;
        c.minBufferedDuration *= kNoVideoBufferFactor;
    }
    return c;
}

bool RvMovieEngine::dropsLatePicture(float position, float duration, bool laterQueued,
                                     std::optional<double> clock, bool decodingBehind) {
    if (!clock || !laterQueued) return false;
    const double late = *clock - (static_cast<double>(position) + static_cast<double>(duration));
    // A tick that comes a little late (the main thread busy for a moment) still shows the
    // picture, and the shorter waits that follow catch up as before.
    return decodingBehind ? late >= static_cast<double>(duration) : late > kMaxPictureLateness;
}

RvMovieDecoder::Skip RvMovieEngine::nextSkip(RvMovieDecoder::Skip current, double lag,
                                             double frameDuration, double inEffectFor) {
    using Skip = RvMovieDecoder::Skip;
    if (lag <= 0) return Skip::None;
    const bool behind = lag > kBehindPictures * frameDuration;
    switch (current) {
        case Skip::None:
            return behind ? Skip::NonReference : Skip::None;
        case Skip::NonReference:
            return behind && inEffectFor >= kStillBehindSeconds ? Skip::NonKey : Skip::NonReference;
        case Skip::NonKey:
            break;
    }
    return Skip::NonKey;
}

RvMovieEngine::PictureCounts RvMovieEngine::pictureCounts() const {
    PictureCounts counts;
    if (_decoder) {
        counts.decoded = _decoder->framesDecoded();
        counts.skipped = _decoder->framesSkipped();
    }
    counts.presented = _framesPresented;
    counts.dropped = _framesDropped;
    return counts;
}

std::map<std::string, float>& RvMovieEngine::resumeTable(const std::string& name) {
    // One table per player class for the life of the process, made on first use.
    static std::map<std::string, std::map<std::string, float>> tables;
    return tables[name];
}

double RvMovieEngine::now() {
    // The presentation clock is a steady clock: the wall clock can be set back or forward
    // while a file plays, and the tick's delays are measured against _startTime.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RvMovieEngine::activateAudioSession() {
    RvAudioManager::audioManager()->activateAudioSession();
}

RvMovieEngine::RvMovieEngine() = default;

RvMovieEngine::~RvMovieEngine() {
    // No screen is left to refresh here (the subclass is already gone); pause still disconnects
    // the audio output if this engine's callback is on it.
    pause();
    _dispatchQueue.reset();
}

// State

void RvMovieEngine::transition(State next) {
    const State previous = _state.load();
    if (next == previous) return;
    if (next == State::Playing || next == State::Idle) ++_run;
    _state = next;
}

void RvMovieEngine::endRun() {
    enableAudio(false);
    updatePlayButton();
    logPicturesLeftOut();
}

void RvMovieEngine::logPicturesLeftOut() {
    const PictureCounts counts = pictureCounts();
    const uint64_t leftOut =
        (counts.dropped - _countsLogged.dropped) + (counts.skipped - _countsLogged.skipped);
    const uint64_t shown = counts.presented - _countsLogged.presented;
    _countsLogged = counts;
    if (leftOut == 0) return;
    foundation::log("dropped %llu of %llu pictures: decoding could not keep up",
                    static_cast<unsigned long long>(leftOut),
                    static_cast<unsigned long long>(leftOut + shown));
}

// Opening

void RvMovieEngine::initWithContentPath(const std::string& path) {
    _moviePosition = 0;
    // A seek still waiting out its delay belongs to the file it was asked for (it ends with the
    // Seeking state). The audio player loads the next track right after the end-of-file stop
    // asked for its rewind; that rewind must not land on the next track, which may well have
    // arrived and started by then.
    const bool wasPlaying = playing();
    transition(State::Opening);
    if (wasPlaying) endRun();
    const uint64_t openId = ++_openGeneration;
    std::weak_ptr<RvMovieEngine> weak = _self;
    dispatch::Queue::global().async([weak, path, openId] {
        runOpenHook(path);
        // The decoder makes its sound for the output's format: an activation of the output
        // still under way on another thread (the audio player starts one) is waited for here.
        RvAudioManager::audioManager()->activateAudioSession();
        foundation::Error error;
        RvMovieDecoderPtr decoder = RvMovieDecoder::movieDecoderWithContentPath(path, &error);
        const bool failed = error.code != RvMovieErrorNone;
        foundation::log("movie loaded");
        // The strong reference is taken on the main thread, so that the engine, if this was
        // its last owner, is also released there. An engine that went away meanwhile, or that
        // started another open since, drops the result.
        dispatch::Queue::main().sync([&] {
            auto self = weak.lock();
            if (!self || self->_state != State::Opening || self->_openGeneration != openId) return;
            self->setMovieDecoder(decoder, failed ? &error : nullptr);
        });
    });
}

void RvMovieEngine::setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) {
    foundation::log("setMovieDecoder");

    // Frames of the previous decoder (the audio player loads track after track) are stale
    // from here on, also those a batch of the previous decode queue is still producing.
    ++_frameGeneration;
    clearFrameQueues();
    // So is a seek asked for the previous track (it ends with the Seeking state, and carries
    // that track besides): the next request starts from this track's state. The audio player
    // and the tests also hand a decoder over directly, without an open; a run going on then
    // ends as it would for an open.
    const bool ok = decoder && !error;
    const bool wasPlaying = playing();
    transition(ok ? State::Paused : State::Idle);
    if (wasPlaying) endRun();

    // The counts are the open file's.
    _framesPresented = _framesDropped = 0;
    _countsLogged = {};
    _skipSeen = RvMovieDecoder::Skip::None;
    if (ok) {
        _decoder = std::move(decoder);
        _dispatchQueue = dispatch::Queue::serial("RvMovie");
        _hasVideo = _decoder->validVideo();
        BufferConstants c = bufferConstants(_decoder->isNetwork(), _decoder->validVideo());
        _decodeDuration = c.decodeDuration;
        _minBufferedDuration = c.minBufferedDuration;

        if (screenViewLoaded()) {
            setupPresentView();
            revealHUDControls();
            if (busyIndicatorAnimating()) {
                stopBusyIndicator();
                restorePlay();
            }
        }
        return;
    }

    // The open failed: keep no decoder (and drop a previous track's).
    _decoder.reset();
    _hasVideo = false;
    if (screenViewLoaded() && screenViewInWindow()) {
        if (error) {
            handleDecoderMovieError(*error);
        } else {
            handleDecoderMovieError(
                foundation::Error(RvMovieErrorDomain, RvMovieErrorOpenFile,
                                  RvMovieErrorMessage(RvMovieErrorOpenFile).value_or("")));
        }
    }
}

// Transport

void RvMovieEngine::play() {
    const State from = state();
    if (from == State::Playing || from == State::Opening) return;
    if (!_decoder || !(_decoder->validVideo() || _decoder->validAudio())) return;
    // A seek that waits starts the run when it lands.
    if (from == State::Seeking) {
        _seekResume = State::Playing;
        return;
    }

    transition(State::Playing);
    // The run's clock is anchored at its own first frame.
    _startTime.reset();
    _disableUpdateHUD = false;

    decodeFrames();
    scheduleDecodeFrames();
    updatePlayButton();

    const uint64_t run = _run;
    if (auto self = _self.lock()) {
        dispatch::Queue::main().after(kFirstTickDelay, [self, run] {
            if (run == self->_run) self->tick();
        });
    }
    foundation::log("movie play");
}

void RvMovieEngine::pause() {
    const State from = state();
    // Whether it was playing, and whether this is the end-of-file stop.
    foundation::log("%d %d", from == State::Playing ? 0 : 1, from == State::Ended ? 1 : 0);
    // A seek that is still waiting must not start the run again once it lands.
    _seekResume = State::Paused;
    if (from != State::Playing && from != State::Ended) return;
    transition(State::Paused);
    endRun();
    foundation::log("movie pause");
}

void RvMovieEngine::setMoviePosition(float position) {
    const State from = state();
    if (!_decoder || from == State::Opening) return;
    // A request made while another one still waits replaces it: it lands as the first one would
    // have (playing() is already clear by now), and only the newest target is used.
    if (from != State::Seeking)
        _seekResume = from == State::Playing ? State::Playing : State::Paused;
    transition(State::Seeking);
    _disableUpdateHUD = true;
    enableAudio(false);

    _seekTarget = position;
    const uint64_t request = ++_seekRequest;
    // The seek belongs to the track loaded now. The audio player's seek keys and slider can act
    // while its next track is opening; a seek of the previous track must not move the one that
    // arrives within the delay. The track is held weakly, so a decoder released meanwhile can
    // never be taken for the one that replaced it.
    const std::weak_ptr<RvMovieDecoder> track = _decoder;
    auto self = _self.lock();
    if (!self) return;
    dispatch::Queue::main().after(kSeekDelay, [self, request, track, position] {
        if (self->_state != State::Seeking || request != self->_seekRequest) return;
        const RvMovieDecoderPtr asked = track.lock();
        if (!asked || asked != self->_decoder) return;
        self->updatePosition(position, self->_seekResume == State::Playing);
    });
}

float RvMovieEngine::seekBasePosition() const {
    if (state() == State::Seeking && _decoder) return clampedSeekTarget(_seekTarget);
    return moviePosition();
}

float RvMovieEngine::clampedSeekTarget(float position) const {
    const float duration = _decoder->duration();
    const float target = std::max(0.0f, position);
    // A container that cannot tell its length reports 0: there is no end to clamp to, and
    // clamping to 0 - 1 would send every seek to the start.
    return duration > 0.0f ? std::min(duration - 1.0f, target) : target;
}

void RvMovieEngine::updatePosition(float position, bool playMode) {
    if (!_decoder || state() == State::Opening) return;
    // The seek lands: the engine stands at the target, paused unless it plays on from there.
    if (state() == State::Seeking) transition(State::Paused);

    ++_frameGeneration;
    clearFrameQueues();

    const float target = clampedSeekTarget(position);
    willSeekTo(target);
    {
        std::lock_guard<std::recursive_mutex> lock(_decoder->monitor());
        _decoder->setPosition(target);
        _moviePosition = _decoder->position();
    }
    // The clock re-anchors at the new position with the next frame presented while playing.
    _startTime.reset();

    if (playMode) {
        play();
    } else {
        decodeFrames();
        presentFrame();
        _disableUpdateHUD = false;
        updateHUD();
    }
    foundation::log("movie.position = %.1f", target);
}

void RvMovieEngine::restorePlay() {
    if (!_decoder) return;
    auto& table = resumeTable(resumeTableName());
    auto it = table.find(_decoder->path());
    if (it != table.end()) {
        updatePosition(it->second, true);
    } else {
        play();
    }
}

void RvMovieEngine::leaveMovie() {
    if (!_decoder) return;
    pause();
    auto& table = resumeTable(resumeTableName());
    const float position = _moviePosition;
    if (position == 0.0f || _decoder->isEOF()) {
        table.erase(_decoder->path());
    } else {
        table[_decoder->path()] = position;
    }
}

void RvMovieEngine::applicationWillResignActive(const foundation::Notification&) {
    showHUD(true);
    pause();
    foundation::log("applicationWillResignActive");
}

// Decoding

void RvMovieEngine::decodeFrames() {
    decodeFramesFrom(_decoder, _frameGeneration, _decodeDuration);
}

void RvMovieEngine::decodeFramesFrom(const RvMovieDecoderPtr& decoder, uint64_t generation,
                                     float decodeDuration) {
    if (!decoder) return;
    const bool validVideo = decoder->validVideo();
    const bool validAudio = decoder->validAudio();
    if (!validVideo && !validAudio) return;

    std::vector<RvMovieFramePtr> frames;
    uint64_t ticket;
    bool atEnd;
    {
        std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
        frames = decoder->decodeFrames(decodeDuration);
        atEnd = decoder->isEOF();
        ticket = _decodeTicket++;
    }
    // The decoder's monitor is released before a queue's is taken, so the main thread (play)
    // and the decode queue could append their batches in the other order than they decoded
    // them. Batches are appended in the order of their tickets instead.
    {
        std::unique_lock<std::mutex> lock(_appendLock);
        _appendTurn.wait(lock, [&] { return _nextAppend == ticket; });
    }
    appendFrames(frames, generation, validVideo, validAudio, atEnd);
    {
        std::lock_guard<std::mutex> lock(_appendLock);
        ++_nextAppend;
    }
    _appendTurn.notify_all();
}

void RvMovieEngine::appendFrames(const std::vector<RvMovieFramePtr>& frames, uint64_t generation,
                                 bool validVideo, bool validAudio, bool atEnd) {
    appendBatch(frames, generation, validVideo, validAudio);
    // The end counts only once the batch that reached it is queued: the tick that then finds
    // the queues empty has really presented everything.
    if (!atEnd) return;
    std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
    if (generation == _frameGeneration) _queuedToEnd = true;
}

void RvMovieEngine::appendBatch(const std::vector<RvMovieFramePtr>& frames, uint64_t generation,
                                bool validVideo, bool validAudio) {
    if (frames.empty()) return;
    if (validVideo) {
        std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
        if (generation != _frameGeneration) return;
        for (const auto& frame : frames) {
            if (frame->type() != RvMovieFrameTypeVideo) continue;
            _videoFrames.push_back(std::static_pointer_cast<RvVideoFrame>(frame));
            _bufferedDuration += frame->duration;
        }
    }
    if (validAudio) {
        std::lock_guard<std::recursive_mutex> lock(_audioFramesMonitor);
        if (generation != _frameGeneration) return;
        // The test is made once per batch, so one batch may carry the queue past the cap.
        if (_audioFrames.size() < kMaxQueuedAudioFrames) {
            for (const auto& frame : frames) {
                if (frame->type() != RvMovieFrameTypeAudio) continue;
                _audioFrames.push_back(std::static_pointer_cast<RvAudioFrame>(frame));
                if (!validVideo) _bufferedDuration += frame->duration;
            }
        }
    }
}

void RvMovieEngine::scheduleDecodeFrames() {
    {
        std::lock_guard<std::mutex> lock(_scheduledLock);
        if (_scheduledDecode > 0) return;
        ++_scheduledDecode;
    }
    auto self = _self.lock();
    if (!self || !_dispatchQueue) {
        std::lock_guard<std::mutex> lock(_scheduledLock);
        --_scheduledDecode;
        return;
    }
    // The batch works on the decoder and generation of the moment it was scheduled; the main
    // thread may install another decoder while it runs.
    _dispatchQueue->async([self, decoder = _decoder, generation = _frameGeneration.load(),
                           duration = _decodeDuration]() mutable {
        if (self->playing()) self->decodeFramesFrom(decoder, generation, duration);
        {
            std::lock_guard<std::mutex> lock(self->_scheduledLock);
            --self->_scheduledDecode;
        }
        // This block may hold the last reference to the engine, whose destruction releases
        // the decode queue; a queue must not be destroyed by one of its own blocks. The
        // reference goes back to the main thread, where the engine lives and dies.
        dispatch::Queue::main().async([self = std::move(self), decoder = std::move(decoder)] {});
    });
}

void RvMovieEngine::clearFrameQueues() {
    {
        std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
        _videoFrames.clear();
        _queuedToEnd = false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_audioFramesMonitor);
        _audioFrames.clear();
        _currentAudioFrame.reset();
        _currentAudioFramePos = 0;
    }
    _bufferedDuration = 0;
    _shownEnd = 0;
}

// Presentation

void RvMovieEngine::tick() {
    // The render thread's desync events, also those of the last moments before a pause.
    logAudioDesync();
    if (!playing() || !_decoder) return;

    const float interval = presentFrame();

    // The decoder's own facts: the information panel may have switched the sound to a stream
    // that failed to open, whose queued frames will never be played.
    size_t left = 0;
    if (_decoder->validVideo()) {
        std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
        left += _videoFrames.size();
    }
    if (_decoder->validAudio()) {
        std::lock_guard<std::recursive_mutex> lock(_audioFramesMonitor);
        left += _audioFrames.size();
    }
    if (left == 0 && _queuedToEnd) {
        stopAtEndOfFile();
        return;
    }

    // Leaving pictures out is decided before the next batch is asked for.
    if (_hasVideo && _startTime) updateSkip(now() - *_startTime);

    if (_bufferedDuration < _minBufferedDuration) scheduleDecodeFrames();

    // Once the output has taken its first samples, the clock follows the sound's real start.
    int ready = kAudioAnchorReady;
    if (_audioAnchorState.compare_exchange_strong(ready, kAudioAnchorNone) && _startTime) {
        const double anchor = _audioClockAnchor;
        if (std::fabs(anchor - *_startTime) <= kMaxAudioAnchorCorrection) _startTime = anchor;
    }

    // The moment the presented frame ends on the clock anchored at _startTime (presentFrame()
    // has anchored it while playing): lateness is absorbed by a shorter wait, so the video does
    // not drift from the clock.
    const double start = _startTime.value_or(now() - _moviePosition.load());
    double delay = (start + static_cast<double>(_moviePosition.load())) + interval - now();
    delay = delay < kMinTickDelay ? kMinTickDelay : std::floor(delay * 1e9) / 1e9;
    const uint64_t run = _run;
    if (auto self = _self.lock()) {
        dispatch::Queue::main().after(delay, [self, run] {
            if (run == self->_run) self->tick();
        });
    }
    updateHUD();
}

void RvMovieEngine::stopAtEndOfFile() {
    transition(State::Ended);
    willStopAtEndOfFile();
    pause();
    // Back to the start, paused: the HUD's refresh below waits for the picture there.
    setMoviePosition(0);
    updateHUD();
    didStopAtEndOfFile();
}

void RvMovieEngine::updateSkip(double clock) {
    const double now = RvMovieEngine::now();
    const RvMovieDecoder::Skip current = _decoder->skip();
    if (current != _skipSeen) {
        _skipSeen = current;
        _skipSince = now;
    }
    const float fps = _decoder->fps();
    const double frameDuration = fps > 0 ? 1.0 / fps : kDefaultPictureDuration;
    _decoder->setCatchUpPosition(static_cast<float>(clock + kCatchUpLead));
    const double lag = clock - _decoder->videoDecodedPosition();
    _decoder->setSkip(nextSkip(current, lag, frameDuration, now - _skipSince));
}

float RvMovieEngine::presentFrame() {
    // The clock runs while playing from the first picture of the run on.
    std::optional<double> clock;
    if (playing() && _startTime) clock = now() - *_startTime;
    // Decoding is behind when nothing is decoded beyond the clock. A tick that comes late
    // because the main thread was busy (the first picture's drawing, a loaded machine) while
    // pictures wait decoded ahead shows them, and the shorter waits after it catch up.
    const bool decodingBehind = clock && _decoder && *clock >= _decoder->videoDecodedPosition();
    std::shared_ptr<RvVideoFrame> frame;
    bool playedOut = false;
    bool nextDue = false;
    if (_hasVideo) {
        std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
        while (!_videoFrames.empty()) {
            frame = std::move(_videoFrames.front());
            _videoFrames.pop_front();
            _bufferedDuration -= frame->duration;
            // A picture whose time is over while a later one waits is never drawn.
            if (!dropsLatePicture(frame->position, frame->duration, !_videoFrames.empty(), clock,
                                  decodingBehind))
                break;
            ++_framesDropped;
            frame.reset();
        }
        playedOut = !frame && _queuedToEnd;
        nextDue = clock && !_videoFrames.empty() && _videoFrames.front()->position <= *clock;
    }
    const float interval = frame ? presentVideoFrame(frame) : 0.0f;
    if (frame) {
        ++_framesPresented;
        _shownEnd = frame->position + frame->duration;
    }
    // Pictures that come too late (or not at all, while the decoder leaves them out) do not
    // hold the position back: it follows the clock, and so does the sound, which plays on.
    // While the next picture already waits, due, the ticks catch up with the pictures as
    // before; once every picture is shown the position stays with the last one.
    if (clock && _hasVideo && !playedOut && !nextDue && *clock >= _shownEnd &&
        *clock > _moviePosition.load())
        _moviePosition = static_cast<float>(*clock);

    if (playing() && !_startTime) {
        _startTime = now() - _moviePosition;
        if (_decoder && _decoder->validAudio()) enableAudio(true);
    }
    return interval;
}

float RvMovieEngine::presentVideoFrame(const std::shared_ptr<RvVideoFrame>& frame) {
    if (RvMovieGLView* surface = glView()) {
        surface->render(frame);
    } else if (frame->format() == RvVideoFrameFormatRGB) {
        showRGBFrame(std::static_pointer_cast<RvVideoFrameRGB>(frame));
    }
    _moviePosition = frame->position;
    return frame->duration;
}

void RvMovieEngine::updateHUD() {
    if (_disableUpdateHUD) return;
    refreshHUD();
}

void RvMovieEngine::fallbackToRGBFrames() {
    foundation::log("fallback to use RGB video frame and UIKit");
    if (!_decoder) return;
    std::lock_guard<std::recursive_mutex> lock(_decoder->monitor());
    _decoder->setupVideoFrameFormat(RvVideoFrameFormatRGB);
}

// Retiring

void RvMovieEngine::retire() {
    // Idle ends the run's tick chain, a waiting seek and an open still running.
    transition(State::Idle);
    ++_frameGeneration;
    clearFrameQueues();
    _decoder.reset();
    _hasVideo = false;
    _dispatchQueue.reset();
}

void RvMovieEngine::releaseAudioOutputOf(const RvMovieEngine& engine) {
    const RvMovieEngine* owner = &engine;
    if (!gAudioOwner.compare_exchange_strong(owner, nullptr)) return;
    RvAudioManager* manager = RvAudioManager::audioManager();
    manager->pause();
    manager->setOutputBlock(nullptr);
}

// Audio

void RvMovieEngine::enableAudio(bool on) {
    RvAudioManager* manager = RvAudioManager::audioManager();
    if (on && _decoder && _decoder->validAudio()) {
        auto self = _self.lock();
        if (!self) return;
        // Armed before the callback is installed, so that the very first fill notes its time.
        _audioAnchorState = _hasVideo ? kAudioAnchorPending : kAudioAnchorNone;
        // The callback keeps the engine alive until it is replaced.
        manager->setOutputBlock([self](float* data, uint32_t frames, uint32_t channels) {
            self->audioCallbackFillData(data, frames, channels);
        });
        gAudioOwner = this;
        manager->play();
        foundation::log("audio device smr: %d fmt: %d chn: %d",
                        static_cast<int>(manager->samplingRate()),
                        static_cast<int>(manager->numBytesPerSample()),
                        static_cast<int>(manager->numOutputChannels()));
        return;
    }
    _audioAnchorState = kAudioAnchorNone;
    const RvMovieEngine* self = this;
    if (!gAudioOwner.compare_exchange_strong(self, nullptr)) return;
    manager->pause();
    manager->setOutputBlock(nullptr);
}

void RvMovieEngine::audioCallbackFillData(float* outData, uint32_t numFrames,
                                          uint32_t numChannels) {
    if (numFrames == 0 || numChannels == 0) return;
    const size_t frameBytes = size_t(numChannels) * sizeof(float);
    const bool hasVideo = _hasVideo;
    const double calledAt =
        _audioAnchorState.load(std::memory_order_relaxed) == kAudioAnchorPending ? now() : 0.0;

    // One short hold of the audio queue's monitor per call: the main thread and the decode
    // queue only take it to append or clear, so the render thread never waits for decoding.
    std::lock_guard<std::recursive_mutex> lock(_audioFramesMonitor);
    while (numFrames > 0) {
        while (!_currentAudioFrame && !_audioFrames.empty()) {
            const size_t count = _audioFrames.size();
            const float framePosition = _audioFrames.front()->position;
            if (hasVideo) {
                // Video is the master clock.
                const float moviePosition = _moviePosition;
                const float delta = moviePosition - framePosition;
                if (delta < -kMaxAudioDesync) {
                    std::memset(outData, 0, numFrames * frameBytes);
                    // Noted for the tick to log (this thread must not): once per stretch of
                    // callbacks that wait.
                    if (!_audioOutrunning) {
                        _audioOutrunning = true;
                        _outrunMoviePosition.store(moviePosition, std::memory_order_relaxed);
                        _outrunFramePosition.store(framePosition, std::memory_order_relaxed);
                        _audioOutruns.fetch_add(1, std::memory_order_release);
                    }
                    return;
                }
                _audioOutrunning = false;
                std::shared_ptr<RvAudioFrame> frame = std::move(_audioFrames.front());
                _audioFrames.pop_front();
                if (delta > kMaxAudioDesync && count >= 2) {
                    _lagMoviePosition.store(moviePosition, std::memory_order_relaxed);
                    _lagFramePosition.store(framePosition, std::memory_order_relaxed);
                    _audioLags.fetch_add(1, std::memory_order_release);
                    continue;
                }
                _currentAudioFrame = std::move(frame);
            } else {
                // Audio is the clock: the position is that of the frame starting now.
                _currentAudioFrame = std::move(_audioFrames.front());
                _audioFrames.pop_front();
                _moviePosition = _currentAudioFrame->position;
                _bufferedDuration -= _currentAudioFrame->duration;
            }
            _currentAudioFramePos = 0;
        }

        if (!_currentAudioFrame) {
            std::memset(outData, 0, numFrames * frameBytes);
            return;
        }

        if (_audioAnchorState.load(std::memory_order_relaxed) == kAudioAnchorPending) {
            noteFirstSample(calledAt, frameBytes);
        }

        const std::vector<uint8_t>& bytes = _currentAudioFrame->samples;
        const size_t bytesLeft = bytes.size() - _currentAudioFramePos;
        const size_t want = numFrames * frameBytes;
        const size_t n = std::min(want, bytesLeft);
        std::memcpy(outData, bytes.data() + _currentAudioFramePos, n);
        const size_t framesCopied = n / frameBytes;
        numFrames -= static_cast<uint32_t>(framesCopied);
        outData += framesCopied * numChannels;
        if (want < bytesLeft) {
            _currentAudioFramePos += static_cast<uint32_t>(n);
        } else {
            _currentAudioFrame.reset();
        }
    }
}

void RvMovieEngine::logAudioDesync() {
    // The render thread's desync events since the last tick, with the positions of the latest.
    if (_audioOutruns.exchange(0, std::memory_order_acquire) > 0) {
        foundation::log("desync audio (outrun) wait %.4f %.4f",
                        _outrunMoviePosition.load(std::memory_order_relaxed),
                        _outrunFramePosition.load(std::memory_order_relaxed));
    }
    if (_audioLags.exchange(0, std::memory_order_acquire) > 0) {
        foundation::log("desync audio (lags) skip %.4f %.4f",
                        _lagMoviePosition.load(std::memory_order_relaxed),
                        _lagFramePosition.load(std::memory_order_relaxed));
    }
}

void RvMovieEngine::noteFirstSample(double calledAt, size_t frameBytes) {
    // The render callback's buffer leaves for the output as soon as the callback returns,
    // moments after it was called, and the first sound of a connection is the first thing
    // written into it. A frame that a pause interrupted goes on from where it stopped.
    const double rate = RvAudioManager::audioManager()->samplingRate();
    if (rate <= 0) return;
    const double position =
        _currentAudioFrame->position + double(_currentAudioFramePos / frameBytes) / rate;
    _audioClockAnchor = calledAt - position;
    _audioAnchorState.store(kAudioAnchorReady, std::memory_order_release);
}
