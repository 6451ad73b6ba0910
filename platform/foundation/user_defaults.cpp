#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace foundation {
namespace fs = std::filesystem;

namespace {

void writeStandardAtExit() {
    UserDefaults::standard().synchronize();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = [] {
        auto* d = new UserDefaults(configDirectory() / "defaults.json");
        // Registered after the store (and what its making used) exists, so the handler runs
        // before those statics go.
        std::atexit(writeStandardAtExit);
        return d;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(fs::path file) : path_(std::move(file)) {}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    // The writer writes what is pending before it ends.
    if (writer_.joinable()) writer_.join();
}

void UserDefaults::loadIfNeeded() const {
    if (loaded_) return;
    loaded_ = true;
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
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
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
    std::unique_lock<std::mutex> lock(mutex_);
    loadIfNeeded();
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = value;
    }
    changed(lock);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    setObject(key, nullptr);
}

void UserDefaults::setObjects(const nlohmann::json& values) {
    if (!values.is_object() || values.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    loadIfNeeded();
    for (const auto& [key, value] : values.items()) {
        if (value.is_null()) {
            values_.erase(key);
        } else {
            values_[key] = value;
        }
    }
    changed(lock);
}

void UserDefaults::setWriteObserver(std::function<void(bool)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeObserver_ = std::move(observer);
}

void UserDefaults::changed(std::unique_lock<std::mutex>&) {
    ++changes_;
    // A store that is only read never has a writer.
    if (!writer_.joinable()) {
        writerProcess_ = ::getpid();
        writer_ = std::thread([this] { writeLoop(); });
    }
    cv_.notify_all();
}

bool UserDefaults::synchronize() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A forked child (which may run the exit handlers) has no writer thread to wait for.
    if (writer_.joinable() && writerProcess_ != ::getpid()) return false;
    const uint64_t wanted = changes_;
    cv_.wait(lock, [&] { return written_ >= wanted; });
    return lastWriteOk_;
}

void UserDefaults::writeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return closing_ || changes_ > written_; });
        if (changes_ == written_) return;  // closing, and everything is written
        // Everything changed up to now goes into this one write.
        const uint64_t upTo = changes_;
        // Turned into text outside the lock: a large store takes a while to print, and readers
        // (the main thread among them) wait for nothing but the copy.
        const nlohmann::json values = values_;
        const std::function<void(bool)> observer = writeObserver_;
        lock.unlock();
        const bool ok = writeFile(values.dump(2));
        if (observer) observer(ok);
        lock.lock();
        written_ = upTo;
        lastWriteOk_ = ok;
        cv_.notify_all();
    }
}

bool UserDefaults::writeFile(const std::string& text) const {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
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
