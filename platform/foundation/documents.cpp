#include "platform/foundation/documents.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace fs = std::filesystem;

namespace foundation::documents {

namespace {

// The file manager's sort key of a name, case-insensitive in every locale (the C locale's
// collation alone would put "Zoo" before "apple"). GLib wants valid UTF-8; a name that is not
// gets the key of its repaired form, and the raw bytes break ties.
std::string collateKey(const std::string& name) {
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    gchar* folded = g_utf8_casefold(valid, -1);
    gchar* key = g_utf8_collate_key_for_filename(folded, -1);
    std::string result(key);
    g_free(key);
    g_free(folded);
    g_free(valid);
    return result;
}

}  // namespace

fs::path folder() {
    return documentsDirectory();
}

fs::path fullPath(const std::string& name) {
    return fs::path(folder().string() + "/" + name);
}

namespace {

// The folder's entries ("." and ".." aside) that `keep` accepts, in the file manager's order.
template <class Keep>
std::vector<std::string> sortedEntries(const fs::path& dir, const Keep& keep) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    errno = 0;
    while (dirent* entry = readdir(d)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!keep(entry->d_name)) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(d);

    // Only the names kept are given sort keys (the keys cost more than the listing itself).
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(collateKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return names;
}

}  // namespace

std::vector<std::string> listing(const fs::path& dir) {
    return sortedEntries(dir, [](const char*) { return true; });
}

std::vector<std::string> listing() {
    return listing(folder());
}

std::string extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool hasExtension(const std::string& name, const std::vector<std::string>& extensions) {
    if (name.find('.') == std::string::npos) return false;
    const std::string ext = extension(name);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::vector<std::string> filteredListing(const fs::path& dir,
                                         const std::vector<std::string>& extensions) {
    return sortedEntries(dir, [&](const char* name) { return hasExtension(name, extensions); });
}

std::vector<std::string> filteredListing(const std::vector<std::string>& extensions) {
    return filteredListing(folder(), extensions);
}

std::optional<double> fileSizeAtPath(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_size);
}

std::optional<double> fileSize(const std::string& name) {
    return fileSizeAtPath(fullPath(name));
}

std::string sizeText(double bytes) {
    // Megabytes in double, narrowed to float; the Gb test is made on the narrowed value.
    const float megabytes = static_cast<float>(bytes * (1.0 / 1048576.0));
    if (megabytes < 1024.0f) return format("%0.1f Mb", static_cast<double>(megabytes));
    const float gigabytes = megabytes * (1.0f / 1024.0f);
    return format("%0.1f Gb", static_cast<double>(gigabytes));
}

std::string durationText(float seconds) {
    // Not a number, infinities and negative durations have no clock form; they read as zero.
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    if (seconds > static_cast<float>(INT_MAX / 2)) seconds = static_cast<float>(INT_MAX / 2);
    const int hours = static_cast<int>(seconds) / 3600;
    const float rest = seconds - static_cast<float>(hours * 3600);
    const int minutes = static_cast<int>(rest) / 60;
    const int secs = static_cast<int>(rest - static_cast<float>(minutes * 60));
    return format("%d:%02d:%02d", hours, minutes, secs);
}

std::string displayName(const std::string& name) {
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

bool removeRecord(const std::string& name) {
    const fs::path path = fullPath(name);
    std::error_code ec;
    (void)fs::exists(path, ec);  // asked, as before every removal; the answer is not needed
    ec.clear();
    // A plain removal: a folder that is not empty is refused rather than emptied.
    if (fs::remove(path, ec) && !ec) return true;
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    log("File Manager: %s %d %s", "file", ec.value(),
        format("{path = \"%s\"; reason = \"%s\"}", displayName(path.string()).c_str(),
               ec.message().c_str())
            .c_str());
    return false;
}

}  // namespace foundation::documents
