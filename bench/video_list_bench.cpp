// The video list's cost over a folder of 30 clips of 20 s in 1080p H.264 (one generated clip,
// copied under 30 names).
//
// First screenful: from presenting the list until every row in sight has its facts and its
// thumbnail, against the plainest FFmpeg loop that pictures the same rows (open, seek to the key
// frame at or before 3 s, decode one picture, convert it to RGB), run in the same process. The
// ratio is ours over the bare loop's; the rows' two platform queries on the main thread make it
// sit above 1. The list asks its rows' platform facts ahead on worker threads; the bare loop runs
// once they have finished.
//
// Scrolling: the list is moved down one half row at a time to the last row and back; each step
// is one turn of the main thread (cells built, completions run, layout). The longest step is the
// longest stall a person would feel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "library/video/VideoTable.h"
#include "library/video/video_catalogue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/queries_ahead.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/window.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 30;
constexpr int kRounds = 3;
constexpr double kBareSeekSeconds = 3.0;
constexpr double kTargetRatio = 2.5;
constexpr double kTargetStallMs = 150;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path clip() {
    return rvtest::fixture(
        "bench_video_list_1080p_20s.mp4",
        {"-f",       "lavfi",     "-i",   "testsrc2=size=1920x1080:rate=25:duration=20",
         "-f",       "lavfi",     "-i",   "sine=frequency=440:sample_rate=48000:duration=20",
         "-pix_fmt", "yuv420p",   "-c:v", "libx264",
         "-preset",  "ultrafast", "-g",   "50",
         "-c:a",     "aac",       "-b:a", "96k"});
}

// The bare loop for one file: one picture at or before 3 s, in RGB.
bool bareThumbnail(const fs::path& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    bool ok = false;
    if (index >= 0) {
        AVStream* stream = fmt->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, stream->codecpar);
        // One thread: the quickest way to one picture (frame threads would first have to be
        // fed a picture each), and the steadiest on a shared machine.
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        const int64_t target = av_rescale_q(static_cast<int64_t>(kBareSeekSeconds * AV_TIME_BASE),
                                            AV_TIME_BASE_Q, stream->time_base);
        av_seek_frame(fmt, index, target, AVSEEK_FLAG_BACKWARD);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (!ok && av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0 &&
                avcodec_receive_frame(ctx, frame) == 0) {
                uint8_t* rgb[4] = {};
                int linesize[4] = {};
                av_image_alloc(rgb, linesize, frame->width, frame->height, AV_PIX_FMT_RGB24, 1);
                SwsContext* sws = sws_getContext(frame->width, frame->height,
                                                 static_cast<AVPixelFormat>(frame->format),
                                                 frame->width, frame->height, AV_PIX_FMT_RGB24,
                                                 SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb, linesize);
                sws_freeContext(sws);
                av_freep(&rgb[0]);
                ok = true;
            }
            av_packet_unref(packet);
        }
        if (!ok) {
            avcodec_send_packet(ctx, nullptr);
            ok = avcodec_receive_frame(ctx, frame) == 0;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return ok;
}

// A screen under which the list is presented.
struct Stage {
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Window> window = ui::Window::create();
    Stage() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
};

bool rowComplete(const ui::TableViewCell::Ptr& cell) {
    auto box = std::dynamic_pointer_cast<ui::ImageView>(cell->findByName("pictureBox"));
    return box && box->image();
}

// Presents a new list; answers the seconds until the rows in sight are complete and the rows
// (their count through `rows`).
double firstScreenful(Stage& stage, std::shared_ptr<VideoTable>& list, int& rows) {
    list = std::make_shared<VideoTable>("VideoTable");
    const auto start = Clock::now();
    stage.root->presentViewController(list, false);
    list->view()->layoutIfNeeded();
    const bool done = foundation::RunLoop::main().runUntil(
        [&] {
            const auto cells = list->table()->visibleCells();
            return !cells.empty() && std::all_of(cells.begin(), cells.end(), rowComplete);
        },
        std::chrono::seconds(120));
    const double seconds = since(start);
    rows = static_cast<int>(list->table()->visibleCells().size());
    return done ? seconds : -1;
}

// The longest main-thread step while scrolling to the end and back, in seconds.
double longestStall(std::shared_ptr<VideoTable>& list) {
    ui::TableView& table = *list->table();
    const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
    double longest = 0;
    auto step = [&](double y) {
        const auto start = Clock::now();
        table.setContentOffset({0, y});
        foundation::RunLoop::main().runPending();
        longest = std::max(longest, since(start));
    };
    for (double y = 0; y <= end; y += 40) step(y);
    step(end);
    for (double y = end; y >= 0; y -= 40) step(y);
    // Completions that arrive after the last step run on the main thread too.
    foundation::RunLoop::main().runUntil([] { return video::decodedThumbnailsRunning() == 0; },
                                         std::chrono::seconds(60));
    return longest;
}

}  // namespace

int main() {
    av_log_set_level(AV_LOG_QUIET);
    foundation::setLogSink([](const std::string&) {});
    foundation::RunLoop::main();
    ui::ApplicationOptions options;
    options.scale = 1;
    ui::Application::shared().configure(options);

    // The folder is kept between runs beside the clip: copying 1 GB for every run filled the
    // disk, and its writing back to disk went on while the rows were timed.
    const fs::path source = clip();
    const fs::path dir = source.parent_path() / "bench_video_list_folder";
    fs::create_directories(dir);
    for (int i = 1; i <= kClips; ++i) {
        const fs::path copy = dir / foundation::format("clip%02d.mp4", i);
        if (!fs::exists(copy) || fs::file_size(copy) != fs::file_size(source))
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    }
    foundation::setDocumentsDirectory(dir);

    Stage stage;
    std::vector<double> ours, bare, ratios;
    int rows = 0;
    double stall = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::shared_ptr<VideoTable> list;
        const double mine = firstScreenful(stage, list, rows);
        if (mine < 0) {
            std::printf("the first screenful never completed\n");
            return 1;
        }
        // The list goes on asking the next rows' facts on its workers; the bare loop is timed
        // once they are done, so that it has the machine to itself as the list had.
        foundation::RunLoop::main().runUntil(
            [] { return media::detail::QueriesAhead::shared().unanswered() == 0; },
            std::chrono::seconds(60));
        const auto start = Clock::now();
        for (int r = 0; r < rows; ++r)
            bareThumbnail(dir / foundation::format("clip%02d.mp4", r + 1));
        const double reference = since(start);
        ours.push_back(mine);
        bare.push_back(reference);
        ratios.push_back(mine / reference);
        if (round == 0) stall = longestStall(list);
        stage.root->dismissViewController(false);
        ui::Automation::settle();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[kRounds / 2];
    const bool ratioMet = ratio <= kTargetRatio;
    const bool stallMet = stall * 1000 <= kTargetStallMs;
    std::printf("video list over %d clips, 1080p H.264, 20 s each\n", kClips);
    std::printf(
        "  first screenful (%d rows)   ours %7.1f ms   bare FFmpeg %7.1f ms   ratio %.2f"
        "  (target <= %.1f %s)\n",
        rows, ours[kRounds / 2] * 1000, bare[kRounds / 2] * 1000, ratio, kTargetRatio,
        ratioMet ? "met" : "MISSED");
    std::printf(
        "  longest main-thread stall scrolling all rows   %7.1f ms  (target <= %.0f ms %s)\n",
        stall * 1000, kTargetStallMs, stallMet ? "met" : "MISSED");
    return ratioMet && stallMet ? 0 : 1;
}
