// SubRip subtitles: the file beside a video, its text, and the cue tables parsed from it.
//
// A file is a sequence of blocks separated by an empty line; each block is a cue number, a
// timing line "HH:MM:SS,fff --> HH:MM:SS,fff" and one or two text lines (more are ignored).
// Files with CR LF or LF line ends are read alike; a UTF-8 byte-order mark is dropped; a file
// that is not valid UTF-8 is read as Windows-1252, the legacy encoding most old subtitle files
// were written in. A block that does not follow the form (fewer than three lines, no " --> ",
// a time without its "," fraction) is skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace video {

// Subtitle files larger than this are not subtitles; they are not read.
inline constexpr std::uintmax_t kMaxSubtitleFileBytes = 32u << 20;

// The cue tables: one entry per accepted cue, in file order.
struct SubtitleCues {
    std::vector<float> startTitre;          // cue start, seconds
    std::vector<float> endTitre;            // cue end, seconds
    std::vector<std::string> firstStroka;   // first text line
    std::vector<std::string> secondStroka;  // second text line, or empty

    size_t size() const { return startTitre.size(); }
    bool empty() const { return startTitre.empty(); }
};

// The video's name without its last extension: "holiday.mp4" -> "holiday", "a.b.mkv" ->
// "a.b". A name whose only "." is its first character has no extension.
std::string nameWithoutExtension(const std::string& name);
// The documents folder's subtitle file of a video: the name without its extension plus ".srt"
// (lower case).
std::filesystem::path subtitlePathForVideo(const std::string& videoName);

// The file's bytes as UTF-8 text: a leading byte-order mark dropped; bytes that are not valid
// UTF-8 read as Windows-1252 (its five undefined bytes become U+FFFD); NUL bytes dropped.
std::string decodeSubtitleText(std::string_view bytes);

// The cues of a SubRip text (UTF-8, any of the line ends above).
SubtitleCues parseSubRip(std::string_view text);

// Reads and parses a subtitle file; nothing when it cannot be read.
std::optional<SubtitleCues> loadSubtitleFile(const std::filesystem::path& path);

// Reading a number as the cue rules do: leading white space skipped, an optional sign, then
// decimal digits up to the first other character; no digits read 0; values beyond the int
// range stop at its ends.
int intValue(std::string_view text);
// A time part such as "00:01:02,500" in seconds (single precision, the fraction keeping its
// written precision: ",5" adds 0.5, ",05" adds 0.05). Nothing when the part has no hours and
// minutes fields or no "," fraction.
std::optional<float> subRipTime(std::string_view part);

// The index of the first cue with start < t < end (both bounds strict), or -1.
int cueIndexAt(const SubtitleCues& cues, double t);

}  // namespace video
