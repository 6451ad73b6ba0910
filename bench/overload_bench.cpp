// Playback when decoding cannot keep up, measured as a user meets it: the real application
// (`rvplayer FILE`, which opens on the video player and plays) plays a generated clip in the
// tablet window while an automation script describes the screen every 250 ms. Sound goes to
// SDL's disk driver, which takes it at the pace of the wall clock and writes it to a file.
//
// Two clips: 12 s of 3840x2160 at 60 pictures a second (x264 ultrafast), which a machine of a
// few cores cannot decode in real time, and 12 s of 1080p at 30, which it can. While the
// application runs, the benchmark notes on a steady clock when each description appears and
// how far the sound file has grown. Afterwards the sound's first loud sample marks the start
// of playback, and the description nearest to 10 s after it gives:
//   - the media position then (the seek slider's value × the clip's length), set to 10 s of
//     wall clock: target >= 9.5 s;
//   - silence in the sound from 0.5 s after its start to 10 s (runs of zero samples that the
//     player wrote because it had no sound): target <= 0.05 s;
//   - pictures presented (that reached the window), decoded, dropped unshown because they came
//     too late, and left out by the decoder.
// For the 1080p30 clip every picture up to the position must also reach the window, none be
// dropped or left out, and the sound have no silence.
//
// Headless on SDL's offscreen driver; when xvfb-run is installed, the whole run is made again
// in an X window (the benchmark runs itself under xvfb-run for that).
//
//   build/bench/overload [--player PATH]   (PATH: another build's rvplayer, to compare)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_run.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The application measured: this build's, unless --player names another.
std::string gPlayer = RVPLAYER_EXE;

constexpr int kClipSeconds = 12;
constexpr double kMeasuredSeconds = 10.0;
// The start of the sound, left out of the silence count (the output's start-up).
constexpr double kSoundSettleSeconds = 0.5;
constexpr double kTargetPosition = 9.5;
constexpr double kTargetSilence = 0.05;
// A sample at or under this magnitude on every channel is silence; a run of silence shorter
// than kMinSilentRun samples is a tone crossing zero, not a gap.
constexpr float kSilent = 1e-6f;
constexpr size_t kMinSilentRun = 16;
// A sample louder than this starts the sound.
constexpr float kLoud = 0.05f;
// The script: a first wait, then a description every kDumpPeriodMs, kDumps of them.
constexpr int kFirstWaitMs = 1000;
constexpr int kDumpPeriodMs = 250;
constexpr int kDumps = 80;
// How long the warm-up launch stays up: its first-launch registration takes about a second.
constexpr int kWarmUpMilliseconds = 4000;

struct Clip {
    const char* label;
    const char* size;
    int fps;
    bool mustKeepUp;  // every picture presented, no silence
};
constexpr Clip kClips[] = {{"2160p60", "3840x2160", 60, false}, {"1080p30", "1920x1080", 30, true}};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

fs::path clipFile(const Clip& clip) {
    // Moving pictures with a steady tone; the tone is never silent for more than a sample.
    return rvtest::fixture(
        std::string("bench_overload_") + clip.label + ".mp4",
        {"-f", "lavfi", "-i",
         std::string("testsrc2=size=") + clip.size + ":rate=" + std::to_string(clip.fps) +
             ":duration=" + std::to_string(kClipSeconds),
         "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(kClipSeconds),
         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a",
         "128k", "-shortest"});
}

using rvtest::findView;

struct Run {
    bool ok = false;
    std::string failure;
    double position = -1;  // media position at kMeasuredSeconds of playback
    double silence = -1;   // seconds of silence after the settling time
    int gaps = 0;
    long presented = -1, decoded = -1, dropped = -1, skipped = -1;
    std::string pictureLog;  // the player's line about pictures it could not show, if any
};

// Runs the application on `clip` with `env` added; while it runs, notes (steady time, sound
// file size) pairs and the moment each description appears. Answers the exit status.
struct Observation {
    std::vector<std::pair<double, uintmax_t>> soundSizes;
    std::vector<double> dumpTimes;  // -1 for a description that never appeared
    std::string log;
    bool exited = false;
};

Observation runApplication(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const fs::path& soundFile,
                           const fs::path& dumpDir, int dumps) {
    Observation seen;
    seen.dumpTimes.assign(dumps, -1);
    const fs::path logFile = dumpDir / "log.txt";
    const pid_t pid = fork();
    if (pid < 0) return seen;
    if (pid == 0) {
        FILE* out = std::fopen(logFile.c_str(), "w");
        if (out) {
            dup2(fileno(out), STDOUT_FILENO);
            dup2(fileno(out), STDERR_FILENO);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int next = 0;
    int status = 0;
    for (;;) {
        const double t = now();
        struct stat st {};
        if (::stat(soundFile.c_str(), &st) == 0) {
            if (seen.soundSizes.empty() || seen.soundSizes.back().second != uintmax_t(st.st_size))
                seen.soundSizes.emplace_back(t, uintmax_t(st.st_size));
        }
        while (next < dumps && fs::exists(dumpDir / ("d" + std::to_string(next) + ".json"))) {
            seen.dumpTimes[next++] = t;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    seen.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    seen.log = text.str();
    return seen;
}

// The steady time at which the sound file first held `bytes` bytes. The driver writes the
// file anew each time the output is opened (at launch, and again when playback starts): only
// the last file counts.
std::optional<double> timeOfSoundByte(const Observation& seen, uintmax_t bytes) {
    size_t from = 0;
    for (size_t i = 1; i < seen.soundSizes.size(); ++i) {
        if (seen.soundSizes[i].second < seen.soundSizes[i - 1].second) from = i;
    }
    for (size_t i = from; i < seen.soundSizes.size(); ++i) {
        if (seen.soundSizes[i].second >= bytes) return seen.soundSizes[i].first;
    }
    return std::nullopt;
}

Run play(const fs::path& file, const fs::path& root) {
    Run run;
    for (const char* sub : {"data", "config", "sysdata", "sysconfig", "documents", "run", "out"})
        fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all);
    const fs::path out = root / "out";
    for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
    const fs::path soundFile = out / "sound.raw";
    std::vector<std::string> env = {
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_DATA_DIRS=" + (root / "sysdata").string() + ":/usr/local/share:/usr/share",
        "XDG_CONFIG_DIRS=" + (root / "sysconfig").string(),
        "XDG_RUNTIME_DIR=" + (root / "run").string(),
        "RVPLAYER_DOCUMENTS=" + (root / "documents").string(),
        "SDL_AUDIODRIVER=disk",
        "SDL_DISKAUDIOFILE=" + soundFile.string()};

    // The warm-up launch: the main menu, given time for the first launch's registration.
    const fs::path warmUp = root / "warm-up.txt";
    std::ofstream(warmUp) << "wait " << kWarmUpMilliseconds << "\nquit\n";
    runApplication({gPlayer, "--device", "tablet", "--automation", warmUp.string()}, env, soundFile,
                   out, 0);
    fs::remove(soundFile);

    const fs::path script = root / "script.txt";
    {
        std::ofstream s(script);
        s << "wait " << kFirstWaitMs << "\n";
        for (int i = 0; i < kDumps; ++i) {
            s << "dump " << (out / ("d" + std::to_string(i) + ".json")).string() << "\nwait "
              << kDumpPeriodMs << "\n";
        }
        s << "quit\n";
    }
    const Observation seen = runApplication(
        {gPlayer, "--device", "tablet", "--automation", script.string(), file.string()}, env,
        soundFile, out, kDumps);
    if (!seen.exited) {
        run.failure = "the application failed";
        return run;
    }

    // The output's format, from the player's line when it connects the sound.
    int rate = 0, bytesPerSample = 0, channels = 0;
    if (size_t at = seen.log.find("audio device smr: "); at != std::string::npos) {
        std::sscanf(seen.log.c_str() + at, "audio device smr: %d fmt: %d chn: %d", &rate,
                    &bytesPerSample, &channels);
    }
    if (rate <= 0 || channels <= 0 || (bytesPerSample != 2 && bytesPerSample != 4)) {
        run.failure = "no sound output line in the log";
        return run;
    }
    if (size_t at = seen.log.find("dropped "); at != std::string::npos) {
        run.pictureLog = seen.log.substr(at, seen.log.find('\n', at) - at);
    }

    std::ifstream in(soundFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(bytesPerSample) * channels;
    const size_t frames = bytes.size() / frameBytes;
    auto sample = [&](size_t frame, int channel) {
        const char* p = bytes.data() + frame * frameBytes + size_t(channel) * bytesPerSample;
        if (bytesPerSample == 4) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    };
    auto silentFrame = [&](size_t frame) {
        for (int c = 0; c < channels; ++c) {
            if (std::fabs(sample(frame, c)) > kSilent) return false;
        }
        return true;
    };
    size_t first = 0;
    while (first < frames && std::fabs(sample(first, 0)) <= kLoud) ++first;
    if (first == frames) {
        run.failure = "no sound was played";
        return run;
    }
    const std::optional<double> start = timeOfSoundByte(seen, (first + 1) * frameBytes);
    if (!start) {
        run.failure = "the sound file was not seen growing";
        return run;
    }

    // Silence from the settling time to the measured span's end.
    const size_t from = first + size_t(kSoundSettleSeconds * rate);
    const size_t to = std::min(frames, first + size_t(kMeasuredSeconds * rate));
    if (to < first + size_t((kMeasuredSeconds - 0.1) * rate)) {
        run.failure = "the sound ended before 10 s of playback";
        return run;
    }
    size_t silentFrames = 0;
    for (size_t i = from; i < to;) {
        if (!silentFrame(i)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < to && silentFrame(j)) ++j;
        if (j - i >= kMinSilentRun) {
            silentFrames += j - i;
            ++run.gaps;
        }
        i = j;
    }
    run.silence = double(silentFrames) / rate;

    // The description nearest to the measured moment.
    int best = -1;
    for (int i = 0; i < kDumps; ++i) {
        if (seen.dumpTimes[i] < 0) continue;
        if (best < 0 || std::fabs(seen.dumpTimes[i] - *start - kMeasuredSeconds) <
                            std::fabs(seen.dumpTimes[best] - *start - kMeasuredSeconds))
            best = i;
    }
    if (best < 0 || std::fabs(seen.dumpTimes[best] - *start - kMeasuredSeconds) > 0.2) {
        run.failure = "no description near 10 s of playback";
        return run;
    }
    std::ifstream dump(out / ("d" + std::to_string(best) + ".json"));
    const nlohmann::json tree = nlohmann::json::parse(dump, nullptr, false);
    const nlohmann::json* view = tree.is_discarded() ? nullptr : findView(tree, "glView");
    const nlohmann::json* slider = tree.is_discarded() ? nullptr : findView(tree, "progressSlider");
    if (!view || !slider) {
        run.failure = "the description lacks the video view or the slider";
        return run;
    }
    const double elapsed = seen.dumpTimes[best] - *start;
    run.position = slider->value("value", 0.0) * kClipSeconds + (kMeasuredSeconds - elapsed);
    run.presented = view->value("framesPresented", -1L);
    run.decoded = view->value("framesDecoded", -1L);
    run.dropped = view->value("framesDropped", -1L);
    run.skipped = view->value("framesSkipped", -1L);
    run.ok = true;
    return run;
}

bool compare(const char* display) {
    bool met = true;
    std::string load[3];
    std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
    std::printf("\n%s display, tablet window, %u cores, load average %s %s %s\n", display,
                std::thread::hardware_concurrency(), load[0].c_str(), load[1].c_str(),
                load[2].c_str());
    std::printf("%-8s %9s %9s %5s %10s %8s %8s %8s %s\n", "clip", "position", "silence", "gaps",
                "presented", "decoded", "dropped", "skipped", "");
    for (const Clip& clip : kClips) {
        const fs::path file = clipFile(clip);
        const Run run = play(file, rvtest::scratchDirectory("overload_bench"));
        if (!run.ok) {
            std::printf("%-8s failed: %s\n", clip.label, run.failure.c_str());
            met = false;
            continue;
        }
        bool ok = run.position >= kTargetPosition && run.silence <= kTargetSilence;
        if (clip.mustKeepUp) {
            // The player dropped and left out nothing, and the pictures up to the position
            // reached the window: the position read from the slider is good to a pixel of its
            // track (about a picture), and the picture handed over last may still wait for the
            // compositor.
            const long due = long(std::floor(run.position * clip.fps));
            ok = ok && run.silence == 0 && run.dropped == 0 && run.skipped == 0 &&
                 run.presented >= due - 3;
        }
        std::printf("%-8s %8.2fs %8.3fs %5d %10ld %8ld %8ld %8ld %s\n", clip.label, run.position,
                    run.silence, run.gaps, run.presented, run.decoded, run.dropped, run.skipped,
                    ok ? "ok" : "NOT met");
        if (!run.pictureLog.empty()) std::printf("%-8s log: %s\n", "", run.pictureLog.c_str());
        met = met && ok;
    }
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    bool x11Pass = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--x11-pass")) {
            x11Pass = true;
        } else if (!std::strcmp(argv[i], "--player") && i + 1 < argc) {
            gPlayer = argv[++i];
        } else {
            std::fprintf(stderr, "usage: overload [--player PATH]\n");
            return 2;
        }
    }
    // The clips first, so that their making does not weigh on a measured run.
    for (const Clip& clip : kClips) clipFile(clip);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    if (x11Pass) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return compare("X11 (xvfb-run)") ? 0 : 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    bool met = compare("offscreen");
    if (std::system("command -v xvfb-run >/dev/null 2>&1") == 0) {
        std::fflush(stdout);
        const std::string self = fs::canonical("/proc/self/exe").string();
        const std::string command = "xvfb-run -a -s '-screen 0 1920x1200x24' '" + self +
                                    "' --x11-pass --player '" + gPlayer + "'";
        met = std::system(command.c_str()) == 0 && met;
    } else {
        std::printf("\nxvfb-run is not installed: no X11 run\n");
    }
    std::printf(
        "\ntargets: position after %.0f s >= %.1f s, silence <= %.2f s; 1080p30: every picture "
        "presented, no silence: %s\n",
        kMeasuredSeconds, kTargetPosition, kTargetSilence, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
