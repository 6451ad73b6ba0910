// Media of the audio player's tests, generated with ffmpeg into build/fixtures, a helper
// that fills a documents folder with them, and waits on the playlist's polls.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/audio/audio_catalogue.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/fixtures.h"

namespace audiotest {

namespace fs = std::filesystem;

// `seconds` of a sine of `hz` at 44.1 kHz, encoded as the extension says (mp3, ogg, flac,
// m4a, wav).
inline fs::path track(const std::string& ext, int hz, const std::string& seconds) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=" + seconds};
    if (ext == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k"});
    if (ext == "ogg") args.insert(args.end(), {"-c:a", "libvorbis", "-q:a", "2"});
    if (ext == "flac") args.insert(args.end(), {"-c:a", "flac"});
    if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    if (ext == "wav") args.insert(args.end(), {"-c:a", "pcm_s16le"});
    return rvtest::fixture("audio_" + std::to_string(hz) + "_" + seconds + "." + ext, args);
}

// One second of small colour bars with a tone: a video, never a playlist entry.
inline fs::path video() {
    return rvtest::fixture(
        "audio_video.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=500:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// A picture.
inline fs::path picture() {
    return rvtest::fixture(
        "audio_picture.png",
        {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=1:duration=1", "-frames:v", "1"});
}

// Two seconds of sound in an MP3 file that carries a cover picture, as music files do.
inline fs::path coverArtTrack() {
    return rvtest::coverArtTrack();
}

// Copies `from` into `folder` as `name`.
inline void put(const fs::path& folder, const std::string& name, const fs::path& from) {
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
}

inline void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One poll of the folder by hand, waited for (the listing is taken on a worker).
inline bool poll(AudioCatalogue& catalogue,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const uint64_t before = catalogue.pollsAnswered();
    catalogue.reloadTables();
    return foundation::RunLoop::main().runUntil(
        [&] { return catalogue.pollsAnswered() > before || catalogue.isStopped(); }, timeout);
}

// Waits for the catalogue's cache and its first poll; a change that poll saw is polled again
// by hand (instead of after the poll period) and the rebuild waited for: the list is settled.
inline bool settle(AudioCatalogue& catalogue,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    foundation::RunLoop& loop = foundation::RunLoop::main();
    if (!loop.runUntil([&] { return catalogue.pollsAnswered() > 0; }, timeout)) return false;
    if (catalogue.state() == AudioCatalogue::State::Waiting && !poll(catalogue, timeout))
        return false;
    return loop.runUntil([&] { return catalogue.state() == AudioCatalogue::State::Idle; }, timeout);
}

}  // namespace audiotest
