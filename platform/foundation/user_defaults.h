// User defaults: a JSON object in $XDG_CONFIG_HOME/rvplayer/defaults.json. Values change in
// memory at once; the file is written off the calling thread by a writer thread of the store,
// atomically (temporary file, fsync, rename), once per change set: one setObject() or
// setObjects() is one change set, and change sets that come while a write is under way are
// written together by the next one. synchronize() waits until everything changed so far is in
// the file. The standard store is also written out when the process exits.
//
// The file is read on the first use of the store, by the thread that uses it first (a large
// file is parsed where a worker asks for it, not where the store is made). A file that cannot
// be parsed is moved aside to "defaults.json.broken-<time>" and reported, never overwritten.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace foundation {

class UserDefaults {
  public:
    // The application's store. Never destroyed: worker threads may still read it while the
    // process exits, and whatever is not yet written is written at exit.
    static UserDefaults& standard();
    // A store over another file (tests). Its destruction writes what is pending.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    nlohmann::json objectForKey(const std::string& key) const;  // null when absent
    bool boolForKey(const std::string& key) const;              // false when absent
    // One change set each; a null value removes the key.
    void setObject(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void removeObjectForKey(const std::string& key);
    // Every key of the object `values` at once, as one change set (null values remove).
    void setObjects(const nlohmann::json& values);
    // Waits until every change made so far is in the file; answers false (the write has
    // logged why) when the last write failed. Any thread.
    bool synchronize();

    const std::filesystem::path& path() const { return path_; }

    // Tests: called on the writing thread after each write of the file, with its outcome.
    void setWriteObserver(std::function<void(bool written)> observer);

  private:
    // Reads the file once, on first use (mutex_ held).
    void loadIfNeeded() const;
    // Records a change set (mutex_ held) and wakes the writer, starting it when needed.
    void changed(std::unique_lock<std::mutex>& lock);
    void writeLoop();
    bool writeFile(const std::string& text) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Read from the file on first use, even by a reader.
    mutable nlohmann::json values_ = nlohmann::json::object();
    mutable bool loaded_ = false;
    // Change sets made, and change sets in the file (or given up on by a failed write).
    uint64_t changes_ = 0;
    uint64_t written_ = 0;
    bool lastWriteOk_ = true;
    bool closing_ = false;
    std::function<void(bool)> writeObserver_;
    std::thread writer_;
    int writerProcess_ = 0;  // the process the writer thread runs in
};

}  // namespace foundation
