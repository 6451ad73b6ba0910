// The single-instance URL relay (the running instance's socket) and `rvplayer --open-url`.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/url_relay.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/fixtures.h"

namespace app {
// The command table main() keeps; the test links the --open-url tool without main().
std::vector<Command>& commands() {
    // A function-local static is built on the first call, so code that registers a command during
    // static initialization finds a ready table whatever the link order.
    static std::vector<Command> table;
    return table;
}
}  // namespace app

using app::RelayResult;
using app::UrlRelay;
using foundation::RunLoop;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kURL = "fb123456789012345://authorize#access_token=T&expires_in=60&state=abc";

class RelayTest : public testing::Test {
  protected:
    void SetUp() override {
        // A short folder: a socket's path must fit in 108 bytes.
        char pattern[] = "/tmp/rvrelay-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and holds the
        // real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        // The relay's paths are worked out from this variable, so it must be set before a test
        // asks for them. A fresh folder for each test also keeps it away from an instance the
        // person really runs.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The owner's rights are restored first so that the removal can enter the folder. Both
        // calls take an error code, so a failed cleanup does not throw.
        fs::permissions(runtime, fs::perms::owner_all, ec);
        fs::remove_all(runtime, ec);
    }

    // The handler captures the fixture, so a relay that uses it must not outlive the test.
    // `onMain` is sticky: one call off the main thread leaves it false, whatever later calls do.
    UrlRelay::Handler recorder() {
        return [this](const std::string& url) {
            onMain = onMain && RunLoop::main().isMainThread();
            received.push_back(url);
        };
    }

    static mode_t modeOf(const fs::path& p) {
        // lstat reports on a link itself, where stat would report on what it points to.
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    }

    // Sends one raw line and answers the reply line.
    static std::string rawExchange(const std::string& line) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = UrlRelay::socketPath();
        // No terminator is copied: the address was zero-filled, and the short runtime folder
        // leaves room after the path.
        std::copy(path.begin(), path.end(), address.sun_path);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return "no connection";
        }
        EXPECT_EQ(send(fd, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
        char buffer[64];
        // This blocks until the relay answers or closes. The expected replies are three or four
        // bytes, far below the buffer's size, and a close without a reply gives the empty string.
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        close(fd);
        return n > 0 ? std::string(buffer, n) : "";
    }

    fs::path runtime;
    std::vector<std::string> received;
    bool onMain = true;
};

// Runs the tool through the command table and answers its exit code. The -1 for a missing command
// differs from the 0, 1 and 2 that the tests expect.
int runOpenURL(const std::vector<std::string>& args) {
    for (const auto& c : app::commands()) {
        if (c.flag == "--open-url") return c.run(args);
    }
    ADD_FAILURE() << "--open-url is not registered";
    return -1;
}

}  // namespace

TEST_F(RelayTest, HandsTheURLToTheRunningInstanceOnTheMainQueue) {
    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::Delivered);
    // Delivery is confirmed before the handler has run, so the main loop must turn before the URL
    // can be looked for.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received.size() == 1; }, 5s));
    EXPECT_EQ(received[0], kURL);
    EXPECT_TRUE(onMain);
}

TEST_F(RelayTest, TheSocketAndItsFolderAreOwnerOnly) {
    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    EXPECT_EQ(UrlRelay::directory(), runtime / "rvplayer");
    mode_t socketMode = modeOf(UrlRelay::socketPath());
    EXPECT_TRUE(S_ISSOCK(socketMode));
    EXPECT_EQ(socketMode & 0777, 0600u);
    mode_t folderMode = modeOf(UrlRelay::directory());
    EXPECT_TRUE(S_ISDIR(folderMode));
    EXPECT_EQ(folderMode & 0777, 0700u);
    EXPECT_EQ(modeOf(UrlRelay::lockPath()) & 0777, 0600u);
}

TEST_F(RelayTest, OneInstancePerUser) {
    UrlRelay first(recorder());
    ASSERT_EQ(first.start(), UrlRelay::StartResult::Listening);
    UrlRelay second(recorder());
    EXPECT_EQ(second.start(), UrlRelay::StartResult::AlreadyRunning);
    EXPECT_FALSE(second.isListening());
    // The first one still serves.
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::Delivered);
    first.stop();
    EXPECT_FALSE(fs::exists(UrlRelay::socketPath()));
    // The refused start left `second` usable: once the first has stopped, the same object can take
    // over.
    EXPECT_EQ(second.start(), UrlRelay::StartResult::Listening);
}

TEST_F(RelayTest, WithoutAnInstanceNothingIsDelivered) {
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::NoInstance);
    {
        UrlRelay relay(recorder());
        ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    }
    // Leaving the scope destroyed the relay without a call to stop(), and that alone must end the
    // service.
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::NoInstance);
}

TEST_F(RelayTest, AStaleSocketFileIsReplaced) {
    fs::create_directories(UrlRelay::directory());
    // The mode given to a new folder depends on the umask, so it is set outright; bind needs the
    // folder to exist.
    chmod(UrlRelay::directory().c_str(), 0700);
    // A socket left by an instance that died: bound, never unlinked, nobody listening.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = UrlRelay::socketPath();
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket does not remove its file, so a connection now finds a path that
    // nobody answers.
    close(fd);
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::NoInstance);

    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::Delivered);
}

TEST_F(RelayTest, AFolderOthersCanWriteIsNotTrusted) {
    fs::create_directories(UrlRelay::directory());
    chmod(UrlRelay::directory().c_str(), 0777);
    UrlRelay relay(recorder());
    EXPECT_EQ(relay.start(), UrlRelay::StartResult::Failed);
    // The sender checks the folder too: it reports a failure here, not a missing instance.
    EXPECT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::Failed);

    // A group-readable folder of ours is tightened to owner-only.
    chmod(UrlRelay::directory().c_str(), 0750);
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    EXPECT_EQ(modeOf(UrlRelay::directory()) & 0777, 0700u);
}

TEST_F(RelayTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    fs::path elsewhere = runtime / "elsewhere";
    fs::create_directories(elsewhere);
    // The target has the right owner and mode, so the link is the only reason left for the start
    // to fail.
    chmod(elsewhere.c_str(), 0700);
    fs::create_directory_symlink(elsewhere, UrlRelay::directory());
    UrlRelay relay(recorder());
    EXPECT_EQ(relay.start(), UrlRelay::StartResult::Failed);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(RelayTest, BadURLsAreRefusedOnBothSides) {
    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    for (const std::string& bad : {std::string(), std::string("with space"),
                                   std::string("line\nbreak"), std::string(8193, 'a')}) {
        EXPECT_EQ(app::sendURLToRunningInstance(bad), RelayResult::Refused);
    }
    // The raw exchange skips the sender's own checks, so these replies show what the relay refuses
    // by itself. The main thread waits in recv meanwhile, so the relay has to answer from another
    // thread.
    EXPECT_EQ(rawExchange("has a space\n"), "ERR\n");
    EXPECT_EQ(rawExchange(std::string(9000, 'a') + "\n"), "ERR\n");
    EXPECT_EQ(rawExchange("fb1://ok\n"), "OK\n");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !received.empty(); }, 5s));
    // The refused lines were sent first, so had either been queued it would stand ahead of this
    // one.
    EXPECT_EQ(received, std::vector<std::string>{"fb1://ok"});
}

TEST_F(RelayTest, AfterStopNoQueuedURLReachesTheHandler) {
    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    // Delivered means the URL is already queued for the main thread.
    ASSERT_EQ(app::sendURLToRunningInstance(kURL), RelayResult::Delivered);
    relay.stop();
    // Runs whatever is still queued for the main thread; without this turn the list would be empty
    // even if stop() had dropped nothing.
    RunLoop::main().runPending();
    EXPECT_TRUE(received.empty());
}

TEST_F(RelayTest, TheOpenURLToolHandsOverOrSaysThereIsNoInstance) {
    EXPECT_EQ(runOpenURL({kURL}), 1);  // nothing running
    EXPECT_EQ(runOpenURL({}), 2);
    EXPECT_EQ(runOpenURL({kURL, "extra"}), 2);
    UrlRelay relay(recorder());
    ASSERT_EQ(relay.start(), UrlRelay::StartResult::Listening);
    EXPECT_EQ(runOpenURL({kURL}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received.size() == 1; }, 5s));
    EXPECT_EQ(received[0], kURL);
    // A refused URL gives 1 even with an instance running, the same code as for no instance; 2 is
    // kept for a wrong number of arguments.
    EXPECT_EQ(runOpenURL({"bad url"}), 1);
}
