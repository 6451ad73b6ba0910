// Collects the console log lines (without their time stamps) written while it lives, from
// every thread. Tests look for a line that contains a text, or for a line exactly.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace rvtest {

class LogCapture {
  public:
    LogCapture() {
        foundation::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { foundation::setLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Every line, each ended by "\n".
    std::string text() const {
        std::string all;
        for (const auto& l : lines()) all += l + "\n";
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

    // Lines that contain `text`.
    bool contains(const std::string& text) const { return count(text) > 0; }
    size_t count(const std::string& text) const {
        auto all = lines();
        return std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    }

    // Lines equal to `line`.
    bool hasLine(const std::string& line) const { return countLine(line) > 0; }
    int countLine(const std::string& line) const {
        auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // Index of the first line equal to `line` at or after `from`, or -1.
    int find(const std::string& line, int from = 0) const {
        auto all = lines();
        for (size_t i = static_cast<size_t>(std::max(0, from)); i < all.size(); ++i) {
            if (all[i] == line) return static_cast<int>(i);
        }
        return -1;
    }
    // Lines that start with `prefix`.
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace rvtest
