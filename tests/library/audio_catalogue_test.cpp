// The audio catalogue without a window: the track-choice and deletion rules as tables, the
// texts, and the poll, cache and rebuild over generated files in a scratch documents folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RvAudioManager.h"
#include "library/audio/audio_catalogue.h"
#include "library/audio/audio_track_choice.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "tests/library/audio_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
using rvtest::LogCapture;

// Decoders open a sound stream only for an active output.
auto& program =
    rvtest::testProgram().setUp([] { RvAudioManager::audioManager()->activateAudioSession(); });

// Runs the main run loop on the test's own thread until `done` holds or the timeout passes, so
// calls that workers queue for the main loop get delivered meanwhile. The 20 seconds are a ceiling
// for slow machines, not a delay: the wait ends as soon as the condition is met.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

// --- Track choice ----------------------------------------------------------------------------

TEST(TrackChoice, NextAndPreviousOnceStarted) {
    // One row serves both rules: `next` picks the function under test. `n` is the current track's
    // index, with -1 for none, and `random` stands in for a generator's draw, which makes the
    // shuffled choices repeatable.
    struct Case {
        const char* what;
        bool next;
        int32_t n;
        uint32_t count;
        bool shuffle;
        uint32_t random;
        int32_t expected;
    };
    // Shuffled rows expect `random % count`: 7 of 3 tracks gives 1, 13 of 5 gives 3, and
    // 2147483646 of 7 gives 0. Unshuffled, an index outside the list falls back to 0 in both
    // directions, so "previous" from -1 gives 0 while "previous" from 0 wraps to the last row.
    const Case cases[] = {
        {"next moves on", true, 0, 3, false, 0, 1},
        {"next from the last wraps to the first", true, 2, 3, false, 0, 0},
        {"next without a current track (-1, a huge unsigned) starts the first", true, -1, 3, false,
         0, 0},
        {"next with one track stays on it", true, 0, 1, false, 0, 0},
        {"next past the end (a list that shrank) starts the first", true, 7, 3, false, 0, 0},
        {"next with shuffle takes the unsigned remainder", true, 0, 3, true, 7, 1},
        {"next with shuffle may pick the current track", true, 1, 3, true, 4, 1},
        {"shuffle with one track always picks it", true, 0, 1, true, 12345, 0},
        {"previous moves back", false, 2, 3, false, 0, 1},
        {"previous from the first wraps to the last", false, 0, 3, false, 0, 2},
        {"previous without a current track starts the first", false, -1, 3, false, 0, 0},
        {"previous with shuffle is random", false, 2, 5, true, 13, 3},
        {"the largest generator value stays in range", false, 0, 7, true, 2147483646u,
         static_cast<int32_t>(2147483646u % 7)},
    };
    for (const Case& c : cases) {
        const int32_t got =
            c.next ? trackchoice::nextOnceStarted(c.n, c.count, c.shuffle, c.random)
                   : trackchoice::previousOnceStarted(c.n, c.count, c.shuffle, c.random);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(TrackChoice, SelectionBeforeTheFirstStartAndPlayWithoutSelection) {
    // `selected` is optional so that "no row" stays distinct from row 0. `n` and `reload` matter
    // to rule 2 alone; the other two rules are not passed them.
    struct Case {
        const char* what;
        int rule;  // 0 next, 1 previous, 2 play without a selected row
        std::optional<int32_t> selected;
        int32_t n;
        bool reload;
        uint32_t count;
        bool shuffle;
        uint32_t random;
        int32_t expected;
    };
    // The shuffled rows again take a remainder: 5 of 3 gives 2, 6 of 4 gives 2, 8 of 3 gives 2. A
    // pending reload outranks shuffle: with n = 1 and random 8 the answer is 1, where shuffle
    // would have given 2. With n = -1 the reload has no track to name, and the first row is taken.
    const Case cases[] = {
        {"next without a selection selects the first row", 0, std::nullopt, -1, false, 3, false, 0,
         0},
        {"next selects the row below", 0, 1, -1, false, 3, false, 0, 2},
        {"next from the last row wraps", 0, 2, -1, false, 3, false, 0, 0},
        {"next with shuffle, no selection", 0, std::nullopt, -1, false, 3, true, 5, 2},
        {"previous without a selection selects the first row", 1, std::nullopt, -1, false, 3, false,
         0, 0},
        {"previous selects the row above", 1, 2, -1, false, 3, false, 0, 1},
        {"previous from the first row wraps to the last", 1, 0, -1, false, 3, false, 0, 2},
        {"previous with shuffle", 1, 0, -1, false, 4, true, 6, 2},
        {"play without a selection starts the first row", 2, std::nullopt, -1, false, 3, false, 0,
         0},
        {"play with shuffle starts a random row", 2, std::nullopt, -1, false, 3, true, 8, 2},
        {"play after deleting the current track starts its index", 2, std::nullopt, 1, true, 3,
         true, 8, 1},
        {"a pending reload without a current track is no row", 2, std::nullopt, -1, true, 3, false,
         0, 0},
    };
    for (const Case& c : cases) {
        // -2 is expected by no row of the table, so a row whose rule matches none of the branches
        // below fails instead of passing by chance.
        int32_t got = -2;
        if (c.rule == 0)
            got = trackchoice::nextBeforeStart(c.selected, c.count, c.shuffle, c.random);
        if (c.rule == 1)
            got = trackchoice::previousBeforeStart(c.selected, c.count, c.shuffle, c.random);
        if (c.rule == 2)
            got = trackchoice::playWithoutSelection(c.n, c.reload, c.count, c.shuffle, c.random);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(TrackChoice, DeletingMovesTheCurrentTrack) {
    // `r` is the row being deleted and `n` the current track. `count` is the length before the
    // deletion: the row with a single track passes 1, not 0.
    struct Case {
        const char* what;
        int32_t r, n;
        uint32_t count;
        int32_t expected;
        bool currentDeleted;
    };
    // Deleting row 1 of 3 while it is current leaves n at 1, because the old row 2 slides into its
    // place. Deleting row 2 of 3 leaves two rows, so n drops to 1. Deleting row 0 while 2 is
    // current shifts n to 1 as well, but the same track goes on; `currentDeleted` is what tells
    // these results apart.
    const Case cases[] = {
        {"the current, middle track: its index now names the next one", 1, 1, 3, 1, true},
        {"the current, last of three: the new last row", 2, 2, 3, 1, true},
        {"the only track: no current track", 0, 0, 1, -1, true},
        {"a row above the current one", 0, 2, 3, 1, false},
        {"a row below the current one", 2, 0, 3, 0, false},
        {"any row without a current track", 1, -1, 3, -1, false},
    };
    for (const Case& c : cases) {
        const trackchoice::Deletion d = trackchoice::afterDeletion(c.r, c.n, c.count);
        EXPECT_EQ(d.n, c.expected) << c.what;
        EXPECT_EQ(d.currentDeleted, c.currentDeleted) << c.what;
    }
}

// --- Texts -----------------------------------------------------------------------------------

TEST(CatalogueTexts, DurationAndPercentage) {
    // Fractions of a second are cut off, not rounded: 59.9 is "00:59". Minutes are not folded into
    // hours, so 7325 s is 122 * 60 + 5 and reads "122:05". NaN and negative lengths, which have no
    // sensible text, come out as zero.
    const std::pair<float, const char*> durations[] = {
        {0.0f, "00:00"},     {59.9f, "00:59"}, {3599.9f, "59:59"}, {7325.0f, "122:05"},
        {7507.5f, "125:07"}, {NAN, "00:00"},   {-3.0f, "00:00"},
    };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(AudioCatalogue::durationText(seconds), text) << seconds;
    }
    // The first argument is the zero-based index of an entry, not a count of finished ones, so the
    // last of four shows 75% and 100% does not occur. The division rounds down: 2 of 3 is 66%.
    std::vector<std::string> shown;
    for (size_t i = 0; i < 4; ++i) shown.push_back(AudioCatalogue::progressText(i, 4));
    EXPECT_EQ(shown, (std::vector<std::string>{"0%", "25%", "50%", "75%"}));
    EXPECT_EQ(AudioCatalogue::progressText(2, 3), "66%");
}

// --- The catalogue over a folder -------------------------------------------------------------

class Recorder : public AudioCatalogue::Listener {
  public:
    // Plain counters without a lock: they rely on the catalogue making its listener calls on the
    // thread that runs the main loop, which is the one the tests check them from. They add up
    // until a test assigns a fresh Recorder.
    int loads = 0;
    int changes = 0;
    int rebuildStarts = 0;
    int rebuilds = 0;
    // The texts of the latest rebuild, in order of arrival.
    std::vector<std::string> progress;
    // Playlist rows whose texts were read again outside a rebuild. A new rebuild does not clear
    // them.
    std::vector<size_t> entryChanges;

    void catalogueDidLoad() override { ++loads; }
    void catalogueDidSeeChange() override { ++changes; }
    // Dropping the earlier texts here lets the order and duplicate checks look at a single
    // rebuild; two runs joined together would jump from a high percentage back to 0%.
    void catalogueWillRebuild() override {
        ++rebuildStarts;
        progress.clear();
    }
    void catalogueProgress(const std::string& text) override { progress.push_back(text); }
    void catalogueDidRebuild() override { ++rebuilds; }
    void catalogueEntryDidChange(size_t index) override { entryChanges.push_back(index); }
};

// Gives each test a documents folder and a defaults file of its own. A test puts files in
// `documents_`, may store a cache, and calls start(), which returns after the first poll;
// waitForRebuilds() then carries it through the waiting period and the rebuild.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = rvtest::scratchDirectory("audio-catalogue-" + name);
        documents_ = folder_ / "Documents";
        fs::create_directories(documents_);
        // This setting is shared by the whole process and has to come before start() and
        // sizeTextOf(), which work with bare file names and leave the folder to the documents
        // module.
        foundation::setDocumentsDirectory(documents_);
        defaults_ = std::make_unique<foundation::UserDefaults>(folder_ / "defaults.json");
    }

    // The order matters: the catalogue is stopped and released first, then its workers are waited
    // for, while `defaults_` and `recorder_`, which it holds by pointer, still exist.
    void TearDown() override {
        if (catalogue_) catalogue_->stop();
        catalogue_.reset();
        // Workers still reading the defaults would outlive the store.
        EXPECT_TRUE(waitFor([] { return AudioCatalogue::runningWorkers() == 0; }));
        // Work the last workers left in the main loop is run now, so that it can't reach into the
        // next test after this fixture is gone.
        foundation::RunLoop::main().runPending();
    }

    // A catalogue polling every 50 ms, loaded and polled once.
    AudioCatalogue& start(std::function<bool()> audioOutputUsable = nullptr) {
        // A test may start a second catalogue as if the program ran again. The first one stops
        // before that, since both would report to the same recorder and write to the same
        // defaults.
        if (catalogue_) catalogue_->stop();
        AudioCatalogue::Options options;
        // A borrowed pointer: the fixture keeps ownership, so `defaults_` must not be replaced
        // while a catalogue is running.
        options.defaults = defaults_.get();
        options.pollInterval = 0.05;
        options.audioOutputUsable = std::move(audioOutputUsable);
        catalogue_ = AudioCatalogue::create(options, &recorder_);
        catalogue_->load();
        // The cache is read, and the folder listed, by workers.
        EXPECT_EQ(catalogue_->state(), AudioCatalogue::State::Loading);
        // One answered poll means the folder has been compared with the cache, so callers can
        // check `changes` and the state right after start() without waiting themselves.
        EXPECT_TRUE(waitFor([&] { return catalogue_->pollsAnswered() > 0; }));
        // This holds for a recorder that has seen one start. A test that calls start() again
        // assigns a new Recorder first.
        EXPECT_EQ(recorder_.loads, 1);
        // The reference stays valid until the next start() or TearDown(), as `catalogue_` keeps
        // the object alive after stop().
        return *catalogue_;
    }

    // The count is a total since the recorder was made, not a number of further rebuilds. Idle is
    // required too, so that the lists are not checked while another change is already pending.
    bool waitForRebuilds(int n) {
        return waitFor([&] {
            return recorder_.rebuilds >= n && catalogue_->state() == AudioCatalogue::State::Idle;
        });
    }

    // `names`, `sizes` and `durations` run in parallel, one element per track, and a cache where
    // their lengths differ is refused. `listing` is the whole folder in its listing order,
    // including what is not sound. To have an effect this must come before start(), which reads
    // the cache.
    void storeCache(const std::vector<std::string>& names, const std::vector<std::string>& listing,
                    const std::vector<std::string>& sizes,
                    const std::vector<std::string>& durations) {
        defaults_->setObject(AudioCatalogue::kPlaylistKey, names);
        defaults_->setObject(AudioCatalogue::kListingKey, listing);
        defaults_->setObject(AudioCatalogue::kSizesKey, sizes);
        defaults_->setObject(AudioCatalogue::kDurationsKey, durations);
    }

    // The file must already be in the documents folder: the size is dereferenced without a check.
    // Expected texts are computed this way because the generated files' sizes are not fixed in the
    // tests.
    std::string sizeTextOf(const std::string& name) {
        return foundation::documents::sizeText(*foundation::documents::fileSize(name));
    }

    fs::path folder_;
    fs::path documents_;
    std::unique_ptr<foundation::UserDefaults> defaults_;
    Recorder recorder_;
    // Declared last and so destroyed first, ahead of the recorder and the store it points to.
    std::shared_ptr<AudioCatalogue> catalogue_;
};

TEST_F(CatalogueTest, FourEntriesWithOneTrackRebuildWithTheirPercentagesAndAreCached) {
    audiotest::put(documents_, "a.mp4", audiotest::video());
    audiotest::put(documents_, "b.png", audiotest::picture());
    audiotest::put(documents_, "c.ogg", audiotest::track("ogg", 440, "1"));
    audiotest::write(documents_ / "d.srt", "1\r\n00:00:00,000 --> 00:00:01,000\r\nHi\r\n");
    // Atomic so that the count is right whichever thread the store calls its observer on. The
    // observer is in place before start(), so no write of the rebuild is missed.
    std::atomic<int> writes{0};
    defaults_->setWriteObserver([&](bool) { ++writes; });

    AudioCatalogue& c = start();
    // No cache, files present: the first poll sees a change.
    EXPECT_EQ(recorder_.changes, 1);
    // A change does not start the rebuild at once: the catalogue first waits for the folder to
    // stay the same for a while.
    EXPECT_EQ(c.state(), AudioCatalogue::State::Waiting);
    ASSERT_TRUE(waitForRebuilds(1));
    // Each percentage at most once, in order, the last one always (the main queue may skip
    // one that was passed meanwhile).
    ASSERT_FALSE(recorder_.progress.empty());
    EXPECT_EQ(recorder_.progress.back(), "75%");
    for (const std::string& text : recorder_.progress) {
        EXPECT_TRUE(text == "0%" || text == "25%" || text == "50%" || text == "75%") << text;
    }
    // Comparing as text is enough here, since "0%", "25%", "50%" and "75%" sort the same way as
    // their numbers. With single-digit steps it would not be: "5%" sorts after "10%".
    EXPECT_TRUE(std::is_sorted(recorder_.progress.begin(), recorder_.progress.end()));
    EXPECT_EQ(std::adjacent_find(recorder_.progress.begin(), recorder_.progress.end()),
              recorder_.progress.end());
    // The film, the picture and the subtitles took their share of the percentages but are no
    // tracks.
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"c.ogg"}));
    EXPECT_EQ(c.duratArray(), (std::vector<std::string>{"00:01"}));
    EXPECT_EQ(c.sizeArray(), (std::vector<std::string>{sizeTextOf("c.ogg")}));

    // The four lists were written, in one write of the file; shuffle was not touched.
    ASSERT_TRUE(defaults_->synchronize());
    // The count is read after synchronize(), which waits for the write; before it, the number
    // could still be 0.
    EXPECT_EQ(writes, 1);
    // A second store over the same file shows what reached the disk, where `defaults_` would
    // answer from memory.
    foundation::UserDefaults stored(folder_ / "defaults.json");
    EXPECT_EQ(stored.objectForKey("spisokArray"), nlohmann::json({"c.ogg"}));
    EXPECT_EQ(stored.objectForKey("spisokOldArray"),
              nlohmann::json({"a.mp4", "b.png", "c.ogg", "d.srt"}));
    EXPECT_EQ(stored.objectForKey("duratArray"), nlohmann::json({"00:01"}));
    EXPECT_EQ(stored.objectForKey("sizeArray"), nlohmann::json({sizeTextOf("c.ogg")}));
    EXPECT_TRUE(stored.objectForKey("isRand").is_null());
}

TEST_F(CatalogueTest, ACacheEqualToTheListingIsUsedWithoutOpeningAnything) {
    audiotest::put(documents_, "song.mp3", audiotest::track("mp3", 440, "1"));
    audiotest::put(documents_, "film.mp4", audiotest::video());
    // The cached duration is one no decoder would read: it survives only if nothing is opened.
    storeCache({"song.mp3"}, {"film.mp4", "song.mp3"}, {sizeTextOf("song.mp3")}, {"77:77"});

    // Capturing begins before start(), so messages from loading the cache and from the first poll
    // are included.
    LogCapture log;
    AudioCatalogue& c = start();
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"song.mp3"}));
    // The first poll found the listing equal to the cached one, so the catalogue went from Loading
    // to Idle without waiting.
    EXPECT_EQ(c.state(), AudioCatalogue::State::Idle);
    // Let a few polls pass.
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(recorder_.changes, 0);
    // Both the announcement and the rebuild have to be absent: a rebuild would have replaced the
    // "77:77" checked below.
    EXPECT_EQ(recorder_.rebuildStarts, 0);
    EXPECT_EQ(c.duratArray(), (std::vector<std::string>{"77:77"}));
    EXPECT_FALSE(log.contains("codec")) << log.text();
}

TEST_F(CatalogueTest, AChangedListingIsAChangeAlsoWhenOnlyTheOrderDiffers) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    audiotest::put(documents_, "b.mp3", audiotest::track("mp3", 550, "1"));
    const std::string sizeA = sizeTextOf("a.mp3"), sizeB = sizeTextOf("b.mp3");
    struct Case {
        const char* what;
        std::vector<std::string> cachedListing;
    };
    const Case cases[] = {
        {"the same names in another order", {"b.mp3", "a.mp3"}},
        {"a renamed file", {"a.mp3", "c.mp3"}},
        {"a file more", {"a.mp3", "b.mp3", "c.mp3"}},
        {"a file less", {"a.mp3"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Stored anew on each pass, because the previous pass's rebuild has overwritten the cache
        // with the folder's true listing.
        storeCache({"a.mp3", "b.mp3"}, k.cachedListing, {sizeA, sizeB}, {"00:01", "00:01"});
        recorder_ = Recorder();
        AudioCatalogue& c = start();
        EXPECT_EQ(recorder_.changes, 1);
        ASSERT_TRUE(waitForRebuilds(1));
        // After the rebuild the remembered listing is the folder's own, whatever the cache had
        // claimed.
        EXPECT_EQ(c.spisokAllOld(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
        // Stopping here, and not just in the next start(), keeps a late call of this catalogue
        // from being counted in the Recorder that the next pass assigns before it starts.
        catalogue_->stop();
    }
}

TEST_F(CatalogueTest, AFolderThatChangesAgainWhileWaitingWaitsLonger) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    AudioCatalogue& c = start();
    ASSERT_EQ(c.state(), AudioCatalogue::State::Waiting);
    // Added during the wait, so the listing differs from the one that began it and the waiting
    // period has to begin again.
    audiotest::put(documents_, "b.flac", audiotest::track("flac", 440, "1"));
    ASSERT_TRUE(audiotest::poll(c));
    // Still waiting, and the change was reported once.
    EXPECT_EQ(c.state(), AudioCatalogue::State::Waiting);
    EXPECT_EQ(recorder_.changes, 1);
    ASSERT_TRUE(waitForRebuilds(1));
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"a.mp3", "b.flac"}));
    // One rebuild covers both files. Had the wait not been extended, the first rebuild would have
    // run with the folder still changing and a second one would have followed.
    EXPECT_EQ(recorder_.rebuildStarts, 1);
}

TEST_F(CatalogueTest, EveryKindOfFileIsExaminedAndOnlySoundWithoutPicturesIsListed) {
    const std::string ext[] = {"mp3", "ogg", "flac", "m4a", "wav"};
    for (const std::string& e : ext)
        audiotest::put(documents_, "tone." + e, audiotest::track(e, 440, "1"));
    // A track with embedded cover art is listed, although its picture makes it look partly like a
    // film to a decoder; film.mp4 below is left out.
    audiotest::put(documents_, "cover.mp3", audiotest::coverArtTrack());
    audiotest::put(documents_, "film.mp4", audiotest::video());
    audiotest::put(documents_, "photo.png", audiotest::picture());
    // These names carry sound extensions without being playable files: a folder, a file of no
    // bytes and a named pipe. The extension alone must not put them in the list.
    fs::create_directories(documents_ / "folder.mp3");
    audiotest::write(documents_ / "empty.ogg", "");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. A
    // rebuild that tried it would hang, and the wait below would run out.
    ASSERT_EQ(::mkfifo((documents_ / "pipe.mp3").c_str(), 0600), 0);
    // A truncated MP3: the first half of a three-second file.
    const fs::path whole = audiotest::track("mp3", 660, "3");
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        audiotest::write(documents_ / "truncated.mp3", bytes.substr(0, bytes.size() / 2));
    }

    AudioCatalogue& c = start();
    ASSERT_TRUE(waitForRebuilds(1));
    EXPECT_EQ(c.spisokArray(),
              (std::vector<std::string>{"cover.mp3", "tone.flac", "tone.m4a", "tone.mp3",
                                        "tone.ogg", "tone.wav", "truncated.mp3"}));
    EXPECT_EQ(c.duratArray()[0], "00:02");  // the cover's track
    // The encoder's header at the front of the truncated file still tells the whole length.
    EXPECT_EQ(c.duratArray()[6], "00:03");
}

TEST_F(CatalogueTest, AThousandEntriesAreExaminedWithAtMostAHundredProgressUpdates) {
    // With 1000 entries, ten share each percentage: entries 990 to 999 all give 99%. That is why a
    // hundred updates are the most there can be.
    for (int i = 0; i < 990; ++i) {
        audiotest::write(documents_ / ("note" + std::to_string(i) + ".txt"), "not media\n");
    }
    for (int i = 0; i < 10; ++i) {
        audiotest::put(documents_, "track" + std::to_string(i) + ".wav",
                       audiotest::track("wav", 440, "0.2"));
    }
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitForRebuilds(1)) << recorder_.progress.size();
    // The 990 text files were examined too but added no rows.
    EXPECT_EQ(c.spisokArray().size(), 10u);
    // One update per new percentage at most, never one per entry; the last is always shown.
    ASSERT_FALSE(recorder_.progress.empty());
    EXPECT_LE(recorder_.progress.size(), 100u);
    EXPECT_EQ(recorder_.progress.back(), "99%");
    std::vector<int> percents;
    for (const std::string& text : recorder_.progress) percents.push_back(std::stoi(text));
    // With greater_equal, adjacent_find stops at the first pair that does not strictly rise, which
    // catches a repeated percentage as well as a falling one. The numbers are parsed first because
    // as text "9%" would sort after "10%".
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end(), std::greater_equal<int>()),
              percents.end())
        << "percentages must only grow";
    // Rows are in the folder's listing order: numbers in numeric order.
    EXPECT_EQ(c.spisokArray()[2], "track2.wav");
    EXPECT_EQ(c.spisokArray()[9], "track9.wav");
}

TEST_F(CatalogueTest, AnUnusableCacheIsNoCacheAndIsRebuilt) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    const std::string size = sizeTextOf("a.mp3");
    // The fields are JSON values rather than string lists so that a row can hold the wrong type
    // altogether.
    struct Case {
        const char* what;
        nlohmann::json names, listing, sizes, durations;
    };
    // Each row spoils one part and leaves the others good, so it is that part which gets the cache
    // refused. `{{"a", 1}}` becomes an object because the JSON library reads a list of
    // string-and-value pairs as one, whereas `{1, 2}` becomes an array.
    const Case cases[] = {
        {"a size list shorter than the playlist",
         {"a.mp3"},
         {"a.mp3"},
         nlohmann::json::array(),
         {"00:01"}},
        {"a duration list longer than the playlist",
         {"a.mp3"},
         {"a.mp3"},
         {size},
         {"00:01", "00:02"}},
        {"a playlist that is a number", 3, {"a.mp3"}, {size}, {"00:01"}},
        {"a listing of numbers", {"a.mp3"}, {1, 2}, {size}, {"00:01"}},
        {"sizes that are an object", {"a.mp3"}, {"a.mp3"}, {{"a", 1}}, {"00:01"}},
        {"a name leading out of the folder", {"../a.mp3"}, {"a.mp3"}, {size}, {"00:01"}},
        {"a name that is a path", {"sub/a.mp3"}, {"a.mp3"}, {size}, {"00:01"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Written key by key, since storeCache() takes string lists and could not express these
        // values.
        defaults_->setObject("spisokArray", k.names);
        defaults_->setObject("spisokOldArray", k.listing);
        defaults_->setObject("sizeArray", k.sizes);
        defaults_->setObject("duratArray", k.durations);
        recorder_ = Recorder();
        // A new capture on each pass, so the message of an earlier case can't satisfy the check
        // for this one.
        LogCapture log;
        AudioCatalogue& c = start();
        EXPECT_TRUE(log.contains("cached playlist in the user defaults is not usable"));
        // A refused cache counts as an empty one, and against an empty listing the single file is
        // a change.
        EXPECT_EQ(recorder_.changes, 1);
        ASSERT_TRUE(waitForRebuilds(1));
        EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"a.mp3"}));
        // The mismatched lists are replaced, not patched: after the rebuild there is again one
        // size and one duration per track.
        EXPECT_EQ(c.sizeArray().size(), 1u);
        EXPECT_EQ(c.duratArray().size(), 1u);
        catalogue_->stop();
        // The rebuild wrote a usable cache.
        EXPECT_TRUE(AudioCatalogue::readCache(*defaults_));
    }
}

TEST_F(CatalogueTest, ARebuildWithoutASoundOutputIsShownButNotCached) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    LogCapture log;
    // The callback reports that no output is usable, whatever the machine running the test has.
    AudioCatalogue& c = start([] { return false; });
    ASSERT_TRUE(waitForRebuilds(1));
    EXPECT_EQ(c.spisokArray().size(), 1u);
    EXPECT_TRUE(log.contains("No sound output: the playlist of 1 tracks is not cached"));
    // Anything pending is written out first; otherwise the keys could be missing from the file
    // just because the write had not happened yet.
    defaults_->synchronize();
    foundation::UserDefaults stored(folder_ / "defaults.json");
    EXPECT_TRUE(stored.objectForKey("spisokArray").is_null());
    // The listing is left out together with the playlist. Stored alone it could match the folder
    // on the next run and keep the missing playlist from being rebuilt.
    EXPECT_TRUE(stored.objectForKey("spisokOldArray").is_null());
}

TEST_F(CatalogueTest, AnUnwritableDefaultsFileLeavesThePlaylistWorking) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    // The defaults' folder is a file: nothing can be written under it, not even by root.
    audiotest::write(folder_ / "blocked", "");
    // The store is replaced before start(), while no catalogue points to the old one.
    defaults_ = std::make_unique<foundation::UserDefaults>(folder_ / "blocked" / "defaults.json");
    LogCapture log;
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitForRebuilds(1));
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"a.mp3"}));
    EXPECT_FALSE(defaults_->synchronize());
    EXPECT_TRUE(log.contains("Couldn't write the user defaults"));
    // The setting is kept in memory even though it can't reach the disk, so shuffle still works
    // for the rest of the run.
    c.storeRand(true);
    EXPECT_TRUE(c.readRand());
}

TEST_F(CatalogueTest, AFileStillBeingCopiedHasItsDurationReadAgainWhenItGrows) {
    const fs::path whole = audiotest::track("wav", 440, "3");
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The copy had come half-way when the playlist was made.
    audiotest::write(documents_ / "song.wav", bytes.substr(0, bytes.size() / 2));
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitForRebuilds(1));
    ASSERT_EQ(c.spisokArray(), (std::vector<std::string>{"song.wav"}));
    // A copy, because the catalogue replaces the text in its array once the file has grown.
    const std::string halfDuration = c.duratArray()[0];

    // The same name with more bytes: the listing stays equal, so it is the size that reveals the
    // change, and one row is read again instead of the whole folder.
    audiotest::write(documents_ / "song.wav", bytes);
    ASSERT_TRUE(waitFor([&] { return !recorder_.entryChanges.empty(); }));
    EXPECT_EQ(recorder_.entryChanges.front(), 0u);
    EXPECT_EQ(c.duratArray()[0], "00:03");
    // Shows that the first reading really came from half a file; otherwise "00:03" above would
    // prove nothing about a second one.
    EXPECT_NE(halfDuration, "00:03");
    EXPECT_EQ(c.sizeArray()[0], sizeTextOf("song.wav"));
    // The cache has the new texts, and no rebuild happened: the listing did not change.
    EXPECT_EQ(defaults_->objectForKey("duratArray"), nlohmann::json({"00:03"}));
    EXPECT_EQ(recorder_.rebuildStarts, 1);

    // A later run finds the cache right and reads nothing again.
    c.stop();
    // Cleared after stop(), so the checks below count the second run alone, and start() finds the
    // single load it expects.
    recorder_ = Recorder();
    start();
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(recorder_.entryChanges.empty());
    EXPECT_EQ(recorder_.changes, 0);
}

TEST_F(CatalogueTest, DeletingAnEntryRemovesTheFileWithoutAFolderChange) {
    audiotest::put(documents_, "a.mp3", audiotest::track("mp3", 440, "1"));
    audiotest::put(documents_, "b.mp3", audiotest::track("mp3", 550, "1"));
    audiotest::put(documents_, "c.mp3", audiotest::track("mp3", 660, "1"));
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitForRebuilds(1));
    // A copy from before the deletion, to show afterwards that deleting does not touch the stored
    // playlist.
    const nlohmann::json cachedBefore = defaults_->objectForKey("spisokArray");

    // Both calls take the row's index, so this one goes first: once removeEntry(1) has run, row 1
    // is c.mp3. Without it the next poll would miss b.mp3 in the folder and report a change.
    c.forgetListingEntry(1);
    c.removeEntry(1);
    EXPECT_FALSE(fs::exists(documents_ / "b.mp3"));
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
    EXPECT_EQ(c.sizeArray().size(), 2u);
    EXPECT_EQ(c.duratArray().size(), 2u);
    ASSERT_TRUE(audiotest::poll(c));
    EXPECT_EQ(recorder_.changes, 1);  // only the first, before the rebuild
    EXPECT_EQ(c.state(), AudioCatalogue::State::Idle);
    // The cache still lists the file until the next run rebuilds.
    EXPECT_EQ(defaults_->objectForKey("spisokArray"), cachedBefore);

    // A file that is already gone: the failure is logged and the entry leaves the list anyway.
    fs::remove(documents_ / "c.mp3");
    LogCapture log;
    // Row 1 is c.mp3 now, since b.mp3 has left the list.
    c.forgetListingEntry(1);
    c.removeEntry(1);
    EXPECT_TRUE(log.contains("File Manager: "));
    EXPECT_EQ(c.spisokArray(), (std::vector<std::string>{"a.mp3"}));
}

TEST_F(CatalogueTest, AStoppedCatalogueNeitherInstallsNorCachesItsRebuild) {
    // Enough tracks that the rebuild is still under way when its first percentage arrives and the
    // test stops it.
    for (int i = 0; i < 40; ++i) {
        audiotest::put(documents_, "t" + std::to_string(i) + ".wav",
                       audiotest::track("wav", 440, "0.2"));
    }
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitFor([&] { return !recorder_.progress.empty(); }));
    c.stop();
    // Taken after stop(), so the comparison below is about calls made once the catalogue had been
    // stopped. Running the loop for half a second gives queued ones the chance to show up.
    const size_t seen = recorder_.progress.size();
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(recorder_.progress.size(), seen);
    EXPECT_EQ(recorder_.rebuilds, 0);
    EXPECT_TRUE(c.spisokArray().empty());
    // A partial playlist in the cache would pass for a complete one on the next run, so a stopped
    // rebuild stores nothing.
    EXPECT_TRUE(defaults_->objectForKey("spisokArray").is_null());
}

// As the application terminates: every catalogue stops, and no worker of theirs is left
// running (they use the user defaults and the decoder, which go with the process's statics).
TEST_F(CatalogueTest, StopAllAnswersOnlyOnceNoWorkerRunsAnyMore) {
    for (int i = 0; i < 40; ++i) {
        audiotest::put(documents_, "t" + std::to_string(i) + ".wav",
                       audiotest::track("wav", 440, "0.2"));
    }
    AudioCatalogue& c = start();
    ASSERT_TRUE(waitFor([&] { return !recorder_.progress.empty(); }));
    // Confirms that a worker is busy at this moment; with none running, stopAll() would have
    // nothing to wait for and the test would pass idly.
    ASSERT_GT(AudioCatalogue::runningWorkers(), 0u);
    EXPECT_TRUE(AudioCatalogue::stopAll(std::chrono::seconds(20)));
    EXPECT_EQ(AudioCatalogue::runningWorkers(), 0u);
    EXPECT_TRUE(c.isStopped());
    EXPECT_EQ(recorder_.rebuilds, 0);
    // 40 entries have 40 different percentages, from 0% and 2% up to 97%, so a complete set would
    // mean the rebuild had gone through the whole folder despite the stop.
    EXPECT_LT(recorder_.progress.size(), 40u);
    ASSERT_TRUE(defaults_->synchronize());
    EXPECT_TRUE(
        foundation::UserDefaults(folder_ / "defaults.json").objectForKey("spisokArray").is_null());
}

TEST_F(CatalogueTest, ShuffleIsStoredAsABoolean) {
    AudioCatalogue& c = start();
    // With no stored value shuffle is off.
    EXPECT_FALSE(c.readRand());
    c.storeRand(true);
    ASSERT_TRUE(defaults_->synchronize());
    foundation::UserDefaults stored(folder_ / "defaults.json");
    // Compared as JSON, so a stored 1 or "true" would not pass.
    EXPECT_EQ(stored.objectForKey("isRand"), nlohmann::json(true));
    c.storeRand(false);
    EXPECT_FALSE(c.readRand());
    // An empty folder matches the empty cache: nothing is rebuilt.
    EXPECT_EQ(recorder_.changes, 0);
}

}  // namespace
