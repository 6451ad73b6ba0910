#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace foundation {
namespace fs = std::filesystem;

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(configDirectory() / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(fs::path file) : path_(std::move(file)) {
    load();
}

void UserDefaults::load() {
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for the user and start empty; it is never overwritten.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    fs::path aside = path_;
    aside += ".broken-" + std::to_string(stamp);
    fs::rename(path_, aside, ec);
    log("The user defaults in %s could not be read; they were kept as %s", path_.c_str(),
        aside.c_str());
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    nlohmann::json v = objectForKey(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return false;
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = value;
    }
    synchronize();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    setObject(key, nullptr);
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    std::string text = values_.dump(2);
    fs::path tmp = path_;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    size_t written = 0;
    while (ok && written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok) {
        log("Couldn't write the user defaults to %s", path_.c_str());
        ::unlink(tmp.c_str());
    }
    return ok;
}

}  // namespace foundation
