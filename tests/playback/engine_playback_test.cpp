// The playback engine while it plays: the open on the global queue, batches on the decode
// queue, ticks on the main run loop and the audio fill on SDL's audio thread (dummy driver),
// all at once. These run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "engine/RvAudioManager.h"
#include "tests/playback/engine_support.h"
#include "tests/support/test_main.h"

using namespace enginetest;

TEST(EnginePlay, AudioOnlyPositionFollowsTheAudioFrames) {
    LogCapture log;
    auto screen = openAndWait(audioFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(screen->playing());

    // The position moves only as the render thread starts frames; it never goes back.
    float last = 0;
    bool monotonic = true;
    ASSERT_TRUE(waitFor([&] {
        float p = screen->moviePosition();
        monotonic = monotonic && p >= last;
        last = p;
        return p >= 0.5f;
    }));
    EXPECT_TRUE(monotonic);
    screen->pause();
    EXPECT_TRUE(screen->shownFrames.empty());
    EXPECT_TRUE(log.hasLine(
        foundation::format("audio device smr: %d fmt: %d chn: %d",
                           static_cast<int>(RvAudioManager::audioManager()->samplingRate()),
                           static_cast<int>(RvAudioManager::audioManager()->numBytesPerSample()),
                           static_cast<int>(RvAudioManager::audioManager()->numOutputChannels()))));

    // The position is the start of the frame being played: the next queued frame starts one
    // frame later.
    std::lock_guard<std::recursive_mutex> lock(screen->_audioFramesMonitor);
    if (!screen->_audioFrames.empty()) {
        const float gap = screen->_audioFrames.front()->position - screen->moviePosition();
        EXPECT_GT(gap, 0.0f);
        EXPECT_LE(gap, 0.1f);
    }
}

TEST(EnginePlay, AMusicFileWithCoverArtPlaysAsSound) {
    // The cover is a video stream of one picture; playback must not wait for more.
    auto screen = openAndWait(coverArtFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(screen->decoder());
    EXPECT_FALSE(screen->decoder()->validVideo());
    EXPECT_TRUE(screen->decoder()->validAudio());
    ASSERT_TRUE(screen->playing());
    EXPECT_TRUE(waitFor([&] { return screen->moviePosition() >= 0.5f; }))
        << "position " << screen->moviePosition();
    screen->pause();
}

TEST(EnginePlay, EndOfFileRewindsToZeroPausedWithoutDismissing) {
    LogCapture log;
    auto screen = openAndWait(avFile());
    // Start near the end so the test is short.
    screen->updatePosition(1.2f, true);
    ASSERT_TRUE(screen->playing());
    ASSERT_TRUE(waitFor([&] { return screen->hudRefreshesAfterStop >= 0; }));
    const int stopAt = log.find("1 1");
    ASSERT_GE(stopAt, 0);
    EXPECT_EQ(log.find("movie pause", stopAt), stopAt + 1);
    // The stop's own HUD refresh is swallowed because the seek is pending.
    EXPECT_EQ(screen->hudRefreshesAfterStop, screen->hudRefreshesAtStop);
    EXPECT_NE(screen->state(), RvMovieEngine::State::Ended);
    EXPECT_FALSE(screen->playing());
    EXPECT_FALSE(screen->playButtonStates.back());

    // 100 ms later: position 0 with the first picture on screen, still paused.
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 0.0"); }));
    EXPECT_EQ(screen->moviePosition(), 0.0f);
    EXPECT_EQ(screen->lastShownPosition(), 0.0f);
    EXPECT_FALSE(screen->playing());
    EXPECT_FALSE(screen->playButtonStates.back());
    EXPECT_EQ(screen->hudRefreshes, screen->hudRefreshesAfterStop + 1);
    EXPECT_EQ(RvAudioManager::audioManager()->outputBlock(), nullptr);

    // The screen stays usable: play starts again from the beginning.
    const size_t shown = screen->shownFrames.size();
    screen->play();
    ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() > shown + 2; }));
    EXPECT_LT(screen->lastShownPosition(), 1.0f);
    screen->pause();
}

// One state at a time, through opening, playing, a seek that a play waits for, the end of the
// file and its rewind, a second open that transport requests cannot reach, and a failed open.
TEST(EngineState, FollowsTheTransportFromOpenToEnd) {
    using State = RvMovieEngine::State;
    LogCapture log;
    auto screen = openScreen(avFile());
    EXPECT_EQ(screen->state(), State::Opening);
    ASSERT_TRUE(waitFor([&] { return screen->arrivals > 0; }));
    EXPECT_EQ(screen->state(), State::Paused);

    screen->play();
    EXPECT_EQ(screen->state(), State::Playing);
    screen->pause();
    EXPECT_EQ(screen->state(), State::Paused);

    // A play while a paused seek waits starts the run when the seek lands, at the target.
    log.clear();
    screen->setMoviePosition(0.8f);
    EXPECT_EQ(screen->state(), State::Seeking);
    screen->play();
    EXPECT_EQ(screen->state(), State::Seeking);
    EXPECT_FALSE(log.hasLine("movie play"));
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 0.8"); }));
    EXPECT_EQ(screen->state(), State::Playing);
    EXPECT_EQ(log.countLine("movie play"), 1);

    // The end: stopped (Ended) while the stop begins, then the rewind waits and lands paused.
    ASSERT_TRUE(waitFor([&] { return screen->hudRefreshesAfterStop >= 0; }));
    EXPECT_EQ(screen->statesAtStop, (std::vector<State>{State::Ended, State::Seeking}));
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 0.0"); }));
    EXPECT_EQ(screen->state(), State::Paused);

    // While another file opens, the loaded one takes no play or seek.
    log.clear();
    screen->initWithContentPath(otherAvFile());
    EXPECT_EQ(screen->state(), State::Opening);
    screen->play();
    screen->setMoviePosition(0.5f);
    EXPECT_EQ(screen->state(), State::Opening);
    ASSERT_TRUE(waitFor([&] { return screen->arrivals > 1; }));
    EXPECT_EQ(screen->state(), State::Paused);
    EXPECT_EQ(screen->decoder()->path(), otherAvFile());
    EXPECT_FALSE(log.hasLine("movie play"));
    EXPECT_EQ(log.count("movie.position = "), 0u);

    // An open that fails leaves the engine idle.
    screen->initWithContentPath(missingFile());
    ASSERT_TRUE(waitFor([&] { return screen->arrivals > 2; }));
    EXPECT_EQ(screen->state(), State::Idle);
    EXPECT_FALSE(screen->decoder());
}

TEST(EnginePlay, ResumesFromTheTableOfItsClass) {
    LogCapture log;
    auto configure = [](HeadlessScreen& s) {
        s.table = "ResumeTest";
        s.busy = true;  // the screen has appeared: arrival plays at once
    };
    auto& table = RvMovieEngine::resumeTable("ResumeTest");

    auto first = openAndWait(avFile(), configure);
    ASSERT_TRUE(first->playing());
    ASSERT_TRUE(waitFor([&] { return first->moviePosition() >= 0.5f; }));
    first->leaveMovie();
    EXPECT_FALSE(first->playing());
    const std::string path = first->decoder()->path();
    ASSERT_EQ(table.count(path), 1u);
    const float left = table[path];
    EXPECT_EQ(left, first->moviePosition());

    // Another class's table knows nothing of it.
    auto other = openAndWait(avFile(), [](HeadlessScreen& s) {
        s.table = "ResumeTestOther";
        s.busy = true;
    });
    ASSERT_TRUE(waitFor([&] { return !other->shownFrames.empty(); }));
    EXPECT_LT(other->shownFrames.front()->position, 0.05f);
    other->pause();

    log.clear();
    auto second = openAndWait(avFile(), configure);
    EXPECT_TRUE(log.hasLine(foundation::format("movie.position = %.1f", left)));
    ASSERT_TRUE(second->playing());
    ASSERT_TRUE(waitFor([&] { return !second->shownFrames.empty(); }));
    expectShownAt(second->shownFrames.front()->position, left);
    second->leaveMovie();
    EXPECT_GE(table[path], left);
}

TEST(EnginePlay, TeardownWhileOpeningDropsTheResult) {
    LogCapture log;
    std::weak_ptr<HeadlessScreen> weak;
    {
        auto screen = openScreen(avFile());
        weak = screen;
    }
    // The open holds the engine weakly: it is gone at once.
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie loaded"); }));
    // Nothing can be awaited for a result that must not come: give the open's hand-over to
    // the main thread ample time to arrive.
    waitFor([&] { return log.hasLine("setMovieDecoder"); }, std::chrono::milliseconds(300));
    EXPECT_FALSE(log.hasLine("setMovieDecoder"));
}

TEST(EnginePlay, OnlyTheNewestOpenIsDelivered) {
    auto screen = openScreen(missingFile());
    screen->initWithContentPath(avFile());
    ASSERT_TRUE(waitFor([&] { return screen->arrivals > 0; }));
    EXPECT_TRUE(screen->decoder());
    EXPECT_TRUE(screen->errors.empty());
    // Let the other open finish too; it must not replace the decoder.
    LogCapture log;
    waitFor([&] { return screen->arrivals > 1; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screen->arrivals, 1);
}

TEST(EnginePlay, AnotherTrackReplacesTheQueuesAndStaleBatchesAreDropped) {
    // As the audio player does: pause, load the next track on the same engine, play it from 0.
    auto screen = openAndWait(avFile(), [](HeadlessScreen& s) {
        s.busy = true;
        s.playOnArrival = true;
    });
    ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() >= 5; }));
    for (int round = 0; round < 3; ++round) {
        const bool toOther = round % 2 == 0;
        screen->pause();
        const int arrivals = screen->arrivals;
        screen->initWithContentPath(toOther ? otherAvFile() : avFile());
        ASSERT_TRUE(waitFor([&] { return screen->arrivals > arrivals; }));
        ASSERT_TRUE(screen->playing());
        const size_t from = screen->shownFrames.size();
        ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() >= from + 8; }));
        const uint32_t width = toOther ? 176 : 160;
        for (size_t i = from; i < screen->shownFrames.size(); ++i) {
            ASSERT_EQ(screen->shownFrames[i]->width, width) << "round " << round << " frame " << i;
        }
        EXPECT_LT(screen->shownFrames[from]->position, 0.05f);
    }
    screen->pause();
}

TEST(EnginePlay, ASeekThatWaitsIsReplacedByANewerOne) {
    LogCapture log;
    auto screen = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() >= 0.1f; }));
    screen->setMoviePosition(0.5f);
    screen->setMoviePosition(1.0f);
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 1.0"); }));
    EXPECT_FALSE(log.hasLine("movie.position = 0.5"));
    // The run that was playing before the first request goes on.
    EXPECT_TRUE(screen->playing());
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() >= 1.1f; }));
    screen->pause();
}

TEST(EnginePlay, APauseWhileASeekWaitsLeavesItPaused) {
    LogCapture log;
    auto screen = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(screen->playing());
    screen->setMoviePosition(1.0f);
    screen->leaveMovie();  // leaving the screen while the seek waits
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 1.0"); }));
    EXPECT_FALSE(screen->playing());
    expectShownAt(screen->lastShownPosition(), 1.0f);
    EXPECT_EQ(RvAudioManager::audioManager()->outputBlock(), nullptr);
}

TEST(EnginePlay, OnlyTheConnectedEngineDisconnectsTheAudioOutput) {
    auto player = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    ASSERT_TRUE(waitFor([] { return RvAudioManager::audioManager()->outputBlock() != nullptr; }));

    // A screen whose file never opened, paused and released while the other one plays.
    auto failed = openAndWait(missingFile());
    failed->pause();
    failed->leaveMovie();
    failed.reset();
    EXPECT_NE(RvAudioManager::audioManager()->outputBlock(), nullptr);
    EXPECT_TRUE(RvAudioManager::audioManager()->playing());

    player->pause();
    EXPECT_EQ(RvAudioManager::audioManager()->outputBlock(), nullptr);
}

TEST(EnginePlay, FramesComeInDecodingOrderAcrossPauseAndPlay) {
    // play() decodes a batch on the main thread while a batch of the decode queue may still be
    // running; both must land in the queues in the order they were decoded.
    auto screen = openAndWait(avFile(), [](HeadlessScreen& s) { s.busy = true; });
    for (int i = 0; i < 15 && screen->playing(); ++i) {
        const size_t shown = screen->shownFrames.size();
        ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() > shown; }));
        screen->pause();
        screen->play();
        std::lock_guard<std::recursive_mutex> lock(screen->_audioFramesMonitor);
        for (size_t k = 1; k < screen->_audioFrames.size(); ++k) {
            ASSERT_GT(screen->_audioFrames[k]->position, screen->_audioFrames[k - 1]->position);
        }
    }
    screen->pause();
    for (size_t k = 1; k < screen->shownFrames.size(); ++k) {
        ASSERT_GT(screen->shownFrames[k]->position, screen->shownFrames[k - 1]->position) << k;
    }
}

TEST(EnginePlay, APlayRightAfterAPauseRunsOneTickChain) {
    // One picture a second: a second tick chain would show the pictures twice as fast.
    auto screen = openAndWait(slowFile());
    const double start = RvMovieEngine::now();
    screen->play();
    ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() == 1; }));
    screen->pause();
    screen->play();
    ASSERT_TRUE(waitFor([&] { return screen->shownFrames.size() >= 4; }));
    screen->pause();
    // Pictures 1, 2 and 3 (at 1 s, 2 s, 3 s) follow the clock anchored when picture 1 was
    // shown, right after the second play: picture 3 comes about two seconds later.
    ASSERT_GE(screen->shownTimes.size(), 4u);
    std::string shown;
    for (size_t i = 0; i < screen->shownFrames.size(); ++i) {
        shown += foundation::format(" %.2f@%.3f", screen->shownFrames[i]->position,
                                    screen->shownTimes[i] - start);
    }
    EXPECT_GT(screen->shownTimes[3] - start, 1.6) << "position@time:" << shown;
    EXPECT_FLOAT_EQ(screen->shownFrames[3]->position, 3.0f);
}

[[maybe_unused]] static auto& program =
    rvtest::testProgram().setUp([] { enginetest::addScreenRetirer(); });

// The pictures the decoder holds back (reordering, frame threads) come out only once the input
// has ended; none of them may be lost to an end-of-file stop that comes too early.
TEST(EnginePlay, EveryPictureOfAReorderedStreamIsPresented) {
    auto screen = openAndWait(bFrameFile());
    ASSERT_TRUE(screen->decoder() && screen->decoder()->validVideo());
    screen->play();
    ASSERT_TRUE(
        waitFor([&] { return screen->hudRefreshesAfterStop >= 0; }, std::chrono::seconds(30)));
    std::set<int> shown;
    for (const auto& f : screen->shownFrames) shown.insert(std::lround(f->position * 25));
    // A picture that came a whole picture late (a busy machine) is dropped, not lost.
    EXPECT_EQ(shown.size() + screen->pictureCounts().dropped, 50u);
    EXPECT_EQ(screen->pictureCounts().skipped, 0u);
    EXPECT_EQ(*shown.rbegin(), 49);
}

// A sound switch from the information panel that fails leaves the file without sound; the
// sound queued before the switch is never played, and must not keep the end from coming.
TEST(EnginePlay, AFailedSoundSwitchStillStopsAtTheEnd) {
    std::atomic<bool> noOutput{false};
    auto decoder = std::make_shared<RvMovieDecoder>([&] {
        // Once the output is gone, no sound can be made for it: every stream fails to open.
        if (noOutput) return RvAudioOutputFormat{};
        RvAudioManager* manager = RvAudioManager::audioManager();
        return RvAudioOutputFormat{manager->samplingRate(), manager->numOutputChannels()};
    });
    ASSERT_TRUE(decoder->openFile(twoSoundsFile()));
    ASSERT_TRUE(decoder->validAudio());
    auto screen = RvMovieEngine::make<HeadlessScreen>();
    openedScreens().push_back(screen);
    screen->setMovieDecoder(decoder, nullptr);

    screen->play();
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() >= 0.3f; }));
    // The panel pauses playback, then switches.
    screen->pause();
    ASSERT_GT(screen->audioQueued(), 0u);
    noOutput = true;
    {
        std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
        decoder->setSelectedAudioStream(1);
    }
    ASSERT_FALSE(decoder->validAudio());

    screen->play();
    EXPECT_TRUE(waitFor([&] { return screen->hudRefreshesAfterStop >= 0; }))
        << "no end-of-file stop; position " << screen->moviePosition();
}

// A screen that listens to what the output plays: after the first loud sample, how many sample
// frames were played and how many of them lay in runs of silence (the queue had no sound).
class ListeningScreen : public HeadlessScreen {
  public:
    std::atomic<bool> listening{true};
    std::atomic<uint64_t> heard{0};
    std::atomic<uint64_t> silent{0};

    void audioCallbackFillData(float* outData, uint32_t numFrames, uint32_t numChannels) override {
        RvMovieEngine::audioCallbackFillData(outData, numFrames, numChannels);
        if (!listening.load(std::memory_order_relaxed)) return;
        for (uint32_t i = 0; i < numFrames; ++i) {
            bool quiet = true;
            for (uint32_t c = 0; c < numChannels; ++c)
                quiet = quiet && outData[i * numChannels + c] == 0.0f;
            if (!started_) {
                started_ = !quiet;
                if (!started_) continue;
            }
            heard.fetch_add(1, std::memory_order_relaxed);
            // A tone crosses zero now and then; only a run of zeros is a gap.
            if (quiet) {
                if (++run_ == kGapRun) silent.fetch_add(kGapRun, std::memory_order_relaxed);
                if (run_ > kGapRun) silent.fetch_add(1, std::memory_order_relaxed);
            } else {
                run_ = 0;
            }
        }
    }

  private:
    static constexpr uint32_t kGapRun = 16;
    // Render thread only.
    bool started_ = false;
    uint32_t run_ = 0;
};

// Decoding slower than the pictures' pace (each picture costs twice its duration): the sound
// plays on without gaps, the position keeps with the clock, and pictures are dropped or left
// out instead, which the run's end tells in one line.
TEST(EngineOverload, KeepsTheSoundAndTheClockAndShowsFewerPictures) {
    // A key picture every ten, so that the decoder can leave pictures out and catch up.
    const std::string path =
        rvtest::fixture("engine_overload.mp4", {"-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=160x120:rate=25:duration=6",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:sample_rate=44100:duration=6",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-g",
                                                "10",
                                                "-keyint_min",
                                                "10",
                                                "-sc_threshold",
                                                "0",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-c:a",
                                                "aac",
                                                "-b:a",
                                                "64k",
                                                "-shortest"})
            .string();
    struct SlowPictures {
        SlowPictures() {
            RvMovieDecoder::setPictureHookForTesting(
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); });
        }
        ~SlowPictures() { RvMovieDecoder::setPictureHookForTesting(nullptr); }
    } slow;

    LogCapture log;
    auto screen = RvMovieEngine::create<ListeningScreen>(path);
    screen->busy = true;
    openedScreens().push_back(screen);
    ASSERT_TRUE(waitFor([&] { return screen->arrivals > 0; }));
    ASSERT_TRUE(screen->playing());
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() >= 3.0f; }))
        << "position " << screen->moviePosition();
    ASSERT_TRUE(screen->_startTime);
    // The clock runs from the first picture on; the position is where it stands.
    const double clock = RvMovieEngine::now() - *screen->_startTime;
    EXPECT_NEAR(screen->moviePosition(), clock, 0.25);
    screen->listening = false;
    screen->pause();

    const double rate = RvAudioManager::audioManager()->samplingRate();
    EXPECT_GT(double(screen->heard) / rate, 2.5);
    EXPECT_LE(double(screen->silent) / rate, 0.05) << "of " << double(screen->heard) / rate << " s";
    const RvMovieEngine::PictureCounts counts = screen->pictureCounts();
    EXPECT_GT(counts.dropped + counts.skipped, 0u);
    EXPECT_GT(counts.presented, 0u);
    const auto& lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("dropped ", 0) == 0 &&
               line.find(" pictures: decoding could not keep up") != std::string::npos;
    }));
}
