/*
 * Describes the two MPRIS interfaces and turns a copy of the player's state into the GVariants
 * their clients read. The service asks for properties by name; nullptr for an unknown name becomes
 * a D-Bus error on a read and is left out of a change signal. Position is worked out at each read
 * from the stored position, the time it was stored and the caller's clock. Text of unknown
 * encoding and arbitrary track ids are converted first, because D-Bus accepts only valid UTF-8 and
 * well-formed object paths.
 */
#include "platform/remote/mpris_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/documents.h"

namespace remote::detail {
namespace {

constexpr const char* kIdentity = "rvplayer";
// The desktop entry the application installs (rvplayer.desktop), without ".desktop".
constexpr const char* kDesktopEntry = "rvplayer";
// Where track ids that are not object paths of their own are put.
constexpr const char* kTrackPathPrefix = "/org/rvplayer/track/";
constexpr const char* kMprisNamespace = "/org/mpris";
// The player plays at one rate and one volume; these are what it reports.
constexpr double kRate = 1.0;
// The service's setProperty accepts a write of exactly 1.0 for this and for Rate, so a change to
// either constant needs a matching change there.
constexpr double kVolume = 1.0;

// Read/write properties are declared as the MPRIS interfaces declare them, so that clients
// see the interface they expect; writing them is refused by the service.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg direction="in" name="Offset" type="x"/>
    </method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri">
      <arg direction="in" name="Uri" type="s"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
)XML";

// With an explicit length of 0 the null array is never read; the result is an empty "as".
GVariant* emptyStringList() {
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

// Parsed on the first call and never freed, since registered objects go on using the description.
GDBusNodeInfo* nodeInfo() {
    static GDBusNodeInfo* info = [] {
        GError* error = nullptr;
        GDBusNodeInfo* parsed = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        // The text is ours and fixed: a parse error is a programming error.
        g_assert_no_error(error);
        return parsed;
    }();
    return info;
}

// Nothing here depends on the player's state, so this interface needs no change signals.
GVariant* rootProperty(const std::string& name) {
    if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
    // The application brings its window to the front.
    if (name == "CanRaise") return g_variant_new_boolean(TRUE);
    if (name == "Identity") return g_variant_new_string(kIdentity);
    if (name == "DesktopEntry") return g_variant_new_string(kDesktopEntry);
    // The player plays the files of its own documents folder and opens nothing it is given,
    // so it claims no scheme and no type (and OpenUri is refused).
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return emptyStringList();
    return nullptr;
}

// The caller supplies `now`, so one signal can evaluate its properties at a single instant.
GVariant* playerProperty(const std::string& name, const PlayerState& state,
                         std::chrono::steady_clock::time_point now) {
    if (name == "PlaybackStatus") return g_variant_new_string(statusName(state.status));
    if (name == "Metadata") return metadata(state.track);
    // With 10 s stored and the status Playing, a read 2.5 s later gives 12500000.
    if (name == "Position") return g_variant_new_int64(microseconds(state.positionAt(now)));
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
        return g_variant_new_double(kRate);
    if (name == "Volume") return g_variant_new_double(kVolume);
    if (name == "CanSeek") return g_variant_new_boolean(FALSE);
    // setCanControl() signals this same list, so a name added to it is both answered and
    // announced; it must be in the introspection XML as well.
    const auto& control = controlProperties();
    if (std::find(control.begin(), control.end(), name) != control.end())
        return g_variant_new_boolean(state.canControl);
    return nullptr;
}

// There is no default case, so a compiler can warn when a new status isn't handled.
const char* statusName(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Playing:
            return "Playing";
        case PlaybackStatus::Paused:
            return "Paused";
        case PlaybackStatus::Stopped:
            break;
    }
    return "Stopped";
}

GVariant* metadata(const std::optional<NowPlaying>& track) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (!track) {
        // The builder takes over each floating value it is given, so nothing is released here.
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(kNoTrackPath));
        return g_variant_builder_end(&builder);
    }
    // g_variant_new_object_path demands a valid path, which trackPath() makes from whatever id it
    // gets.
    const std::string path = trackPath(track->trackId);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(path.c_str()));
    // D-Bus strings must be valid UTF-8, file names need not be.
    const std::string title = foundation::documents::displayName(track->title);
    // Written even when empty, unlike the album and the other texts that go through addText.
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(title.c_str()));
    // An unknown length is left out, not sent as 0. The isfinite test is for infinity, which
    // passes the first comparison; 180.5 s is sent as 180500000.
    if (track->lengthSeconds > 0 && std::isfinite(track->lengthSeconds)) {
        g_variant_builder_add(&builder, "{sv}", "mpris:length",
                              g_variant_new_int64(microseconds(track->lengthSeconds)));
    }
    if (!track->url.empty()) {
        const std::string url = foundation::documents::displayName(track->url);
        g_variant_builder_add(&builder, "{sv}", "xesam:url", g_variant_new_string(url.c_str()));
    }
    // Tags are text of whatever encoding the file's writer chose.
    auto addList = [&](const char* key, const std::vector<std::string>& values) {
        if (values.empty()) return;
        std::vector<std::string> texts;
        for (const auto& v : values) texts.push_back(foundation::documents::displayName(v));
        // Collected only once `texts` is complete: while it grows its strings may move, and
        // pointers taken earlier would dangle.
        std::vector<const gchar*> pointers;
        for (const auto& t : texts) pointers.push_back(t.c_str());
        // The count is passed, so the array needs no terminating null; the strings are copied
        // before `texts` goes away.
        g_variant_builder_add(
            &builder, "{sv}", key,
            g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size())));
    };
    auto addText = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        const std::string text = foundation::documents::displayName(value);
        g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(text.c_str()));
    };
    addList("xesam:artist", track->artists);
    addList("xesam:albumArtist", track->albumArtists);
    addText("xesam:album", track->album);
    if (track->trackNumber > 0) {
        g_variant_builder_add(&builder, "{sv}", "xesam:trackNumber",
                              g_variant_new_int32(track->trackNumber));
    }
    addText("mpris:artUrl", track->artUrl);
    return g_variant_builder_end(&builder);
}

// An id that isn't usable as a path is escaped byte by byte: "song 1" becomes
// "/org/rvplayer/track/song_201", where _20 is the space.
std::string trackPath(const std::string& trackId) {
    // "/" is a valid object path too, but is rewritten, as "/org/rvplayer/track/_2F".
    if (g_variant_is_object_path(trackId.c_str()) && trackId.rfind(kMprisNamespace, 0) != 0 &&
        trackId != "/")
        return trackId;
    // Object path elements may hold only [A-Za-z0-9_]: everything else is written as _XX.
    std::string path = kTrackPathPrefix;
    // Without a name the path would end in a slash, which is not a valid object path.
    if (trackId.empty()) return path + "unnamed";
    // Unsigned, so that bytes above 127 print as two digits: "é" in UTF-8 gives _C3_A9. A negative
    // char would be widened to eight digits and cut off by the buffer.
    for (unsigned char c : trackId) {
        // The underscore is escaped as well (_5F), which keeps "a b" (a_20b) apart from a literal
        // "a_20b" (a_5F20b). The GLib test, unlike isalnum, ignores the locale.
        if (g_ascii_isalnum(c)) {
            path += static_cast<char>(c);
        } else {
            // Holds the underscore, two hex digits and the terminating zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02X", c);
            path += escaped;
        }
    }
    return path;
}

const std::vector<std::string>& controlProperties() {
    static const std::vector<std::string> names = {"CanGoNext", "CanGoPrevious", "CanPlay",
                                                   "CanPause", "CanControl"};
    return names;
}

gint64 microseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    constexpr double kMax = 9.2e18 / 1e6;  // below INT64_MAX microseconds
    // Capped before the multiplication, because llround has no defined result beyond 64 bits: 1e15
    // seconds comes out as about 9.2e18.
    return static_cast<gint64>(std::llround(std::min(seconds, kMax) * 1e6));
}

// Computes the position without changing the state, so it can be called on any copy.
double PlayerState::positionAt(Clock::time_point now) const {
    double seconds = positionSeconds;
    // The service may read the clock just before the main thread stores a newer positionTime; then
    // nothing is added, where a plain subtraction would move the position back.
    if (status == PlaybackStatus::Playing && now > positionTime)
        seconds += std::chrono::duration<double>(now - positionTime).count();
    // Stops the clock at the end of the track: 198 s stored and 5 s elapsed in a 200 s track give
    // 200, not 203. With an unknown length (0) there is no upper limit.
    if (track && track->lengthSeconds > 0) seconds = std::min(seconds, track->lengthSeconds);
    return std::max(0.0, seconds);
}

}  // namespace remote::detail
