#include "playback/subtitles.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"

namespace fs = std::filesystem;

namespace captions {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kTimingSeparator = " --> ";

// Windows-1252 from 0x80 to 0x9F (the rest of the code page is Latin-1). 0 marks the five bytes
// the code page leaves undefined.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
constexpr char32_t kReplacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    char buffer[6];
    const int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    out.append(buffer, static_cast<size_t>(n));
}

std::string fromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else if (b < 0xA0) {
            const char32_t c = kWindows1252High[b - 0x80];
            appendUtf8(out, c ? c : kReplacementCharacter);
        } else {
            appendUtf8(out, b);
        }
    }
    return out;
}

// Splits at every occurrence of `separator`; n separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string nameWithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

fs::path subtitlePathBeside(const fs::path& video) {
    if (video.empty()) return {};
    return video.parent_path() /
           (nameWithoutExtension(video.filename().string()) + kSubtitleExtension);
}

std::string decodeSubtitleText(std::string_view bytes) {
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        bytes.remove_prefix(kByteOrderMark.size());
    // A NUL means nothing in a caption, and the text drawing takes it for the end of the text.
    std::string text(bytes);
    std::erase(text, '\0');
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    return fromWindows1252(text);
}

int intValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && g_ascii_isspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && g_ascii_isdigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::optional<float> subRipTime(std::string_view part) {
    part = trimBlanks(part);
    const std::vector<std::string_view> fields = split(part, ":");
    if (fields.size() < 2) return std::nullopt;
    const std::vector<std::string_view> seconds = split(fields.back(), ",");
    if (seconds.size() < 2) return std::nullopt;
    const float hours = static_cast<float>(intValue(fields[0]));
    const float minutes = static_cast<float>(intValue(fields[1]));
    const float wholeSeconds = static_cast<float>(intValue(seconds[0]));
    const float fraction = static_cast<float>(intValue(seconds[1]));
    const float scale = powf(10.0f, -static_cast<float>(seconds[1].size()));
    return ((hours * 3600.0f + minutes * 60.0f) + wholeSeconds) + fraction * scale;
}

SubtitleCues parseSubRip(std::string_view input) {
    // One line end for every file: CR LF becomes LF.
    std::string text;
    text.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text.push_back(input[i]);
    }

    SubtitleCues cues;
    for (std::string_view block : split(text, "\n\n")) {
        // More than one empty line between two cues leaves line ends at the head of a block.
        while (!block.empty() && block.front() == '\n') block.remove_prefix(1);
        const std::vector<std::string_view> lines = split(block, "\n");
        if (lines.size() < 3) continue;
        // Line 1 is the cue number, which nothing needs.
        const std::vector<std::string_view> times = split(lines[1], kTimingSeparator);
        if (times.size() < 2) continue;
        const std::optional<float> start = subRipTime(times[0]);
        const std::optional<float> end = subRipTime(times[1]);
        if (!start || !end) continue;
        cues.startTitre.push_back(*start);
        cues.endTitre.push_back(*end);
        cues.firstStroka.emplace_back(lines[2]);
        cues.secondStroka.emplace_back(lines.size() > 3 ? lines[3] : std::string_view());
    }
    return cues;
}

std::optional<SubtitleCues> loadSubtitleFile(const fs::path& path) {
    // A subtitle file is a folder entry like any other: a named pipe under its name would keep
    // the read waiting for ever.
    foundation::RegularFile file = foundation::RegularFile::open(path);
    if (!file) {
        if (file.refused()) foundation::logText(foundation::refusalLine(path, file.reason()));
        return std::nullopt;
    }
    const auto size = static_cast<std::uintmax_t>(file.size());
    if (size > kMaxSubtitleFileBytes) {
        foundation::log("Subtitles: %s is too large to be a subtitle file (%ju bytes)",
                        foundation::documents::displayName(path.filename().string()).c_str(), size);
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return parseSubRip(decodeSubtitleText(bytes));
}

int cueIndexAt(const SubtitleCues& cues, double t) {
    for (size_t i = 0; i < cues.size(); ++i) {
        if (static_cast<double>(cues.startTitre[i]) < t &&
            t < static_cast<double>(cues.endTitre[i]))
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// An ASS event line has nine fields; the text is the last and may itself hold commas.
constexpr int kAssFieldsBeforeText = 8;

}  // namespace

std::string plainTextOfAssEvent(std::string_view event) {
    std::string_view text = event;
    size_t at = 0;
    int commas = 0;
    for (; commas < kAssFieldsBeforeText; ++commas) {
        const size_t comma = event.find(',', at);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (commas == kAssFieldsBeforeText) text = event.substr(at);

    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '\\') {
            // An override block: up to its closing brace. One left open runs to the end. A brace
            // without a backslash after it is the text's own (SubRip text comes through as is).
            const size_t close = text.find('}', i);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' && i + 1 < text.size() &&
                   (text[i + 1] == 'N' || text[i + 1] == 'n' || text[i + 1] == 'h')) {
            out.push_back(text[i + 1] == 'h' ? ' ' : '\n');
            ++i;
        } else if (c == '\\' && i + 1 < text.size() &&
                   std::string_view("{}\\").find(text[i + 1]) != std::string_view::npos) {
            // Braces and backslashes of the text itself, escaped so as not to read as markup.
            out.push_back(text[++i]);
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out.push_back('\n');
        } else {
            out.push_back(c);
        }
    }
    // Line breaks at the ends would only push the lines out of their places.
    const size_t first = out.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of('\n') + 1);
    return out;
}

int insertCue(SubtitleCues& cues, float start, float end, std::string_view text) {
    const std::vector<std::string_view> lines = split(text, "\n");
    const std::string_view first = lines[0];
    const std::string_view second = lines.size() > 1 ? lines[1] : std::string_view();
    // After the cues that start earlier or at the same time: those of one instant keep the order
    // they came in.
    const auto from = std::lower_bound(cues.startTitre.begin(), cues.startTitre.end(), start);
    const auto to = std::upper_bound(from, cues.startTitre.end(), start);
    for (auto it = from; it != to; ++it) {
        const auto i = static_cast<size_t>(it - cues.startTitre.begin());
        if (cues.firstStroka[i] == first && cues.secondStroka[i] == second) return -1;
    }
    const auto i = to - cues.startTitre.begin();
    cues.startTitre.insert(cues.startTitre.begin() + i, start);
    cues.endTitre.insert(cues.endTitre.begin() + i, end);
    cues.firstStroka.insert(cues.firstStroka.begin() + i, std::string(first));
    cues.secondStroka.insert(cues.secondStroka.begin() + i, std::string(second));
    return static_cast<int>(i);
}

}  // namespace captions
