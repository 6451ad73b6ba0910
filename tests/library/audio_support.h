// Media of the audio player's tests, generated with ffmpeg into build/fixtures, and a helper
// that fills a documents folder with them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace audiotest
