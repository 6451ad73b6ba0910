// The console log: one timestamped line per message on standard error.
#pragma once

#include <functional>
#include <string>

namespace foundation {

// printf-style; writes "YYYY-MM-DD HH:MM:SS.mmm rvplayer[pid] message\n" as one write.
// A trailing newline in the message is not doubled.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Same, for an already formatted text.
void logText(const std::string& message);

// Tests capture the log: while a sink is installed every message goes to it (without the
// timestamp prefix) as well as to standard error. Pass nullptr to remove it.
void setLogSink(std::function<void(const std::string&)> sink);

// printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace foundation
