// The documents folder as every library sees it: files are named by their bare name (the last
// path component, extension included) and their path is the folder, "/" and the name. The
// folder is listed flat, in the order the desktop's file manager shows it, and listings are
// filtered by an exact, case-sensitive extension match. The size and duration texts and file
// deletion are defined here once for the video, audio and picture libraries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foundation::documents {

// The documents folder (see paths.h: --documents, $RVPLAYER_DOCUMENTS, XDG data folder).
std::filesystem::path folder();

// folder + "/" + name, built from the name's bytes as they are (a name that is not valid
// UTF-8 still makes the path of its file).
std::filesystem::path fullPath(const std::string& name);

// Every entry of `dir` (files, folders, anything), one level, in file-manager order:
// case-insensitive, numbers in numeric order ("track2" before "track10"), ties broken by the
// raw bytes so that the order is total. A folder that cannot be listed gives no entries;
// an error half-way keeps what was listed so far.
std::vector<std::string> listing(const std::filesystem::path& dir);
// The documents folder's listing.
std::vector<std::string> listing();

// The text after the last "." of a name; empty when the name has no ".".
std::string extension(const std::string& name);
// Whether the name's extension is exactly (case included) one of `extensions`. A name without
// a "." never matches.
bool hasExtension(const std::string& name, const std::vector<std::string>& extensions);
// The entries of the documents folder (or of `dir`) whose extension is exactly in the set, in
// listing order.
std::vector<std::string> filteredListing(const std::vector<std::string>& extensions);
std::vector<std::string> filteredListing(const std::filesystem::path& dir,
                                         const std::vector<std::string>& extensions);

// The size in bytes of the documents folder's entry `name` (a file's size; what stat reports
// for anything else), or nothing when its attributes cannot be read.
std::optional<double> fileSize(const std::string& name);
std::optional<double> fileSizeAtPath(const std::filesystem::path& path);

// "%0.1f Mb" below 1024 MB, else "%0.1f Gb". The megabytes are bytes × 2^-20 rounded to a
// 32-bit float and the test is made on that float, so 1073741823 bytes read "1.0 Gb".
std::string sizeText(double bytes);

// "%d:%02d:%02d" (hours not limited to two digits). Not a number reads "0:00:00".
std::string durationText(float seconds);

// A name as people read it: valid UTF-8 as it is, invalid bytes replaced by U+FFFD.
std::string displayName(const std::string& name);

// Deletes the documents folder's entry `name`. When the removal fails the line
// "File Manager: <domain> <code> <details>" is logged; nothing is shown and no list changes.
// Answers whether the entry was removed.
bool removeRecord(const std::string& name);

}  // namespace foundation::documents
