// Where the application keeps its data.
#pragma once

#include <filesystem>

namespace foundation {

// --documents DIR (setDocumentsDirectory), else $RVPLAYER_DOCUMENTS, else
// $XDG_DATA_HOME/rvplayer/Documents (~/.local/share/...). Created when missing.
std::filesystem::path documentsDirectory();
void setDocumentsDirectory(const std::filesystem::path& dir);

// $XDG_CONFIG_HOME/rvplayer (~/.config/rvplayer).
std::filesystem::path configDirectory();
// $XDG_RUNTIME_DIR (or /tmp/rvplayer-<uid> when unset, created owner-only).
std::filesystem::path runtimeDirectory();

// The application's resources: $RVPLAYER_RESOURCES, else the installed share folder next to
// the binary, else the source tree's resources/ folder (a build that is run in place).
std::filesystem::path resourcesDirectory();
std::filesystem::path resourcePath(const std::string& relative);

}  // namespace foundation
