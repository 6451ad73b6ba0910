/*
 * Creates uniquely named scratch folders, records them in one shared list that an exit handler
 * deletes from disk, and sets environment defaults for headless runs.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace rvfuzz {

namespace {

std::vector<fs::path>& foldersToRemove() {
    static std::vector<fs::path> folders;
    return folders;
}

void removeFolders() {
    for (const auto& dir : foldersToRemove()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

}  // namespace

fs::path scratchFolder(const std::string& name) {
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / ("rvfuzz-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    // The list is empty only at the first folder, so the handler registers once; calling
    // foldersToRemove() first builds the list before registration, so it outlives the handler.
    if (foldersToRemove().empty()) std::atexit(removeFolders);
    foldersToRemove().push_back(pattern);
    return pattern;
}

void useHeadlessEnvironment() {
    // The final 0 keeps a value the caller already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("RVPLAYER_RESOURCES", RV_SOURCE_DIR "/resources", 0);
}

}  // namespace rvfuzz
