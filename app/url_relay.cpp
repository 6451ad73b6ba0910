/*
 * Lets one running instance per user take request lines from later processes over a Unix socket,
 * and holds both ends of that exchange. On the instance's side start() checks the folder, takes
 * the lock, binds the socket and starts a thread, which reads a line, queues the decoded request
 * for the main queue and answers. On the sending side both public functions prepare a line for
 * sendRequest, which turns the outcome into a RelayResult. The lock, not the socket file, decides
 * which process is the instance.
 */
#include "app/url_relay.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxURLLength = 8192;
// A launch's line: "activate " and the file URI of a path as long as Linux allows, every byte
// escaped.
constexpr size_t kMaxRequestLength = 16 + 3 * 4096;
constexpr const char* kActivate = "activate";
// How long either side waits for the other's line before giving up on a connection.
constexpr int kIOTimeoutSeconds = 5;
// Clients are answered one at a time; the others wait in this queue.
constexpr int kListenBacklog = 8;
constexpr const char* kSocketName = "url-relay.socket";
constexpr const char* kLockName = "url-relay.lock";

// Call it right after the failed call, before another one changes errno.
std::string errnoText() {
    return std::strerror(errno);
}

// A folder is ours to trust when it is a real folder (not a link), owned by this user and not
// writable by anyone else.
bool isPrivateFolder(const fs::path& path, std::string* why) {
    // lstat describes a link itself, so a link to a good folder still fails the S_ISDIR test.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        *why = path.string() + ": " + errnoText();
        return false;
    }
    // 022 holds the write bits of group and others: 0755 passes, 0775 leaves 020 and fails.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
        *why = path.string() + " is not a folder of this user that only this user can write";
        return false;
    }
    return true;
}

// Creates the relay's folder owner-only, or checks the existing one.
bool preparePrivateFolder(const fs::path& dir, std::string* why) {
    // The parent comes first: whoever can write there could swap the relay's folder for another.
    if (!isPrivateFolder(dir.parent_path(), why)) return false;
    // An existing entry is no error here; the check that follows judges what it is.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = dir.string() + ": " + errnoText();
        return false;
    }
    if (!isPrivateFolder(dir, why)) return false;
    struct stat st {};
    ::lstat(dir.c_str(), &st);
    // An existing folder with mode 0755 passes the check above and is narrowed to 0700 here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        *why = dir.string() + ": " + errnoText();
        return false;
    }
    return true;
}

bool fillAddress(sockaddr_un& address, const fs::path& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for the final zero byte that memset has already put there; hence >=
    // and not >.
    if (path.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return true;
}

// The kernel supplies the peer's user, so the peer cannot claim another one. The result means
// something only when *ok is true.
uid_t peerUid(int fd, bool* ok) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    *ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    return credentials.uid;
}

// A recv or send that waits too long then fails, which readLine and sendAll report as false.
// Without this a silent peer would block its partner without end.
void setTimeouts(int fd) {
    timeval tv{kIOTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads up to and without "\n"; false on a timeout, an error, end of stream first or a line
// longer than `limit`.
bool readLine(int fd, size_t limit, std::string& line) {
    line.clear();
    char buffer[512];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            // Bytes received after the newline are dropped, since each side sends a single line. A
            // line of exactly `limit` bytes still passes.
            if (buffer[i] == '\n') return true;
            line += buffer[i];
            if (line.size() > limit) return false;
        }
    }
}

bool sendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // One send may take just part of the text, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Blocks queued on the main queue hold this through a shared_ptr, so it can outlive the relay.
// They test `alive` when they run, and stop() clears it.
struct Shared {
    std::atomic<bool> alive{true};
    UrlRelay::Handler handler;
    UrlRelay::ActivationHandler activationHandler;
};

}  // namespace

bool isRelayableURL(const std::string& url) {
    if (url.empty() || url.size() > kMaxURLLength) return false;
    for (unsigned char c : url) {
        if (c < 0x21 || c > 0x7e) return false;
    }
    return true;
}

std::string activationRequest(const std::optional<fs::path>& file) {
    if (!file) return kActivate;
    std::error_code ec;
    const fs::path absolute = fs::absolute(*file, ec);
    gchar* uri = g_filename_to_uri((ec ? *file : absolute).c_str(), nullptr, nullptr);
    if (!uri) return "";
    std::string line = std::string(kActivate) + " " + uri;
    g_free(uri);
    return line;
}

// `file` is written only when the result is true; a plain "activate" clears it.
bool parseActivationRequest(const std::string& line, std::optional<fs::path>& file) {
    if (line == kActivate) {
        file.reset();
        return true;
    }
    const std::string prefix = std::string(kActivate) + " ";
    // rfind with position 0 matches the prefix at the start of the line and nowhere else.
    if (line.size() > kMaxRequestLength || line.rfind(prefix, 0) != 0) return false;
    const std::string uri = line.substr(prefix.size());
    for (unsigned char c : uri) {
        if (c < 0x21 || c > 0x7e) return false;
    }
    // A file URI and nothing else: no other scheme, no other host, an absolute path in which
    // no escaped byte ends the name early.
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = !host || std::strcmp(host, "localhost") == 0;
    g_free(host);
    if (!path) return false;
    const std::string name(path);
    g_free(path);
    if (!local || name.empty() || name[0] != '/' || uri.find("%00") != std::string::npos)
        return false;
    file = fs::path(name);
    return true;
}

// lockFd stays open as long as this process is the instance, because closing it gives up the
// flock. stop() writes to wakePipe[1] to end the poll on wakePipe[0].
struct UrlRelay::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread thread;

    void serve() {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                foundation::log("The URL relay stopped: %s", errnoText().c_str());
                return;
            }
            // The wake-up is looked at before the socket, so clients still waiting cannot delay a
            // stop.
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    answer(client);
                    ::close(client);
                }
            }
        }
    }

    // Runs on the listening thread, while the handlers run on the main queue. The caller closes
    // `client`.
    void answer(int client) {
        bool ok = false;
        uid_t uid = peerUid(client, &ok);
        if (!ok || uid != ::getuid()) {
            foundation::log("The URL relay refused a connection from another user (uid %u)",
                            static_cast<unsigned>(uid));
            return;
        }
        setTimeouts(client);
        std::string url;
        if (!readLine(client, kMaxRequestLength, url)) {
            sendAll(client, "ERR\n");
            return;
        }
        std::optional<fs::path> file;
        // Tried before the URL test, because a bare "activate" is visible ASCII and would pass as
        // a URL. A malformed launch such as "activate x" fails both, the second because of its
        // space.
        if (parseActivationRequest(url, file)) {
            auto shared = this->shared;
            if (!shared->activationHandler) {
                sendAll(client, "ERR\n");
                return;
            }
            // The block captures the shared state and not the relay, which may be gone when it
            // runs.
            dispatch::Queue::main().async([shared, file] {
                if (shared->alive && shared->activationHandler) shared->activationHandler(file);
            });
            // OK says that the request was queued; the handler may not have run yet.
            sendAll(client, "OK\n");
            return;
        }
        if (!isRelayableURL(url)) {
            sendAll(client, "ERR\n");
            return;
        }
        // The URL may carry an access token: it is never written to the log.
        auto shared = this->shared;
        dispatch::Queue::main().async([shared, url] {
            if (shared->alive && shared->handler) shared->handler(url);
        });
        sendAll(client, "OK\n");
    }

    // The lock goes last, so no other process can become the instance while this socket is open.
    // Setting -1 makes a second call harmless.
    void closeAll() {
        for (int* fd : {&listenFd, &wakePipe[0], &wakePipe[1], &lockFd}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
};

fs::path UrlRelay::directory() {
    return foundation::runtimeDirectory() / "rvplayer";
}
fs::path UrlRelay::socketPath() {
    return directory() / kSocketName;
}
fs::path UrlRelay::lockPath() {
    return directory() / kLockName;
}

UrlRelay::UrlRelay(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->shared->handler = std::move(handler);
}

void UrlRelay::setActivationHandler(ActivationHandler handler) {
    // The listening thread reads it: it is set before that thread starts.
    if (isListening()) return;
    impl_->shared->activationHandler = std::move(handler);
}

UrlRelay::~UrlRelay() {
    stop();
}

bool UrlRelay::isListening() const {
    // The thread is joinable from a successful start until stop() has joined it.
    return impl_->thread.joinable();
}

// The order matters: the folder is checked before files are made in it, and the lock is held
// before the socket file is touched. Failures after the lock file is opened go through closeAll,
// so start can be tried again.
UrlRelay::StartResult UrlRelay::start() {
    if (isListening()) return StartResult::Listening;
    Impl& d = *impl_;
    std::string why;
    fs::path dir = directory();
    if (!preparePrivateFolder(dir, &why)) {
        foundation::log("The URL relay cannot start: %s", why.c_str());
        return StartResult::Failed;
    }
    // The file stays after stop(). If it were deleted, two processes could each lock a different
    // file under the same name.
    d.lockFd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (d.lockFd < 0) {
        foundation::log("The URL relay cannot start: %s: %s", lockPath().c_str(),
                        errnoText().c_str());
        return StartResult::Failed;
    }
    // LOCK_NB makes a second instance return at once instead of waiting for the first to end.
    if (::flock(d.lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before logging and closing, which may change errno.
        bool busy = errno == EWOULDBLOCK;
        if (!busy)
            foundation::log("The URL relay cannot lock %s: %s", lockPath().c_str(),
                            errnoText().c_str());
        d.closeAll();
        return busy ? StartResult::AlreadyRunning : StartResult::Failed;
    }

    // Holding the lock, any socket file left behind belongs to an instance that is gone.
    fs::path path = socketPath();
    ::unlink(path.c_str());
    sockaddr_un address{};
    if (!fillAddress(address, path)) {
        foundation::log("The URL relay cannot start: the path %s is too long", path.c_str());
        d.closeAll();
        return StartResult::Failed;
    }
    d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The steps stop at the first failure. The mode is set between bind and listen, so the socket
    // is already owner-only when it begins to accept connections.
    bool ok = d.listenFd >= 0 &&
              ::bind(d.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::chmod(path.c_str(), 0600) == 0 && ::listen(d.listenFd, kListenBacklog) == 0 &&
              ::pipe2(d.wakePipe, O_CLOEXEC) == 0;
    if (!ok) {
        foundation::log("The URL relay cannot listen on %s: %s", path.c_str(), errnoText().c_str());
        ::unlink(path.c_str());
        d.closeAll();
        return StartResult::Failed;
    }
    d.shared->alive = true;
    // The thread uses Impl by reference, so it must be joined before Impl is destroyed; the
    // destructor does this through stop().
    d.thread = std::thread([&d] { d.serve(); });
    return StartResult::Listening;
}

void UrlRelay::stop() {
    Impl& d = *impl_;
    // Cleared first, so that requests already queued are dropped even if the relay never gets to
    // run again.
    d.shared->alive = false;
    if (!d.thread.joinable()) return;
    char byte = 1;
    while (::write(d.wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // A client being answered is finished first, so this can wait for its timeouts. The socket
    // file is then removed while the lock is still held; after closeAll the same path could belong
    // to a new instance.
    d.thread.join();
    ::unlink(socketPath().c_str());
    d.closeAll();
}

namespace {

// Sends one request line to the running instance and waits for its answer.
RelayResult sendRequest(const std::string& line, std::string* message) {
    auto fail = [message](RelayResult result, std::string text) {
        if (message) *message = std::move(text);
        return result;
    };
    fs::path path = UrlRelay::socketPath();
    std::string why;
    struct stat st {};
    // start() makes this folder, so without it no instance can be listening.
    if (::lstat(UrlRelay::directory().c_str(), &st) != 0) {
        return fail(RelayResult::NoInstance, "no running instance");
    }
    // The URL may carry an access token: only hand it to a socket in our private folder.
    if (!isPrivateFolder(UrlRelay::directory(), &why)) return fail(RelayResult::Failed, why);
    sockaddr_un address{};
    if (!fillAddress(address, path)) return fail(RelayResult::Failed, "socket path too long");

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(RelayResult::Failed, errnoText());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved because close may overwrite errno.
        int e = errno;
        ::close(fd);
        // ENOENT means there is no socket file, ECONNREFUSED that one was left behind with nobody
        // listening.
        if (e == ENOENT || e == ECONNREFUSED) {
            return fail(RelayResult::NoInstance, "no running instance");
        }
        return fail(RelayResult::Failed, std::strerror(e));
    }
    bool ok = false;
    uid_t uid = peerUid(fd, &ok);
    // The instance is checked too, before the request is sent to it.
    if (!ok || uid != ::getuid()) {
        ::close(fd);
        return fail(RelayResult::Failed, "the socket belongs to another user");
    }
    setTimeouts(fd);
    std::string reply;
    bool sent = sendAll(fd, line + "\n");
    // The two answers have 2 and 3 characters, so a limit of 16 is ample.
    bool answered = sent && readLine(fd, 16, reply);
    ::close(fd);
    if (!answered) return fail(RelayResult::Failed, "the running instance did not answer");
    if (reply == "OK") return fail(RelayResult::Delivered, "");
    return fail(RelayResult::Refused, "the running instance refused the request");
}

}  // namespace

RelayResult sendURLToRunningInstance(const std::string& url, std::string* message) {
    // Refused here without connecting, as a space or newline would break the one-line protocol.
    if (!isRelayableURL(url)) {
        if (message) *message = "not a URL that can be handed on";
        return RelayResult::Refused;
    }
    return sendRequest(url, message);
}

RelayResult activateRunningInstance(const std::optional<fs::path>& file, std::string* message) {
    const std::string line = activationRequest(file);
    // Tested here because an empty request would reach the instance as a bare newline.
    if (line.empty()) {
        if (message) *message = "the file's path cannot be handed on";
        return RelayResult::Failed;
    }
    return sendRequest(line, message);
}

}  // namespace app
