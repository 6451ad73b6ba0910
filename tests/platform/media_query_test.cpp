// media::fileDuration and media::thumbnailImageAtTime on generated clips of many containers
// and codecs, and on files that are not videos at all: every query ends by an answer from
// GStreamer (never by its time-out), with NaN and no picture where nothing can be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_player.h"
#include "platform/media/queries_ahead.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using media::detail::MediaProbe;
using Outcome = MediaProbe::Outcome;

// 4 s of 160 × 120 pictures at 25 fps with sound, the index at the end of the file.
fs::path shortClip() {
    return rvtest::fixture(
        "media_short.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest"});
}

// The same with the index first, so that a cut-off copy still knows its pictures.
fs::path faststartClip() {
    return rvtest::fixture(
        "media_faststart.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
}

// 12 s at 20 fps with a key frame every 2.5 s exactly (0, 2.5, 5, 7.5, 10).
fs::path longClip() {
    return rvtest::fixture("media_long.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=20:duration=12", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
                            "-keyint_min", "50", "-sc_threshold", "0"});
}

// 720 × 576 stored pixels that are 16:15 wide: shown 768 × 576.
fs::path anamorphicClip() {
    return rvtest::fixture(
        "media_anamorphic.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1", "-vf", "setsar=16/15",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

fs::path soundOnly() {
    return rvtest::fixture("media_sound.m4a",
                           {"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "aac"});
}

// A clip in a container and codec of choice: 2 s of testsrc at `size`.
fs::path encoded(const std::string& name, const std::string& size,
                 const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=25:duration=2"};
    args.insert(args.end(), codec.begin(), codec.end());
    return rvtest::fixture(name, args);
}

fs::path scratch() {
    static const fs::path dir = rvtest::scratchDirectory("media-query");
    return dir;
}

fs::path textFile() {
    fs::path p = scratch() / "notes.mp4";
    std::ofstream out(p);
    for (int i = 0; i < 200; ++i) out << "This is a shopping list, not a film. Line " << i << "\n";
    return p;
}

fs::path emptyFile() {
    fs::path p = scratch() / "empty.mp4";
    std::ofstream out(p);
    return p;
}

fs::path cutOff(const fs::path& from, const std::string& name) {
    fs::path p = scratch() / name;
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 5));
    return p;
}

fs::path folderNamedLikeAVideo() {
    fs::path p = scratch() / "x.mp4";
    fs::create_directories(p);
    return p;
}

fs::path sparseFile() {
    fs::path p = scratch() / "huge.mp4";
    std::ofstream(p).close();
    fs::resize_file(p, 4ull << 30);
    return p;
}

fs::path fifo() {
    fs::path p = scratch() / "pipe.mp4";
    ::mkfifo(p.c_str(), 0600);
    return p;
}

fs::path notUtf8Name() {
    fs::path p = scratch() / std::string("\xff\xfe clip.mp4");
    fs::copy_file(shortClip(), p, fs::copy_options::overwrite_existing);
    return p;
}

// A phone's portrait film: 160 × 120 stored, its track header turning it a quarter clockwise
// (the matrix 0 1 / -1 0 that cameras write), so it is shown 120 × 160.
fs::path turnedClip() {
    const fs::path p = scratch() / "turned.mp4";
    std::ifstream in(shortClip(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string box = "tkhd";
    const auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
    // Version 0: the matrix follows 40 bytes of times, identifiers, layer and volume.
    if (at == bytes.end() || at[4] != 0) return p;
    const uint32_t matrix[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
    auto out = at + 4 + 40;
    for (uint32_t word : matrix) {
        for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<char>(word >> shift);
    }
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

bool haveElement(const char* name) {
    if (!media::detail::ensureGstreamer()) return false;
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory) gst_object_unref(factory);
    return factory != nullptr;
}

struct Case {
    const char* name;
    std::function<fs::path()> file;
    // NaN: no duration expected.
    double duration;
    // 0 × 0: no picture expected.
    int width;
    int height;
    // A demuxer the file needs beyond the base, good and libav sets; without it the file must
    // be refused for a missing plugin.
    const char* needs = nullptr;
    // decodebin swallows an error that its demuxer posts while decodebin is still setting the
    // demuxer up (it takes it for a failed try); a tiny file that fails at once can then only
    // end by the time-out. The answer must still be right.
    bool mayTimeOut = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const double kNone = std::nan("");

std::vector<Case> cases() {
    return {
        {"short film with sound", shortClip, 4.0, 160, 120},
        {"film longer than 10 s", longClip, 12.0, 160, 120},
        {"anamorphic pixels", anamorphicClip, 1.0, 768, 576},
        {"stored turned", turnedClip, 4.0, 120, 160},
        {"sound only", soundOnly, 3.0, 0, 0},
        {"name that is not UTF-8", notUtf8Name, 4.0, 160, 120},
        {"index first, cut off", [] { return cutOff(faststartClip(), "cut_faststart.mp4"); }, 4.0,
         160, 120},
        {"index last, cut off", [] { return cutOff(shortClip(), "cut.mp4"); }, kNone, 0, 0, nullptr,
         true},
        {"text file named .mp4", textFile, kNone, 0, 0},
        {"zero bytes", emptyFile, kNone, 0, 0},
        {"folder named x.mp4", folderNamedLikeAVideo, kNone, 0, 0},
        {"4 GB of nothing", sparseFile, kNone, 0, 0},
        {"FIFO named .mp4", fifo, kNone, 0, 0},
        {"missing file", [] { return scratch() / "gone.mp4"; }, kNone, 0, 0},
        {"MPEG-4 part 2 in AVI",
         [] {
             return encoded("media_mpeg4.avi", "160x120", {"-c:v", "mpeg4"});
         },
         2.0, 160, 120},
        {"VP8 in WebM",
         [] {
             return encoded("media_vp8.webm", "160x120", {"-c:v", "libvpx", "-b:v", "200k"});
         },
         2.0, 160, 120},
        {"Theora in Ogg",
         [] {
             return encoded("media_theora.ogv", "160x120", {"-c:v", "libtheora"});
         },
         2.0, 160, 120},
        {"Motion JPEG in QuickTime",
         [] {
             return encoded("media_mjpeg.mov", "160x120", {"-c:v", "mjpeg"});
         },
         2.0, 160, 120},
        {"H.264 in Matroska",
         [] {
             return encoded("media_h264.mkv", "160x120",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
         },
         2.0, 160, 120},
        {"Sorenson Spark in FLV",
         [] {
             return encoded("media_flv1.flv", "160x120", {"-c:v", "flv"});
         },
         2.0, 160, 120},
        // H.263's pictures are 12:11 wide.
        {"H.263 in 3GP",
         [] {
             return encoded("media_h263.3gp", "176x144", {"-c:v", "h263"});
         },
         2.0, 192, 144},
        {"DV",
         [] {
             return encoded("media_dv.dv", "720x576", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"});
         },
         2.0, 768, 576},
        // Decoders hand over pictures in other layouts than 8-bit 4:2:0; each is converted
        // for the thumbnail.
        {"H.264 4:4:4",
         [] {
             return encoded("media_h264_444.mkv", "160x120",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"});
         },
         2.0, 160, 120},
        {"H.264 4:2:2 10-bit",
         [] {
             return encoded("media_h264_422_10.mkv", "160x120",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p10le"});
         },
         2.0, 160, 120},
        {"FFV1 RGB",
         [] {
             return encoded("media_ffv1_rgb.mkv", "160x120", {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
         },
         2.0, 160, 120},
        {"MPEG-2 program stream",
         [] {
             return encoded("media_mpeg2.mpg", "160x120", {"-c:v", "mpeg2video", "-f", "vob"});
         },
         2.0, 160, 120, "mpegpsdemux"},
        {"MPEG-2 transport stream",
         [] {
             return encoded("media_mpeg2.ts", "160x120", {"-c:v", "mpeg2video", "-f", "mpegts"});
         },
         2.0, 160, 120, "tsdemux"},
        {"Windows Media in ASF",
         [] {
             return encoded("media_wmv2.wmv", "160x120", {"-c:v", "wmv2", "-f", "asf"});
         },
         2.0, 160, 120, "asfdemux"},
    };
}

class MediaQueryTable : public ::testing::TestWithParam<Case> {};

TEST_P(MediaQueryTable, AnswersWithoutWaitingForTheTimeOut) {
    const Case& c = GetParam();
    const fs::path path = c.file();
    const bool readable = !c.needs || haveElement(c.needs);
    MediaProbe& probe = MediaProbe::shared();

    const float duration = media::fileDuration(path);
    if (!c.mayTimeOut) {
        EXPECT_NE(probe.lastOutcome(), Outcome::TimedOut);
    }
    if (!readable) {
        EXPECT_EQ(probe.lastOutcome(), Outcome::MissingPlugin) << "without " << c.needs;
        EXPECT_TRUE(std::isnan(duration));
    } else if (std::isnan(c.duration)) {
        EXPECT_TRUE(std::isnan(duration)) << duration;
    } else {
        EXPECT_NEAR(duration, c.duration, 0.15);
    }

    const double at = duration < 10 ? static_cast<double>(0.1f) : 3.0;
    ui::Image::Ptr picture = media::thumbnailImageAtTime(path, at);
    if (!c.mayTimeOut) {
        EXPECT_NE(probe.lastOutcome(), Outcome::TimedOut);
    }
    if (c.width == 0 || !readable) {
        EXPECT_EQ(picture, nullptr);
        return;
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), c.width);
    EXPECT_EQ(picture->pixelHeight(), c.height);
    EXPECT_EQ(picture->size(), ui::Size(c.width, c.height));
    // A real picture, not a black or blank frame: the test pattern has many colours.
    std::set<uint32_t> colours;
    for (int i = 1; i < 8; ++i) {
        const ui::Color px = picture->pixel(c.width * i / 8, c.height / 3);
        EXPECT_EQ(px.a, 1.0f);
        colours.insert(static_cast<uint32_t>(px.r * 255) << 16 |
                       static_cast<uint32_t>(px.g * 255) << 8 | static_cast<uint32_t>(px.b * 255));
    }
    EXPECT_GE(colours.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Files, MediaQueryTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(MediaQuery, NearestKeyFrameGivesAKeyFrameAndExactThePictureAtTheTime) {
    const fs::path path = longClip();
    MediaProbe& probe = MediaProbe::shared();
    // Key frames every 2.5 s; MP4's demuxer snaps to the one at or before the time, others may
    // take the one after when it is nearer.
    struct Ask {
        double at;
        media::TimeOption option;
        std::vector<double> allowed;
    };
    for (const Ask& ask :
         {Ask{0.1, media::TimeOption::NearestKeyFrame, {0.0}},
          Ask{3.0, media::TimeOption::NearestKeyFrame, {2.5}},
          Ask{4.0, media::TimeOption::NearestKeyFrame, {2.5, 5.0}},
          Ask{9.9, media::TimeOption::NearestKeyFrame, {7.5, 10.0}},
          Ask{3.0, media::TimeOption::Exact, {3.0}}, Ask{8.65, media::TimeOption::Exact, {8.65}}}) {
        ASSERT_NE(media::thumbnailImageAtTime(path, ask.at, ask.option), nullptr) << ask.at;
        const double got = probe.lastPictureSeconds();
        const bool allowed = std::any_of(ask.allowed.begin(), ask.allowed.end(),
                                         [&](double t) { return std::fabs(got - t) < 0.03; });
        EXPECT_TRUE(allowed) << "asked " << ask.at << ", got the picture at " << got;
    }
}

TEST(MediaQuery, DurationAndThumbnailOfOneFileOpenItOnce) {
    MediaProbe& probe = MediaProbe::shared();
    probe.release();
    const int before = probe.opens();
    EXPECT_NEAR(media::fileDuration(shortClip()), 4.0, 0.15);
    EXPECT_NE(media::thumbnailImageAtTime(shortClip(), 0.1), nullptr);
    EXPECT_NE(media::thumbnailImageAtTime(shortClip(), 3.0), nullptr);
    EXPECT_EQ(probe.opens(), before + 1);

    // A file that cannot be read is not tried again for its second question.
    const fs::path text = textFile();
    EXPECT_TRUE(std::isnan(media::fileDuration(text)));
    EXPECT_EQ(media::thumbnailImageAtTime(text, 3.0), nullptr);
    EXPECT_EQ(probe.opens(), before + 2);
}

// Opening a file decodes no picture: the duration needs none, and a thumbnail seeks to its own
// key frame (the one at 2.5 s for 3 s here), which is the only picture decoded.
TEST(MediaQuery, OpeningAFileDecodesNoPicture) {
    MediaProbe& probe = MediaProbe::shared();
    probe.release();
    const fs::path path = longClip();
    const int before = probe.decodedPictures();
    EXPECT_NEAR(media::fileDuration(path), 12.0, 0.15);
    EXPECT_EQ(probe.decodedPictures(), before);
    ASSERT_NE(media::thumbnailImageAtTime(path, 3.0), nullptr);
    EXPECT_NEAR(probe.lastPictureSeconds(), 2.5, 0.03);
    EXPECT_EQ(probe.decodedPictures(), before + 1);
    // A picture at 0.1 s (the key frame at 0) is decoded after the opening, once.
    probe.release();
    ASSERT_NE(media::thumbnailImageAtTime(path, 0.1), nullptr);
    EXPECT_NEAR(probe.lastPictureSeconds(), 0.0, 0.03);
    EXPECT_EQ(probe.decodedPictures(), before + 2);
}

TEST(MediaQuery, TheSamePictureAskedTwiceIsGivenTwice) {
    // The video list asks for a row's picture, and the tap on the row asks for the same key
    // frame of the same file again. The first answer is the picture already held (no decode);
    // meanwhile the rest of the stream runs to its end. The pause stands for the user's time
    // between the two questions: it lets the stream end, which must not spoil the second answer.
    MediaProbe& probe = MediaProbe::shared();
    probe.release();
    const fs::path path = shortClip();
    EXPECT_NEAR(media::fileDuration(path), 4.0, 0.15);
    for (int ask = 0; ask < 3; ++ask) {
        EXPECT_NE(media::thumbnailImageAtTime(path, 0.1), nullptr) << "question " << ask + 1;
        EXPECT_EQ(probe.lastOutcome(), Outcome::Ready) << "question " << ask + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// A list asks its rows' two questions ahead on workers and then on the main thread: the main
// thread's answers come from the workers (it opens no file) and equal those asked directly;
// a file changed after its answers were found is read again.
TEST(MediaQuery, QuestionsAskedAheadGiveTheSameAnswers) {
    using media::detail::QueriesAhead;
    const fs::path replaced = scratch() / "ahead-replaced.mp4";
    fs::copy_file(shortClip(), replaced, fs::copy_options::overwrite_existing);
    const std::vector<fs::path> paths = {shortClip(), longClip(), textFile(),
                                         scratch() / "ahead-gone.mp4", replaced};
    const media::ThumbnailTimeRule rule = [](float duration) {
        return duration < 10 ? static_cast<double>(0.1f) : 3.0;
    };
    struct Answer {
        float duration;
        ui::Image::Ptr picture;
    };
    auto askAll = [&] {
        std::vector<Answer> answers;
        for (const fs::path& path : paths) {
            const float duration = media::fileDuration(path);
            answers.push_back({duration, media::thumbnailImageAtTime(path, rule(duration))});
        }
        return answers;
    };
    const std::vector<Answer> direct = askAll();
    MediaProbe& probe = MediaProbe::shared();
    probe.release();
    const int opensBefore = probe.opens();

    media::askAhead(paths, rule);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [] { return QueriesAhead::shared().unanswered() == 0; }, std::chrono::seconds(30)));
    // The last file is replaced by a longer film once its answers are in.
    const fs::path staged = scratch() / "ahead-replaced.tmp";
    fs::copy_file(longClip(), staged, fs::copy_options::overwrite_existing);
    fs::rename(staged, replaced);

    const std::vector<Answer> ahead = askAll();
    EXPECT_EQ(probe.opens(), opensBefore + 1) << "only the replaced file is opened again";
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].filename().string());
        if (std::isnan(direct[i].duration)) {
            EXPECT_TRUE(std::isnan(ahead[i].duration));
        } else {
            EXPECT_EQ(ahead[i].duration, direct[i].duration);
        }
        ASSERT_EQ(ahead[i].picture == nullptr, direct[i].picture == nullptr);
        if (!direct[i].picture) continue;
        EXPECT_EQ(ahead[i].picture->size(), direct[i].picture->size());
        for (int x : {10, 80, 150}) {
            EXPECT_EQ(ahead[i].picture->pixel(x, 60), direct[i].picture->pixel(x, 60)) << x;
        }
    }
    EXPECT_NEAR(ahead.back().duration, 12.0, 0.15);
    ASSERT_NE(ahead.back().picture, nullptr);

    // Answers are handed out once: the same question again is the main thread's own.
    EXPECT_NEAR(media::fileDuration(shortClip()), 4.0, 0.15);
    EXPECT_EQ(probe.opens(), opensBefore + 2);
    media::forgetAskedAhead();
}

// The turned film's picture is the stored one turned clockwise: its top row is the stored
// picture's left column, read from the bottom up.
TEST(MediaQuery, AFilmStoredTurnedIsPicturedUpright) {
    const ui::Image::Ptr stored = media::thumbnailImageAtTime(shortClip(), 0.1);
    const ui::Image::Ptr turned = media::thumbnailImageAtTime(turnedClip(), 0.1);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(turned, nullptr);
    ASSERT_EQ(turned->size(), ui::Size(120, 160));
    for (const auto& [x, y] : {std::pair{10, 10}, {100, 20}, {60, 80}, {20, 150}}) {
        const ui::Color a = turned->pixel(x, y);
        const ui::Color b = stored->pixel(y, 119 - x);
        EXPECT_NEAR(a.r, b.r, 0.05) << x << "," << y;
        EXPECT_NEAR(a.g, b.g, 0.05) << x << "," << y;
        EXPECT_NEAR(a.b, b.b, 0.05) << x << "," << y;
    }
}

TEST(MediaQuery, PictureHalvingsForASmallBox) {
    struct Halving {
        int width, height, shownSide, halvings;
    };
    for (const Halving& h : {
             Halving{1920, 1080, 160, 3},  // 240 × 135: 135 cannot be halved
             Halving{1920, 1080, 320, 2},  // 480 × 270: one more would be below 320
             Halving{1280, 720, 160, 3},   // 160 × 90: the longer side stays 160
             Halving{768, 576, 160, 2},
             Halving{160, 120, 160, 0},
             Halving{160, 120, 80, 1},
             Halving{1919, 1080, 160, 0},  // odd: no exact halving
             Halving{3840, 2160, 160, 4},
             Halving{1920, 1080, 0, 0},  // full size asked
             Halving{1920, 1080, -5, 0},
         }) {
        EXPECT_EQ(media::detail::pictureHalvings(h.width, h.height, h.shownSide), h.halvings)
            << h.width << "x" << h.height << " for " << h.shownSide;
    }
}

// A picture made for a small box has fewer pixels and the same size in points, shows the same
// picture, and is handed out ahead only to a question for the same box.
TEST(MediaQuery, APictureForASmallBoxKeepsItsSizeInPoints) {
    const fs::path path = anamorphicClip();
    const ui::Image::Ptr full = media::thumbnailImageAtTime(path, 0.1);
    const ui::Image::Ptr small =
        media::thumbnailImageAtTime(path, 0.1, media::TimeOption::NearestKeyFrame, 160);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(full->size(), ui::Size(768, 576));
    EXPECT_EQ(small->size(), full->size());
    EXPECT_EQ(small->pixelWidth(), 192);
    EXPECT_EQ(small->pixelHeight(), 144);
    EXPECT_EQ(small->scale(), 0.25);
    // Every small pixel is the average of a 4 × 4 block of the full picture; the test pattern's
    // edges blur, its areas of one colour do not.
    int alike = 0, total = 0;
    for (int y = 4; y < 144; y += 8) {
        for (int x = 4; x < 192; x += 8) {
            const ui::Color a = small->pixel(x, y);
            const ui::Color b = full->pixel(4 * x + 2, 4 * y + 2);
            alike += std::fabs(a.r - b.r) < 0.06 && std::fabs(a.g - b.g) < 0.06 &&
                     std::fabs(a.b - b.b) < 0.06;
            ++total;
        }
    }
    EXPECT_GT(alike, total * 8 / 10) << alike << " of " << total;

    MediaProbe& probe = MediaProbe::shared();
    probe.release();
    const media::ThumbnailTimeRule rule = [](float) { return static_cast<double>(0.1f); };
    media::askAhead({path}, rule, media::TimeOption::NearestKeyFrame, 160);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [] { return media::detail::QueriesAhead::shared().unanswered() == 0; },
        std::chrono::seconds(30)));
    const int opensBefore = probe.opens();
    const float duration = media::fileDuration(path);
    EXPECT_EQ(probe.opens(), opensBefore) << "the duration comes from the worker";
    // A question for the full-size picture does not take the small one.
    const ui::Image::Ptr asked = media::thumbnailImageAtTime(path, rule(duration));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->pixelWidth(), 768);
    const ui::Image::Ptr ahead =
        media::thumbnailImageAtTime(path, rule(duration), media::TimeOption::NearestKeyFrame, 160);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->pixelWidth(), 192);
    EXPECT_EQ(ahead->size(), full->size());
    EXPECT_EQ(ahead->pixel(100, 70), small->pixel(100, 70));
    media::forgetAskedAhead();
}

TEST(MediaQuery, AFileReplacedUnderTheSameNameIsReadAgain) {
    const fs::path path = scratch() / "replaced.mp4";
    fs::copy_file(shortClip(), path, fs::copy_options::overwrite_existing);
    EXPECT_NEAR(media::fileDuration(path), 4.0, 0.15);
    const fs::path staged = scratch() / "replaced.tmp";
    fs::copy_file(longClip(), staged, fs::copy_options::overwrite_existing);
    fs::rename(staged, path);
    EXPECT_NEAR(media::fileDuration(path), 12.0, 0.15);
    fs::remove(path);
    EXPECT_TRUE(std::isnan(media::fileDuration(path)));
}

TEST(MediaQuery, TheMoviePlayerAsksTheSameWayWithoutBuildingAPipeline) {
    auto player = media::MoviePlayer::create(shortClip());
    player->setShouldAutoplay(false);
    ui::Image::Ptr picture = player->thumbnailImageAtTime(0.1, media::TimeOption::NearestKeyFrame);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 160);
    EXPECT_EQ(player->playbackState(), media::PlaybackState::Stopped);
    EXPECT_TRUE(std::isnan(player->currentPlaybackTime()));
}

// Sound files that Debian ships (sound-theme-freedesktop): Ogg Vorbis recorded by people, not
// generated here.
TEST(MediaQuery, RealSoundFilesFromDebianGiveTheirDuration) {
    const fs::path dir = "/usr/share/sounds/freedesktop/stereo";
    ASSERT_TRUE(fs::is_directory(dir)) << "tools/install-deps.sh installs sound-theme-freedesktop";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".oga") continue;
        const float duration = media::fileDuration(entry.path());
        EXPECT_TRUE(std::isfinite(duration) && duration > 0.0f) << entry.path();
        EXPECT_EQ(media::thumbnailImageAtTime(entry.path(), 3.0), nullptr) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// GStreamer's registry normally lives in the cache folder; from a home that cannot be written
// it goes elsewhere and the plugins are still found. The check runs in a child process (this
// program again) because GStreamer starts once per process.
TEST(MediaRegistry, WorksFromAHomeThatCannotBeWritten) {
    if (const char* child = std::getenv("RV_MEDIA_REGISTRY_CHILD")) {
        const float duration = media::fileDuration(child);
        EXPECT_NEAR(duration, 4.0, 0.15);
        const char* registry = std::getenv("GST_REGISTRY");
        ASSERT_NE(registry, nullptr);
        EXPECT_TRUE(fs::exists(registry)) << registry;
        return;
    }
    const fs::path dir = rvtest::scratchDirectory("media-registry");
    // A plain file where folders are expected: nothing below it can be made, even by root.
    const fs::path blocker = dir / "not-a-folder";
    std::ofstream(blocker) << "x";
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string output;
    const int status = rvtest::runProgram(
        {"env", "-u", "GST_REGISTRY", "-u", "GST_REGISTRY_1_0", "-u", "XDG_RUNTIME_DIR",
         "HOME=" + (blocker / "home").string(), "XDG_CACHE_HOME=" + (blocker / "cache").string(),
         "TMPDIR=" + dir.string(), "RV_MEDIA_REGISTRY_CHILD=" + shortClip().string(), self,
         "--gtest_filter=MediaRegistry.WorksFromAHomeThatCannotBeWritten"},
        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
