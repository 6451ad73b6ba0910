// Decoding: the frame records, batch bounds, timing, end of input and seeking.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "tests/engine/decoder_media.h"

using namespace decodertest;

namespace {

// The first picture of a clip as ffmpeg gives it in raw planar YUV 4:2:0 (chroma planes of
// (width + 1) / 2 columns).
std::vector<uint8_t> ffmpegFirstPicture(const fs::path& clip) {
    const fs::path out = rvtest::scratchDirectory("decoder-first-picture") / "picture.yuv";
    const int rc = rvtest::runProgram({"ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
                                       "-nostdin", "-i", clip.string(), "-frames:v", "1",
                                       "-pix_fmt", "yuv420p", "-f", "rawvideo", out.string()});
    if (rc != 0) throw std::runtime_error("ffmpeg could not write the picture");
    auto bytes = readFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The number of pictures ffprobe decodes from a file.
size_t ffprobeFrameCount(const fs::path& clip) {
    std::string out;
    rvtest::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", clip.string()},
                       &out);
    return std::stoul(out);
}

}  // namespace

TEST(DecoderVideo, OddWidthPlanesArePackedAndLoseTheLastChromaColumn) {
    const auto clip = oddWidthClip();
    auto decoder = open(clip);
    ASSERT_TRUE(decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV));
    auto frames = framesOf<RvVideoFrameYUV>(decodeAll(*decoder));
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_EQ(f->width, 853u);
        EXPECT_EQ(f->height, 480u);
        EXPECT_EQ(f->luma.size(), 853u * 480u);
        EXPECT_EQ(f->chromaB.size(), 426u * 240u);
        EXPECT_EQ(f->chromaR.size(), 426u * 240u);
        // Rows of 853 bytes lie in longer, aligned rows of the decoded picture: they are copied.
        EXPECT_FALSE(f->luma.isShared());
        EXPECT_FALSE(f->chromaB.isShared());
    }
    // The planes hold the picture's bytes: luma whole, chroma rows cut to 426 of 427 columns.
    const auto picture = ffmpegFirstPicture(clip);
    ASSERT_EQ(picture.size(), 853u * 480u + 2 * 427u * 240u);
    EXPECT_TRUE(std::equal(frames[0]->luma.begin(), frames[0]->luma.end(), picture.begin()));
    const uint8_t* u = picture.data() + 853 * 480;
    const uint8_t* v = u + 427 * 240;
    for (size_t row = 0; row < 240; ++row) {
        ASSERT_EQ(std::memcmp(frames[0]->chromaB.data() + row * 426, u + row * 427, 426), 0) << row;
        ASSERT_EQ(std::memcmp(frames[0]->chromaR.data() + row * 426, v + row * 427, 426), 0) << row;
    }
}

TEST(DecoderVideo, SharedPlanesStayAsDecodedWhileDecodingGoesOnAndAfterTheDecoderIsGone) {
    // A player keeps a few seconds of pictures. Frames whose planes are the decoder's own
    // buffers must neither change while the decoder goes on (a buffer handed out again too
    // early) nor keep it from going on (a pool that cannot grow), nor die with the decoder.
    constexpr size_t kHeld = 60;
    for (const std::string codec : {"libx264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        const auto clip = packedClip(codec);
        auto decoder = open(clip);
        ASSERT_TRUE(decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV));
        std::vector<std::shared_ptr<RvVideoFrameYUV>> held;
        std::vector<std::vector<uint8_t>> copies;  // each held frame's planes as first seen
        size_t total = 0;
        for (int i = 0; i < 1000 && !decoder->isEOF(); ++i) {
            for (const auto& f : framesOf<RvVideoFrameYUV>(decoder->decodeFrames(0.1f))) {
                ++total;
                ASSERT_TRUE(f->luma.isShared());
                ASSERT_TRUE(f->chromaB.isShared());
                ASSERT_TRUE(f->chromaR.isShared());
                ASSERT_EQ(f->luma.size(), 256u * 144u);
                ASSERT_EQ(f->chromaB.size(), 128u * 72u);
                if (held.size() < kHeld) {
                    held.push_back(f);
                    std::vector<uint8_t> bytes(f->luma.begin(), f->luma.end());
                    bytes.insert(bytes.end(), f->chromaB.begin(), f->chromaB.end());
                    bytes.insert(bytes.end(), f->chromaR.begin(), f->chromaR.end());
                    copies.push_back(std::move(bytes));
                }
            }
        }
        EXPECT_TRUE(decoder->isEOF());
        EXPECT_EQ(total, ffprobeFrameCount(clip));
        ASSERT_EQ(held.size(), kHeld);

        // No two frames alive at once may use the same memory.
        std::set<const uint8_t*> starts;
        for (const auto& f : held) {
            starts.insert(f->luma.data());
            starts.insert(f->chromaB.data());
            starts.insert(f->chromaR.data());
        }
        EXPECT_EQ(starts.size(), 3 * kHeld);

        auto unchanged = [&] {
            for (size_t i = 0; i < held.size(); ++i) {
                const auto& f = *held[i];
                const auto& c = copies[i];
                const size_t l = f.luma.size(), b = f.chromaB.size();
                if (!std::equal(f.luma.begin(), f.luma.end(), c.begin()) ||
                    !std::equal(f.chromaB.begin(), f.chromaB.end(), c.begin() + l) ||
                    !std::equal(f.chromaR.begin(), f.chromaR.end(), c.begin() + l + b)) {
                    return "frame " + std::to_string(i) + " changed";
                }
            }
            return std::string();
        };
        EXPECT_EQ(unchanged(), "");
        // The pictures outlive the decoder and its buffer pools.
        decoder.reset();
        EXPECT_EQ(unchanged(), "");
    }
}

TEST(DecoderVideo, RGBFramesArePackedRowsOfThreeBytes) {
    const auto clip = clip640x360();
    auto decoder = open(clip);
    auto frames = framesOf<RvVideoFrameRGB>(decodeAll(*decoder));
    ASSERT_EQ(frames.size(), 3u);
    const auto& f = frames[0];
    EXPECT_EQ(f->format(), RvVideoFrameFormatRGB);
    EXPECT_EQ(f->width, 640u);
    EXPECT_EQ(f->height, 360u);
    EXPECT_EQ(f->linesize, 1920u);
    EXPECT_EQ(f->rgb.size(), 691200u);

    // Compare with ffmpeg's own conversion: same order of bytes (R, G, B), nearly the same values.
    const fs::path out = rvtest::scratchDirectory("decoder-rgb") / "frame.rgb";
    ASSERT_EQ(
        rvtest::runProgram({"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                            clip.string(), "-frames:v", "1", "-sws_flags", "fast_bilinear",
                            "-pix_fmt", "rgb24", "-f", "rawvideo", out.string()}),
        0);
    const auto reference = readFile(out);
    ASSERT_EQ(reference.size(), f->rgb.size());
    double difference = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        difference += std::abs(int(static_cast<uint8_t>(reference[i])) - int(f->rgb[i]));
    }
    EXPECT_LT(difference / reference.size(), 2.0);
}

TEST(DecoderVideo, RepeatedFieldsLengthenTheFrame) {
    const struct {
        int64_t packetDuration;
        int repeatPict;
        float timeBase;
        float duration;
    } cases[] = {
        {1, 1, 0.04f, 0.06f},
        {1, 0, 0.04f, 0.04f},
        {2, 2, 0.5f, 1.5f},
        {3600, 1, 1.0f / 90000, 0.04f + 0.5f / 90000},  // the repeat adds half a time base unit
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(
            RvMovieDecoder::videoFrameDuration(c.packetDuration, c.repeatPict, c.timeBase),
            c.duration);
    }

    // Soft-telecined MPEG-2: every picture is shown for three fields.
    LogCapture log;
    auto decoder = open(repeatFieldClip());
    auto frames = framesOf<RvVideoFrame>(decodeAll(*decoder));
    ASSERT_EQ(frames.size(), 10u);
    for (const auto& f : frames) EXPECT_NEAR(f->duration, 0.06, 1e-4);
    EXPECT_TRUE(log.contains("_videoFrame.repeat_pict 1"));
}

TEST(DecoderVideo, PictureSizeChangeInsideAStreamIsFollowed) {
    for (auto form : {RvVideoFrameFormatRGB, RvVideoFrameFormatYUV}) {
        SCOPED_TRACE(form == RvVideoFrameFormatRGB ? "RGB" : "YUV");
        auto decoder = open(sizeChangeClip());
        ASSERT_TRUE(decoder->validVideo());
        decoder->setupVideoFrameFormat(form);
        auto frames = framesOf<RvVideoFrame>(decodeAll(*decoder));
        std::set<std::pair<uint32_t, uint32_t>> sizes;
        for (const auto& f : frames) {
            sizes.insert({f->width, f->height});
            if (auto rgb = std::dynamic_pointer_cast<RvVideoFrameRGB>(f)) {
                EXPECT_EQ(rgb->linesize, f->width * 3);
                EXPECT_EQ(rgb->rgb.size(), size_t(f->width) * 3 * f->height);
            } else {
                auto yuv = std::static_pointer_cast<RvVideoFrameYUV>(f);
                EXPECT_EQ(yuv->luma.size(), size_t(f->width) * f->height);
                EXPECT_EQ(yuv->chromaB.size(), size_t(f->width / 2) * (f->height / 2));
            }
        }
        EXPECT_EQ(sizes, (std::set<std::pair<uint32_t, uint32_t>>{{160, 120}, {320, 240}}));
        EXPECT_EQ(frames.size(), ffprobeFrameCount(sizeChangeClip()));
    }
}

TEST(DecoderAudio, FullScaleSamplesBecomeFloatsDividedBy32767) {
    EXPECT_EQ(std::bit_cast<uint32_t>(1.0f / 32767), 0x38000100u);
    const int16_t in[] = {-32768, -1, 0, 1, 16384, 32767};
    float out[6];
    RvMovieDecoder::samplesToFloat(in, out, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], static_cast<float>(in[i]) * std::bit_cast<float>(0x38000100u));
    }
    EXPECT_LT(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[0], -32768.0f / 32767.0f);
    EXPECT_EQ(out[5], 1.0f);

    // From a file: every sample of full-scale negative sound.
    for (int value : {-1, 1}) {
        auto decoder = open(constantSound(value));
        auto frames = framesOf<RvAudioFrame>(decodeAll(*decoder));
        ASSERT_FALSE(frames.empty());
        const float expected = value < 0 ? out[0] : 1.0f;
        size_t count = 0;
        for (const auto& f : frames) {
            const auto* samples = reinterpret_cast<const float*>(f->samples.data());
            for (size_t i = 0; i < f->samples.size() / sizeof(float); ++i, ++count) {
                ASSERT_EQ(samples[i], expected) << i;
            }
        }
        EXPECT_EQ(count, 44100u * 2 / 5);
    }
}

TEST(DecoderBatches, AVideoBatchEndsAfterTheFirstPacketThatCrossesTheMinimum) {
    // m = 0: one picture, and whatever sound was read before it.
    auto decoder = open(h264Clip());
    auto frames = decoder->decodeFrames(0);
    auto video = framesOf<RvVideoFrame>(frames);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(frames.back(), video[0]);
    EXPECT_FLOAT_EQ(video[0]->duration, 0.04f);
    EXPECT_EQ(decoder->position(), video[0]->position);

    // Sound does not count while there is a picture; the batch covers just over the minimum.
    // The sound is read ahead of the pictures: what the batches handed out so far always
    // plays on past the last picture.
    float soundEnd = 0;
    for (const auto& f : framesOf<RvAudioFrame>(frames)) soundEnd = f->position + f->duration;
    for (int i = 0; i < 5; ++i) {
        frames = decoder->decodeFrames(0.2f);
        video = framesOf<RvVideoFrame>(frames);
        ASSERT_FALSE(video.empty());
        float sum = 0;
        for (const auto& f : video) sum += f->duration;
        EXPECT_GT(sum, 0.2f);
        EXPECT_LE(sum - video.back()->duration, 0.2f);
        EXPECT_EQ(decoder->position(), video.back()->position);
        for (const auto& f : framesOf<RvAudioFrame>(frames)) soundEnd = f->position + f->duration;
        EXPECT_GT(soundEnd, video.back()->position + video.back()->duration) << i;
    }
}

TEST(DecoderBatches, ASoundOnlyBatchCountsSound) {
    auto decoder = open(tone(44100, 2));
    auto frames = framesOf<RvAudioFrame>(decoder->decodeFrames(0.1f));
    ASSERT_FALSE(frames.empty());
    float sum = 0;
    for (const auto& f : frames) sum += f->duration;
    EXPECT_GT(sum, 0.1f);
    EXPECT_LE(sum - frames.back()->duration, 0.1f);
    EXPECT_EQ(decoder->position(), frames.back()->position);
}

TEST(DecoderBatches, PacketsWithoutDurationStillBoundTheBatch) {
    {
        // FLV: neither pictures nor sound carry a duration; the frame rate tells it.
        auto decoder = open(flvClip());
        auto video = framesOf<RvVideoFrame>(decoder->decodeFrames(0.2f));
        EXPECT_FALSE(decoder->isEOF());
        ASSERT_EQ(video.size(), 6u);
        for (const auto& f : video) EXPECT_FLOAT_EQ(f->duration, 0.04f);
    }
    {
        // The sound's own sample count tells its length.
        auto decoder = open(flvAudioOnly());
        auto frames = framesOf<RvAudioFrame>(decoder->decodeFrames(0.2f));
        EXPECT_FALSE(decoder->isEOF());
        ASSERT_FALSE(frames.empty());
        float sum = 0;
        for (const auto& f : frames) {
            EXPECT_GT(f->duration, 0);
            sum += f->duration;
        }
        EXPECT_GT(sum, 0.2f);
        EXPECT_LT(sum, 0.4f);
        // Positions follow each other.
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_NEAR(frames[i]->position, frames[i - 1]->position + frames[i - 1]->duration,
                        0.002);
        }
    }
}

TEST(DecoderBatches, EndOfInputGivesEveryPictureThenEmptyBatchesUntilASeek) {
    auto decoder = open(h264Clip());
    std::vector<RvMovieFramePtr> all;
    while (!decoder->isEOF()) {
        auto frames = decoder->decodeFrames(0.5f);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    // Every picture, including those the decoder held back for reordering, in display order.
    auto video = framesOf<RvVideoFrame>(all);
    ASSERT_EQ(video.size(), 50u);
    for (size_t i = 0; i < video.size(); ++i) EXPECT_NEAR(video[i]->position, i * 0.04, 1e-3);
    EXPECT_FALSE(framesOf<RvAudioFrame>(all).empty());

    EXPECT_TRUE(decoder->decodeFrames(0.5f).empty());
    EXPECT_TRUE(decoder->isEOF());
    EXPECT_TRUE(decoder->decodeFrames(0).empty());

    decoder->setPosition(0);
    EXPECT_FALSE(decoder->isEOF());
    EXPECT_EQ(decoder->position(), 0);
    video = framesOf<RvVideoFrame>(decoder->decodeFrames(0.1f));
    ASSERT_FALSE(video.empty());
    EXPECT_NEAR(video[0]->position, 0, 1e-3);
}

namespace {

struct SeekCall {
    int stream;
    int64_t minTs, ts, maxTs;
    int flags;
    bool operator==(const SeekCall&) const = default;
};

// Records what the decoder asks of the container before doing it.
class SeekRecordingDecoder : public RvMovieDecoder {
  public:
    using RvMovieDecoder::RvMovieDecoder;
    std::vector<SeekCall> calls;

  protected:
    int seekFile(int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags) override {
        calls.push_back({stream, minTs, ts, maxTs, flags});
        return RvMovieDecoder::seekFile(stream, minTs, ts, maxTs, flags);
    }
};

}  // namespace

TEST(DecoderSeek, SeeksEachStreamByItsTimeBaseThenDecodesFromThere) {
    SeekRecordingDecoder decoder(output(44100, 2));
    ASSERT_TRUE(decoder.openFile(h264Clip().string()));
    decoder.decodeFrames(0.3f);

    decoder.setPosition(10.0f);
    EXPECT_EQ(decoder.position(), 10.0f);
    // Video first in 1/90000 s, then sound in 1/44100 s, both by frame (flag 8).
    const std::vector<SeekCall> expected = {{0, 900000, 900000, 900000, 8},
                                            {1, 441000, 441000, 441000, 8}};
    EXPECT_EQ(decoder.calls, expected);

    // Past the end: the next batch finds nothing and the end of input.
    decoder.decodeFrames(0.1f);

    decoder.calls.clear();
    decoder.setPosition(1.0f);
    EXPECT_FALSE(decoder.isEOF());
    ASSERT_EQ(decoder.calls.size(), 2u);
    EXPECT_EQ(decoder.calls[0].ts, 90000);
    EXPECT_EQ(decoder.calls[1].ts, 44100);
    auto video = framesOf<RvVideoFrame>(decoder.decodeFrames(0));
    ASSERT_EQ(video.size(), 1u);
    // The container goes to a key frame at or after the target; the position follows it.
    EXPECT_GE(video[0]->position, 0.95f);
    EXPECT_LE(video[0]->position, 1.5f);
    EXPECT_EQ(decoder.position(), video[0]->position);
}

TEST(DecoderSeek, SoundOnlySeek) {
    SeekRecordingDecoder decoder(output(44100, 2));
    ASSERT_TRUE(decoder.openFile(tone(44100, 2).string()));
    decoder.setPosition(0.25f);
    ASSERT_EQ(decoder.calls.size(), 1u);
    EXPECT_EQ(decoder.calls[0], (SeekCall{0, 11025, 11025, 11025, 8}));
    auto frames = framesOf<RvAudioFrame>(decoder.decodeFrames(0));
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames[0]->position, 0.25, 0.05);
}

// Widths whose rows are not a whole number of the converter's vector blocks: the converter
// writes whole blocks, so a destination without padding after each row and after the last one
// is overrun. Writes inside FFmpeg's libraries are not seen by the address sanitizer; this
// test also runs under a guard-page allocator (decoder_guard_test), which stops at the first
// byte written past any allocation.
constexpr int kAwkwardWidths[] = {1, 2, 3, 321, 360, 600, 699, 853, 1366};

// The guard-page allocator is for this process only: the ffmpeg tool that makes the fixtures
// and the reference pictures runs without it.
void keepGuardAllocatorToThisProcess() {
    unsetenv("LD_PRELOAD");
}

TEST(DecoderWidths, RGBFramesOfEveryWidthArePackedAndMatchFfmpeg) {
    keepGuardAllocatorToThisProcess();
    for (int width : kAwkwardWidths) {
        SCOPED_TRACE(width);
        const auto clip = widthClip(width);
        auto decoder = open(clip);
        auto frames = framesOf<RvVideoFrameRGB>(decodeAll(*decoder));
        ASSERT_EQ(frames.size(), 2u);
        const auto reference = ffmpegPictures(clip, "rgb24");
        const size_t bytes = size_t(width) * 3 * 8;
        ASSERT_EQ(reference.size(), 2 * bytes);
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& f = *frames[i];
            EXPECT_EQ(f.width, uint32_t(width));
            EXPECT_EQ(f.linesize, uint32_t(width) * 3);
            ASSERT_EQ(f.rgb.size(), bytes);
            int worst = 0;
            for (size_t b = 0; b < bytes; ++b) {
                worst = std::max(worst, std::abs(int(f.rgb[b]) - int(reference[i * bytes + b])));
            }
            EXPECT_LE(worst, 3) << "picture " << i;
        }
    }
}

TEST(DecoderWidths, YUVFramesOfEveryWidthKeepTheirPlanes) {
    keepGuardAllocatorToThisProcess();
    for (int width : kAwkwardWidths) {
        SCOPED_TRACE(width);
        const auto clip = widthClip(width);
        auto decoder = open(clip);
        ASSERT_TRUE(decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV));
        auto frames = framesOf<RvVideoFrameYUV>(decodeAll(*decoder));
        ASSERT_EQ(frames.size(), 2u);
        const auto reference = ffmpegPictures(clip, "yuv420p");
        const size_t chromaWidth = (width + 1) / 2;  // ffmpeg's rows keep the odd column
        const size_t pictureBytes = size_t(width) * 8 + 2 * chromaWidth * 4;
        ASSERT_EQ(reference.size(), 2 * pictureBytes);
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& f = *frames[i];
            const uint8_t* ref = reference.data() + i * pictureBytes;
            ASSERT_EQ(f.luma.size(), size_t(width) * 8);
            EXPECT_TRUE(std::equal(f.luma.begin(), f.luma.end(), ref)) << "picture " << i;
            ASSERT_EQ(f.chromaB.size(), size_t(width / 2) * 4);
            ASSERT_EQ(f.chromaR.size(), size_t(width / 2) * 4);
            for (int row = 0; row < 4; ++row) {
                const uint8_t* refB = ref + size_t(width) * 8 + row * chromaWidth;
                const uint8_t* refR = refB + chromaWidth * 4;
                EXPECT_TRUE(
                    std::equal(refB, refB + width / 2, f.chromaB.data() + row * (width / 2)));
                EXPECT_TRUE(
                    std::equal(refR, refR + width / 2, f.chromaR.data() + row * (width / 2)));
            }
        }
    }

    // Pictures that change to 4:4:4 inside a 4:2:0 stream are converted back to 4:2:0 planes.
    for (int width : {2, 360, 600, 1366}) {
        SCOPED_TRACE(width);
        auto decoder = open(formatChangeClip(width));
        ASSERT_EQ(decoder->videoStreamFormatName(), "yuv420p");
        ASSERT_TRUE(decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV));
        auto frames = framesOf<RvVideoFrameYUV>(decodeAll(*decoder));
        ASSERT_EQ(frames.size(), 52u);
        // The converter's fast bilinear mode filters sharp edges a little even at one size;
        // ffmpeg converts the same way when asked to.
        const auto reference = ffmpegPictures(formatChangeClip(width), "yuv420p", "fast_bilinear");
        const size_t pictureBytes = size_t(width) * 8 * 3 / 2;
        ASSERT_EQ(reference.size(), 52 * pictureBytes);
        for (size_t i = 50; i < 52; ++i) {
            const auto& f = *frames[i];
            ASSERT_EQ(f.luma.size(), size_t(width) * 8);
            ASSERT_EQ(f.chromaB.size(), size_t(width / 2) * 4);
            ASSERT_EQ(f.chromaR.size(), size_t(width / 2) * 4);
            int worst = 0;
            for (size_t b = 0; b < f.luma.size(); ++b) {
                worst = std::max(worst,
                                 std::abs(int(f.luma[b]) - int(reference[i * pictureBytes + b])));
            }
            EXPECT_LE(worst, 3) << "picture " << i;
        }
    }
}

TEST(DecoderColour, MatrixAndRangeOfAPicture) {
    using VC = RvMovieDecoder::VideoColor;
    const struct {
        int colorSpace, colorRange, pixelFormat, height;
        VC color;
    } cases[] = {
        {AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG,
         AV_PIX_FMT_YUV420P,
         480,
         {RvVideoColorMatrixBT709, RvVideoColorRangeLimited}},
        {AVCOL_SPC_SMPTE170M,
         AVCOL_RANGE_MPEG,
         AV_PIX_FMT_YUV420P,
         1080,
         {RvVideoColorMatrixBT601, RvVideoColorRangeLimited}},
        {AVCOL_SPC_BT470BG,
         AVCOL_RANGE_JPEG,
         AV_PIX_FMT_YUV420P,
         576,
         {RvVideoColorMatrixBT601, RvVideoColorRangeFull}},
        {AVCOL_SPC_BT2020_NCL,
         AVCOL_RANGE_MPEG,
         AV_PIX_FMT_YUV420P10LE,
         2160,
         {RvVideoColorMatrixBT2020, RvVideoColorRangeLimited}},
        // Unnamed: by the picture's height.
        {AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED,
         AV_PIX_FMT_YUV420P,
         720,
         {RvVideoColorMatrixBT709, RvVideoColorRangeLimited}},
        {AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED,
         AV_PIX_FMT_YUV420P,
         719,
         {RvVideoColorMatrixBT601, RvVideoColorRangeLimited}},
        // JPEG pixel formats are full range whatever the stream says.
        {AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED,
         AV_PIX_FMT_YUVJ420P,
         480,
         {RvVideoColorMatrixBT601, RvVideoColorRangeFull}},
        {AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG,
         AV_PIX_FMT_YUVJ422P,
         1080,
         {RvVideoColorMatrixBT709, RvVideoColorRangeFull}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RvMovieDecoder::videoColor(c.colorSpace, c.colorRange, c.pixelFormat, c.height),
                  c.color)
            << c.colorSpace << " " << c.colorRange << " " << c.pixelFormat << " " << c.height;
    }
}

// Black, white and saturated colours come out of the RGB path as ffmpeg's own conversion of the
// same clip gives them, whatever matrix and range the clip was made in; and YUV frames carry
// the matrix and range the shader needs.
TEST(DecoderColour, RGBFramesFollowTheClipsMatrixAndRange) {
    const struct {
        ColourClip clip;
        RvVideoColorMatrix matrix;
        RvVideoColorRange range;
    } cases[] = {
        {{"yuv420p", "bt601", "tv"}, RvVideoColorMatrixBT601, RvVideoColorRangeLimited},
        {{"yuv420p", "bt709", "tv"}, RvVideoColorMatrixBT709, RvVideoColorRangeLimited},
        {{"yuv420p", "bt601", "pc"}, RvVideoColorMatrixBT601, RvVideoColorRangeFull},
        {{"yuvj420p", "bt601", "pc"}, RvVideoColorMatrixBT601, RvVideoColorRangeFull},
    };
    // What the colours are.
    const uint8_t truth[5][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& c : cases) {
        const fs::path clip = colourClip(c.clip);
        SCOPED_TRACE(clip.filename().string());
        auto decoder = open(clip);
        auto frames = framesOf<RvVideoFrameRGB>(decodeAll(*decoder));
        ASSERT_EQ(frames.size(), 5u);
        const auto reference = ffmpegPictures(clip, "rgb24");
        const size_t bytes = 64 * 48 * 3;
        ASSERT_EQ(reference.size(), 5 * bytes);
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(kClipColours[i]);
            int worstReference = 0, worstTruth = 0;
            for (size_t b = 0; b < bytes; ++b) {
                const int got = frames[i]->rgb[b];
                worstReference = std::max(worstReference, std::abs(got - reference[i * bytes + b]));
                worstTruth = std::max(worstTruth, std::abs(got - truth[i][b % 3]));
            }
            EXPECT_LE(worstReference, 3);
            EXPECT_LE(worstTruth, 3);
        }

        if (c.clip.pixelFormat != "yuv420p") continue;
        auto planes = open(clip);
        ASSERT_TRUE(planes->setupVideoFrameFormat(RvVideoFrameFormatYUV));
        auto yuv = framesOf<RvVideoFrameYUV>(decodeAll(*planes));
        ASSERT_EQ(yuv.size(), 5u);
        EXPECT_EQ(yuv[0]->colorMatrix, c.matrix);
        EXPECT_EQ(yuv[0]->colorRange, c.range);
    }
}

// The decoder says the input has ended only after it has handed out the pictures it still held:
// a player that sees the end with empty queues must have been given everything. Each of these
// pictures logs its repeated field as it is made, so the log shows what the end flag said then.
TEST(DecoderBatches, TheEndIsReachedOnlyAfterTheLastPictureIsOut) {
    auto decoder = open(repeatFieldClip(2));
    int pictures = 0, afterTheEnd = 0;
    foundation::setLogSink([&](const std::string& line) {
        if (line.find("_videoFrame.repeat_pict") == std::string::npos) return;
        ++pictures;
        if (decoder->isEOF()) ++afterTheEnd;
    });
    const auto frames = framesOf<RvVideoFrame>(decodeAll(*decoder));
    foundation::setLogSink(nullptr);
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_EQ(pictures, 10);
    EXPECT_EQ(afterTheEnd, 0);
}

// Pictures left out on request. The clip has a key picture every ten (0.4 s) and none else,
// so a picture that is not at a multiple of 0.4 s needs the ones before it since the last key.
TEST(DecoderSkip, LeavesOutAllButKeyPicturesAndResumesOnlyAtAKeyPicture) {
    const fs::path clip = rvtest::fixture(
        "dec_skip_gop10.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4", "-c:v",
                               "libx264", "-preset", "ultrafast", "-g", "10", "-keyint_min", "10",
                               "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
    constexpr int kPictures = 100;
    auto index = [](float position) { return int(std::lround(position * 25)); };
    struct Case {
        const char* name;
        float catchUp;     // the catch-up position handed to the decoder
        float lowerAfter;  // every picture asked for again once this one came out (< 0: never)
        int resumesAt;     // the first picture from which every picture comes (-1: none)
    } cases[] = {
        {"key pictures only", 1e9f, -1, -1},
        {"asked again after a key picture, from the next key picture on", 1e9f, 0.4f, 20},
        {"by itself at the first key picture past the catch-up position", 1.5f, -1, 40},
    };
    for (const auto& c : cases) {
        auto decoder = open(clip);
        decoder->setCatchUpPosition(c.catchUp);
        decoder->setSkip(RvMovieDecoder::Skip::NonKey);
        std::vector<int> shown;
        bool lowered = false;
        while (!decoder->isEOF()) {
            for (const auto& f : framesOf<RvVideoFrame>(decoder->decodeFrames(0.01f))) {
                shown.push_back(index(f->position));
            }
            if (!lowered && c.lowerAfter >= 0 && !shown.empty() &&
                shown.back() >= index(c.lowerAfter)) {
                // One more batch still without the pictures, which leaves out at least the
                // one after the key picture; then the pictures after it lack their reference.
                for (const auto& f : framesOf<RvVideoFrame>(decoder->decodeFrames(0.01f))) {
                    shown.push_back(index(f->position));
                }
                decoder->setSkip(RvMovieDecoder::Skip::None);
                lowered = true;
            }
        }
        ASSERT_FALSE(shown.empty()) << c.name;
        std::string list;
        for (int i : shown) list += " " + std::to_string(i);
        for (size_t k = 0; k < shown.size(); ++k) {
            if (c.resumesAt >= 0 && shown[k] >= c.resumesAt) {
                // From the resuming key picture on, every picture, in order.
                EXPECT_EQ(shown[k], c.resumesAt) << c.name << ":" << list;
                for (size_t j = k; j < shown.size(); ++j) {
                    ASSERT_EQ(shown[j], c.resumesAt + int(j - k)) << c.name << ":" << list;
                }
                EXPECT_EQ(shown.back(), kPictures - 1) << c.name;
                break;
            }
            EXPECT_EQ(shown[k] % 10, 0) << c.name << ": not a key picture:" << list;
        }
        EXPECT_EQ(decoder->framesDecoded(), shown.size()) << c.name;
        EXPECT_EQ(decoder->framesDecoded() + decoder->framesSkipped(), uint64_t(kPictures))
            << c.name;
        EXPECT_EQ(decoder->skip(),
                  c.resumesAt >= 0 ? RvMovieDecoder::Skip::None : RvMovieDecoder::Skip::NonKey)
            << c.name;
    }
}
