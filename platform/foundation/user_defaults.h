// User defaults: a JSON object in $XDG_CONFIG_HOME/rvplayer/defaults.json. Every change is
// written at once, atomically (temporary file, fsync, rename). A file that cannot be parsed
// is moved aside to "defaults.json.broken-<time>" and reported, never overwritten.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>

namespace foundation {

class UserDefaults {
  public:
    static UserDefaults& standard();
    // A store over another file (tests).
    explicit UserDefaults(std::filesystem::path file);

    nlohmann::json objectForKey(const std::string& key) const;  // null when absent
    bool boolForKey(const std::string& key) const;              // false when absent
    void setObject(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void removeObjectForKey(const std::string& key);
    // Writes the current state; answers false (and logs) when the file cannot be written.
    bool synchronize();

    const std::filesystem::path& path() const { return path_; }

  private:
    void load();
    std::filesystem::path path_;
    mutable std::recursive_mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace foundation
