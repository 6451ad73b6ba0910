// The playback engine's rules that need no running play: buffer thresholds, the audio fill and
// its desync rules, the open-failure report, seek clamping and the paused seek, and the resume
// table's forgetting rules. Each runs on real decoders over generated files.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/RvAudioManager.h"
#include "tests/engine/audio_alloc_counter.h"
#include "tests/playback/engine_support.h"
#include "tests/support/test_main.h"

using namespace enginetest;

namespace {

// A frame of `sampleFrames` stereo samples, all equal to `value`.
std::shared_ptr<RvAudioFrame> audioFrame(float position, float value, uint32_t sampleFrames = 4,
                                         float duration = 0.1f) {
    auto frame = std::make_shared<RvAudioFrame>();
    frame->position = position;
    frame->duration = duration;
    std::vector<float> samples(sampleFrames * 2, value);
    frame->samples.resize(samples.size() * sizeof(float));
    std::memcpy(frame->samples.data(), samples.data(), frame->samples.size());
    return frame;
}

void queueAudio(HeadlessScreen& screen, std::vector<std::shared_ptr<RvAudioFrame>> frames) {
    std::lock_guard<std::recursive_mutex> lock(screen._audioFramesMonitor);
    screen._audioFrames.clear();
    screen._currentAudioFrame.reset();
    for (auto& f : frames) screen._audioFrames.push_back(f);
}

std::vector<float> fill(HeadlessScreen& screen, uint32_t frames, uint32_t channels = 2) {
    std::vector<float> out(frames * channels, -99.0f);
    screen.audioCallbackFillData(out.data(), frames, channels);
    return out;
}

int desyncLines(const LogCapture& log) {
    int count = 0;
    for (const auto& line : log.lines()) count += line.rfind("desync audio", 0) == 0;
    return count;
}

}  // namespace

TEST(EngineBufferConstants, FollowTheFileKind) {
    struct Case {
        bool network, video;
        float decode, minBuffered;
    } cases[] = {
        {false, true, 0.1f, 0.1f},
        {true, true, 0.1f, 2.0f},
        {false, false, 1.0f, 1.0f},
        {true, false, 1.0f, 20.0f},
    };
    for (const auto& c : cases) {
        auto constants = RvMovieEngine::bufferConstants(c.network, c.video);
        EXPECT_FLOAT_EQ(constants.decodeDuration, c.decode) << c.network << c.video;
        EXPECT_FLOAT_EQ(constants.minBufferedDuration, c.minBuffered) << c.network << c.video;
    }
}

TEST(EngineBufferConstants, AreSetWhenTheDecoderArrives) {
    // A source whose scheme is not "file" is a network source; FFmpeg's async protocol over a
    // local file is one that opens here without a network.
    struct Case {
        std::string path;
        bool network, video;
        float decode, minBuffered;
    } cases[] = {
        {avFile(), false, true, 0.1f, 0.1f},
        {"async:file:" + avFile(), true, true, 0.1f, 2.0f},
        {audioFile(), false, false, 1.0f, 1.0f},
        {"async:file:" + audioFile(), true, false, 1.0f, 20.0f},
    };
    for (const auto& c : cases) {
        auto screen = openAndWait(c.path);
        ASSERT_TRUE(screen->decoder()) << c.path;
        EXPECT_EQ(screen->decoder()->isNetwork(), c.network) << c.path;
        EXPECT_EQ(screen->decoder()->validVideo(), c.video) << c.path;
        EXPECT_FLOAT_EQ(screen->_decodeDuration, c.decode) << c.path;
        EXPECT_FLOAT_EQ(screen->_minBufferedDuration, c.minBuffered) << c.path;
        EXPECT_FALSE(screen->playing());
    }
}

TEST(EngineArrival, SetsUpTheViewAndStartsOnlyWhenTheScreenHasAppeared) {
    LogCapture log;
    // Appeared (busy indicator running): the arrival stops it and plays.
    auto appeared = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    EXPECT_EQ(appeared->presentViewSetups, 1);
    EXPECT_EQ(appeared->hudReveals, 1);
    EXPECT_FALSE(appeared->busy);
    EXPECT_TRUE(appeared->playing());
    appeared->pause();

    // Loaded but not yet appeared: the view is set up, nothing starts.
    auto loaded = openAndWait(avFile());
    EXPECT_EQ(loaded->presentViewSetups, 1);
    EXPECT_FALSE(loaded->playing());

    // View not loaded: nothing of the screen is touched.
    auto unloaded = openAndWait(avFile(), [](HeadlessScreen& s) { s.viewLoaded = false; });
    EXPECT_EQ(unloaded->presentViewSetups, 0);
    EXPECT_EQ(unloaded->hudReveals, 0);
    EXPECT_FALSE(unloaded->playing());

    EXPECT_EQ(log.countLine("movie loaded"), 3);
    EXPECT_EQ(log.countLine("setMovieDecoder"), 3);
    EXPECT_EQ(log.countLine("movie play"), 1);
}

TEST(EngineOpenFailure, AlertsOnlyWhenTheViewIsInAWindow) {
    struct Case {
        bool loaded, inWindow, alert;
    } cases[] = {{true, true, true}, {true, false, false}, {false, false, false}};
    for (const auto& c : cases) {
        LogCapture log;
        auto screen = openAndWait(missingFile(), [&](HeadlessScreen& s) {
            s.viewLoaded = c.loaded;
            s.inWindow = c.inWindow;
            s.busy = true;
        });
        EXPECT_FALSE(screen->decoder());
        ASSERT_EQ(screen->errors.size(), c.alert ? 1u : 0u) << c.loaded << c.inWindow;
        if (c.alert) {
            EXPECT_EQ(screen->errors[0].code, RvMovieErrorOpenFile);
            EXPECT_EQ(screen->errors[0].domain, RvMovieErrorDomain);
            EXPECT_EQ(screen->errors[0].localizedDescription, "Unable to open file");
        }
        EXPECT_TRUE(log.hasLine("movie loaded"));
        EXPECT_TRUE(log.hasLine("setMovieDecoder"));
        // The screen keeps spinning; no transport call does anything.
        EXPECT_TRUE(screen->busy);
        EXPECT_EQ(screen->presentViewSetups, 0);
        screen->play();
        screen->setMoviePosition(3);
        screen->restorePlay();
        EXPECT_FALSE(screen->playing());
        EXPECT_FALSE(log.hasLine("movie play"));
    }
}

TEST(EngineSeek, ClampsTheTargetAndShowsTheFrameThereWhilePaused) {
    struct Case {
        std::string path;
        float request;
        float target;  // NAN: duration - 1
    } cases[] = {
        {avFile(), -5.0f, 0.0f},
        {avFile(), 1.0f, 1.0f},
        {avFile(), 60.0f, NAN},
        // Shorter than a second: the negative target goes to the decoder as it is.
        {shortFile(), 0.2f, NAN},
        // A file of unknown length (duration 0) has no end to clamp to.
        {unknownDurationFile(), 5.0f, 5.0f},
        {unknownDurationFile(), -3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto screen = openAndWait(c.path);
        ASSERT_TRUE(screen->decoder());
        const float target = std::isnan(c.target) ? screen->decoder()->duration() - 1.0f : c.target;
        const std::string line = foundation::format("movie.position = %.1f", target);
        const int refreshesBefore = screen->hudRefreshes;

        screen->setMoviePosition(c.request);
        // While the seek waits the HUD is frozen.
        EXPECT_TRUE(screen->_disableUpdateHUD);
        ASSERT_TRUE(waitFor([&] { return log.hasLine(line); })) << c.path << " " << c.request;

        EXPECT_FALSE(screen->playing());
        EXPECT_FALSE(screen->_disableUpdateHUD);
        EXPECT_EQ(screen->hudRefreshes, refreshesBefore + 1);
        ASSERT_EQ(screen->shownFrames.size(), 1u);
        if (target >= 0) {
            expectShownAt(screen->lastShownPosition(), target);
            EXPECT_FLOAT_EQ(screen->moviePosition(), screen->lastShownPosition());
        }
        EXPECT_FALSE(log.hasLine("movie play"));
    }
}

TEST(EngineResumeTable, ForgetsAFileLeftAtZeroOrAtItsEnd) {
    auto& table = RvMovieEngine::resumeTable("ForgetTest");
    auto configure = [](HeadlessScreen& s) { s.table = "ForgetTest"; };

    // Left at a position: stored.
    auto screen = openAndWait(avFile(), configure);
    const std::string path = screen->decoder()->path();
    screen->updatePosition(0.7f, false);
    screen->leaveMovie();
    ASSERT_EQ(table.count(path), 1u);
    EXPECT_FLOAT_EQ(table[path], screen->moviePosition());
    expectShownAt(table[path], 0.7f);

    // Left at exactly 0: forgotten.
    screen->updatePosition(0, false);
    EXPECT_EQ(screen->moviePosition(), 0.0f);
    screen->leaveMovie();
    EXPECT_EQ(table.count(path), 0u);

    // Left at the end of the input (position not 0): forgotten.
    table[path] = 0.7f;
    screen->updatePosition(0.5f, false);
    for (int i = 0; i < 1000 && !screen->decoder()->isEOF(); ++i) screen->decodeFrames();
    ASSERT_TRUE(screen->decoder()->isEOF());
    EXPECT_GT(screen->moviePosition(), 0.0f);
    screen->leaveMovie();
    EXPECT_EQ(table.count(path), 0u);

    // Other classes' tables are separate.
    EXPECT_EQ(&RvMovieEngine::resumeTable("ForgetTest"), &table);
    EXPECT_NE(&RvMovieEngine::resumeTable("Other"), &table);
}

// A picture whose time is over while a later one waits is dropped before it is drawn; nothing
// is dropped while the clock does not run, nor, while the decoder holds pictures beyond the
// clock (the tick itself came late), until the picture is far behind. A late picture with none due
// after it lets the position follow the clock; while the next one waits due, the position stays
// with the pictures.
TEST(EnginePresent, DropsPicturesThatComeTooLate) {
    auto screen = openAndWait(avFile());
    ASSERT_TRUE(screen->decoder() && screen->decoder()->validVideo());
    constexpr float kDuration = 0.04f;
    enum class Clock { Running, Paused, NotAnchored };
    struct Case {
        const char* name;
        Clock clock;
        double at;                     // the clock's position (seconds)
        std::vector<float> positions;  // queued pictures
        float shown;                   // the picture presented
        uint64_t dropped;
        float position;  // the position afterwards (the clock's, when the picture is late)
        bool decodedAhead = false;  // the decoder has decoded pictures beyond the clock
    } cases[] = {
        {"on time", Clock::Running, 1.001, {1.0f, 1.04f}, 1.0f, 0, 1.0f},
        {"late by less than a picture, as after a busy moment",
         Clock::Running,
         1.07,
         {1.0f, 1.04f},
         1.0f,
         0,
         1.0f},
        {"late by a picture, a later one queued",
         Clock::Running,
         1.085,
         {1.0f, 1.04f},
         1.04f,
         1,
         1.085f},
        {"late by a picture, nothing later", Clock::Running, 1.085, {1.0f}, 1.0f, 0, 1.085f},
        {"far behind", Clock::Running, 1.19, {1.0f, 1.04f, 1.08f, 1.12f, 1.16f}, 1.12f, 3, 1.12f},
        {"late by a picture, pictures decoded beyond the clock",
         Clock::Running,
         1.085,
         {1.0f, 1.04f},
         1.0f,
         0,
         1.0f,
         true},
        {"far behind, pictures decoded beyond the clock (drawing cannot keep up)",
         Clock::Running,
         1.4,
         {1.0f, 1.04f, 1.08f, 1.12f, 1.16f},
         1.12f,
         3,
         1.12f,
         true},
        {"paused", Clock::Paused, 5.0, {1.0f, 1.04f}, 1.0f, 0, 1.0f},
        {"just after a seek, before the clock is anchored",
         Clock::NotAnchored,
         5.0,
         {1.0f, 1.04f},
         1.0f,
         0,
         1.0f},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(screen->_videoFramesMonitor);
            screen->_videoFrames.clear();
            for (float p : c.positions) {
                auto frame = std::make_shared<RvVideoFrameRGB>();
                frame->position = p;
                frame->duration = kDuration;
                screen->_videoFrames.push_back(frame);
            }
        }
        {
            // The decoder's pictures: from the start, or decoded on to beyond the clock.
            RvMovieDecoder& decoder = *screen->decoder();
            std::lock_guard<std::recursive_mutex> lock(decoder.monitor());
            decoder.setPosition(0);
            while (c.decodedAhead && decoder.videoDecodedPosition() <= c.at && !decoder.isEOF())
                decoder.decodeFrames(0.1f);
            ASSERT_EQ(decoder.videoDecodedPosition() > c.at, c.decodedAhead) << c.name;
        }
        screen->shownFrames.clear();
        screen->_moviePosition = 0.9f;
        const RvMovieEngine::PictureCounts before = screen->pictureCounts();
        screen->setPlaying(c.clock != Clock::Paused);
        if (c.clock == Clock::NotAnchored) {
            screen->_startTime.reset();
        } else {
            screen->_startTime = RvMovieEngine::now() - c.at;
        }

        screen->presentFrame();
        ASSERT_EQ(screen->shownFrames.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(screen->shownFrames[0]->position, c.shown) << c.name;
        const RvMovieEngine::PictureCounts after = screen->pictureCounts();
        EXPECT_EQ(after.dropped - before.dropped, c.dropped) << c.name;
        EXPECT_EQ(after.presented - before.presented, 1u) << c.name;
        EXPECT_NEAR(screen->moviePosition(), c.position, 0.005f) << c.name;
        screen->pause();
    }
}

TEST(EngineAudioFill, FollowsTheVideoClockWithTheDesyncRules) {
    auto screen = openAndWait(avFile());
    ASSERT_TRUE(screen->decoder() && screen->decoder()->validVideo());

    struct Case {
        const char* name;
        float moviePosition;
        std::vector<float> positions;  // queued frames; frame i holds the value i + 1
        float heard;                   // value of the samples written; 0 is silence
        size_t left;                   // frames still queued afterwards
        const char* logLine;           // expected log line, or nullptr for none
    } cases[] = {
        {"lag of 2.0 s is played", 12.0f, {10.0f, 10.5f}, 1.0f, 1, nullptr},
        {"lag of 2.01 s is dropped when a later frame is queued",
         12.01f,
         {10.0f, 10.5f},
         2.0f,
         0,
         "desync audio (lags) skip 12.0100 10.0000"},
        {"lag of 2.01 s is played when it is the only frame", 12.01f, {10.0f}, 1.0f, 0, nullptr},
        {"lead of 2.0 s is played", 8.0f, {10.0f}, 1.0f, 0, nullptr},
        {"lead of 2.01 s is held back as silence",
         7.99f,
         {10.0f, 10.5f},
         0.0f,
         2,
         "desync audio (outrun) wait 7.9900 10.0000"},
        {"empty queue is silence", 5.0f, {}, 0.0f, 0, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::vector<std::shared_ptr<RvAudioFrame>> frames;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            frames.push_back(audioFrame(c.positions[i], float(i + 1)));
        }
        queueAudio(*screen, frames);
        screen->_moviePosition = c.moviePosition;

        auto out = fill(*screen, 4);
        for (float v : out) ASSERT_EQ(v, c.heard) << c.name;
        EXPECT_EQ(screen->audioQueued(), c.left) << c.name;
        // The video clock is not moved by audio.
        EXPECT_EQ(screen->moviePosition(), c.moviePosition) << c.name;
        // The render thread logs nothing; the next tick tells what happened.
        EXPECT_EQ(desyncLines(log), 0) << c.name;
        screen->tick();
        if (c.logLine) {
            EXPECT_TRUE(log.hasLine(c.logLine)) << c.name;
            EXPECT_EQ(desyncLines(log), 1) << c.name;
        } else {
            EXPECT_EQ(desyncLines(log), 0) << c.name;
        }
    }
}

// The render thread must neither allocate nor log (a log line formats text, reads the clock
// and takes a lock): it notes desync events, and the main thread's tick logs them, one line per
// stretch of waiting however many callbacks it lasts.
TEST(EngineAudioFill, TheRenderThreadNeitherLogsNorAllocatesAndTheTickLogsEachWaitOnce) {
    auto screen = openAndWait(avFile());
    ASSERT_TRUE(screen->decoder() && screen->decoder()->validVideo());
    LogCapture log;
    std::vector<float> out(512 * 2);
    auto fillMany = [&](int calls) {
        rvtest::startCountingAllocations();
        for (int i = 0; i < calls; ++i) screen->audioCallbackFillData(out.data(), 512, 2);
        return rvtest::stopCountingAllocations();
    };

    // Audio 5 s ahead of the picture waits over a hundred callbacks: one line.
    queueAudio(*screen, {audioFrame(10.0f, 1.0f, 4096), audioFrame(12.0f, 2.0f, 4096),
                         audioFrame(20.0f, 3.0f, 4096)});
    screen->_moviePosition = 5.0f;
    EXPECT_EQ(fillMany(100), 0u);
    EXPECT_EQ(desyncLines(log), 0);
    screen->tick();
    EXPECT_TRUE(log.hasLine("desync audio (outrun) wait 5.0000 10.0000"));
    EXPECT_EQ(desyncLines(log), 1);
    // The same wait goes on across the tick: still the one line.
    EXPECT_EQ(fillMany(100), 0u);
    screen->tick();
    EXPECT_EQ(desyncLines(log), 1);

    // The picture catches up and the frame plays, ending the wait. Then, with the picture
    // 2.5 s past the next frame, that frame is skipped and the one after is far ahead: one
    // line each, from the tick.
    screen->_moviePosition = 10.0f;
    EXPECT_EQ(fillMany(1), 0u);
    EXPECT_EQ(out[0], 1.0f);
    screen->_moviePosition = 14.5f;
    EXPECT_EQ(fillMany(20), 0u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(desyncLines(log), 1);
    screen->tick();
    EXPECT_TRUE(log.hasLine("desync audio (lags) skip 14.5000 12.0000"));
    EXPECT_TRUE(log.hasLine("desync audio (outrun) wait 14.5000 20.0000"));
    EXPECT_EQ(desyncLines(log), 3);
    screen->tick();
    EXPECT_EQ(desyncLines(log), 3);
}

TEST(EngineAudioFill, CopiesFramesAcrossBuffersAndMovesTheClockWithoutVideo) {
    auto screen = openAndWait(audioFile());
    ASSERT_TRUE(screen->decoder() && !screen->decoder()->validVideo());

    // Frames of 6 and 3 sample frames, read in buffers of 4: the first buffer is 4 of frame 1,
    // the second 2 of frame 1 and 2 of frame 2, the third 1 of frame 2 and then silence.
    queueAudio(*screen, {audioFrame(1.0f, 1.0f, 6, 0.25f), audioFrame(1.25f, 2.0f, 3, 0.25f)});
    screen->_bufferedDuration = 0.5f;

    auto first = fill(*screen, 4);
    EXPECT_EQ(first, std::vector<float>(8, 1.0f));
    EXPECT_FLOAT_EQ(screen->moviePosition(), 1.0f);
    EXPECT_FLOAT_EQ(screen->_bufferedDuration.load(), 0.25f);

    auto second = fill(*screen, 4);
    EXPECT_EQ(second, (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_FLOAT_EQ(screen->moviePosition(), 1.25f);
    EXPECT_FLOAT_EQ(screen->_bufferedDuration.load(), 0.0f);

    auto third = fill(*screen, 4);
    EXPECT_EQ(third, (std::vector<float>{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(screen->audioQueued(), 0u);

    // Without video no desync rule applies: a frame far from the clock plays.
    queueAudio(*screen, {audioFrame(30.0f, 3.0f)});
    EXPECT_EQ(fill(*screen, 4), std::vector<float>(8, 3.0f));
    EXPECT_FLOAT_EQ(screen->moviePosition(), 30.0f);

    // A paused audio-only file presents no picture.
    EXPECT_EQ(screen->presentFrame(), 0.0f);
    EXPECT_TRUE(screen->shownFrames.empty());
}

TEST(EngineClock, FollowsTheFirstSampleTheOutputTakes) {
    auto screen = openAndWait(avFile());
    const double rate = RvAudioManager::audioManager()->samplingRate();
    ASSERT_GT(rate, 0);

    struct Case {
        const char* name;
        double audioLate;        // how long after the video clock the sound starts
        uint32_t resumeAtFrame;  // a frame a pause interrupted goes on at this sample frame
        bool moved;
    } cases[] = {
        {"start-up latency of a device period", 0.023, 0, true},
        {"an interrupted frame goes on", 0.015, 441, true},
        {"streams a second apart: left to the desync rules", 1.0, 0, false},
    };
    for (const auto& c : cases) {
        // The video clock is anchored with 5.0 s on screen; the sound at 5.0 s is handed over
        // audioLate later.
        screen->_startTime = RvMovieEngine::now() - 5.0 - c.audioLate;
        screen->_moviePosition = 5.0f;
        const double anchored = *screen->_startTime;
        const float framePosition = 5.0f - float(c.resumeAtFrame / rate);
        queueAudio(*screen, {audioFrame(framePosition, 1.0f, 4096)});
        if (c.resumeAtFrame) {
            std::lock_guard<std::recursive_mutex> lock(screen->_audioFramesMonitor);
            screen->_currentAudioFrame = screen->_audioFrames.front();
            screen->_audioFrames.pop_front();
            screen->_currentAudioFramePos = c.resumeAtFrame * 2 * sizeof(float);
        }
        screen->_audioAnchorState = HeadlessScreen::kAudioAnchorPending;
        const double before = RvMovieEngine::now();
        fill(*screen, 4);
        const double after = RvMovieEngine::now();
        ASSERT_EQ(screen->_audioAnchorState.load(), HeadlessScreen::kAudioAnchorReady) << c.name;
        // Position 5.0 s was handed over during the call.
        EXPECT_GE(screen->_audioClockAnchor.load(), before - 5.0 - 1e-4) << c.name;
        EXPECT_LE(screen->_audioClockAnchor.load(), after - 5.0 + 1e-4) << c.name;

        // The next tick takes the anchor when it lies near the video clock.
        screen->setPlaying(true);
        screen->tick();
        screen->setPlaying(false);
        EXPECT_EQ(screen->_audioAnchorState.load(), HeadlessScreen::kAudioAnchorNone) << c.name;
        if (c.moved) {
            EXPECT_EQ(screen->_startTime, screen->_audioClockAnchor.load()) << c.name;
            EXPECT_NEAR(*screen->_startTime - anchored, c.audioLate, 0.01) << c.name;
        } else {
            EXPECT_EQ(screen->_startTime, anchored) << c.name;
        }
    }
}

TEST(EngineDecoding, QueuesBatchesAndCapsTheAudioQueue) {
    auto screen = openAndWait(avFile());
    screen->decodeFrames();
    const size_t videoAfterOne = screen->videoQueued();
    ASSERT_GT(videoAfterOne, 0u);
    {
        std::lock_guard<std::recursive_mutex> lock(screen->_videoFramesMonitor);
        float sum = 0;
        for (auto& f : screen->_videoFrames) sum += f->duration;
        EXPECT_FLOAT_EQ(screen->_bufferedDuration.load(), sum);
        EXPECT_GT(sum, 0.1f);  // a batch covers more than the decode duration
    }
    // With 1024 audio frames queued, a batch's audio is dropped and its video kept.
    {
        std::lock_guard<std::recursive_mutex> lock(screen->_audioFramesMonitor);
        while (screen->_audioFrames.size() < RvMovieEngine::kMaxQueuedAudioFrames) {
            screen->_audioFrames.push_back(audioFrame(0, 0));
        }
    }
    screen->decodeFrames();
    EXPECT_EQ(screen->audioQueued(), RvMovieEngine::kMaxQueuedAudioFrames);
    EXPECT_GT(screen->videoQueued(), videoAfterOne);
    // One short of the cap: the whole batch's audio goes in.
    {
        std::lock_guard<std::recursive_mutex> lock(screen->_audioFramesMonitor);
        screen->_audioFrames.pop_back();
    }
    size_t before = screen->audioQueued();
    for (int i = 0; i < 20 && screen->audioQueued() == before; ++i) screen->decodeFrames();
    EXPECT_GT(screen->audioQueued(), RvMovieEngine::kMaxQueuedAudioFrames - 1);
}

TEST(EngineResignActive, ShowsTheHUDAndPauses) {
    LogCapture log;
    auto screen = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(screen->playing());
    screen->applicationWillResignActive(foundation::Notification{});
    EXPECT_FALSE(screen->playing());
    EXPECT_EQ(screen->showHUDCalls, std::vector<bool>{true});
    EXPECT_EQ(screen->playButtonStates, (std::vector<bool>{true, false}));
    auto lines = log.lines();
    int pauseAt = log.find("0 0");
    ASSERT_GE(pauseAt, 0);
    EXPECT_EQ(log.find("movie pause", pauseAt), pauseAt + 1);
    EXPECT_GT(log.find("applicationWillResignActive", pauseAt), pauseAt);
    // A second pause only logs its state.
    screen->pause();
    EXPECT_TRUE(log.hasLine("1 0"));
    EXPECT_EQ(log.countLine("movie pause"), 1);
}

[[maybe_unused]] static auto& program =
    rvtest::testProgram().setUp([] { enginetest::addScreenRetirer(); });
