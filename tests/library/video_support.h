// Shared pieces of the video library's tests: generated media, a documents folder per test, and
// waiting for the row facts to settle.
#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/video/video_catalogue.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/movie_player.h"
#include "tests/support/fixtures.h"

namespace videotest {

namespace fs = std::filesystem;

// H.264 pictures, a key frame every second: red for the first 2 s, then blue; with a 440 Hz
// tone. The colour tells which time a thumbnail was taken at.
inline fs::path redThenBlue(const std::string& name, int seconds) {
    const std::string rest = std::to_string(seconds - 2);
    return rvtest::fixture(
        name, {"-f",
               "lavfi",
               "-i",
               "color=c=red:s=160x120:r=25:d=2",
               "-f",
               "lavfi",
               "-i",
               "color=c=blue:s=160x120:r=25:d=" + rest,
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
               "-filter_complex",
               "[0:v][1:v]concat=n=2:v=1:a=0[v]",
               "-map",
               "[v]",
               "-map",
               "2:a",
               "-c:v",
               "libx264",
               "-preset",
               "ultrafast",
               "-g",
               "25",
               "-pix_fmt",
               "yuv420p",
               "-c:a",
               "aac",
               "-b:a",
               "48k",
               "-shortest"});
}

// Flash video in a SWF file: the decoder reads it, the platform's media services cannot.
inline fs::path swfClip() {
    return rvtest::fixture(
        "video_flash.swf",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-c:v", "flv1"});
}

// A folder of its own for one test, made the documents folder.
inline fs::path documents(const std::string& name) {
    const fs::path dir = rvtest::scratchDirectory(name);
    foundation::setDocumentsDirectory(dir);
    return dir;
}

inline void copyInto(const fs::path& dir, const fs::path& from, const std::string& name) {
    fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Until the rows' platform facts have come and every decoded-thumbnail task has handed over (or
// ended).
inline bool waitForDecodedThumbnails(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return foundation::RunLoop::main().runUntil(
        [] { return video::platformFactsPending() == 0 && video::decodedThumbnailsRunning() == 0; },
        timeout);
}

// GStreamer's first start in a process loads its plugins (and, in a fresh build folder, builds
// its registry), which can take longer than a query may; the test programs wait for it once.
inline void warmPlatformMedia() {
    media::warmUp();
    const fs::path probe = redThenBlue("video_red_blue_5s.mp4", 5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::isnan(media::fileDuration(probe)) && std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace videotest
