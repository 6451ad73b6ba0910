/*
 * Replaces the test process with dbus-run-session, which starts the same binary again on a bus of
 * its own. An environment variable tells the two passes apart: the first prepares folders and
 * variables, the second starts the keyring if asked. An answer of -1 means carry on; zero or more
 * is an exit status.
 */
#include "tests/support/keyring_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace rvtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInsideMarker = "RV_TEST_SESSION_BUS";

// Starts the keyring daemon, writes the empty password ("\n") to it and waits until it has
// put itself in the background, by which time it serves the Secret Service on the bus.
bool startKeyring() {
    ProgramOptions options;
    options.input = "\n";
    options.discardOutput = true;
    const int status =
        runProgram({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"},
                   nullptr, options);
    if (status == 127) {
        std::fprintf(stderr, "keyring session: cannot start gnome-keyring-daemon\n");
        return false;
    }
    if (status != 0) {
        std::fprintf(stderr, "keyring session: gnome-keyring-daemon failed\n");
        return false;
    }
    return true;
}

}  // namespace

int runInsideKeyringSession(int argc, char** argv) {
    return runInsideSessionBus(argc, argv, true);
}

int runInsideSessionBus(int argc, char** argv, bool withKeyring) {
    if (const char* inside = std::getenv(kInsideMarker); inside && *inside) {
        if (!withKeyring) return -1;
        // The daemon starts only in this second pass, where it inherits the private bus address
        // and folders.
        return startKeyring() ? -1 : 1;
    }
    // The resolved path starts the same binary again however argv[0] was written.
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path root = scratchDirectory(self.filename().string() + "-session");
    for (const char* sub : {"data", "config", "run", "home"}) {
        fs::create_directories(root / sub);
        // The XDG rules want a runtime folder that only its owner can enter.
        chmod((root / sub).c_str(), 0700);
    }
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("GNOME_KEYRING_CONTROL");
    setenv(kInsideMarker, "1", 1);

    std::vector<std::string> args = {"dbus-run-session", "--", self.string()};
    // Counting starts at 1 because `self` takes the place of argv[0]: "t --x" becomes
    // "dbus-run-session -- /path/t --x".
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    // Reached only when execvp fails; answering 1 keeps the tests from running on without the
    // private bus.
    std::fprintf(stderr, "session bus: cannot run dbus-run-session: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace rvtest
