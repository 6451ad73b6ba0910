// Whether a file handed to the application from outside (dropped on the window) is something
// its player can play: a regular file in which FFmpeg finds sound or a film. Pictures (FFmpeg
// reads them as one-frame films) and text (FFmpeg's ANSI-art reader takes .txt files) are not.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app {

// Nothing when `path` can be played; else the one line to log, naming the file as people read
// it. Opens the file with FFmpeg (bounded in time and bytes): call it on a worker.
std::optional<std::string> whyNotPlayable(const std::filesystem::path& path);

}  // namespace app
