// The two MPRIS2 interfaces the player serves at /org/mpris/MediaPlayer2: their description
// and their property values, made from a copy of the player's state. No bus here.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/remote/player_state.h"

namespace remote::detail {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusNamePrefix = "org.mpris.MediaPlayer2.";
// The track id MPRIS reserves for "no current track".
constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Both interfaces as one node (lives for the whole process).
GDBusNodeInfo* nodeInfo();

// The value of a property of the root interface (a new floating reference), or nullptr for a
// name it does not have.
GVariant* rootProperty(const std::string& name);
// The value of a property of the player interface at `now`, or nullptr for a name it does not
// have.
GVariant* playerProperty(const std::string& name, const PlayerState& state,
                         std::chrono::steady_clock::time_point now);

// "Playing", "Paused" or "Stopped".
const char* statusName(PlaybackStatus status);
// The Metadata map: mpris:trackid, xesam:title, mpris:length (microseconds, when known),
// xesam:url, and from the tags xesam:artist, xesam:albumArtist, xesam:album,
// xesam:trackNumber and mpris:artUrl (each only when known); only the "no track" id when there
// is no track.
GVariant* metadata(const std::optional<NowPlaying>& track);
// The track id as an object path: the id itself when it is one (and not in MPRIS's own
// namespace), else a path under /org/rvplayer/track made from its bytes.
std::string trackPath(const std::string& trackId);

// The player-interface properties that follow each setter.
const std::vector<std::string>& controlProperties();

// Microseconds, as MPRIS counts time.
gint64 microseconds(double seconds);

}  // namespace remote::detail
