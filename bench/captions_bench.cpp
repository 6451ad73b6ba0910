// The caption timer's cost: one tick scans the cues from the first and, when the cue changes,
// sets the two lines' texts. Over a file of 2,000 cues (a long film), the ticks are timed when
// the time is past the last cue (the whole table scanned, nothing to show) and when the cue
// changes on every tick at the end of the table (scan plus new texts). The share of one core is
// the tick's cost times the ten ticks a second, against the one second of the same clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "library/video/captions.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"

namespace {

constexpr int kCues = 2000;
constexpr int kTicksPerRound = 2000;
constexpr int kRounds = 7;
constexpr double kTicksPerSecond = 10;
constexpr double kTargetShare = 0.01;

using Clock = std::chrono::steady_clock;

std::string timeText(double t) {
    const int ms = static_cast<int>(t * 1000 + 0.5);
    return foundation::format("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                              ms % 1000);
}

// A cue every 3 s, each shown for 2 s, two lines each.
std::string longFilm() {
    std::string text;
    for (int i = 0; i < kCues; ++i) {
        const double start = 3.0 * i + 1;
        text += std::to_string(i + 1) + "\r\n" + timeText(start) + " --> " + timeText(start + 2) +
                "\r\nLine one of cue " + std::to_string(i) + "\r\nand its second line\r\n\r\n";
    }
    return text;
}

// Seconds per tick (the median round), with the time source answering `times` in turn.
double tickCost(video::VideoCaptions& captions, double& now, const std::vector<double>& times) {
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kTicksPerRound; ++i) {
            now = times[static_cast<size_t>(i) % times.size()];
            captions.obrabotchikTimerTitres();
        }
        rounds.push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                         kTicksPerRound);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[kRounds / 2];
}

}  // namespace

int main() {
    foundation::setLogSink([](const std::string&) {});
    foundation::RunLoop::main();
    ui::ApplicationOptions options;
    options.scale = 1;
    ui::Application::shared().configure(options);
    auto root = std::make_shared<ui::ViewController>();
    auto window = ui::Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    double now = 0;
    video::VideoCaptions captions;
    if (!captions.startRun(captions::parseSubRip(longFilm()), [&] { return now; }) ||
        captions.cues().size() != kCues) {
        std::printf("the cues did not load\n");
        return 1;
    }
    const double last = captions.cues().startTitre.back();
    // The labels exist from the first cue on.
    now = last + 1;
    captions.obrabotchikTimerTitres();

    const double idle = tickCost(captions, now, {last + 10});
    const double changing = tickCost(captions, now, {last + 1, last - 2, last + 2.5});
    captions.teardown();

    std::printf("caption tick over %d cues      %10s %14s  %s\n", kCues, "us/tick",
                "share of a core", "target");
    bool met = true;
    for (const auto& [what, cost] :
         {std::pair{"past the last cue", idle}, std::pair{"cue changes each tick", changing}}) {
        const double share = cost * kTicksPerSecond;
        met = met && share < kTargetShare;
        std::printf("  %-30s %10.2f %13.4f%%  < %.0f%% %s\n", what, cost * 1e6, share * 100,
                    kTargetShare * 100, share < kTargetShare ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
