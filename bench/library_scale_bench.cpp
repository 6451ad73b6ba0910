// The three libraries over a large documents folder: 10,000 audio files, 2,000 videos and 2,000
// pictures in one folder, as a person who keeps everything in one place has it (copies of a few
// generated files, made once in the build folder and kept between runs).
//
// Each measurement is a run of the application in a process of its own (this program starts
// itself again), headless, from the menu's button to the screen ready, with the run loop's
// stall report timing every turn of the main thread from the tap on:
//
//   audio rebuild     the audio screen without a cache: the rebuild pass (from its start to the
//                     playlist installed), against the bare per-file loop of
//                     bench/audio_catalogue over the same listing (ratio, target <= 1.3)
//   audio reopen      the audio screen again, from the cache the rebuild wrote: tap to rows
//   video list        tap to the first screenful of rows complete (thumbnails in), over the
//                     2,000 videos against a folder of 30 of them (ratio, target <= 1.2), then
//                     the list moved top to bottom a screenful per display frame
//   picture grid      tap to the grid shown with the thumbnails on screen drawn, the first
//                     visit (the desktop's thumbnail cache empty) and the second, in the same
//                     run and in the next run (each target <= a quarter of the first)
//
// For each: the longest turn of the main thread (target <= 100 ms) and the peak resident
// memory of the process (target for the audio screen with 10,000 files: < 300 MB). The turns
// over 50 ms are listed under each result by what they ran (the stall report's names), the
// longest first: where the time goes when a target is missed.
//
//   build/bench/library_scale                         everything
//   build/bench/library_scale --only audio|video|grid one library
//   build/bench/library_scale --child KIND DOCUMENTS  one measurement (used by the above)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include "app/AppDelegate.h"
#include "app/ViewController.h"
#include "engine/RvAudioManager.h"
#include "library/audio/RvMovieViewController1.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/video/VideoTable.h"
#include "library/video/video_catalogue.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/queries_ahead.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAudioFiles = 10000;
constexpr int kVideos = 2000;
constexpr int kPictures = 2000;
constexpr int kReferenceVideos = 30;
// The video list's first screenful is timed this many times each way, alternately.
constexpr int kVideoRounds = 3;

constexpr double kTargetRebuildRatio = 1.3;
constexpr double kTargetVideoRatio = 1.2;
constexpr double kTargetSecondVisit = 0.25;
constexpr double kTargetStallMs = 100;
constexpr double kTargetAudioMB = 300;
// Turns longer than this are listed under the results.
constexpr double kListedStallMs = 50;
constexpr size_t kListedStalls = 6;
// How long a screen may take before the run counts as failed.
constexpr auto kScreenTimeout = std::chrono::minutes(30);

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRSSKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// --- The folders --------------------------------------------------------------------------------

fs::path benchRoot() {
    return rvtest::fixture("bench_library_scale_tone.ogg",
                           {"-f", "lavfi", "-i", "sine=frequency=300:duration=1"})
               .parent_path() /
           "bench_library_scale";
}

std::vector<fs::path> audioSources() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "96k"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "2"}},
        {"flac", {"-c:a", "flac"}},
        {"m4a", {"-c:a", "aac", "-b:a", "96k"}},
        {"opus", {"-c:a", "libopus", "-b:a", "64k"}},
    };
    std::vector<fs::path> out;
    for (const auto& [ext, codec] : formats) {
        for (int seconds : {3, 5, 8, 12}) {
            std::vector<std::string> args = {
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=" + std::to_string(220 + 10 * seconds) +
                    ":sample_rate=44100:duration=" + std::to_string(seconds),
                "-ac",
                "2"};
            args.insert(args.end(), codec.begin(), codec.end());
            out.push_back(rvtest::fixture(
                "bench_library_scale_" + std::to_string(seconds) + "s." + ext, args));
        }
    }
    return out;
}

std::vector<fs::path> videoSources() {
    auto clip = [](const std::string& name, const std::string& size, int seconds,
                   std::vector<std::string> codec) {
        std::vector<std::string> args = {
            "-f",       "lavfi",
            "-i",       "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
            "-f",       "lavfi",
            "-i",       "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
            "-pix_fmt", "yuv420p"};
        args.insert(args.end(), codec.begin(), codec.end());
        return rvtest::fixture(name, args);
    };
    // Small files: what is measured is opening and picturing them, and 2,000 copies at a
    // film's bit rate would fill the disk.
    const std::vector<std::string> h264 = {
        "-c:v",     "libx264", "-preset", "ultrafast", "-b:v", "250k", "-maxrate", "300k",
        "-bufsize", "600k",    "-g",      "50",        "-c:a", "aac",  "-b:a",     "48k"};
    return {
        clip("bench_library_scale_small_a.mp4", "640x360", 12, h264),
        clip("bench_library_scale_small_b.mov", "640x360", 5, h264),
        clip("bench_library_scale_small_c.mkv", "480x270", 12, h264),
        clip("bench_library_scale_small_d.avi", "320x240", 5,
             {"-c:v", "mpeg4", "-b:v", "250k", "-c:a", "libmp3lame", "-b:a", "48k"}),
    };
}

// Photographs of 2 megapixels with a sensor's grain, about 340 KB each as cameras write them.
std::vector<fs::path> pictureSources() {
    std::vector<fs::path> out;
    for (int i = 0; i < 5; ++i) {
        out.push_back(rvtest::fixture(
            "bench_library_scale_photograph" + std::to_string(i) + ".jpg",
            {"-f", "lavfi", "-i", "gradients=s=1600x1200:n=5:seed=" + std::to_string(i + 1), "-vf",
             "noise=alls=12:allf=u", "-frames:v", "1", "-q:v", "3"}));
    }
    return out;
}

// Fills `folder` with `count` copies of `sources` in turn, named "<stem> <n>.<ext>".
void copies(const fs::path& folder, const std::vector<fs::path>& sources, int count,
            const std::string& stem) {
    for (int i = 0; i < count; ++i) {
        const fs::path& from = sources[static_cast<size_t>(i) % sources.size()];
        fs::copy_file(
            from,
            folder / foundation::format("%s %05d%s", stem.c_str(), i, from.extension().c_str()),
            fs::copy_options::overwrite_existing);
    }
}

// The library folder and the 30-video reference folder, made once: a folder is made under a
// temporary name and renamed when complete, so an interrupted run leaves nothing half made.
void makeFolders(const fs::path& library, const fs::path& reference) {
    auto make = [](const fs::path& folder, const std::function<void(const fs::path&)>& fill) {
        if (fs::exists(folder)) return;
        const fs::path partial = folder.string() + ".partial";
        fs::remove_all(partial);
        fs::create_directories(partial);
        fill(partial);
        fs::rename(partial, folder);
    };
    make(library, [](const fs::path& dir) {
        std::printf("making the library folder (once): %d audio files, %d videos, %d pictures\n",
                    kAudioFiles, kVideos, kPictures);
        std::fflush(stdout);
        copies(dir, audioSources(), kAudioFiles, "track");
        copies(dir, videoSources(), kVideos, "film");
        copies(dir, pictureSources(), kPictures, "photo");
    });
    make(reference, [](const fs::path& dir) {
        // The same files the library's first rows are made of.
        copies(dir, videoSources(), kReferenceVideos, "film");
    });
}

// --- The bare audio loop ------------------------------------------------------------------------

// bench/audio_catalogue's reference: per entry, what the catalogue's open needs and nothing
// else (format, stream info, the audio codec opened, a resampler to the output's format, the
// file's size).
int bareRebuild(const fs::path& folder, const std::vector<std::string>& listing) {
    RvAudioManager* manager = RvAudioManager::audioManager();
    const int outRate = static_cast<int>(manager->samplingRate());
    const int outChannels = static_cast<int>(manager->numOutputChannels());
    int tracks = 0;
    for (const std::string& name : listing) {
        const std::string path = folder.string() + "/" + name;
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) continue;
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            const bool hasVideo =
                av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
            if (index >= 0) {
                const AVCodecParameters* par = fmt->streams[index]->codecpar;
                const AVCodec* codec = avcodec_find_decoder(par->codec_id);
                AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
                if (ctx && avcodec_parameters_to_context(ctx, par) >= 0 &&
                    avcodec_open2(ctx, codec, nullptr) >= 0) {
                    AVChannelLayout outLayout;
                    av_channel_layout_default(&outLayout, outChannels);
                    SwrContext* swr = nullptr;
                    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate,
                                            &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, 0,
                                            nullptr) >= 0 &&
                        swr_init(swr) >= 0 && !hasVideo) {
                        ++tracks;
                    }
                    swr_free(&swr);
                    av_channel_layout_uninit(&outLayout);
                }
                avcodec_free_context(&ctx);
            }
        }
        struct stat st {};
        (void)::stat(path.c_str(), &st);
        avformat_close_input(&fmt);
    }
    return tracks;
}

// --- One measurement, in a process of its own ---------------------------------------------------

// What a child reports: numbers and texts by name, one "name value" line each.
class Report {
  public:
    void number(const std::string& name, double value) {
        std::printf("number %s %.6f\n", name.c_str(), value);
    }
    void text(const std::string& name, const std::string& value) {
        std::printf("text %s %s\n", name.c_str(), value.c_str());
    }
    // The longest turn since the stall report began, and starts it again.
    void stall(const std::string& phase) {
        foundation::RunLoop& loop = foundation::RunLoop::main();
        const auto longest = loop.longestStall();
        number(phase + ".stall", longest ? longest->milliseconds : 0);
        text(phase + ".stall_what", longest ? longest->what : "-");
        loop.beginStallReport();
    }
};

struct Child {
    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<ViewController> menu;
    Report report;
    std::vector<std::string> stalls;  // the report's lines, as logged
};

Child* gChild = nullptr;

bool launch(Child& child) {
    ui::Application& application = ui::Application::shared();
    ui::ApplicationOptions options;
    options.device = ui::DeviceClass::Phone;
    application.configure(options);
    application.startEventHandling();
    child.delegate = std::make_shared<AppDelegate>();
    child.delegate->setStartsURLRelay(false);
    if (!child.delegate->didFinishLaunching(application)) return false;
    ui::Automation::settle();
    child.menu = child.delegate->viewController();
    // From the tap on: the menu is up.
    foundation::RunLoop& loop = foundation::RunLoop::main();
    loop.setStallReportThreshold(kListedStallMs);
    loop.beginStallReport();
    return child.menu != nullptr;
}

template <class Screen>
std::shared_ptr<Screen> presented(Child& child) {
    return std::dynamic_pointer_cast<Screen>(child.menu->presentedViewController());
}

// A button's action as a tap runs it: in a turn of the main thread's loop, so that the stall
// report times it. Answers when it was queued.
Clock::time_point tap(const char* button, std::function<void()> action) {
    const Clock::time_point now = Clock::now();
    dispatch::Queue::main().async([button, action = std::move(action)] {
        foundation::RunLoop::main().markWork("tap", button);
        action();
    });
    return now;
}

bool waitFor(const std::function<bool()>& done) {
    return foundation::RunLoop::main().runUntil(done, kScreenTimeout);
}

// Runs the loop for `seconds` (what is still arriving is drawn and timed).
void runFor(double seconds) {
    foundation::RunLoop::main().runUntil([] { return false; },
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::duration<double>(seconds)));
}

int audioChild(Child& child, bool expectCache) {
    const Clock::time_point tapped = tap("audioButton", [&] { child.menu->AudioButtonAction(); });
    std::shared_ptr<RvMovieViewController1> screen;
    Clock::time_point rebuildStart{};
    bool rebuilt = false;
    const bool done = waitFor([&] {
        if (!screen) screen = presented<RvMovieViewController1>(child);
        if (!screen || !screen->isViewLoaded()) return false;
        const AudioCatalogue::State state = screen->catalogue().state();
        if (state == AudioCatalogue::State::Rebuilding && rebuildStart == Clock::time_point{}) {
            rebuildStart = Clock::now();
            rebuilt = true;
        }
        return state == AudioCatalogue::State::Idle && !screen->spisokArray().empty() &&
               !screen->spisokTable()->isHidden();
    });
    if (!done) return 1;
    const double ready = since(tapped);
    runFor(1.0);
    child.report.number("audio.ready", ready);
    child.report.number(
        "audio.rebuild",
        rebuilt ? ready - std::chrono::duration<double>(rebuildStart - tapped).count() : 0);
    child.report.number("audio.rebuilt", rebuilt ? 1 : 0);
    child.report.number("audio.tracks", static_cast<double>(screen->spisokArray().size()));
    child.report.stall("audio");
    child.report.number("audio.rss", peakRSSKilobytes());
    return rebuilt == !expectCache ? 0 : 2;
}

int bareAudioChild(const fs::path& documents) {
    RvAudioManager::audioManager()->activateAudioSession();
    const std::vector<std::string> listing = foundation::documents::listing(documents);
    const Clock::time_point start = Clock::now();
    const int tracks = bareRebuild(documents, listing);
    Report report;
    report.number("bare.seconds", since(start));
    report.number("bare.tracks", tracks);
    report.number("bare.entries", static_cast<double>(listing.size()));
    return 0;
}

bool rowComplete(const ui::TableViewCell::Ptr& cell) {
    auto box = std::dynamic_pointer_cast<ui::ImageView>(cell->findByName("pictureBox"));
    return box && box->image();
}

int videoChild(Child& child) {
    const Clock::time_point tapped = tap("videoButton", [&] { child.menu->VideoButtonAction(); });
    std::shared_ptr<VideoTable> list;
    const bool done = waitFor([&] {
        if (!list) list = presented<VideoTable>(child);
        if (!list || !list->isViewLoaded() || !list->table()) return false;
        const auto cells = list->table()->visibleCells();
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), rowComplete);
    });
    if (!done) return 1;
    child.report.number("video.first", since(tapped));
    child.report.number("video.rows", static_cast<double>(list->table()->visibleCells().size()));
    child.report.stall("video.open");

    // Down to the last row a screenful per display frame, as a fling or a drag of the scroll
    // indicator passes over them, then what is still coming in.
    ui::TableView& table = *list->table();
    const double page = table.bounds().height();
    const double end = std::max(0.0, table.contentSize().height - page);
    for (double y = 0; y < end + page; y += page) {
        table.setContentOffset({0, std::min(y, end)});
        runFor(1.0 / 60);
    }
    foundation::RunLoop::main().runUntil(
        [] {
            return video::decodedThumbnailsRunning() == 0 &&
                   media::detail::QueriesAhead::shared().unanswered() == 0;
        },
        std::chrono::minutes(5));
    runFor(0.5);
    child.report.stall("video.fling");
    child.report.number("video.rss", peakRSSKilobytes());
    return 0;
}

// Whether every thumbnail button in sight has its thumbnail.
bool thumbnailsInSight(const CustomImagePicker& grid) {
    const ui::ScrollView& scroll = *grid.scrollView();
    for (const ui::View::Ptr& view : scroll.subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(view);
        if (button && button->frame().intersects(scroll.bounds()) && !button->currentImage())
            return false;
    }
    return true;
}

// Tap to the grid on screen (its transition ended) with the thumbnails in sight; nothing when
// it never came.
std::optional<double> visitGrid(Child& child) {
    const Clock::time_point tapped = tap("pictButton", [&] { child.menu->pictButtonAction(); });
    std::shared_ptr<CustomImagePicker> grid;
    const bool shown = waitFor([&] {
        grid = presented<CustomImagePicker>(child);
        return grid && grid->isVisible() && thumbnailsInSight(*grid);
    });
    if (!shown) return std::nullopt;
    const double seconds = since(tapped);
    child.report.number("grid.thumbnails", static_cast<double>(grid->urls().size()));
    return seconds;
}

int gridChild(Child& child) {
    const auto first = visitGrid(child);
    if (!first) return 1;
    runFor(0.5);
    child.report.number("grid.first", *first);
    child.report.stall("grid.first");
    child.menu->dismissViewController(false);
    ui::Automation::settle();
    foundation::RunLoop::main().beginStallReport();
    const auto second = visitGrid(child);
    if (!second) return 1;
    runFor(0.5);
    child.report.number("grid.second", *second);
    child.report.stall("grid.second");
    child.report.number("grid.rss", peakRSSKilobytes());
    return 0;
}

int runChild(const std::string& kind, const fs::path& documents) {
    setenv("RVPLAYER_DOCUMENTS", documents.c_str(), 1);
    // The decoders' and the application's own lines are not part of the measurement (and
    // cost both sides alike); the stall report's lines come through the log sink below.
    av_log_set_level(AV_LOG_QUIET);
    std::freopen("/dev/null", "w", stderr);
    if (kind == "bare-audio") return bareAudioChild(documents);
    Child child;
    gChild = &child;
    // The stall report's lines are collected; everything else the application logs is not
    // part of the measurement.
    foundation::setLogSink([](const std::string& line) {
        if (gChild && line.rfind("stall ", 0) == 0 && line.rfind("stall longest", 0) != 0)
            gChild->stalls.push_back(line);
    });
    if (!launch(child)) return 1;
    int status = 1;
    if (kind == "audio") status = audioChild(child, false);
    if (kind == "audio-reopen") status = audioChild(child, true);
    if (kind == "video") status = videoChild(child);
    if (kind == "grid") status = gridChild(child);
    for (const std::string& line : child.stalls) child.report.text("stall", line);
    std::fflush(stdout);
    // Leaving at once: tearing the application down is not part of the measurement.
    std::_Exit(status);
}

// --- The parent ---------------------------------------------------------------------------------

struct Result {
    std::map<std::string, double> numbers;
    std::multimap<std::string, std::string> texts;
    bool ok = false;

    double operator[](const std::string& name) const {
        auto it = numbers.find(name);
        return it == numbers.end() ? 0 : it->second;
    }
    std::string text(const std::string& name) const {
        auto it = texts.find(name);
        return it == texts.end() ? "-" : it->second;
    }
};

class Bench {
  public:
    Bench(std::string self, fs::path home) : self_(std::move(self)), home_(std::move(home)) {}

    // Starts the child with a private desktop under `home_`: its configuration (the playlist
    // cache) and its cache folder (the thumbnails) are kept from the child before, or emptied
    // first when asked.
    Result run(const std::string& kind, const fs::path& documents, bool emptyCache,
               bool emptyConfig = false) {
        if (emptyCache) fs::remove_all(home_ / "cache");
        if (emptyConfig) fs::remove_all(home_ / "config");
        for (const char* sub : {"config", "cache", "data", "run"})
            fs::create_directories(home_ / sub);
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        rvtest::ProgramOptions options;
        options.environment["XDG_CONFIG_HOME"] = (home_ / "config").string();
        options.environment["XDG_CACHE_HOME"] = (home_ / "cache").string();
        options.environment["XDG_DATA_HOME"] = (home_ / "data").string();
        options.environment["XDG_RUNTIME_DIR"] = (home_ / "run").string();
        std::string output;
        const int status =
            rvtest::runProgram({self_, "--child", kind, documents.string()}, &output, options);
        Result r;
        std::istringstream in(output);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string type, name;
            words >> type >> name;
            std::string rest;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (type == "number") r.numbers[name] = std::atof(rest.c_str());
            if (type == "text") r.texts.emplace(name, rest);
        }
        r.ok = status == 0;
        if (!r.ok)
            std::printf("  the %s run failed (status %d)\n%s\n", kind.c_str(), status,
                        output.c_str());
        return r;
    }

  private:
    std::string self_;
    fs::path home_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The longest stall lines of a run, longest first.
void listStalls(const Result& r) {
    std::vector<std::pair<double, std::string>> lines;
    for (auto [it, end] = r.texts.equal_range("stall"); it != end; ++it) {
        double ms = 0;
        std::sscanf(it->second.c_str(), "stall %lf", &ms);
        lines.emplace_back(ms, it->second);
    }
    std::sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < lines.size() && i < kListedStalls; ++i)
        std::printf("      %s\n", lines[i].second.c_str());
    if (lines.size() > kListedStalls)
        std::printf("      ... %zu more turns over %.0f ms\n", lines.size() - kListedStalls,
                    kListedStallMs);
}

bool stallLine(const char* what, double ms, const std::string& name) {
    const bool met = ms <= kTargetStallMs;
    std::printf("    longest stall %-12s %7.0f ms (target <= %.0f ms %s)  %s\n", what, ms,
                kTargetStallMs, verdict(met), name.c_str());
    return met;
}

bool benchAudio(Bench& bench, const fs::path& library) {
    std::printf("audio: %d audio files among %d entries\n", kAudioFiles,
                kAudioFiles + kVideos + kPictures);
    std::fflush(stdout);
    const Result rebuild = bench.run("audio", library, true, true);
    const Result bare = bench.run("bare-audio", library, false);
    const Result reopen = bench.run("audio-reopen", library, false);
    if (!rebuild.ok || !bare.ok || !reopen.ok) return false;
    const double ratio = rebuild["audio.rebuild"] / bare["bare.seconds"];
    bool met = ratio <= kTargetRebuildRatio;
    std::printf(
        "  rebuild   ours %8.1f s   bare loop %8.1f s   ratio %.2f (target <= %.1f %s)"
        "   %.0f tracks (bare %.0f)\n",
        rebuild["audio.rebuild"], bare["bare.seconds"], ratio, kTargetRebuildRatio,
        verdict(ratio <= kTargetRebuildRatio), rebuild["audio.tracks"], bare["bare.tracks"]);
    met &= stallLine("(rebuild)", rebuild["audio.stall"], rebuild.text("audio.stall_what"));
    listStalls(rebuild);
    std::printf("  reopen    tap to rows %6.2f s   %.0f tracks from the cache\n",
                reopen["audio.ready"], reopen["audio.tracks"]);
    met &= stallLine("(reopen)", reopen["audio.stall"], reopen.text("audio.stall_what"));
    listStalls(reopen);
    const double peakMB = std::max(rebuild["audio.rss"], reopen["audio.rss"]) / 1024;
    const bool memory = peakMB < kTargetAudioMB;
    std::printf("  peak RSS  rebuild %.0f MB, reopen %.0f MB (target < %.0f MB %s)\n",
                rebuild["audio.rss"] / 1024, reopen["audio.rss"] / 1024, kTargetAudioMB,
                verdict(memory));
    return met && memory && rebuild["audio.tracks"] == kAudioFiles;
}

bool benchVideo(Bench& bench, const fs::path& library, const fs::path& reference) {
    std::printf("video list: %d videos against %d, %d rounds each, thumbnail cache empty\n",
                kVideos, kReferenceVideos, kVideoRounds);
    std::fflush(stdout);
    std::vector<double> large, small, ratios;
    Result worst;
    for (int round = 0; round < kVideoRounds; ++round) {
        const Result a = bench.run("video", library, true);
        const Result b = bench.run("video", reference, true);
        if (!a.ok || !b.ok) return false;
        large.push_back(a["video.first"]);
        small.push_back(b["video.first"]);
        ratios.push_back(a["video.first"] / b["video.first"]);
        std::printf("  round %d: %d videos %.3f s, %d videos %.3f s (%.0f rows)\n", round + 1,
                    kVideos, a["video.first"], kReferenceVideos, b["video.first"], a["video.rows"]);
        if (round == 0 || std::max(a["video.open.stall"], a["video.fling.stall"]) >
                              std::max(worst["video.open.stall"], worst["video.fling.stall"]))
            worst = a;
    }
    const double ratio = median(ratios);
    bool met = ratio <= kTargetVideoRatio;
    std::printf(
        "  first screenful  %d videos %.3f s, %d videos %.3f s: ratio %.2f (target <= "
        "%.1f %s)\n",
        kVideos, median(large), kReferenceVideos, median(small), ratio, kTargetVideoRatio,
        verdict(met));
    met &= stallLine("(opening)", worst["video.open.stall"], worst.text("video.open.stall_what"));
    met &=
        stallLine("(to the end)", worst["video.fling.stall"], worst.text("video.fling.stall_what"));
    listStalls(worst);
    std::printf("  peak RSS  %.0f MB\n", worst["video.rss"] / 1024);
    return met;
}

bool benchGrid(Bench& bench, const fs::path& library) {
    std::printf("picture grid: %d pictures of 1600 x 1200\n", kPictures);
    std::fflush(stdout);
    const Result first = bench.run("grid", library, true);
    if (!first.ok) return false;
    // The next run, with whatever the first left in the desktop's cache.
    const Result next = bench.run("grid", library, false);
    if (!next.ok) return false;
    const double t1 = first["grid.first"], same = first["grid.second"], again = next["grid.first"];
    bool met = same <= kTargetSecondVisit * t1 && again <= kTargetSecondVisit * t1;
    std::printf(
        "  first visit %.2f s; second visit in the same run %.2f s (%.2f), in the next "
        "run %.2f s (%.2f) (target <= %.2f %s)   %.0f thumbnails\n",
        t1, same, same / t1, again, again / t1, kTargetSecondVisit, verdict(met),
        first["grid.thumbnails"]);
    met &= stallLine("(first)", first["grid.first.stall"], first.text("grid.first.stall_what"));
    met &= stallLine("(second)", first["grid.second.stall"], first.text("grid.second.stall_what"));
    met &= stallLine("(next run)", next["grid.first.stall"], next.text("grid.first.stall_what"));
    listStalls(first);
    std::printf("  peak RSS  %.0f MB (first run), %.0f MB (next run)\n", first["grid.rss"] / 1024,
                next["grid.rss"] / 1024);
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    // The measured processes run without a desktop: no keyring to ask, no window to show.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-bench-bus", 1);
    setenv("GST_REGISTRY", RV_BINARY_DIR "/gst-registry.bin", 0);
    if (!std::getenv("RVPLAYER_RESOURCES"))
        setenv("RVPLAYER_RESOURCES", RV_SOURCE_DIR "/resources", 1);
    if (argc == 4 && std::string(argv[1]) == "--child") return runChild(argv[2], argv[3]);
    std::string only;
    if (argc == 3 && std::string(argv[1]) == "--only") only = argv[2];

    const fs::path root = benchRoot();
    const fs::path library = root / "library", reference = root / "reference";
    makeFolders(library, reference);
    Bench bench(fs::read_symlink("/proc/self/exe").string(), root / "home");
    std::printf(
        "library_scale: one documents folder of %d entries (%s); timings are noisy on "
        "a shared machine\n",
        kAudioFiles + kVideos + kPictures, library.c_str());
    bool met = true;
    if (only.empty() || only == "audio") met &= benchAudio(bench, library);
    if (only.empty() || only == "video") met &= benchVideo(bench, library, reference);
    if (only.empty() || only == "grid") met &= benchGrid(bench, library);
    return met ? 0 : 2;
}
