// Decoding speed of RvMovieDecoder against the plainest loop FFmpeg allows: read a packet, send
// it, receive the frames (and, for the RGB form, convert each picture with sws_scale in the same
// fast-bilinear mode). Both sides open the video decoder with the same automatic thread count.
// The two are run alternately in one process; the ratio is the bare loop's time over ours
// (1.0: as fast as the bare loop; the decoder's own copies make it a little less).
//
// A last table shows what the automatic thread count buys over one thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "engine/RvMovieDecoder.h"
#include "platform/foundation/log.h"
#include "tests/support/fixtures.h"

namespace {

// Alternating rounds per case. Each round times ours and the bare loop back to back; the ratio
// printed is the median of the rounds' ratios, so that other work on the machine, which changes
// slowly against one round, falls out of it. The ratio of the best rounds is printed beside it.
constexpr int kRounds = 7;
// The batch length the playback engine asks for.
constexpr float kBatch = 0.1f;
constexpr double kTargetYUV = 0.95;
constexpr double kTargetRGB = 0.90;

using Clock = std::chrono::steady_clock;

struct Media {
    std::string name;
    std::filesystem::path path;
    bool video;
};

std::vector<Media> media() {
    // Moving noise over the test picture keeps the bit rate near that of real films, so that
    // decoding costs what it costs in practice.
    return {
        {"h264-1080p",
         rvtest::fixture("bench_decode_1080p_h264.mp4",
                         {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=3", "-vf",
                          "noise=alls=12:allf=t", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                          "-preset", "veryfast", "-b:v", "8M"}),
         true},
        {"mpeg4-720p",
         rvtest::fixture(
             "bench_decode_720p_mpeg4.mp4",
             {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-vf",
              "noise=alls=12:allf=t", "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-b:v", "4M"}),
         true},
        {"aac-audio",
         rvtest::fixture("bench_decode_audio.m4a",
                         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=30",
                          "-ac", "2", "-c:a", "aac", "-b:a", "128k"}),
         false},
    };
}

// The bare loop: every packet of the wanted stream decoded, nothing kept.
struct BareResult {
    int frames = 0;
};

BareResult bareDecode(const std::filesystem::path& path, bool video, bool rgb, int threads) {
    BareResult result;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return result;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1,
                                          -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    if (video) {
        ctx->thread_count = threads;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    uint8_t* rgbData[4] = {};
    int rgbLinesize[4] = {};
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (rgb) {
                if (!sws) {
                    av_image_alloc(rgbData, rgbLinesize, frame->width, frame->height,
                                   AV_PIX_FMT_RGB24, 1);
                    sws = sws_getCachedContext(nullptr, frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format),
                                               frame->width, frame->height, AV_PIX_FMT_RGB24,
                                               SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                }
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgbData,
                          rgbLinesize);
            }
            ++result.frames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0) receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    sws_freeContext(sws);
    av_freep(&rgbData[0]);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return result;
}

int ourDecode(const std::filesystem::path& path, bool video, bool yuv) {
    RvMovieDecoder decoder([] { return RvAudioOutputFormat{44100, 2}; });
    decoder.openFile(path.string());
    if (yuv) decoder.setupVideoFrameFormat(RvVideoFrameFormatYUV);
    int frames = 0;
    std::lock_guard<std::recursive_mutex> lock(decoder.monitor());
    while (!decoder.isEOF()) {
        for (const auto& f : decoder.decodeFrames(kBatch)) {
            if ((f->type() == RvMovieFrameTypeVideo) == video) ++frames;
        }
    }
    return frames;
}

double seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // Keep FFmpeg's and the decoder's per-file lines out of the table.
    av_log_set_level(AV_LOG_ERROR);
    foundation::setLogSink([](const std::string&) {});
    std::freopen("/dev/null", "w", stderr);

    const auto files = media();
    std::printf("%-12s %-5s %8s %8s %12s %12s %7s %7s  %s\n", "media", "form", "frames", "",
                "ours ms/f", "bare ms/f", "ratio", "best", "target");
    bool allMet = true;
    for (const auto& m : files) {
        const std::vector<std::string> forms =
            m.video ? std::vector<std::string>{"yuv", "rgb"} : std::vector<std::string>{"pcm"};
        for (const auto& form : forms) {
            const bool yuv = form == "yuv", rgb = form == "rgb";
            // One untimed pass of each warms the file cache and the allocator.
            int ourFrames = ourDecode(m.path, m.video, yuv);
            int bareFrames = bareDecode(m.path, m.video, rgb, 0).frames;
            std::vector<double> ours, bare, ratios;
            for (int round = 0; round < kRounds; ++round) {
                ours.push_back(seconds([&] { ourFrames = ourDecode(m.path, m.video, yuv); }));
                bare.push_back(
                    seconds([&] { bareFrames = bareDecode(m.path, m.video, rgb, 0).frames; }));
                ratios.push_back(bare.back() / ours.back());
            }
            std::sort(ours.begin(), ours.end());
            std::sort(bare.begin(), bare.end());
            std::sort(ratios.begin(), ratios.end());
            const double ratio = ratios[kRounds / 2];
            const double best = bare.front() / ours.front();
            const double target = m.video ? (yuv ? kTargetYUV : kTargetRGB) : 0;
            const bool met = ratio >= target;
            if (!met) allMet = false;
            const int frames = std::max(ourFrames, 1);
            std::printf(
                "%-12s %-5s %8d %8s %12.3f %12.3f %7.3f %7.3f  %s\n", m.name.c_str(), form.c_str(),
                ourFrames,
                ourFrames == bareFrames ? "" : ("bare " + std::to_string(bareFrames)).c_str(),
                ours[kRounds / 2] * 1000 / frames, bare[kRounds / 2] * 1000 / frames, ratio, best,
                target > 0 ? (std::string(">= ") + std::to_string(target).substr(0, 4) +
                              (met ? " met" : " MISSED"))
                                 .c_str()
                           : "-");
        }
    }

    std::printf(
        "\nautomatic thread count (frame + slice threads) against one thread, bare loop:\n");
    std::printf("%-12s %14s %14s %9s\n", "media", "auto ms/f", "1 thread ms/f", "speed-up");
    for (const auto& m : files) {
        if (!m.video) continue;
        int frames = 0;
        std::vector<double> automatic, single;
        for (int round = 0; round < kRounds; ++round) {
            automatic.push_back(
                seconds([&] { frames = bareDecode(m.path, true, false, 0).frames; }));
            single.push_back(seconds([&] { bareDecode(m.path, true, false, 1); }));
        }
        const double a = *std::min_element(automatic.begin(), automatic.end());
        const double s = *std::min_element(single.begin(), single.end());
        std::printf("%-12s %14.3f %14.3f %8.2fx\n", m.name.c_str(), a * 1000 / frames,
                    s * 1000 / frames, s / a);
    }
    return allMet ? 0 : 1;
}
