// Media the decoder tests share: generated once per build folder with the ffmpeg tool, small and
// deterministic, plus helpers that watch the log and read files.
#pragma once

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "platform/foundation/log.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace decodertest {

namespace fs = std::filesystem;

// 320×240 H.264 (with B-frames) at 25 fps and AAC stereo at 44100 Hz, two seconds, video
// timestamps in 1/90000 s.
inline fs::path h264Clip() {
    return rvtest::fixture("dec_h264_320x240.mp4",
                           {"-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=25:duration=2",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=44100:duration=2",
                            "-ac",
                            "2",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "fast",
                            "-threads",
                            "1",
                            "-g",
                            "12",
                            "-c:a",
                            "aac",
                            "-video_track_timescale",
                            "90000"});
}

// The same picture without sound.
inline fs::path h264VideoOnly() {
    return rvtest::fixture(
        "dec_h264_video_only.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-pix_fmt", "yuv420p",
         "-c:v", "libx264", "-preset", "fast", "-threads", "1", "-g", "12"});
}

// Four seconds of 256×144 pictures with B-frames in `codec` ("libx264" or "mpeg4"). The width
// makes every decoded row exactly as long as the picture is wide, luma and chroma alike, so the
// decoder's YUV frames share the decoded buffers instead of copying them.
inline fs::path packedClip(const std::string& codec) {
    return rvtest::fixture(
        "dec_packed_256x144_" + codec + ".mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=256x144:rate=25:duration=4", "-pix_fmt", "yuv420p",
         "-c:v", codec, "-threads", "1", "-bf", "2", "-g", "25"});
}

// An MPEG-4 picture and two sound streams (stereo 44100 Hz, mono 22050 Hz) with a title.
inline fs::path twoAudioStreams() {
    return rvtest::fixture(
        "dec_two_audio.mkv",
        {"-f",    "lavfi",     "-i",        "testsrc=size=160x120:rate=25:duration=1",
         "-f",    "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100:duration=1",
         "-f",    "lavfi",     "-i",        "sine=frequency=880:sample_rate=22050:duration=1",
         "-map",  "0",         "-map",      "1",
         "-map",  "2",         "-c:v",      "mpeg4",
         "-c:a",  "pcm_s16le", "-ac:1",     "2",
         "-ac:2", "1",         "-metadata", "title=Decoder test"});
}

// A sine of `rate` Hz and `channels` channels in `codec` (pcm_s16le, pcm_f32le...).
inline fs::path tone(int rate, int channels, const std::string& codec = "pcm_s16le") {
    const std::string name =
        "dec_tone_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" + codec + ".wav";
    return rvtest::fixture(
        name, {"-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=0.5", "-ac",
               std::to_string(channels), "-c:a", codec});
}

// Stereo 16-bit sound at full scale: every sample is `value` (-1 gives -32768, 1 gives 32767).
inline fs::path constantSound(int value) {
    const std::string expr = std::to_string(value);
    return rvtest::fixture("dec_constant_" + std::string(value < 0 ? "neg" : "pos") + ".wav",
                           {"-f", "lavfi", "-i", "aevalsrc=" + expr + "|" + expr + ":s=44100:d=0.2",
                            "-c:a", "pcm_s16le"});
}

// A raw picture stream of 853×480 (odd width) planar YUV 4:2:0, lossless.
inline fs::path oddWidthClip() {
    return rvtest::fixture("dec_odd_853x480.mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=853x480:rate=25:duration=0.12",
                            "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
}

inline fs::path clip640x360() {
    return rvtest::fixture("dec_640x360.mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=0.12",
                            "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
}

// Full-range YUV 4:2:0 (JPEG pictures).
inline fs::path fullRangeClip() {
    return rvtest::fixture("dec_yuvj.mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.2",
                            "-pix_fmt", "yuvj420p", "-c:v", "mjpeg"});
}

// Raw Motion JPEG: a container that does not know its duration.
inline fs::path rawMjpeg() {
    return rvtest::fixture(
        "dec_raw.mjpeg", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.2", "-c:v",
                          "mjpeg", "-f", "mjpeg"});
}

// FLV carries no packet durations, for pictures or for sound.
inline fs::path flvClip() {
    return rvtest::fixture(
        "dec_nodur.flv",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=sample_rate=44100:duration=2", "-c:v", "flv1", "-c:a", "adpcm_swf"});
}

inline fs::path flvAudioOnly() {
    return rvtest::fixture(
        "dec_nodur_audio.flv",
        {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-c:a", "adpcm_swf"});
}

// An MPEG transport stream whose picture size changes from 160×120 to 320×240 half way.
inline fs::path sizeChangeClip() {
    const auto a = rvtest::fixture(
        "dec_size_a.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.4", "-c:v",
                          "mpeg2video", "-pix_fmt", "yuv420p"});
    const auto b = rvtest::fixture(
        "dec_size_b.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.4", "-c:v",
                          "mpeg2video", "-pix_fmt", "yuv420p", "-output_ts_offset", "0.4"});
    return rvtest::fixture("dec_size_change.ts",
                           {"-i", "concat:" + a.string() + "|" + b.string(), "-c", "copy"});
}

// Sound with a title tag in Latin-1, not UTF-8, and a plain comment.
inline fs::path latin1TagClip() {
    return rvtest::fixture("dec_latin1.mkv",
                           {"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le",
                            "-metadata", "title=caf\xe9", "-metadata", "comment=plain"});
}

inline std::vector<char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Makes `name` beside the fixtures from `source` changed by `edit`, written under a temporary
// name and renamed so that parallel tests never see half a file.
inline fs::path editedFixture(const std::string& name, const fs::path& source,
                              const std::function<void(std::vector<char>&)>& edit) {
    const fs::path target = source.parent_path() / name;
    if (fs::exists(target)) return target;
    std::vector<char> bytes = readFile(source);
    edit(bytes);
    const fs::path tmp = source.parent_path() / (".tmp-" + std::to_string(getpid()) + "-" + name);
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(tmp, target);
    return target;
}

// H.264 picture whose sample entry names a codec FFmpeg does not know, beside 16-bit sound.
inline fs::path unknownVideoCodecClip() {
    const auto source = rvtest::fixture(
        "dec_unknown_source.mov",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.4", "-f", "lavfi", "-i",
         "sine=duration=0.4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    return editedFixture("dec_unknown_video.mov", source, [](std::vector<char>& bytes) {
        const std::string tag = "avc1";
        auto it = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        if (it == bytes.end()) throw std::runtime_error("no avc1 sample entry");
        std::copy_n("xxxx", 4, it);
    });
}

// MPEG-2 pictures coded as interlaced-capable frames with repeat_first_field set on every
// picture: each is shown for three fields (FFmpeg's repeat_pict 1).
// With `bFrames`, pictures are reordered, so that the decoder holds the last ones back until
// it is told that the input has ended.
inline fs::path repeatFieldClip(int bFrames = 0) {
    const std::string suffix = bFrames ? "_b" + std::to_string(bFrames) : "";
    const auto source =
        rvtest::fixture("dec_progressive" + suffix + ".m2v",
                        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.4", "-c:v",
                         "mpeg2video", "-g", "5", "-bf", std::to_string(bFrames)});
    return editedFixture(
        "dec_repeat_field" + suffix + ".m2v", source, [](std::vector<char>& bytes) {
            const std::string start = {'\0', '\0', '\1', '\xb5'};
            for (auto it = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
                 it != bytes.end() && bytes.end() - it > 8;
                 it = std::search(it + 4, bytes.end(), start.begin(), start.end())) {
                const int extension = static_cast<unsigned char>(it[4]) >> 4;
                if (extension == 1)
                    it[5] = static_cast<char>(it[5] & ~0x08);  // not progressive_sequence
                if (extension == 8) it[7] = static_cast<char>(it[7] | 0x02);  // repeat_first_field
            }
        });
}

// Two pictures of `width` × 8 planar YUV 4:2:0, lossless (FFV1 keeps any width).
inline fs::path widthClip(int width) {
    const std::string size = std::to_string(width) + "x8";
    return rvtest::fixture("dec_width_" + size + ".mkv",
                           {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v",
                            "2", "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
}

// H.264 pictures of `width` × 8 (an even width) that start as planar YUV 4:2:0 (two seconds,
// so that the stream opens as 4:2:0) and change to 4:4:4 for their last two pictures.
inline fs::path formatChangeClip(int width) {
    const std::string size = std::to_string(width) + "x8";
    auto part = [&](const std::string& pixelFormat, const std::string& frames) {
        return rvtest::fixture("dec_format_" + size + "_" + pixelFormat + ".ts",
                               {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25",
                                "-frames:v", frames, "-pix_fmt", pixelFormat, "-c:v", "libx264",
                                "-preset", "ultrafast", "-g", "1", "-bf", "0"});
    };
    const auto a = part("yuv420p", "50");
    const auto b = part("yuv444p", "2");
    return rvtest::fixture("dec_format_" + size + ".ts",
                           {"-i", "concat:" + a.string() + "|" + b.string(), "-c", "copy"});
}

// Five pictures of one colour each (black, white, red, green, blue), 64 × 48, stored as
// `pixelFormat` by `matrix` ("bt601" or "bt709") in `range` ("tv" or "pc") and tagged so:
// losslessly as FFV1, or for "yuvj420p" as the Motion JPEG such pictures come from.
struct ColourClip {
    std::string pixelFormat, matrix, range;
};
inline const char* const kClipColours[] = {"black", "white", "red", "lime", "blue"};
inline fs::path colourClip(const ColourClip& c) {
    const std::string name =
        "dec_colours_" + c.pixelFormat + "_" + c.matrix + "_" + c.range + ".mkv";
    std::string graph, inputs;
    for (int i = 0; i < 5; ++i) {
        const std::string label = "[c" + std::to_string(i) + "]";
        graph += std::string("color=c=") + kClipColours[i] + ":s=64x48:r=25:d=1,trim=end_frame=1" +
                 label + ";";
        inputs += label;
    }
    graph += inputs + "concat=n=5:v=1:a=0,setpts=N/25/TB,";
    std::vector<std::string> codec;
    if (c.pixelFormat == "yuvj420p") {
        graph += "format=rgb24";
        codec = {"-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", "1"};
    } else {
        graph += "scale=out_color_matrix=" + c.matrix + ":out_range=" + c.range +
                 ":flags=accurate_rnd+full_chroma_int,format=" + c.pixelFormat;
        codec = {"-c:v", "ffv1"};
    }
    std::vector<std::string> args = {"-filter_complex", graph};
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-colorspace", c.matrix == "bt709" ? "bt709" : "smpte170m",
                             "-color_range", c.range});
    return rvtest::fixture(name, args);
}

// Every picture of a clip as ffmpeg's own conversion gives it, in raw `pixelFormat`.
// `swsFlags` are the converter's flags ffmpeg is to use, when given.
inline std::vector<uint8_t> ffmpegPictures(const fs::path& clip, const std::string& pixelFormat,
                                           const std::string& swsFlags = "") {
    const fs::path out = rvtest::scratchDirectory("decoder-ffmpeg-pictures") / "pictures.raw";
    std::vector<std::string> args = {"ffmpeg",   "-y", "-hide_banner", "-loglevel", "error",
                                     "-nostdin", "-i", clip.string(),  "-pix_fmt",  pixelFormat};
    if (!swsFlags.empty()) args.insert(args.end(), {"-sws_flags", swsFlags});
    args.insert(args.end(), {"-f", "rawvideo", out.string()});
    const int rc = rvtest::runProgram(args);
    if (rc != 0) throw std::runtime_error("ffmpeg could not convert " + clip.string());
    const auto bytes = readFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

using rvtest::LogCapture;

inline RvAudioOutputFormatSource output(double rate, uint32_t channels) {
    return [rate, channels] { return RvAudioOutputFormat{rate, channels}; };
}

// A decoder for a fixed output format, opened on `path`.
inline std::shared_ptr<RvMovieDecoder> open(const fs::path& path, double rate = 44100,
                                            uint32_t channels = 2,
                                            foundation::Error* error = nullptr) {
    auto decoder = std::make_shared<RvMovieDecoder>(output(rate, channels));
    decoder->openFile(path.string(), error);
    return decoder;
}

// Decodes to the end of the input.
inline std::vector<RvMovieFramePtr> decodeAll(RvMovieDecoder& decoder, float batch = 0.5f) {
    std::vector<RvMovieFramePtr> all;
    for (int i = 0; i < 10000 && !decoder.isEOF(); ++i) {
        auto frames = decoder.decodeFrames(batch);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    return all;
}

// FNV-1a over the three planes of a YUV frame, in order.
inline uint64_t planesChecksum(const RvVideoFrameYUV& frame) {
    uint64_t hash = 14695981039346656037ull;
    for (const RvFrameBytes* plane : {&frame.luma, &frame.chromaB, &frame.chromaR}) {
        for (uint8_t b : *plane) hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

template <class T>
std::vector<std::shared_ptr<T>> framesOf(const std::vector<RvMovieFramePtr>& frames) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& f : frames) {
        if (auto t = std::dynamic_pointer_cast<T>(f)) out.push_back(t);
    }
    return out;
}

}  // namespace decodertest
