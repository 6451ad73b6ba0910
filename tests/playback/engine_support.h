// A headless screen around the playback engine, a log recorder and the media fixtures shared
// by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "playback/RvMovieEngine.h"
#include "tests/playback/playback_common.h"
#include "tests/support/fixtures.h"

namespace enginetest {

// Records what the engine asks of its screen. Main thread only, like the hooks themselves.
class HeadlessScreen : public RvMovieEngine {
  public:
    // The screen's state as the engine sees it.
    bool viewLoaded = true;
    bool inWindow = true;
    bool busy = false;
    std::string table = "HeadlessScreen";
    // Starts the track from 0 on every successful arrival, as the audio player does.
    bool playOnArrival = false;

    int arrivals = 0;
    int presentViewSetups = 0;
    int hudReveals = 0;
    int hudRefreshes = 0;
    std::vector<bool> playButtonStates;
    std::vector<bool> showHUDCalls;
    std::vector<foundation::Error> errors;
    std::vector<std::shared_ptr<RvVideoFrameRGB>> shownFrames;
    std::vector<double> shownTimes;
    int hudRefreshesAtStop = -1;
    int hudRefreshesAfterStop = -1;
    // The engine's state as the end-of-file stop's hooks see it.
    std::vector<State> statesAtStop;

    using RvMovieEngine::_audioAnchorState;
    using RvMovieEngine::_audioClockAnchor;
    using RvMovieEngine::_audioFrames;
    using RvMovieEngine::_audioFramesMonitor;
    using RvMovieEngine::_bufferedDuration;
    using RvMovieEngine::_currentAudioFrame;
    using RvMovieEngine::_currentAudioFramePos;
    using RvMovieEngine::_decodeDuration;
    using RvMovieEngine::_disableUpdateHUD;
    using RvMovieEngine::_minBufferedDuration;
    using RvMovieEngine::_moviePosition;
    using RvMovieEngine::_startTime;
    using RvMovieEngine::_videoFrames;
    using RvMovieEngine::_videoFramesMonitor;
    using RvMovieEngine::AudioAnchorState;
    using RvMovieEngine::kAudioAnchorNone;
    using RvMovieEngine::kAudioAnchorPending;
    using RvMovieEngine::kAudioAnchorReady;

    void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) override {
        ++arrivals;
        const bool ok = decoder && !error;
        RvMovieEngine::setMovieDecoder(std::move(decoder), error);
        if (ok && playOnArrival) updatePosition(0, true);
    }

    float lastShownPosition() const {
        return shownFrames.empty() ? -1.0f : shownFrames.back()->position;
    }
    size_t videoQueued() {
        std::lock_guard<std::recursive_mutex> lock(_videoFramesMonitor);
        return _videoFrames.size();
    }
    size_t audioQueued() {
        std::lock_guard<std::recursive_mutex> lock(_audioFramesMonitor);
        return _audioFrames.size();
    }

  protected:
    void updatePlayButton() override { playButtonStates.push_back(playing()); }
    void refreshHUD() override { ++hudRefreshes; }
    void showHUD(bool show) override { showHUDCalls.push_back(show); }
    void handleDecoderMovieError(const foundation::Error& error) override {
        errors.push_back(error);
    }
    void setupPresentView() override { ++presentViewSetups; }
    bool screenViewLoaded() const override { return viewLoaded; }
    bool screenViewInWindow() const override { return inWindow; }
    void revealHUDControls() override { ++hudReveals; }
    bool busyIndicatorAnimating() const override { return busy; }
    void stopBusyIndicator() override { busy = false; }
    void showRGBFrame(const std::shared_ptr<RvVideoFrameRGB>& frame) override {
        shownFrames.push_back(frame);
        shownTimes.push_back(now());
    }
    void willStopAtEndOfFile() override {
        hudRefreshesAtStop = hudRefreshes;
        statesAtStop.push_back(state());
    }
    void didStopAtEndOfFile() override {
        hudRefreshesAfterStop = hudRefreshes;
        statesAtStop.push_back(state());
    }
    std::string resumeTableName() const override { return table; }
};

using playbacktest::LogCapture;
using playbacktest::waitFor;

// After a seek the decoder resumes at the first picture at or after the target (repositioned
// by its sound, which it seeks last): with every picture a key frame, that is at most two
// pictures (25 fps) past the target.
inline void expectShownAt(float shown, float target) {
    EXPECT_GE(shown, target - 0.001f);
    EXPECT_LE(shown, target + 0.081f);
}

// Every screen a test opens, so that it can be retired when the test ends.
inline std::vector<std::weak_ptr<HeadlessScreen>>& openedScreens() {
    static std::vector<std::weak_ptr<HeadlessScreen>> screens;
    return screens;
}

// Opens `path` on a new headless screen whose view is loaded and in a window; `configure`
// runs before the decoder can arrive.
inline std::shared_ptr<HeadlessScreen> openScreen(
    const std::string& path, const std::function<void(HeadlessScreen&)>& configure = nullptr) {
    auto screen = RvMovieEngine::create<HeadlessScreen>(path);
    if (configure) configure(*screen);
    openedScreens().push_back(screen);
    return screen;
}

// After each test: every screen still alive (kept by its pending ticks, seeks or batches) is
// paused, left until nothing but this holds it, and released here on the main thread, as a
// presenter releases its screen. No engine outlives its test, nor runs into the next one or
// into the process's exit.
class ScreenRetirer : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        for (auto& weak : openedScreens()) {
            auto screen = weak.lock();
            if (!screen) continue;
            screen->pause();
            EXPECT_TRUE(foundation::RunLoop::main().runUntil(
                [&] { return screen.use_count() == 1; }, std::chrono::seconds(10)))
                << "a screen is still held after its test";
        }
        openedScreens().clear();
    }
};

// Retires the screens a test leaves behind after each test (the test programs' set-up).
inline void addScreenRetirer() {
    testing::UnitTest::GetInstance()->listeners().Append(new ScreenRetirer);
}

inline std::shared_ptr<HeadlessScreen> openAndWait(
    const std::string& path, const std::function<void(HeadlessScreen&)>& configure = nullptr) {
    auto screen = openScreen(path, configure);
    EXPECT_TRUE(waitFor([&] { return screen->arrivals > 0; })) << path;
    return screen;
}

// Fixtures: short, small, every picture a key frame so that a seek lands on its target.

// 2 s of 160 × 120 video at 25 fps with a 440 Hz tone.
inline std::string avFile() {
    return playbacktest::clip("engine_av.mp4", "160x120", "25", "2", 440);
}

// 1.5 s of 176 × 144 video with sound (a second track, told apart by its picture size).
inline std::string otherAvFile() {
    return playbacktest::clip("engine_other.mp4", "176x144", "25", "1.5", 880);
}

// 2 s of sound without pictures.
inline std::string audioFile() {
    return playbacktest::tone("engine_audio.m4a", 330, "2");
}

// 0.5 s of video only: shorter than a second.
inline std::string shortFile() {
    return playbacktest::clip("engine_short.mp4", "64x48", "25", "0.5", 0);
}

// 5 s of video at one picture a second, without sound.
inline std::string slowFile() {
    return playbacktest::clip("engine_slow.mp4", "64x48", "1", "5", 0);
}

// 2 s of sound in an MP3 file with a cover picture, as music files carry them.
inline std::string coverArtFile() {
    return rvtest::coverArtTrack().string();
}

// 12 s of video at five pictures a second, every picture a key frame, in a container written
// as a stream, which does not know its duration (the decoder reports 0).
inline std::string unknownDurationFile() {
    return rvtest::fixture("engine_unknown_duration.mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=12", "-c:v",
                            "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p",
                            "-f", "matroska", "-live", "1"})
        .string();
}

// 2 s of 320 × 240 H.264 with three B-frames in a row, which the decoder's frame threads and
// reordering hold back at the end until the input has ended.
inline std::string bFrameFile() {
    return rvtest::fixture(
               "engine_bframes.mp4",
               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264",
                "-preset", "fast", "-bf", "3", "-g", "50", "-pix_fmt", "yuv420p"})
        .string();
}

// 1.5 s of video with two sound tracks.
inline std::string twoSoundsFile() {
    return rvtest::fixture(
               "engine_two_sounds.mkv",
               {"-f",   "lavfi", "-i",   "testsrc=size=64x48:rate=25:duration=1.5",
                "-f",   "lavfi", "-i",   "sine=frequency=440:sample_rate=44100:duration=1.5",
                "-f",   "lavfi", "-i",   "sine=frequency=880:sample_rate=22050:duration=1.5",
                "-map", "0",     "-map", "1",
                "-map", "2",     "-c:v", "libx264",
                "-g",   "1",     "-c:a", "aac"})
        .string();
}

inline std::string missingFile() {
    return (rvtest::scratchDirectory("engine-missing") / "no-such-movie.mp4").string();
}

}  // namespace enginetest
