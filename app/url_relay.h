// Hands URLs (the return of a Facebook login) from "rvplayer --open-url URL", and later
// launches ("rvplayer [FILE]" while the application runs), to the running instance of the
// application. There is one instance per user: it holds a lock file and listens on a local
// socket in $XDG_RUNTIME_DIR/rvplayer/, a folder only the user can enter, and answers only
// connections from processes of the same user.
//
// The wire protocol is one line each way. The client sends the URL and "\n", or for a launch
// "activate\n" or "activate FILE-URI\n" (the file:// URI of an absolute path, every byte
// that needs it escaped, so that no path can break the line); the instance answers "OK\n"
// when it took the request or "ERR\n" when it refused it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class UrlRelay {
  public:
    using Handler = std::function<void(const std::string& url)>;
    // A later launch: its FILE (an absolute path) or nothing.
    using ActivationHandler = std::function<void(const std::optional<std::filesystem::path>&)>;

    enum class StartResult {
        Listening,       // this process is the instance now
        AlreadyRunning,  // another instance of the user holds the lock
        Failed,          // the folder or the socket could not be set up (logged)
    };

    // The folder, socket and lock file the relay uses.
    static std::filesystem::path directory();
    static std::filesystem::path socketPath();
    static std::filesystem::path lockPath();

    // Every accepted URL is given to `handler` on the main queue, while the relay runs.
    explicit UrlRelay(Handler handler);
    ~UrlRelay();  // stops
    UrlRelay(const UrlRelay&) = delete;
    UrlRelay& operator=(const UrlRelay&) = delete;

    // Where launches handed over go, on the main queue, while the relay runs (set it before
    // start). Without one, launches are refused.
    void setActivationHandler(ActivationHandler handler);

    // Takes the instance lock and starts listening on a thread of its own. Call start and stop
    // on the main thread; after stop no queued URL reaches the handler.
    StartResult start();
    void stop();
    bool isListening() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

enum class RelayResult {
    Delivered,   // the running instance took the URL
    NoInstance,  // no instance is listening
    Refused,     // the instance refused the URL (not one it can take)
    Failed,      // something else went wrong; `message` says what
};

// A URL the relay carries: 1 to 8192 visible ASCII characters (no spaces or controls).
bool isRelayableURL(const std::string& url);

// Sends the URL to the running instance of this user and waits for its answer.
RelayResult sendURLToRunningInstance(const std::string& url, std::string* message = nullptr);

// Hands a launch to the running instance of this user: `file` (made absolute here) for it to
// play, or nothing (it only comes to the front). Waits for its answer.
RelayResult activateRunningInstance(const std::optional<std::filesystem::path>& file,
                                    std::string* message = nullptr);

// The request line of a launch (without "\n"), and back: the file it names, nothing for a
// plain "activate", or false when `line` is no launch request or names no absolute local path.
std::string activationRequest(const std::optional<std::filesystem::path>& file);
bool parseActivationRequest(const std::string& line, std::optional<std::filesystem::path>& file);

}  // namespace app
