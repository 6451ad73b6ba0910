// What the platform's two per-row questions cost: media::fileDuration and then
// media::thumbnailImageAtTime (at 3.0 s, nearest key frame) for each of a folder of 1080p H.264
// clips of 20 s, against the plainest FFmpeg loop that gives the same picture (open, read the
// stream facts, seek to the key frame at or before 3 s, decode one picture, convert it to RGB).
// The two run alternately in one process; the ratio printed is ours over the bare loop's, the
// median of the rounds (the video list's target for a whole row, with the application's own
// decoded thumbnail on top, is 2.5). GstDiscoverer's duration alone is timed beside them for
// scale, and the very first question of the process (GStreamer starting, plugins loading) is
// reported on its own.
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/log.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/movie_player.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10;
constexpr int kRounds = 5;
constexpr double kRowTarget = 2.5;

std::vector<fs::path> files() {
    // Moving noise keeps the bit rate near that of real films.
    const fs::path clip = rvtest::fixture(
        "bench_media_1080p.mp4", {"-f",       "lavfi",
                                  "-i",       "testsrc2=size=1920x1080:rate=25:duration=20",
                                  "-f",       "lavfi",
                                  "-i",       "sine=frequency=440:duration=20",
                                  "-vf",      "noise=alls=12:allf=t",
                                  "-c:v",     "libx264",
                                  "-preset",  "ultrafast",
                                  "-pix_fmt", "yuv420p",
                                  "-b:v",     "8M",
                                  "-c:a",     "aac",
                                  "-shortest"});
    const fs::path dir = clip.parent_path() / "bench_media_folder";
    fs::create_directories(dir);
    std::vector<fs::path> out;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path p = dir / ("clip" + std::to_string(i) + ".mp4");
        if (!fs::exists(p)) fs::copy_file(clip, p);
        out.push_back(p);
    }
    return out;
}

bool bareThumbnail(const fs::path& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* stream = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    av_seek_frame(fmt, index, av_rescale_q(3 * AV_TIME_BASE, AV_TIME_BASE_Q, stream->time_base),
                  AVSEEK_FLAG_BACKWARD);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    while (!got && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
            got = avcodec_receive_frame(ctx, frame) == 0;
        av_packet_unref(packet);
    }
    if (!got && avcodec_send_packet(ctx, nullptr) >= 0)
        got = avcodec_receive_frame(ctx, frame) == 0;
    if (got) {
        uint8_t* rgb[4] = {};
        int linesize[4] = {};
        av_image_alloc(rgb, linesize, frame->width, frame->height, AV_PIX_FMT_RGB24, 1);
        SwsContext* sws = sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
            frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb, linesize);
        sws_freeContext(sws);
        av_freep(&rgb[0]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return got;
}

double gDurationSeconds = 0;
double gThumbnailSeconds = 0;

bool ourRow(const fs::path& path) {
    const auto start = Clock::now();
    const float duration = media::fileDuration(path);
    const auto middle = Clock::now();
    const double at = duration < 10 ? static_cast<double>(0.1f) : 3.0;
    const bool ok = media::thumbnailImageAtTime(path, at) != nullptr;
    gDurationSeconds += std::chrono::duration<double>(middle - start).count();
    gThumbnailSeconds += std::chrono::duration<double>(Clock::now() - middle).count();
    return ok;
}

double seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    av_log_set_level(AV_LOG_ERROR);
    foundation::setLogSink([](const std::string&) {});
    const auto paths = files();

    // The first question of the process pays for GStreamer's start and its plugins.
    int failures = 0, bareFailures = 0;
    const double first = seconds([&] { failures += !ourRow(paths.front()); });
    bareThumbnail(paths.front());

    GstDiscoverer* discoverer = gst_discoverer_new(
        static_cast<GstClockTime>(media::kQueryTimeoutSeconds * GST_SECOND), nullptr);
    auto discover = [&](const fs::path& p) {
        gchar* uri = gst_filename_to_uri(p.c_str(), nullptr);
        if (GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr))
            g_object_unref(info);
        g_free(uri);
    };
    discover(paths.front());

    gDurationSeconds = gThumbnailSeconds = 0;
    std::vector<double> ours, bare, disc, ratios;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(seconds([&] {
            for (const auto& p : paths) failures += !ourRow(p);
        }));
        bare.push_back(seconds([&] {
            for (const auto& p : paths) bareFailures += !bareThumbnail(p);
        }));
        disc.push_back(seconds([&] {
            for (const auto& p : paths) discover(p);
        }));
        ratios.push_back(ours.back() / bare.back());
    }
    g_object_unref(discoverer);
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    std::sort(disc.begin(), disc.end());
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[kRounds / 2];
    auto perFile = [](const std::vector<double>& v) { return v[kRounds / 2] * 1000 / kFiles; };

    std::printf("%d files of 1080p H.264, 20 s; %d rounds; ms per file (median round)\n", kFiles,
                kRounds);
    std::printf("  duration + thumbnail (ours)     %8.1f\n", perFile(ours));
    std::printf("    of which the duration (opens the file)  %8.1f (mean)\n",
                gDurationSeconds * 1000 / (kFiles * kRounds));
    std::printf("    of which the thumbnail                  %8.1f (mean)\n",
                gThumbnailSeconds * 1000 / (kFiles * kRounds));
    std::printf("  bare FFmpeg thumbnail           %8.1f\n", perFile(bare));
    std::printf("  GstDiscoverer duration alone    %8.1f\n", perFile(disc));
    std::printf("  first question of the process   %8.1f\n", first * 1000);
    std::printf("ratio ours / bare: %.2f (best rounds %.2f); row target %.1f %s\n", ratio,
                ours.front() / bare.front(), kRowTarget, ratio <= kRowTarget ? "met" : "MISSED");
    if (failures) std::printf("%d of our questions gave no picture\n", failures);
    if (bareFailures) std::printf("the bare loop found no picture %d times\n", bareFailures);
    return 0;
}
