// The URL relay's two messages, through real sockets: what a local client sends the running
// instance (its first byte even), and what an instance answers "rvplayer --open-url" (its first
// byte odd: the URL to send, a zero byte, then the answer).
//
// The instance takes exactly one line that is a URL it can relay, gives exactly that URL to
// its handler and answers "OK"; a line that is a launch's request ("activate [FILE-URI]") goes
// to the activation handler, with exactly the file the line names, and is answered "OK";
// anything else gets "ERR" (or nothing) and reaches no handler.
// The client reports a delivery only when the instance answered the line "OK".
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/url_relay.h"
#include "platform/foundation/run_loop.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// The relay's own limits on a URL and on any line.
constexpr size_t kMaxURLLength = 8192;
constexpr size_t kMaxLineLength = 16 + 3 * 4096;

fs::path gInstanceRuntime;  // where the real relay listens
fs::path gClientRuntime;    // where the stand-in instance below listens
app::UrlRelay* gRelay = nullptr;
std::vector<std::string> gHandled;
std::vector<std::optional<fs::path>> gActivations;

// Socket calls that a signal interrupts are made again: libFuzzer's timer interrupts them.
ssize_t recvRetrying(int fd, void* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t sendRetrying(int fd, const char* data, size_t size) {
    ssize_t n;
    do {
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A stand-in instance: answers each connection with the current answer after reading what the
// client sent up to its first newline.
struct StandIn {
    int listenFd = -1;
    std::mutex mutex;
    std::string answer;
    std::string received;
    std::thread thread;

    void start(const fs::path& socketPath) {
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        FUZZ_CHECK(::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        FUZZ_CHECK(::listen(listenFd, 4) == 0);
        thread = std::thread([this] { serve(); });
        thread.detach();
    }

    void serve() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);  // EINTR: try again
            if (fd < 0) continue;
            std::string got;
            char c;
            while (recvRetrying(fd, &c, 1) == 1) {
                got += c;
                if (c == '\n') break;
            }
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received = got;
                reply = answer;
            }
            size_t sent = 0;
            while (sent < reply.size()) {
                ssize_t n = sendRetrying(fd, reply.data() + sent, reply.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(fd);
        }
    }
};

StandIn* gStandIn = nullptr;

// What the instance must make of `bytes`: the URL it takes, the launch it takes (with its
// file, if any), or neither.
struct Expected {
    std::optional<std::string> url;
    std::optional<std::optional<fs::path>> activation;
};
Expected expected(const std::string& bytes) {
    size_t newline = bytes.find('\n');
    if (newline == std::string::npos || newline > kMaxLineLength) return {};
    std::string line = bytes.substr(0, newline);
    std::optional<fs::path> file;
    if (app::parseActivationRequest(line, file)) return {std::nullopt, file};
    if (newline > kMaxURLLength || !app::isRelayableURL(line)) return {};
    return {line, std::nullopt};
}

void fuzzInstance(const std::string& bytes) {
    setenv("XDG_RUNTIME_DIR", gInstanceRuntime.c_str(), 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, app::UrlRelay::socketPath().c_str(),
                 sizeof address.sun_path - 1);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    FUZZ_CHECK(connected == 0);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = sendRetrying(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) break;  // the instance stopped reading (a line too long): it answers below
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[64];
    ssize_t n;
    while ((n = recvRetrying(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, size_t(n));
    ::close(fd);

    // The handler runs on the main queue, which was given the URL before the answer was sent.
    foundation::RunLoop::main().runPending();
    const Expected e = expected(bytes);
    if (e.url) {
        FUZZ_CHECK(reply == "OK\n");
        FUZZ_CHECK(gHandled.size() == 1 && gHandled[0] == *e.url);
        FUZZ_CHECK(gActivations.empty());
    } else if (e.activation) {
        FUZZ_CHECK(reply == "OK\n");
        FUZZ_CHECK(gActivations.size() == 1 && gActivations[0] == *e.activation);
        FUZZ_CHECK(gHandled.empty());
    } else {
        FUZZ_CHECK(reply == "ERR\n" || reply.empty());
        FUZZ_CHECK(gHandled.empty() && gActivations.empty());
    }
    gHandled.clear();
    gActivations.clear();
}

void fuzzClient(const std::string& bytes) {
    setenv("XDG_RUNTIME_DIR", gClientRuntime.c_str(), 1);
    size_t zero = bytes.find('\0');
    std::string url = bytes.substr(0, zero);
    std::string answer = zero == std::string::npos ? std::string() : bytes.substr(zero + 1);
    {
        std::lock_guard<std::mutex> lock(gStandIn->mutex);
        gStandIn->answer = answer;
        gStandIn->received.clear();
    }
    std::string message;
    const app::RelayResult result = app::sendURLToRunningInstance(url, &message);
    if (!app::isRelayableURL(url)) {
        FUZZ_CHECK(result == app::RelayResult::Refused);
        return;
    }
    const size_t newline = answer.find('\n');
    const std::string line = answer.substr(0, newline);
    if (newline != std::string::npos && line == "OK") {
        FUZZ_CHECK(result == app::RelayResult::Delivered);
    } else {
        FUZZ_CHECK(result != app::RelayResult::Delivered);
    }
    std::lock_guard<std::mutex> lock(gStandIn->mutex);
    FUZZ_CHECK(gStandIn->received == url + "\n");
}

fs::path runtimeFolder(const std::string& name) {
    // A socket's path must fit in 108 bytes: these folders are short.
    std::string pattern = "/tmp/rvfuzz-" + name + "-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    foundation::RunLoop::main();
    gInstanceRuntime = runtimeFolder("relay");
    gClientRuntime = runtimeFolder("client");
    setenv("XDG_RUNTIME_DIR", gInstanceRuntime.c_str(), 1);
    gRelay = new app::UrlRelay([](const std::string& url) { gHandled.push_back(url); });
    gRelay->setActivationHandler(
        [](const std::optional<fs::path>& file) { gActivations.push_back(file); });
    FUZZ_CHECK(gRelay->start() == app::UrlRelay::StartResult::Listening);

    fs::create_directory(gClientRuntime / "rvplayer");
    ::chmod((gClientRuntime / "rvplayer").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", gClientRuntime.c_str(), 1);
    gStandIn = new StandIn;
    gStandIn->start(app::UrlRelay::socketPath());
    std::atexit([] {
        gRelay->stop();
        std::error_code ec;
        fs::remove_all(gInstanceRuntime, ec);
        fs::remove_all(gClientRuntime, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        fuzzClient(bytes);
    } else {
        fuzzInstance(bytes);
    }
    return 0;
}
