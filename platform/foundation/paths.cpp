/*
 * Works out the application's folders from environment variables, with fallbacks for those not
 * set. The documents folder is kept in a global under a mutex: the first lookup or
 * setDocumentsDirectory() fixes it, and later changes to the environment do not move it. The other
 * folders are worked out again at each call.
 */
#include "platform/foundation/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/foundation/log.h"

#ifndef RV_SOURCE_RESOURCES
#define RV_SOURCE_RESOURCES ""
#endif

namespace foundation {
namespace fs = std::filesystem;
namespace {

std::mutex gMutex;
fs::path gDocuments;

fs::path envPath(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return (v && *v) ? fs::path(v) : fs::path();
}

fs::path home() {
    fs::path h = envPath("HOME");
    return h.empty() ? fs::path("/tmp") : h;
}

fs::path ensure(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A failure is logged but the path is returned all the same, so callers must cope with a
    // folder that is not there.
    if (ec) log("Couldn't create the folder %s: %s", dir.c_str(), ec.message().c_str());
    return dir;
}

}  // namespace

fs::path documentsDirectory() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gDocuments.empty()) {
        fs::path d = envPath("RVPLAYER_DOCUMENTS");
        if (d.empty()) {
            fs::path data = envPath("XDG_DATA_HOME");
            if (data.empty()) data = home() / ".local/share";
            d = data / "rvplayer/Documents";
        }
        gDocuments = d;
    }
    // Done at every call, so a folder deleted while the program runs is made again.
    return ensure(gDocuments);
}

void setDocumentsDirectory(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Made absolute now, so that a later change of working directory does not move it.
    gDocuments = fs::absolute(dir);
}

fs::path configDirectory() {
    fs::path c = envPath("XDG_CONFIG_HOME");
    if (c.empty()) c = home() / ".config";
    return c / "rvplayer";
}

fs::path runtimeDirectory() {
    fs::path r = envPath("XDG_RUNTIME_DIR");
    if (!r.empty()) return r;
    r = fs::path("/tmp") / ("rvplayer-" + std::to_string(getuid()));
    ::mkdir(r.c_str(), 0700);
    return r;
}

fs::path resourcesDirectory() {
    fs::path r = envPath("RVPLAYER_RESOURCES");
    if (!r.empty()) return r;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // With the binary at /usr/bin/rvplayer this gives /usr/share/rvplayer/resources.
        fs::path installed = exe.parent_path().parent_path() / "share/rvplayer/resources";
        if (fs::is_directory(installed, ec)) return installed;
    }
    return fs::path(RV_SOURCE_RESOURCES);
}

fs::path resourcePath(const std::string& relative) {
    return resourcesDirectory() / relative;
}

}  // namespace foundation
