/*
 * Steers the programs and libraries a test uses by changing the test process's own environment,
 * which its children inherit. The folder settings stay until the process ends, while PATH is
 * restored by the destructor. GLib remembers the XDG folders from its first look, so set them
 * before code that asks for them.
 */
#include "tests/support/private_desktop.h"

#include <cstdlib>
#include <fstream>

namespace rvtest {

namespace fs = std::filesystem;

void usePrivateDesktopFolders(const fs::path& root) {
    for (const char* sub : {"data/applications", "config", "cache", "sysdata", "sysconfig"}) {
        fs::create_directories(root / sub);
    }
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // The desktop's thumbnail cache, which the video list and the picture grid write.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "sysdata").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "sysconfig").c_str(), 1);
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
                          "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                          "MATE_DESKTOP_SESSION_ID", "DE", "XDG_MENU_PREFIX"}) {
        unsetenv(v);
    }
}

FakeDesktopTools::FakeDesktopTools(fs::path bin) : bin_(std::move(bin)) {
    fs::create_directories(bin_);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
}

FakeDesktopTools::~FakeDesktopTools() {
    setenv("PATH", savedPath_.c_str(), 1);
}

void FakeDesktopTools::add(const std::string& name, const std::string& script) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it can be run.
    std::ofstream(bin_ / name) << script;
    fs::permissions(bin_ / name, fs::perms::owner_all);
}

}  // namespace rvtest
