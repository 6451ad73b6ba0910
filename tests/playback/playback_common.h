// What the engine's and the player screen's tests share: a log recorder, waiting on the main
// run loop, and generated clips.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace playbacktest {

using rvtest::LogCapture;

inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

// Colour bars of `size` ("WxH") at `rate` pictures a second for `seconds`, every picture a key
// frame so that a seek lands on its target, with a sine tone of `toneHz` (none when 0).
inline std::string clip(const std::string& name, const std::string& size, const std::string& rate,
                        const std::string& seconds, int toneHz) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate + ":duration=" + seconds};
    if (toneHz > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(toneHz) +
                                     ":sample_rate=44100:duration=" + seconds});
    }
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p"});
    if (toneHz > 0) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k", "-shortest"});
    return rvtest::fixture(name, args).string();
}

// `seconds` of a sine tone of `toneHz` without pictures.
inline std::string tone(const std::string& name, int toneHz, const std::string& seconds) {
    return rvtest::fixture(name, {"-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(toneHz) +
                                      ":sample_rate=44100:duration=" + seconds,
                                  "-c:a", "aac", "-b:a", "64k"})
        .string();
}

}  // namespace playbacktest
