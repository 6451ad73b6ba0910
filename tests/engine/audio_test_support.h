// Helpers shared by the audio output tests: reading what went to standard error (log lines
// and status reports) and waiting for log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "tests/support/log_capture.h"

namespace rvtest {

// Captures standard error (the console log and the "Error: ..." reports share it) from
// construction until lines() is called, and answers its lines with the log's timestamp prefix
// removed, in the order they were written.
class StderrLines {
  public:
    StderrLines() { testing::internal::CaptureStderr(); }
    ~StderrLines() {
        if (!taken_) testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> lines() {
        taken_ = true;
        const std::string text = testing::internal::GetCapturedStderr();
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) out.push_back(withoutLogPrefix(line));
        return out;
    }

  private:
    // "YYYY-MM-DD HH:MM:SS.mmm rvplayer[pid] message" -> "message"; other lines as they are.
    static std::string withoutLogPrefix(const std::string& line) {
        static const std::string pattern = "dddd-dd-dd dd:dd:dd.ddd rvplayer[";
        if (line.size() < pattern.size()) return line;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const bool digit = line[i] >= '0' && line[i] <= '9';
            if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) return line;
        }
        const size_t end = line.find("] ", pattern.size());
        return end == std::string::npos ? line : line.substr(end + 2);
    }

    bool taken_ = false;
};

inline bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace rvtest
