// rvplayer --probe FILE: opens FILE the way the players do and prints what the decoder learned
// about it as one JSON object on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command.h"
#include "app/command_line.h"
#include "engine/RvAudioManager.h"
#include "engine/RvMovieDecoder.h"

namespace {

int probeMain(const std::vector<std::string>& args) {
    const app::CommandLine line("--probe FILE",
                                "Opens FILE the way the players do and prints what the decoder "
                                "learned about it as one JSON object.");
    std::vector<std::string> files;
    if (auto status = line.parseOrStop(args, files)) return *status;
    if (files.size() != 1) return line.refuse("--probe needs one FILE");
    // The decoder reads the output's rate and channel count when it opens the audio stream, so
    // the output must be active first, as it is in the players.
    RvAudioManager::audioManager()->activateAudioSession();

    foundation::Error error;
    auto decoder = RvMovieDecoder::movieDecoderWithContentPath(files[0], &error);
    std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
    const bool opened = decoder->validVideo() || decoder->validAudio();

    nlohmann::json out;
    out["validVideo"] = decoder->validVideo();
    out["validAudio"] = decoder->validAudio();
    out["duration"] = decoder->duration();
    out["fps"] = decoder->fps();
    out["frameWidth"] = decoder->frameWidth();
    out["frameHeight"] = decoder->frameHeight();
    out["sampleRate"] = decoder->sampleRate();
    out["isNetwork"] = decoder->isNetwork();
    if (auto name = decoder->videoStreamFormatName()) {
        out["videoStreamFormatName"] = *name;
    } else {
        out["videoStreamFormatName"] = nullptr;
    }
    out["audioStreamsCount"] = decoder->audioStreamsCount();
    out["selectedAudioStream"] = decoder->selectedAudioStream();
    out["info"] = decoder->info();
    if (opened) {
        out["error"] = nullptr;
    } else {
        out["error"] = {{"code", error.code}, {"message", error.localizedDescription}};
    }
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return opened ? 0 : 1;
}

app::CommandRegistration registration("--probe", probeMain, "--probe FILE");

}  // namespace
