// rvplayer --decode FILE [--yuv] [--seek S] [--min-duration S] [--batches N]: decodes FILE in
// batches the way the playback engine does and prints one JSON line per frame (its timing, size
// and the md5 of its buffers) and one per batch.
#include <glib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command.h"
#include "app/command_line.h"
#include "engine/RvAudioManager.h"
#include "engine/RvMovieDecoder.h"

namespace {

// The batch length the tool asks for when none is given: a tenth of a second, about what the
// playback engine asks for on each refill.
constexpr float kDefaultMinDuration = 0.1f;

// One text serves the help, the refusal message and the command table, so the three cannot drift
// apart.
const char* const kUsage = "--decode FILE [--yuv] [--seek S] [--min-duration S] [--batches N]";

// The md5 of a frame's buffers, as lower-case hex.
class Md5 {
  public:
    Md5() : _checksum(g_checksum_new(G_CHECKSUM_MD5)) {}
    // The checksum belongs to this object alone. A copy would free it a second time, so copying is
    // deleted.
    ~Md5() { g_checksum_free(_checksum); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Successive calls continue one digest, so a frame's buffers hash as if they were joined end
    // to end.
    void update(const uint8_t* bytes, size_t size) {
        g_checksum_update(_checksum, bytes, static_cast<gssize>(size));
    }
    // GLib closes the checksum when its string is read: call this last, since later updates are
    // not accepted. The returned string copies text that the checksum owns.
    std::string hex() const { return g_checksum_get_string(_checksum); }

  private:
    GChecksum* _checksum;
};

// The casts below are unchecked, so type() and format() must agree with the frame's real class.
nlohmann::json describeFrame(const RvMovieFrame& frame) {
    nlohmann::json line;
    line["position"] = frame.position;
    line["duration"] = frame.duration;
    Md5 md5;
    size_t bytes = 0;
    // Any byte buffer of a frame: sample and RGB vectors, and YUV planes.
    auto add = [&](const auto& buffer) {
        md5.update(buffer.data(), buffer.size());
        bytes += buffer.size();
    };
    if (frame.type() == RvMovieFrameTypeAudio) {
        line["type"] = "audio";
        add(static_cast<const RvAudioFrame&>(frame).samples);
    } else {
        const auto& video = static_cast<const RvVideoFrame&>(frame);
        line["type"] = "video";
        line["width"] = video.width;
        line["height"] = video.height;
        if (video.format() == RvVideoFrameFormatYUV) {
            const auto& yuv = static_cast<const RvVideoFrameYUV&>(video);
            line["format"] = "yuv";
            line["linesize"] = nullptr;  // planes are packed rows of their own width
            // The order of the planes is part of the digest; changing it changes every YUV md5. A
            // 640x360 4:2:0 picture adds 230400 luma bytes and twice 57600 chroma bytes, 345600 in
            // all.
            add(yuv.luma);
            add(yuv.chromaB);
            add(yuv.chromaR);
        } else {
            const auto& rgb = static_cast<const RvVideoFrameRGB&>(video);
            line["format"] = "rgb";
            line["linesize"] = rgb.linesize;
            // The whole buffer is hashed, including any bytes a row has beyond its pixels.
            add(rgb.rgb);
        }
    }
    line["bytes"] = bytes;
    line["md5"] = md5.hex();
    return line;
}

// The compact dump keeps each object on one line. Bytes that are not valid UTF-8, possible in an
// error message, are replaced instead of making dump() throw.
void printLine(const nlohmann::json& line) {
    std::printf("%s\n",
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

int decodeMain(const std::vector<std::string>& args) {
    bool yuv = false;
    std::optional<double> seekTo;
    // A batch count of 0 stands for no limit, which is also the state when --batches is absent.
    double minDuration = kDefaultMinDuration, batches = 0;
    app::CommandLine line(kUsage,
                          "Decodes FILE in batches the way the playback engine does and prints "
                          "one JSON line per frame and one per batch.");
    line.addFlag("yuv", "asks for planar YUV pictures instead of RGB", &yuv);
    // The handlers write to the locals above by reference, so those must live until parsing is
    // over.
    line.addOption("seek", "S", "starts at S seconds", [&](const std::string& value) {
        seekTo = app::parseNumber(value);
        return seekTo ? std::nullopt : std::optional<std::string>("--seek needs a number");
    });
    line.addOption("min-duration", "S", "the length each batch asks for (default 0.1)",
                   [&](const std::string& value) {
                       const auto number = app::parseNumber(value);
                       if (!number)
                           return std::optional<std::string>("--min-duration needs a number");
                       minDuration = *number;
                       return std::optional<std::string>();
                   });
    line.addOption("batches", "N", "stops after N batches (default: at the end)",
                   [&](const std::string& value) {
                       const auto number = app::parseNumber(value);
                       // Zero passes and means no limit. A fraction passes too and is cut later,
                       // so 2.7 gives two batches.
                       if (!number || *number < 0)
                           return std::optional<std::string>("--batches needs a count");
                       batches = *number;
                       return std::optional<std::string>();
                   });
    std::vector<std::string> files;
    if (auto status = line.parseOrStop(args, files)) return *status;
    if (files.size() != 1 || files[0].empty()) return line.refuse("--decode needs one FILE");
    const std::string& path = files[0];

    // This must come before the decoder is made, because opening the audio stream reads the
    // output's rate and channel count.
    RvAudioManager::audioManager()->activateAudioSession();
    foundation::Error error;
    auto decoder = RvMovieDecoder::movieDecoderWithContentPath(path, &error);
    // One usable stream is enough to go on. Only when both are missing is the error printed, as a
    // JSON line on standard output like the other results.
    if (!decoder->validVideo() && !decoder->validAudio()) {
        printLine({{"error", {{"code", error.code}, {"message", error.localizedDescription}}}});
        return 1;
    }

    // Held until the function returns, so setup, seeking and all batches run under one lock.
    std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
    // The format is chosen before the first batch so that all frames share it. A refusal is only a
    // warning, on standard error to keep the JSON output parseable.
    if (yuv && !decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV)) {
        std::fprintf(stderr, "rvplayer: the video stream is not planar YUV 4:2:0; decoding RGB\n");
    }
    if (seekTo) decoder->setPosition(static_cast<float>(*seekTo));

    const auto maxBatches = static_cast<unsigned long>(batches);
    // With --batches 3 the loop runs for batch 0, 1 and 2; with 0 only the end of the file stops
    // it.
    for (unsigned long batch = 0; maxBatches == 0 || batch < maxBatches; ++batch) {
        const auto frames = decoder->decodeFrames(static_cast<float>(minDuration));
        for (const auto& frame : frames) printLine(describeFrame(*frame));
        // The batch line follows its frames and is printed even when the batch is empty.
        printLine({{"batch", batch},
                   {"frames", frames.size()},
                   {"isEOF", decoder->isEOF()},
                   {"position", decoder->position()}});
        // Tested after printing, so the last batch is reported with isEOF true.
        if (decoder->isEOF()) break;
    }
    return 0;
}

app::CommandRegistration registration("--decode", decodeMain, kUsage);

}  // namespace
