// Captions as text: the cue tables both players show, the SubRip parser that fills them from the
// file beside a video, and the plain text of a subtitle event decoded from a stream inside the
// file.
//
// A file is a sequence of blocks separated by an empty line; each block is a cue number, a
// timing line "HH:MM:SS,fff --> HH:MM:SS,fff" and one or two text lines (more are ignored).
// Files with CR LF or LF line ends are read alike; a UTF-8 byte-order mark is dropped; a file
// that is not valid UTF-8 is read as Windows-1252, the legacy encoding most old subtitle files
// were written in. A block that does not follow the form (fewer than three lines, no " --> ",
// a time without its "," fraction) is skipped.
//
// Pure text work, no thread of its own: any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace captions {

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
// The extension of a subtitle file beside its video (always asked for in lower case).
inline constexpr const char* kSubtitleExtension = ".srt";
// The subtitle file beside a video file: the same folder, the video's name without its extension
// plus ".srt". Empty for an empty path.
std::filesystem::path subtitlePathBeside(const std::filesystem::path& video);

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

// --- Cues from a subtitle stream --------------------------------------------------------------

// The text of an event in the form FFmpeg's text subtitle decoders hand out (SubRip, ASS/SSA,
// MP4 timed text, WebVTT): an ASS event line "ReadOrder,Layer,Style,Name,MarginL,MarginR,
// MarginV,Effect,Text", whose text may carry override blocks "{\...}" and the escapes \N, \n
// (line breaks) and \h (a hard space), and \{, \} and \\ for the text's own braces and
// backslashes. Answers the plain text: blocks removed (a brace without a backslash after it is
// text), breaks as "\n", hard spaces as spaces, escapes resolved, line ends CR LF as LF. A line
// without the eight leading fields is taken as the text itself.
std::string plainTextOfAssEvent(std::string_view event);

// Adds a cue of `text` (its first two lines) from `start` to `end` seconds, keeping the tables
// ordered by start (after the cues that start no later). The same cue met again (the same start
// and lines: a stream read again after a seek back) is not added twice. Answers the index it took,
// or -1 when it was there already.
int insertCue(SubtitleCues& cues, float start, float end, std::string_view text);

}  // namespace captions
