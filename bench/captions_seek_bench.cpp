// What captions add to a seek. The video player repositions the decoder and decodes one batch
// for the picture at the target; with a subtitle stream selected, the decoder first reads the
// stream's events that began before the target (a Matroska file keeps an event only where it
// begins) and then seeks again. Both are timed here on one file in one process, alternately, over
// the same targets inside events: the ratio is the time with captions over the time without
// (1.0: free). The share of targets whose event the captions then show is printed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "platform/foundation/log.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kRounds = 7;
constexpr int kSeconds = 30;
// An event every 3 s, shown for 2.5 s; the targets fall 2 s into them.
constexpr double kEventPeriod = 3.0;
constexpr double kEventLength = 2.5;
constexpr double kIntoEvent = 2.0;
constexpr float kBatch = 0.1f;
// The seek may cost this much more with captions before the figure is called too high.
constexpr double kTargetRatio = 1.5;

using Clock = std::chrono::steady_clock;

std::string timeText(double t) {
    const int ms = static_cast<int>(t * 1000 + 0.5);
    return foundation::format("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                              ms % 1000);
}

std::filesystem::path film() {
    const std::filesystem::path dir =
        rvtest::fixture("bench_captions_seek_video.mkv",
                        {"-f", "lavfi", "-i",
                         "testsrc2=size=1280x720:rate=25:duration=" + std::to_string(kSeconds),
                         "-vf", "noise=alls=12:allf=t", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                         "-preset", "ultrafast", "-b:v", "4M", "-g", "50"})
            .parent_path();
    const std::filesystem::path cues = dir / "bench_captions_seek.srt";
    if (!std::filesystem::exists(cues)) {
        std::string text;
        for (int i = 0; i * kEventPeriod + kEventLength < kSeconds; ++i) {
            const double start = i * kEventPeriod;
            text += std::to_string(i + 1) + "\n" + timeText(start) + " --> " +
                    timeText(start + kEventLength) + "\nEvent " + std::to_string(i) + "\n\n";
        }
        FILE* f = std::fopen(cues.c_str(), "w");
        if (!f) return {};
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return rvtest::fixture(
        "bench_captions_seek.mkv",
        {"-i", (dir / "bench_captions_seek_video.mkv").string(), "-i", cues.string(), "-map", "0:v",
         "-map", "1:s", "-c:v", "copy", "-c:s", "srt"});
}

struct Result {
    double seconds = 0;
    int found = 0;
};

// Every target once: the seek and its batch timed; then whether the event at the target came.
Result seekAll(RvMovieDecoder& decoder, const std::vector<float>& targets) {
    Result r;
    for (float target : targets) {
        const auto start = Clock::now();
        {
            std::lock_guard<std::recursive_mutex> lock(decoder.monitor());
            decoder.setPosition(target);
            (void)decoder.decodeFrames(kBatch);
        }
        r.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        bool found = false;
        for (const RvMovieDecoder::SubtitleCue& cue : decoder.takeSubtitleCues())
            found = found || (cue.start < target && target < cue.end);
        if (found) ++r.found;
    }
    return r;
}

}  // namespace

int main() {
    foundation::setLogSink([](const std::string&) {});
    const std::filesystem::path path = film();
    RvMovieDecoder plain([] { return RvAudioOutputFormat{44100, 2}; });
    RvMovieDecoder captioned([] { return RvAudioOutputFormat{44100, 2}; });
    if (path.empty() || !plain.openFile(path) || !captioned.openFile(path) ||
        captioned.subtitleStreamsCount() != 1 || !captioned.setSelectedSubtitleStream(0)) {
        std::printf("the film did not open with its subtitle stream\n");
        return 1;
    }
    // Targets 2 s into the events, in an order that jumps back and forth.
    std::vector<float> targets;
    for (int i = 0; i * kEventPeriod + kEventLength < kSeconds; ++i)
        targets.push_back(static_cast<float>(i * kEventPeriod + kIntoEvent));
    std::vector<float> order;
    for (size_t i = 0; i < targets.size(); ++i) order.push_back(targets[(i * 7) % targets.size()]);

    std::vector<double> ratios, with, without;
    int found = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Which goes first changes from round to round.
        Result a, b;
        if (round % 2) {
            a = seekAll(plain, order);
            b = seekAll(captioned, order);
        } else {
            b = seekAll(captioned, order);
            a = seekAll(plain, order);
        }
        without.push_back(a.seconds / order.size());
        with.push_back(b.seconds / order.size());
        ratios.push_back(b.seconds / a.seconds);
        found = b.found;
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    const double ratio = ratios[kRounds / 2];
    std::printf("seek + one batch, 720p H.264 at 4 Mb/s, %zu targets inside events\n",
                order.size());
    std::printf("  without captions   %8.2f ms per seek (median round)\n",
                without[kRounds / 2] * 1e3);
    std::printf("  with a stream      %8.2f ms per seek (median round)\n", with[kRounds / 2] * 1e3);
    std::printf("  ratio with/without %8.2f   (target at most %.2f)  %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "ok" : "HIGH");
    std::printf("  events found at the target: %d of %zu\n", found, order.size());
    return 0;
}
