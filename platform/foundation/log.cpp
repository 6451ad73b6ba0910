/*
 * Formats printf-style messages and writes each as one stamped line to standard error, then passes
 * the bare message to the sink if one is installed. log() and format() share vformat(), and log()
 * leaves the output to logText(). The sink and its mutex are function-local statics, so they are
 * ready on first use, even during static initialisation.
 */
#include "platform/foundation/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace foundation {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    // vsnprintf uses up the list it is given; the first try takes a copy so that args still serves
    // the second.
    va_copy(copy, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminating null: 511 characters fit in small, while 512 need the second
    // pass with 513 bytes.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
    std::vector<char> big(n + 1);
    vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), n);
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

void logText(const std::string& text) {
    std::string message = text;
    while (!message.empty() && message.back() == '\n') message.pop_back();

    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = format("%s.%03d rvplayer[%d] ", stamp, ms, static_cast<int>(getpid()));
    line += message;
    line += '\n';
    // One write per line keeps lines from different threads whole.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;

    // The sink runs with this non-recursive mutex held, so it must not log or call setLogSink()
    // itself.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) sink()(message);
}

void log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    logText(s);
}

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace foundation
