// The audio player in the running application, driven by automation scripts as a person would
// drive it: the menu's Audio button, the list built on the first visit, play, the next track
// starting by itself at the end of the first (the sound captured with SDL's disk driver), and
// shuffle remembered from one run to the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/social/settings.h"
#include "tests/library/audio_support.h"
#include "tests/support/app_run.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using rvtest::findView;
using rvtest::readJSON;

std::vector<float> readSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The captured sound cut into windows: silent ones as 0, the others as their count of sign
// changes (a tone of twice the frequency has about twice as many).
std::vector<int> crossingsPerWindow(const std::vector<float>& samples, size_t window) {
    std::vector<int> out;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        float peak = 0;
        int crossings = 0;
        for (size_t i = start; i < start + window; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
            if (i > start && (samples[i] >= 0) != (samples[i - 1] >= 0)) ++crossings;
        }
        out.push_back(peak < 0.01f ? 0 : crossings);
    }
    return out;
}

class AudioAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = rvtest::scratchDirectory("audio-app");
        rvtest::makeApplicationHome(root_);
    }

    // Runs rvplayer on a phone with `script`; its sound goes to `sound`.
    void runPlayer(const std::string& script, const fs::path& sound) {
        const fs::path file = root_ / "script.txt";
        std::ofstream(file) << script << "quit\n";
        std::string output;
        // The system's MIME database stays in sight: the picture loader tells formats by it.
        ASSERT_EQ(
            rvtest::runApplication(
                root_, sound, {"--device", "phone", "--scale", "1", "--automation", file.string()},
                &output, "/usr/share"),
            0)
            << output;
    }

    fs::path root_;
};

TEST_F(AudioAppTest, PlaysOnToTheNextTrackAndRemembersShuffle) {
    // Two one-second tracks an octave apart; the first visit lists them after the folder has
    // been stable for one poll period.
    audiotest::put(root_ / "documents", "a.wav", audiotest::track("wav", 440, "1"));
    audiotest::put(root_ / "documents", "b.ogg", audiotest::track("ogg", 880, "1"));
    const fs::path list = root_ / "list.json", playing = root_ / "playing.json",
                   shuffled = root_ / "shuffled.json", again = root_ / "again.json";
    const fs::path sound = root_ / "sound.raw";
    runPlayer(
        "tap-view audioButton\n"
        "wait 4500\n"
        "dump " +
            list.string() +
            "\n"
            "tap-view playPauseButton\n"
            "wait 2500\n"
            "dump " +
            playing.string() +
            "\n"
            "tap-view randButton\n"
            "dump " +
            shuffled.string() + "\n",
        sound);

    // The list came, with both tracks and their texts.
    const nlohmann::json l = readJSON(list);
    const nlohmann::json* table = findView(l, "spisokTable");
    ASSERT_TRUE(table) << l.dump(1);
    EXPECT_FALSE(table->value("hidden", true));
    EXPECT_EQ(table->value("rows", 0), 2);
    EXPECT_FALSE(findView(l, "activityIndicatorView"));
    // Playing: the stripe, the slider and the times are shown.
    const nlohmann::json p = readJSON(playing);
    for (const char* name : {"plashkaSl", "progressSlider", "progressLabel", "leftLabel"}) {
        const nlohmann::json* v = findView(p, name);
        ASSERT_TRUE(v) << name;
        EXPECT_FALSE(v->value("hidden", true)) << name;
    }
    const nlohmann::json s = readJSON(shuffled);
    const nlohmann::json* shuffle = findView(s, "randButton");
    ASSERT_TRUE(shuffle);
    EXPECT_TRUE(shuffle->value("selected", false));

    // The sound: the first track's tone, then the second one's, twice as high, by itself.
    const std::vector<float> samples = readSamples(sound);
    ASSERT_GT(samples.size(), 44100u);
    const std::vector<int> windows = crossingsPerWindow(samples, 4096);
    std::vector<int> tones;
    for (int c : windows)
        if (c > 0) tones.push_back(c);
    ASSERT_GT(tones.size(), 10u);
    // Windows at the edges of a tone are partly silent; a quarter of the way up the sorted
    // counts lies well inside the lower tone, which plays longest.
    std::sort(tones.begin(), tones.end());
    const int low = tones[tones.size() / 4];
    size_t firstHigh = windows.size(), lastLow = 0, firstLow = windows.size();
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] == 0) continue;
        const bool high = windows[i] > low * 3 / 2;
        if (!high && firstLow == windows.size()) firstLow = i;
        if (!high && firstHigh == windows.size()) lastLow = i;
        if (high && firstHigh == windows.size()) firstHigh = i;
    }
    ASSERT_LT(firstLow, windows.size()) << "no low tone";
    ASSERT_LT(firstHigh, windows.size()) << "the second track never played";
    EXPECT_LT(firstLow, firstHigh) << "the tracks played out of order";
    // The first track played (most of) its second before the next one followed.
    const size_t lowWindows = lastLow - firstLow + 1;
    EXPECT_GT(lowWindows * 4096, samples.size() / 10) << lowWindows << " windows";

    // The next run: the list comes at once from the cache, with shuffle on.
    const std::string defaults = [&] {
        std::ifstream in(root_ / "config/rvplayer/defaults.json");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    EXPECT_EQ(nlohmann::json::parse(defaults).value("isRand", false), true) << defaults;
    runPlayer(
        "tap-view audioButton\n"
        "wait 300\n"
        "dump " +
            again.string() + "\n",
        root_ / "sound2.raw");
    const nlohmann::json a = readJSON(again);
    const nlohmann::json* rand = findView(a, "randButton");
    ASSERT_TRUE(rand);
    EXPECT_TRUE(rand->value("selected", false));
    const nlohmann::json* cached = findView(a, "spisokTable");
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->value("hidden", true));
    EXPECT_EQ(cached->value("rows", 0), 2);
}

// Quitting while the playlist is being rebuilt: the rebuild's worker stops before the process's
// statics go (the user defaults it writes to, the decoder's), and the process ends cleanly.
TEST_F(AudioAppTest, QuittingInTheMiddleOfARebuildEndsCleanly) {
    // Enough entries that the rebuild, which starts once the folder has been stable for 3 s,
    // still runs when the script quits (links to one file: the rebuild opens each of them).
    const fs::path tone = audiotest::track("wav", 440, "0.2");
    for (int i = 0; i < 6000; ++i)
        fs::create_symlink(tone, root_ / "documents" / ("t" + std::to_string(i) + ".wav"));
    const fs::path during = root_ / "during.json";
    runPlayer("tap-view audioButton\nwait 4000\ndump " + during.string() + "\n",
              root_ / "sound.raw");

    const nlohmann::json d = readJSON(during);
    const nlohmann::json* label = findView(d, "loadLabel");
    ASSERT_TRUE(label) << "the rebuild was not running when the script quit";
    // Nothing half-written is left of the user defaults either.
    const fs::path defaults = root_ / "config/rvplayer/defaults.json";
    if (fs::exists(defaults)) {
        EXPECT_FALSE(readJSON(defaults).is_discarded());
    }
    EXPECT_FALSE(fs::exists(defaults.string() + ".tmp"));
}

}  // namespace
