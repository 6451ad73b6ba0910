/*
 * Judges a file in two steps: a check of the file itself, then an FFmpeg open whose reader and
 * streams decide. Refusals are worded by refusalLine; an empty result means playable.
 */
#include "app/playable_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

#include "engine/RvAVHandles.h"
#include "engine/RvAVOpenGuard.h"
#include "platform/foundation/regular_file.h"

namespace app {
namespace {

// FFmpeg's readers that turn a still picture or a text into a film of their own.
bool isPictureOrTextReader(const char* name) {
    if (!name) return false;
    const size_t length = std::strlen(name);
    constexpr const char* kPipe = "_pipe";  // png_pipe, jpeg_pipe, webp_pipe, ...
    // The length is tested first so that the pointer cannot start before the name: png_pipe has 8
    // characters and is compared from its fourth.
    const bool pipe =
        length > std::strlen(kPipe) && std::strcmp(name + length - std::strlen(kPipe), kPipe) == 0;
    return pipe || std::strcmp(name, "image2") == 0 || std::strcmp(name, "tty") == 0;
}

}  // namespace

std::optional<std::string> whyNotPlayable(const std::filesystem::path& path) {
    const foundation::FileCheck check = foundation::checkRegularFile(path);
    if (!check) return foundation::refusalLine(path, check.reason);

    AVFormatContext* raw = nullptr;
    RvAVOpenGuard guard;
    const RvAVOpenGuard::Failure failure = guard.openInput(&raw, path.c_str(), nullptr);
    // Declared after the guard, so it is destroyed before it.
    RvAVPtr<AVFormatContext> ctx(raw);
    const char* notMedia = "no sound or film in it";
    if (failure != RvAVOpenGuard::Failure::None || !ctx || !ctx->iformat ||
        isPictureOrTextReader(ctx->iformat->name))
        return foundation::refusalLine(path, notMedia);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        // One audio stream settles it, so a song with a cover passes, while a file with just a
        // cover reaches the refusal at the end.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return std::nullopt;
        // A cover picture is no film.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return std::nullopt;
    }
    return foundation::refusalLine(path, notMedia);
}

}  // namespace app
