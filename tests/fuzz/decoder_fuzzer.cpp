// The decoder on a media file of any bytes, opened from memory: the open, the information
// dictionary, the first batches of frames in the picture form the first byte asks for (even:
// RGB, odd: YUV) with the default text subtitle stream's events, a seek and one more batch. Every
// byte of every frame is read, so that a frame record shorter than it says is found, and the
// records keep their documented shapes.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/RvMovieDecoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The batches a player asks for first: about a tenth of a second each.
constexpr int kFirstBatches = 4;
constexpr float kBatchSeconds = 0.1f;
// The sound format the frames are made for (the audio output's, fixed here; the second bit of
// the first byte picks the other one).
const RvAudioOutputFormat kStereo44k{44100, 2};
const RvAudioOutputFormat kMono48k{48000, 1};

volatile uint8_t gSink;

void readAll(const uint8_t* data, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum ^= data[i];
    gSink = sum;
}

void checkFrames(const std::vector<RvMovieFramePtr>& frames, uint32_t channels) {
    for (const auto& frame : frames) {
        FUZZ_CHECK(frame != nullptr);
        if (frame->type() == RvMovieFrameTypeAudio) {
            const auto& audio = static_cast<const RvAudioFrame&>(*frame);
            FUZZ_CHECK(audio.samples.size() % (sizeof(float) * channels) == 0);
            readAll(audio.samples.data(), audio.samples.size());
            continue;
        }
        const auto& video = static_cast<const RvVideoFrame&>(*frame);
        const size_t w = video.width, h = video.height;
        if (video.format() == RvVideoFrameFormatRGB) {
            const auto& rgb = static_cast<const RvVideoFrameRGB&>(video);
            FUZZ_CHECK(rgb.linesize >= w * 3);
            FUZZ_CHECK(rgb.rgb.size() == size_t(rgb.linesize) * h);
            readAll(rgb.rgb.data(), rgb.rgb.size());
        } else {
            const auto& yuv = static_cast<const RvVideoFrameYUV&>(video);
            FUZZ_CHECK(yuv.luma.size() == w * h);
            FUZZ_CHECK(yuv.chromaB.size() == (w / 2) * (h / 2));
            FUZZ_CHECK(yuv.chromaR.size() == yuv.chromaB.size());
            readAll(yuv.luma.data(), yuv.luma.size());
            readAll(yuv.chromaB.data(), yuv.chromaB.size());
            readAll(yuv.chromaR.data(), yuv.chromaR.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // FFmpeg's own complaints about broken input are expected by the thousand.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool yuv = data[0] & 1;
    const RvAudioOutputFormat format = (data[0] & 2) ? kMono48k : kStereo44k;
    RvMovieDecoder decoder([format] { return format; });
    foundation::Error error;
    if (!decoder.openMemory(std::vector<uint8_t>(data + 1, data + size), &error)) {
        FUZZ_CHECK(error.code >= RvMovieErrorOpenFile && error.code <= RvMovieErrorSetupResampler);
        FUZZ_CHECK(!decoder.validVideo() && !decoder.validAudio());
        return 0;
    }
    FUZZ_CHECK(decoder.validVideo() || decoder.validAudio());
    decoder.setupVideoFrameFormat(yuv ? RvVideoFrameFormatYUV : RvVideoFrameFormatRGB);
    decoder.info();
    decoder.videoStreamFormatName();
    // Captions, as the video player takes them: the default text subtitle stream, decoded
    // with the batches and looked back for at the seek.
    const int32_t subtitles = decoder.defaultSubtitleStream();
    FUZZ_CHECK(subtitles < static_cast<int32_t>(decoder.subtitleStreamsCount()));
    if (subtitles >= 0 && decoder.setSelectedSubtitleStream(subtitles))
        FUZZ_CHECK(decoder.selectedSubtitleStream() == subtitles);
    for (int i = 0; i < kFirstBatches && !decoder.isEOF(); ++i)
        checkFrames(decoder.decodeFrames(kBatchSeconds), format.numOutputChannels);
    const float duration = decoder.duration();
    decoder.setPosition(duration > 0 && duration < 1e6f ? duration / 2 : 0);
    checkFrames(decoder.decodeFrames(kBatchSeconds), format.numOutputChannels);
    for (const RvMovieDecoder::SubtitleCue& cue : decoder.takeSubtitleCues())
        FUZZ_CHECK(!cue.text.empty());
    return 0;
}
