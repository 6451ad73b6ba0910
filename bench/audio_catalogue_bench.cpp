// The audio catalogue's rebuild pass against the plainest loop that does what its open needs per
// folder entry: avformat_open_input, avformat_find_stream_info, open the audio codec and a
// resampler to the output's format, read the file's size. The folder holds 200 generated audio
// files (mp3, ogg, flac, m4a, wav), 10 videos and 10 pictures.
//
// Ours is the whole rebuild as the screen runs it: the pass on the global queue, a synchronous
// hand-over of the percentage to the main thread after every entry, the cache handed to the
// user defaults, the playlist installed on the main thread. The two are run alternately; the
// ratio printed is the median of the rounds' ratios (ours over the bare loop's time; 1.0 is as
// fast as the bare loop).
//
// Both sides open the sound streams for the output's format, so a sound output is needed: the
// benchmark uses SDL's dummy driver unless SDL_AUDIODRIVER names another. It fails (exit status
// 1, with a line saying why) when either side finds fewer tracks than the folder holds, as well
// as when the target is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include "engine/RvAudioManager.h"
#include "library/audio/audio_catalogue.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr double kTarget = 1.3;
constexpr int kAudioFiles = 200;
constexpr int kVideos = 10;
constexpr int kPictures = 10;

// The audio files are copies of a few generated tracks: five formats, four lengths.
fs::path makeFolder() {
    const fs::path folder = rvtest::scratchDirectory("bench-audio-catalogue") / "Documents";
    fs::create_directories(folder);
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "4"}},
        {"flac", {"-c:a", "flac"}},
        {"m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"wav", {"-c:a", "pcm_s16le"}},
    };
    const int lengths[] = {20, 35, 50, 65};
    std::vector<fs::path> tracks;
    for (const auto& [ext, codec] : formats) {
        for (int seconds : lengths) {
            std::vector<std::string> args = {
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=" + std::to_string(200 + seconds) +
                    ":sample_rate=44100:duration=" + std::to_string(seconds),
                "-ac",
                "2"};
            args.insert(args.end(), codec.begin(), codec.end());
            tracks.push_back(
                rvtest::fixture("bench_audio_" + std::to_string(seconds) + "." + ext, args));
        }
    }
    for (int i = 0; i < kAudioFiles; ++i) {
        const fs::path& from = tracks[static_cast<size_t>(i) % tracks.size()];
        fs::copy_file(from, folder / ("track " + std::to_string(i) + from.extension().string()),
                      fs::copy_options::overwrite_existing);
    }
    const fs::path video = rvtest::fixture(
        "bench_audio_video.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=5", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const fs::path picture = rvtest::fixture(
        "bench_audio_picture.jpg",
        {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=1:duration=1", "-frames:v", "1"});
    for (int i = 0; i < kVideos; ++i)
        fs::copy_file(video, folder / ("film " + std::to_string(i) + ".mp4"),
                      fs::copy_options::overwrite_existing);
    for (int i = 0; i < kPictures; ++i)
        fs::copy_file(picture, folder / ("photo " + std::to_string(i) + ".jpg"),
                      fs::copy_options::overwrite_existing);
    return folder;
}

// The bare loop: per entry, what the catalogue's open needs and nothing else.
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
                        swr_init(swr) >= 0) {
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

class Silent : public AudioCatalogue::Listener {
    void catalogueDidLoad() override {}
    void catalogueDidSeeChange() override {}
    void catalogueWillRebuild() override {}
    void catalogueProgress(const std::string&) override {}
    void catalogueDidRebuild() override {}
    void catalogueEntryDidChange(size_t) override {}
};

// One rebuild as the screen runs it, timed from the settled poll to the installed playlist.
size_t ourRebuild(const fs::path& defaultsFile, double* seconds) {
    fs::remove(defaultsFile);
    foundation::UserDefaults defaults(defaultsFile);
    Silent listener;
    AudioCatalogue::Options options;
    options.defaults = &defaults;
    options.pollInterval = 3600;  // polled by hand below
    auto catalogue = AudioCatalogue::create(options, &listener);
    catalogue->load();  // reads the empty cache, then sees the folder: Waiting
    foundation::RunLoop::main().runUntil([&] { return catalogue->pollsAnswered() > 0; },
                                         std::chrono::minutes(1));
    const auto start = Clock::now();
    catalogue->reloadTables();  // settled: the rebuild runs
    foundation::RunLoop::main().runUntil(
        [&] { return catalogue->state() == AudioCatalogue::State::Idle; }, std::chrono::minutes(5));
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t tracks = catalogue->spisokArray().size();
    catalogue->stop();
    return tracks;
}

// Whether both sides found every track of the folder (the bare loop also counts the videos,
// which have sound too); says which did not. A side that skipped tracks did less work than the
// other, and its time says nothing.
bool complete(size_t ourTracks, int bareTracks) {
    bool all = true;
    for (const auto& [side, found] : {std::pair<const char*, size_t>{"ours", ourTracks},
                                      {"bare", static_cast<size_t>(std::max(bareTracks, 0))}}) {
        if (found >= static_cast<size_t>(kAudioFiles)) continue;
        std::printf("FAILED: %s found %zu tracks of the %d in the folder\n", side, found,
                    kAudioFiles);
        all = false;
    }
    return all;
}

}  // namespace

int main() {
    // Without a sound output neither side opens a sound stream, every file is skipped, and the
    // two would be compared at doing nothing.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    foundation::RunLoop::main();
    // Keep FFmpeg's and the decoder's per-file lines out of the table (and off both sides'
    // clocks alike).
    av_log_set_level(AV_LOG_ERROR);
    std::freopen("/dev/null", "w", stderr);
    RvAudioManager* manager = RvAudioManager::audioManager();
    manager->activateAudioSession();
    if (manager->samplingRate() <= 0 || manager->numOutputChannels() <= 0) {
        std::printf("FAILED: no sound output (SDL_AUDIODRIVER=%s); nothing can be measured\n",
                    std::getenv("SDL_AUDIODRIVER"));
        return 1;
    }

    const fs::path folder = makeFolder();
    foundation::setDocumentsDirectory(folder);
    const fs::path defaultsFile = folder.parent_path() / "defaults.json";
    const std::vector<std::string> listing = foundation::documents::listing(folder);

    // One untimed pass of each warms the file cache and the allocator.
    double ignored = 0;
    size_t ourTracks = ourRebuild(defaultsFile, &ignored);
    int bareTracks = bareRebuild(folder, listing);
    if (!complete(ourTracks, bareTracks)) return 1;

    std::vector<double> ours, bare, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double t = 0;
        ourTracks = ourRebuild(defaultsFile, &t);
        ours.push_back(t);
        const auto start = Clock::now();
        bareTracks = bareRebuild(folder, listing);
        bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        ratios.push_back(ours.back() / bare.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[kRounds / 2];
    const bool met = ratio <= kTarget;
    std::printf("%-8s %8s %8s %10s %10s %7s %7s  %s\n", "entries", "tracks", "bare", "ours ms",
                "bare ms", "ratio", "best", "target");
    std::printf("%-8zu %8zu %8d %10.1f %10.1f %7.3f %7.3f  <= %.2f %s\n", listing.size(), ourTracks,
                bareTracks, ours[kRounds / 2] * 1000, bare[kRounds / 2] * 1000, ratio,
                ours.front() / bare.front(), kTarget, met ? "met" : "MISSED");
    return met && complete(ourTracks, bareTracks) ? 0 : 1;
}
