// What the media controls know of the player, copied whole between the main thread (which
// sets it) and the GLib service thread (which answers the bus from it).
#pragma once

#include <chrono>
#include <optional>

#include "platform/remote/media_controls.h"

namespace remote::detail {

struct PlayerState {
    using Clock = std::chrono::steady_clock;

    PlaybackStatus status = PlaybackStatus::Stopped;
    std::optional<NowPlaying> track;
    bool canControl = false;
    // The position was `positionSeconds` at `positionTime`; it advances from there only while
    // the status is Playing.
    double positionSeconds = 0;
    Clock::time_point positionTime{};

    // Seconds into the track at `now`, never below 0 nor past the track's length (when known).
    double positionAt(Clock::time_point now) const;
};

// The requests of a desktop that become remote-control events.
enum class Command { PlayPause, Next, Previous, Play, Pause };

}  // namespace remote::detail
