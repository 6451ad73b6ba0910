// Media fixtures are made at test time with the ffmpeg command-line tool, once per build
// folder, and shared by the tests that ask for the same name.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rvtest {

// How runProgram starts a program beyond its arguments.
struct ProgramOptions {
    // Written to the program's standard input, which is then closed; without it the program
    // reads the test's own standard input.
    std::optional<std::string> input;
    // Whether the program's standard error joins `output` (else it goes to the test's).
    bool errorsToOutput = false;
    // Whether the program's standard output goes to /dev/null when no `output` collects it.
    // A program that leaves a daemon behind needs it: a pipe the daemon keeps would never end.
    bool discardOutput = false;
    // Environment variables set for the program only; an empty value removes the variable.
    std::map<std::string, std::string> environment;
};

// Runs a program (looked up in PATH, no shell) and answers its exit status, 128 + the signal
// that ended it, or 127 when it could not be started. Its output is collected in `output` when
// given, else it goes to the test's standard output.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const ProgramOptions& options = {});

// The exit status of a finished child process in the form runProgram answers it.
int exitStatus(GSubprocess* process);

// Answers the path of build/fixtures/<name>, making it first with
// `ffmpeg -y -hide_banner -loglevel error <args...> <path>` when it does not exist.
// Generation writes to a temporary name and renames, so parallel tests never see half a file.
std::filesystem::path fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// Two seconds of a 330 Hz tone in an MP3 file that carries a cover picture, as music files do
// (the picture comes as a video stream of one frame).
std::filesystem::path coverArtTrack();

// A fresh empty folder under the build folder for one test.
std::filesystem::path scratchDirectory(const std::string& name);

// What another program (a file manager, a thumbnailer) puts in the desktop's thumbnail cache: a
// PNG of `width` x `height` pixels of the colour 0xRRGGBB carrying the given text chunks (keys
// without the "tEXt::" prefix, e.g. "Thumb::URI"), saved with gdk-pixbuf at `path`, its folder
// made when missing. Throws when the file cannot be written.
void writeForeignThumbnail(const std::filesystem::path& path, int width, int height, uint32_t rgb,
                           const std::map<std::string, std::string>& text);

}  // namespace rvtest
