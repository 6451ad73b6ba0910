// How long the audio player takes from the end of one track to the first sound of the next, as
// heard: the player runs on the offscreen video driver with SDL's disk audio driver, which
// writes everything the output plays (silence included) to a file in real time, and plays a
// playlist of short tones of different pitch (one per format: wav, flac, ogg, mp3, m4a) round
// twice.
//
// Per track change the captured sound gives two figures: the silence between the last sample
// of one tone and the first of the next, and the time from where the finished track's content
// ends (its first sample plus its length) to the next track's first sample, which also counts
// any end of the track that was not played. The target is under 150 ms for the second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RvAudioManager.h"
#include "library/audio/RvMovieViewController1.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTargetMs = 150;
// Each track's length in seconds, and how many times the playlist goes round.
constexpr double kTrackSeconds = 1.0;
constexpr int kRounds = 2;
// A sample quieter than this is silence (the tones peak at 1/8).
constexpr float kSilence = 0.002f;

struct Track {
    std::string name;
    fs::path fixture;
};

std::vector<Track> tracks() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"wav", {"-c:a", "pcm_s16le"}},           {"flac", {"-c:a", "flac"}},
        {"ogg", {"-c:a", "libvorbis"}},           {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"m4a", {"-c:a", "aac", "-b:a", "128k"}},
    };
    std::vector<Track> out;
    int hz = 300;
    for (const auto& [ext, codec] : formats) {
        std::vector<std::string> args = {
            "-f",  "lavfi",
            "-i",  "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=1",
            "-ac", "2"};
        args.insert(args.end(), codec.begin(), codec.end());
        out.push_back({std::to_string(out.size() + 1) + " tone." + ext,
                       rvtest::fixture("bench_change_" + std::to_string(hz) + "." + ext, args)});
        hz += 150;
    }
    return out;
}

// Runs of sound in the capture, in frames: [start, end).
std::vector<std::pair<size_t, size_t>> soundRuns(const std::vector<float>& samples,
                                                 unsigned channels, size_t minGap) {
    std::vector<std::pair<size_t, size_t>> runs;
    const size_t frames = samples.size() / channels;
    size_t lastLoud = 0;
    bool inRun = false;
    for (size_t f = 0; f < frames; ++f) {
        bool loud = false;
        for (unsigned c = 0; c < channels; ++c)
            loud |= std::fabs(samples[f * channels + c]) > kSilence;
        if (!loud) continue;
        if (!inRun) {
            runs.push_back({f, f + 1});
            inRun = true;
        } else if (f - lastLoud > minGap) {
            runs.back().second = lastLoud + 1;
            runs.push_back({f, f + 1});
        }
        lastLoud = f;
    }
    if (inRun) runs.back().second = lastLoud + 1;
    return runs;
}

// A change with no silence a millisecond long leaves two tones in one run of sound. Such a run
// is cut where its first tone's content ends, so that the change counts as heard at once and
// the next change is measured from the tone that really came before it.
std::vector<std::pair<size_t, size_t>> splitJoinedTones(std::vector<std::pair<size_t, size_t>> runs,
                                                        size_t trackFrames) {
    std::vector<std::pair<size_t, size_t>> out;
    for (auto run : runs) {
        while (run.second - run.first > trackFrames + trackFrames / 2) {
            out.push_back({run.first, run.first + trackFrames});
            run.first += trackFrames;
        }
        out.push_back(run);
    }
    return out;
}

}  // namespace

int main() {
    const fs::path dir = rvtest::scratchDirectory("bench-audio-track-change");
    const fs::path capture = dir / "capture.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    foundation::RunLoop::main();
    std::freopen("/dev/null", "w", stderr);
    // The player's own steps of each change, timed as they are logged: the end-of-file stop,
    // the next track's decoder arriving, the sound output connected.
    using Clock = std::chrono::steady_clock;
    struct Step {
        Clock::time_point at;
        std::string line;
    };
    std::vector<Step> steps;
    std::mutex stepsLock;
    foundation::setLogSink([&](const std::string& line) {
        if (line != "1376" && line != "setMovieDecoder" && line.rfind("audio device", 0) != 0)
            return;
        std::lock_guard<std::mutex> lock(stepsLock);
        steps.push_back({Clock::now(), line});
    });

    const fs::path documents = dir / "Documents";
    fs::create_directories(documents);
    const std::vector<Track> playlist = tracks();
    for (const Track& t : playlist) fs::copy_file(t.fixture, documents / t.name);
    foundation::setDocumentsDirectory(documents);

    ui::ApplicationOptions options;
    options.device = ui::DeviceClass::Phone;
    options.scale = 1;
    ui::Application::shared().configure(options);
    auto root = std::make_shared<ui::ViewController>();
    auto window = ui::Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto screen = RvMovieViewController1::movieViewControllerWithContentPath("");
    RvAudioManager* audio = RvAudioManager::audioManager();
    const double rate = audio->samplingRate();
    const unsigned channels = audio->numOutputChannels();
    root->presentViewController(screen, false);
    foundation::RunLoop::main().runUntil([&] { return screen->catalogue().pollsAnswered() > 0; },
                                         std::chrono::seconds(30));
    screen->catalogue().reloadTables();
    foundation::RunLoop::main().runUntil(
        [&] { return screen->catalogue().state() == AudioCatalogue::State::Idle; },
        std::chrono::seconds(30));
    if (screen->spisokArray().size() != playlist.size()) {
        std::printf("the playlist has %zu of %zu tracks\n", screen->spisokArray().size(),
                    playlist.size());
        return 1;
    }

    // Play the list round twice, and a little more, then stop.
    screen->playPauseSelector();
    const double seconds = kRounds * playlist.size() * (kTrackSeconds + 0.3) + 1.0;
    foundation::RunLoop::main().runUntil([] { return false; },
                                         std::chrono::milliseconds(int(seconds * 1000)));
    screen->playPauseSelector();
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));

    std::ifstream in(capture, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));

    // A gap shorter than a millisecond is a zero crossing of the tone, not silence.
    const auto runs =
        splitJoinedTones(soundRuns(samples, channels, static_cast<size_t>(rate / 1000)),
                         static_cast<size_t>(kTrackSeconds * rate));
    std::vector<double> silence, fromEnd;
    std::printf("%-6s %10s %12s %14s\n", "change", "tone ms", "silence ms", "end->sound ms");
    for (size_t i = 1; i < runs.size(); ++i) {
        const double heard = (runs[i - 1].second - runs[i - 1].first) / rate * 1000;
        const double gap = (runs[i].first - runs[i - 1].second) / rate * 1000;
        const double late =
            (runs[i].first - (runs[i - 1].first + kTrackSeconds * rate)) / rate * 1000;
        silence.push_back(gap);
        fromEnd.push_back(late);
        std::printf("%-6zu %10.1f %12.1f %14.1f\n", i, heard, gap, late);
    }
    if (fromEnd.empty()) {
        std::printf("no track change was heard (%zu runs of sound)\n", runs.size());
        return 1;
    }
    std::sort(silence.begin(), silence.end());
    std::sort(fromEnd.begin(), fromEnd.end());
    const double median = fromEnd[fromEnd.size() / 2], worst = fromEnd.back();
    const bool met = worst < kTargetMs;
    std::printf(
        "track changes %zu at %.0f Hz x %u: silence median %.1f ms, end of track to next "
        "sound median %.1f ms, worst %.1f ms; target < %.0f ms %s\n",
        fromEnd.size(), rate, channels, silence[silence.size() / 2], median, worst, kTargetMs,
        met ? "met" : "MISSED");

    // The player's side: end-of-file stop to decoder arrival to sound output connected.
    std::vector<double> toArrival, toOutput;
    {
        std::lock_guard<std::mutex> lock(stepsLock);
        for (size_t i = 0; i + 2 < steps.size(); ++i) {
            if (steps[i].line != "1376" || steps[i + 1].line != "setMovieDecoder" ||
                steps[i + 2].line.rfind("audio device", 0) != 0)
                continue;
            auto ms = [](Clock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count();
            };
            toArrival.push_back(ms(steps[i + 1].at - steps[i].at));
            toOutput.push_back(ms(steps[i + 2].at - steps[i].at));
        }
    }
    if (!toOutput.empty()) {
        std::sort(toArrival.begin(), toArrival.end());
        std::sort(toOutput.begin(), toOutput.end());
        std::printf(
            "in the player: end-of-file stop to next decoder median %.1f ms (worst %.1f), "
            "to sound output connected median %.1f ms (worst %.1f)\n",
            toArrival[toArrival.size() / 2], toArrival.back(), toOutput[toOutput.size() / 2],
            toOutput.back());
    }
    foundation::setLogSink(nullptr);

    screen->pause();
    screen.reset();
    ui::finishAllAnimations();
    ui::Application::shared().setKeyWindow(nullptr);
    window.reset();
    root.reset();
    return met ? 0 : 1;
}
