// What a sound file says about itself, for the desktop's media controls: the title, artists,
// album and track number from its tags (ID3v2, Vorbis comments, MP4 atoms: FFmpeg reads them
// all into one dictionary), and a cover picture as a file.
//
// An embedded cover (an attached picture) is written once to the covers folder under a name
// made from a hash of its bytes, so that the tracks of an album share one file and a file that
// is there already is never written again; it is written under a temporary name and renamed,
// so that a reader never sees half a picture. A track without one takes cover.jpg or
// folder.jpg beside it.
//
// Reading opens the file with FFmpeg and may write a picture: call it on a worker, never on the
// main thread. Any thread; nothing is shared between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TrackTags {
    std::string title;  // empty when the file has no title tag
    std::vector<std::string> artists;
    std::vector<std::string> albumArtists;
    std::string album;
    int trackNumber = 0;  // 0 when unknown
    // The cover picture (in the covers folder or beside the track), empty when there is none.
    std::filesystem::path cover;

    bool operator==(const TrackTags&) const = default;

    // $XDG_CACHE_HOME/rvplayer/covers (~/.cache/rvplayer/covers).
    static std::filesystem::path coversFolder();

    // The tags of `track`; a file that cannot be opened has none (and may still have a cover
    // beside it). Embedded covers go to `covers`.
    static TrackTags read(const std::filesystem::path& track,
                          const std::filesystem::path& covers = coversFolder());

    // A tag's values: FFmpeg joins the values of a tag given more than once with ';'. Each is
    // trimmed; empty ones are dropped.
    static std::vector<std::string> splitValues(const std::string& text);
    // "3", "3/12", " 07 " → the number before the slash; 0 for anything else.
    static int parseTrackNumber(const std::string& text);
};
