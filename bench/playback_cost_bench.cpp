// What playing a film costs, measured as a user would: the real application (`rvplayer FILE`,
// which opens on the video player and plays) shows a generated 1080p30 H.264 clip for 20 s in
// its own window, driven by an automation script, and the process's CPU seconds (user +
// system) and peak resident size are taken from the kernel when it exits. The script waits
// long enough for the application to start and play the clip to its end, after which the
// player stands paused (and draws nothing) until the script quits. In the same run the
// bare reference program (bench/playback_reference.cpp: FFmpeg decode, three glTexSubImage2D
// uploads, one YUV quad, swap) plays the same clip in a window of the same size. The ratios
// ours / reference are printed per window size, with the frames each presented against the
// frames decoded. The two alternate for a number of rounds (5 unless --rounds says), and the
// median round's pair gives the result.
//
// Each measured run is the application's second launch in its data folders: a warm-up launch
// first does what only a first launch does (registering the login handler with the desktop,
// a few helper programs), which is not what playing a film costs. The system's data folders
// stay reachable, as on a desktop, so that the application loads its artwork.
//
// Headless on SDL's offscreen driver; when xvfb-run is installed, the whole comparison is run
// again in an X window (the benchmark runs itself under xvfb-run for that).
//
//   build/bench/playback_cost [--rounds N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/app_run.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTargetCpuRatio = 1.15;
constexpr double kTargetRssRatio = 1.3;
// The clip's length; the reference plays all of it, and so does the application.
constexpr int kClipSeconds = 20;
// Time the script gives the application beyond the clip's length to start and open it.
constexpr int kStartUpAllowanceSeconds = 15;
// How long the warm-up launch stays up: its first-launch registration takes about a second.
constexpr int kWarmUpMilliseconds = 4000;

struct Device {
    const char* name;
    int pixelWidth;  // the screen in pixels: points × the device's default scale
    int pixelHeight;
};
constexpr Device kDevices[] = {{"tablet", 768, 1024}, {"phone", 640, 960}};

struct Cost {
    bool ok = false;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    long decoded = -1;
    long presented = -1;
};

// Runs argv with `env` added, its standard output into `output`, and answers what the kernel
// counted for it.
Cost measure(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string* output) {
    Cost cost;
    int pipefd[2];
    if (pipe(pipefd) != 0) return cost;
    const pid_t pid = fork();
    if (pid < 0) return cost;
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        close(pipefd[1]);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) output->append(buffer, n);
    close(pipefd[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6;
    cost.peakMegabytes = usage.ru_maxrss / 1024.0;
    return cost;
}

using rvtest::findView;

Cost runOurs(const fs::path& clip, const Device& device, int seconds, const fs::path& root) {
    for (const char* sub : {"data", "config", "sysdata", "sysconfig", "documents", "run"})
        fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all);
    const fs::path dump = root / "player.json";
    const fs::path script = root / "script.txt";
    std::ofstream(script) << "wait " << (seconds + kStartUpAllowanceSeconds) * 1000 << "\ndump "
                          << dump.string() << "\nquit\n";
    std::vector<std::string> env = {
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_DATA_DIRS=" + (root / "sysdata").string() + ":/usr/local/share:/usr/share",
        "XDG_CONFIG_DIRS=" + (root / "sysconfig").string(),
        "XDG_RUNTIME_DIR=" + (root / "run").string(),
        "RVPLAYER_DOCUMENTS=" + (root / "documents").string()};
    std::string output;
    // The warm-up launch: the main menu, given time for the first launch's registration.
    const fs::path warmUp = root / "warm-up.txt";
    std::ofstream(warmUp) << "wait " << kWarmUpMilliseconds << "\nquit\n";
    if (!measure({RVPLAYER_EXE, "--device", device.name, "--automation", warmUp.string()}, env,
                 &output)
             .ok)
        return {};
    Cost cost = measure(
        {RVPLAYER_EXE, "--device", device.name, "--automation", script.string(), clip.string()},
        env, &output);
    std::ifstream in(dump);
    const nlohmann::json tree = nlohmann::json::parse(in, nullptr, false);
    if (const nlohmann::json* view = tree.is_discarded() ? nullptr : findView(tree, "glView")) {
        cost.decoded = view->value("framesDecoded", -1L);
        cost.presented = view->value("framesPresented", -1L);
    } else {
        cost.ok = false;
    }
    return cost;
}

Cost runReference(const fs::path& clip, const Device& device, int seconds) {
    std::string output;
    Cost cost = measure({PLAYBACK_REFERENCE_EXE, clip.string(), std::to_string(device.pixelWidth),
                         std::to_string(device.pixelHeight), std::to_string(seconds)},
                        {}, &output);
    if (std::sscanf(output.c_str(), "decoded %ld presented %ld", &cost.decoded, &cost.presented) !=
        2)
        cost.ok = false;
    return cost;
}

// Runs every device on the display the environment names; answers whether all met the targets.
bool compare(const char* display, const fs::path& clip, int seconds, int rounds) {
    bool met = true;
    std::printf("\n%s display, %d s of 1080p30 H.264, %d round(s)\n", display, seconds, rounds);
    std::printf("%-7s %6s %6s %6s %8s %8s %6s %11s %11s\n", "window", "cpu", "ref", "ratio",
                "rss MB", "ref MB", "ratio", "ours p/d", "ref p/d");
    for (const Device& device : kDevices) {
        // Ours and the reference alternate, and each round's pair is one ratio: other work on
        // the machine weighs on both runs of a pair alike, while it moves between rounds by
        // as much as the difference measured (on a virtual machine the host's load lands in
        // the CPU seconds). The median pair counts; every pair is printed below the result.
        struct Pair {
            Cost ours, reference;
            double cpuRatio = 0;
        };
        std::vector<Pair> pairs;
        for (int round = 0; round < rounds; ++round) {
            const fs::path root =
                rvtest::scratchDirectory(std::string("playback_cost_") + device.name);
            const Cost a = runOurs(clip, device, seconds, root);
            const Cost b = runReference(clip, device, seconds);
            if (!a.ok || !b.ok) {
                std::printf("%-7s failed to run (%s)\n", device.name, a.ok ? "reference" : "ours");
                met = false;
                pairs.clear();
                break;
            }
            pairs.push_back({a, b, a.cpuSeconds / b.cpuSeconds});
        }
        if (pairs.empty()) continue;
        std::string listing;
        for (const Pair& p : pairs) {
            char text[64];
            std::snprintf(text, sizeof text, " %.2f/%.2f=%.2f", p.ours.cpuSeconds,
                          p.reference.cpuSeconds, p.cpuRatio);
            listing += text;
        }
        // With an even number of rounds the higher of the two middle pairs counts.
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair& x, const Pair& y) { return x.cpuRatio < y.cpuRatio; });
        const Pair& median = pairs[pairs.size() / 2];
        const Cost& ours = median.ours;
        const Cost& reference = median.reference;
        const double cpuRatio = median.cpuRatio;
        const double rssRatio = ours.peakMegabytes / reference.peakMegabytes;
        std::printf(
            "%-7s %6.2f %6.2f %6.2f %8.1f %8.1f %6.2f %5ld/%-5ld %5ld/%-5ld %s\n", device.name,
            ours.cpuSeconds, reference.cpuSeconds, cpuRatio, ours.peakMegabytes,
            reference.peakMegabytes, rssRatio, ours.presented, ours.decoded, reference.presented,
            reference.decoded,
            cpuRatio <= kTargetCpuRatio && rssRatio <= kTargetRssRatio ? "ok" : "over target");
        if (pairs.size() > 1) std::printf("%-7s rounds (cpu ours/ref):%s\n", "", listing.c_str());
        met = met && cpuRatio <= kTargetCpuRatio && rssRatio <= kTargetRssRatio;
    }
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = kClipSeconds;
    int rounds = 5;
    bool x11Pass = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--x11-pass")) {
            x11Pass = true;
        } else {
            std::fprintf(stderr, "usage: playback_cost [--rounds N]\n");
            return 2;
        }
    }
    // Moving noise over the test picture keeps the bit rate near that of real films, and the
    // rate cap with a one-second buffer spreads the bits over the clip as a film's encoder
    // does. Without it the encoder spends almost a quarter of the clip's bits on its first nine
    // pictures and starves the next two seconds: the start, and the player's return there at
    // the end, then cost as much to decode as several seconds of the rest.
    const fs::path clip =
        rvtest::fixture("bench_playback_1080p30_8M_20s.mp4",
                        {"-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(kClipSeconds),
                         "-vf",
                         "noise=alls=12:allf=t",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:v",
                         "libx264",
                         "-preset",
                         "veryfast",
                         "-b:v",
                         "8M",
                         "-maxrate",
                         "8M",
                         "-bufsize",
                         "8M",
                         "-colorspace",
                         "bt709",
                         "-color_primaries",
                         "bt709",
                         "-color_trc",
                         "bt709"});
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    if (x11Pass) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return compare("X11 (xvfb-run)", clip, seconds, rounds) ? 0 : 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    bool met = compare("offscreen", clip, seconds, rounds);
    if (std::system("command -v xvfb-run >/dev/null 2>&1") == 0) {
        std::fflush(stdout);
        const std::string self = fs::canonical("/proc/self/exe").string();
        const std::string command = "xvfb-run -a -s '-screen 0 1920x1200x24' '" + self +
                                    "' --x11-pass --rounds " + std::to_string(rounds);
        met = std::system(command.c_str()) == 0 && met;
    } else {
        std::printf("\nxvfb-run is not installed: no X11 comparison\n");
    }
    std::printf("\ntargets: cpu ratio <= %.2f, peak rss ratio <= %.2f: %s\n", kTargetCpuRatio,
                kTargetRssRatio, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
