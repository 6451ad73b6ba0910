// The playback engine as the audio player drives it: one engine that loads track after track,
// and an engine retired when a new screen replaces its own. These run under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include "engine/RvAudioManager.h"
#include "tests/playback/engine_support.h"
#include "tests/support/test_main.h"

using namespace enginetest;

namespace {

// Loads `next` at the end of its file, as the audio player does, and can be retired.
class TrackScreen : public HeadlessScreen {
  public:
    std::string next;
    using RvMovieEngine::releaseAudioOutputOf;
    using RvMovieEngine::retire;

  protected:
    void didStopAtEndOfFile() override {
        HeadlessScreen::didStopAtEndOfFile();
        if (!next.empty()) initWithContentPath(next);
    }
};

std::shared_ptr<TrackScreen> openTrackScreen(const std::string& path) {
    auto screen = RvMovieEngine::create<TrackScreen>(path);
    screen->playOnArrival = true;
    openedScreens().push_back(screen);
    EXPECT_TRUE(waitFor([&] { return screen->arrivals > 0; })) << path;
    return screen;
}

TEST(EngineTrackChange, TheEndOfFileRewindNeverLandsOnTheNextTrack) {
    auto screen = openTrackScreen(audioFile());
    screen->next = otherAvFile();
    LogCapture log;
    // The first track plays to its end; the next one opens at once and plays from 0.
    ASSERT_TRUE(waitFor([&] { return screen->arrivals == 2; }));
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() > 0.4f; }));
    EXPECT_TRUE(screen->playing());
    EXPECT_EQ(screen->decoder()->path(), otherAvFile());
    // The rewind the end-of-file stop asked for was dropped: the only seek is the new
    // track's start, and the track was not sent back to it.
    EXPECT_EQ(log.count("movie.position = "), 1u) << log.text();
    screen->next.clear();
    screen->pause();
}

TEST(EngineTrackChange, AWaitingSeekIsDroppedWhenAnotherFileOpens) {
    auto screen = openTrackScreen(avFile());
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() > 0.1f; }));
    LogCapture log;
    screen->setMoviePosition(1.5f);
    screen->initWithContentPath(otherAvFile());
    ASSERT_TRUE(waitFor([&] { return screen->arrivals == 2 && screen->moviePosition() > 0.3f; }));
    EXPECT_FALSE(log.hasLine("movie.position = 1.5"));
    EXPECT_EQ(log.count("movie.position = "), 1u) << log.text();
    // A seek asked on the new track keeps its play mode.
    screen->setMoviePosition(0.2f);
    ASSERT_TRUE(waitFor([&] { return log.hasLine("movie.position = 0.2"); }));
    EXPECT_TRUE(screen->playing());
    screen->pause();
}

// The audio player's seek keys and slider can act while the next track is still opening: the
// previous track's decoder is loaded then. Such a seek is the previous track's and must not
// move the track that arrives within its 100 ms.
TEST(EngineTrackChange, ASeekAskedWhileTheNextTrackOpensIsDroppedWhenItArrives) {
    auto screen = openTrackScreen(avFile());
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() > 0.1f; }));
    RvMovieDecoderPtr next = RvMovieDecoder::movieDecoderWithContentPath(otherAvFile());
    ASSERT_TRUE(next && next->validVideo());
    LogCapture log;
    screen->pause();
    screen->setMoviePosition(1.2f);
    // The next track arrives (as the open hands it over) before the seek's delay is out.
    screen->setMovieDecoder(next, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->moviePosition() > 0.3f; }));
    EXPECT_FALSE(log.hasLine("movie.position = 1.2")) << log.text();
    EXPECT_EQ(log.count("movie.position = "), 1u) << log.text();
    EXPECT_TRUE(screen->playing());
    screen->pause();
}

TEST(EngineTrackChange, ARetiredEngineStopsAndLeavesTheSoundOutputToItsSuccessor) {
    RvAudioManager* audio = RvAudioManager::audioManager();
    std::weak_ptr<TrackScreen> weak;
    {
        auto screen = openTrackScreen(audioFile());
        ASSERT_TRUE(waitFor([&] { return audio->outputBlock() != nullptr; }));
        weak = screen;
        screen->retire();
        EXPECT_FALSE(screen->playing());
        EXPECT_FALSE(screen->decoder());
        EXPECT_EQ(screen->audioQueued(), 0u);
        // The output is not touched by the retired engine.
        EXPECT_NE(audio->outputBlock(), nullptr);
        EXPECT_TRUE(audio->playing());
        // Its successor takes it off.
        TrackScreen::releaseAudioOutputOf(*screen);
        EXPECT_EQ(audio->outputBlock(), nullptr);
    }
    // Nothing holds the retired engine any more once its last blocks have run.
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
}

TEST(EngineTrackChange, ReleasingTheOutputOfAnEngineThatDoesNotOwnItChangesNothing) {
    RvAudioManager* audio = RvAudioManager::audioManager();
    auto player = openTrackScreen(audioFile());
    ASSERT_TRUE(waitFor([&] { return audio->outputBlock() != nullptr; }));
    auto other = openTrackScreen(missingFile());
    TrackScreen::releaseAudioOutputOf(*other);
    EXPECT_NE(audio->outputBlock(), nullptr);
    EXPECT_TRUE(player->playing());
    player->pause();
}

}  // namespace

[[maybe_unused]] static auto& program =
    rvtest::testProgram().setUp([] { enginetest::addScreenRetirer(); });
