// The application's side of sharing: "rvplayer --add-twitter-account" end to end (the real
// executable, an OAuth provider on loopback that checks every signature, a keyring started for
// the test, the PIN on standard input or typed on a terminal), and the launch's removal of old
// mail attachments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/account_store.h"
#include "platform/social/mail_composer.h"
#include "platform/social/twitter_pin_login.h"
#include "tests/app/shell_support.h"
#include "tests/platform/social_oauth_provider.h"
#include "tests/support/fixtures.h"
#include "tests/support/private_desktop.h"
#include "tests/support/test_main.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const social::TwitterConsumer kConsumer = {"consumer-key-1", "consumer-secret-1"};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs rvplayer with `input` on its standard input (a pipe) and answers its exit status; its
// standard output and error go to `output`.
int runPlayer(std::vector<std::string> args, const std::string& input, std::string* output,
              const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), RVPLAYER_EXE);
    rvtest::ProgramOptions options;
    options.input = input;
    options.errorsToOutput = true;
    options.environment = env;
    return rvtest::runProgram(args, output, options);
}

class AddTwitterAccount : public testing::Test {
  protected:
    void SetUp() override {
        root =
            rvtest::scratchDirectory(std::string("shell_sharing_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        // The browser: a fake xdg-open that records the page it was asked to open.
        tools.emplace(root / "bin");
        tools->add("xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RV_TEST_OPENED.part\"\n"
                   "mv \"$RV_TEST_OPENED.part\" \"$RV_TEST_OPENED\"\n");
        setenv("RV_TEST_OPENED", (root / "opened.txt").c_str(), 1);
        provider.exportSettings();
        fs::remove(store().path());
        keyring().remove(social::kTwitterConsumerKey);
    }
    void TearDown() override {
        for (const auto& a : store().accounts(social::AccountType::Twitter)) {
            store().removeAccount(social::AccountType::Twitter, a.tokenId);
        }
        keyring().remove(social::kTwitterConsumerKey);
        rvtest::FakeOAuthProvider::clearSettings();
        tools.reset();
    }

    static security::CredentialStore& keyring() { return security::CredentialStore::shared(); }
    static social::AccountStore store() { return social::AccountStore(); }

    std::string authorizePage() const {
        return provider.baseURL() + "/oauth/authorize?oauth_token=" + provider.lastRequestToken();
    }

    // The page xdg-open was given; waits a little, as xdg-open runs beside the command.
    std::string openedPage() const {
        for (int i = 0; i < 100 && !fs::exists(root / "opened.txt"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return readFile(root / "opened.txt");
    }

    fs::path root;
    std::optional<rvtest::FakeDesktopTools> tools;
    rvtest::FakeOAuthProvider provider{kConsumer.key, kConsumer.secret};
};

}  // namespace

TEST_F(AddTwitterAccount, ThePinFlowStoresTheTokenInTheKeyringAndTheNameInTheList) {
    provider.setAccount("1001", "alice", "7654321");
    std::string output;
    int status = runPlayer({"--add-twitter-account"},
                           "consumer-key-1\nconsumer-secret-1\n7654321\n", &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_TRUE(provider.problems().empty()) << provider.problems().front();
    EXPECT_NE(output.find("Consumer key: "), std::string::npos);
    EXPECT_NE(output.find(authorizePage()), std::string::npos) << output;
    EXPECT_EQ(openedPage(), authorizePage() + "\n");
    EXPECT_NE(output.find("Added the Twitter account alice."), std::string::npos) << output;

    auto accounts = store().accounts(social::AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].username, "alice");
    EXPECT_EQ(accounts[0].tokenId, "1001");
    auto secrets = store().credentialsFor(accounts[0]);
    ASSERT_TRUE(secrets);
    EXPECT_EQ(secrets->consumerKey, kConsumer.key);
    EXPECT_EQ(secrets->consumerSecret, kConsumer.secret);
    EXPECT_EQ(secrets->token, provider.lastAccessToken());
    EXPECT_EQ(secrets->tokenSecret, provider.lastAccessTokenSecret());
    auto consumer = social::savedTwitterConsumer(keyring());
    ASSERT_TRUE(consumer);
    EXPECT_EQ(consumer->key, kConsumer.key);
    EXPECT_EQ(consumer->secret, kConsumer.secret);

    // No secret is shown, logged or written to the list.
    const std::string list = readFile(store().path());
    for (const std::string& secret :
         {kConsumer.secret, provider.lastAccessToken(), provider.lastAccessTokenSecret(),
          std::string("request-secret-1")}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        EXPECT_EQ(list.find(secret), std::string::npos) << secret;
    }

    // A second account: the consumer comes from the keyring, only the PIN is asked for.
    provider.setAccount("1002", "bob", "2222222");
    output.clear();
    status = runPlayer({"--add-twitter-account"}, "2222222\n", &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Consumer key: "), std::string::npos) << output;
    EXPECT_NE(output.find("Added the Twitter account bob."), std::string::npos) << output;
    accounts = store().accounts(social::AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].username, "bob");
    EXPECT_TRUE(provider.problems().empty()) << provider.problems().front();
}

TEST_F(AddTwitterAccount, AWrongPinOrAWrongConsumerKeepsNothing) {
    // A mistyped consumer secret: the service refuses it and it is not kept.
    std::string output;
    EXPECT_EQ(runPlayer({"--add-twitter-account"}, "consumer-key-1\nmistyped\n", &output), 1);
    EXPECT_NE(output.find("HTTP 401"), std::string::npos) << output;
    EXPECT_FALSE(social::savedTwitterConsumer(keyring()));
    EXPECT_EQ(output.find("mistyped"), std::string::npos);

    // The right consumer and a wrong PIN: the consumer is kept, no account is added.
    provider.setAccount("1001", "alice", "7654321");
    output.clear();
    EXPECT_EQ(runPlayer({"--add-twitter-account"}, "consumer-key-1\nconsumer-secret-1\n0000000\n",
                        &output),
              1);
    EXPECT_NE(output.find("the login failed"), std::string::npos) << output;
    EXPECT_TRUE(social::savedTwitterConsumer(keyring()));
    EXPECT_TRUE(store().accounts(social::AccountType::Twitter).empty());

    // The input ends before the PIN.
    output.clear();
    EXPECT_EQ(runPlayer({"--add-twitter-account"}, "", &output), 1);
    EXPECT_NE(output.find("no PIN was entered"), std::string::npos) << output;
    EXPECT_TRUE(store().accounts(social::AccountType::Twitter).empty());

    // --new-consumer-key asks again even though one is saved.
    output.clear();
    EXPECT_EQ(runPlayer({"--add-twitter-account", "--new-consumer-key"},
                        "consumer-key-1\nconsumer-secret-1\n7654321\n", &output),
              0)
        << output;
    EXPECT_NE(output.find("Consumer key: "), std::string::npos);
}

TEST_F(AddTwitterAccount, WithoutAKeyringNothingIsAskedFor) {
    std::string output;
    EXPECT_EQ(runPlayer({"--add-twitter-account"}, "consumer-key-1\nconsumer-secret-1\n", &output,
                        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-test-bus"}}),
              1);
    EXPECT_NE(output.find("no Secret Service"), std::string::npos) << output;
    EXPECT_EQ(output.find("Consumer key: "), std::string::npos) << output;
    EXPECT_TRUE(provider.requests().empty());
}

TEST_F(AddTwitterAccount, HelpListsTheCommandAndStrayArgumentsAreRefused) {
    std::string output;
    EXPECT_EQ(runPlayer({"--help"}, "", &output), 0);
    EXPECT_NE(output.find("rvplayer --add-twitter-account [--new-consumer-key]"), std::string::npos)
        << output;
    output.clear();
    EXPECT_EQ(runPlayer({"--add-twitter-account", "--frobnicate"}, "", &output), 2);
    EXPECT_NE(output.find("usage: rvplayer --add-twitter-account"), std::string::npos) << output;
}

// On a terminal the consumer secret is read without echo: the terminal never shows it.
TEST_F(AddTwitterAccount, TheConsumerSecretIsNotEchoedOnATerminal) {
    provider.setAccount("1003", "carol", "3333333");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);

    // The terminal is the program's standard input, output and error.
    const int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_take_stdout_fd(launcher, fcntl(terminal, F_DUPFD_CLOEXEC, 0));
    g_subprocess_launcher_take_stderr_fd(launcher, fcntl(terminal, F_DUPFD_CLOEXEC, 0));
    g_subprocess_launcher_take_stdin_fd(launcher, terminal);
    GSubprocess* process = g_subprocess_launcher_spawn(launcher, nullptr, RVPLAYER_EXE,
                                                       "--add-twitter-account", nullptr);
    g_object_unref(launcher);
    ASSERT_NE(process, nullptr);

    // What the terminal shows; reads until `text` has appeared (or the program has ended).
    std::string screen;
    auto readUntil = [&](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (screen.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[1024];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;  // the program ended
            screen.append(buffer, static_cast<size_t>(n));
        }
        return screen.find(text) != std::string::npos;
    };
    auto type = [&](const std::string& text) {
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    ASSERT_TRUE(readUntil("Consumer key: ")) << screen;
    type("consumer-key-1\n");
    ASSERT_TRUE(readUntil("Consumer secret: ")) << screen;
    type("consumer-secret-1\n");
    ASSERT_TRUE(readUntil("Type the PIN the page shows: ")) << screen;
    type("3333333\n");
    readUntil("\x04never shown");
    close(master);
    g_subprocess_wait(process, nullptr, nullptr);
    EXPECT_EQ(rvtest::exitStatus(process), 0) << screen;
    g_object_unref(process);

    EXPECT_NE(screen.find("consumer-key-1"), std::string::npos) << "the key is echoed as typed";
    EXPECT_NE(screen.find("3333333"), std::string::npos) << "the PIN is echoed as typed";
    EXPECT_EQ(screen.find("consumer-secret-1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Added the Twitter account carol."), std::string::npos) << screen;
    ASSERT_EQ(store().accounts(social::AccountType::Twitter).size(), 1u);
}

// The launch clears the mail attachments that the mail client has long read.
TEST(MailAttachments, TheLaunchRemovesTheOnesOlderThanADay) {
    const fs::path outgoing = social::mailOutgoingDirectory();
    ASSERT_EQ(outgoing, fs::path(std::getenv("XDG_CACHE_HOME")) / "rvplayer/outgoing");
    fs::create_directories(outgoing / "mail-old");
    fs::create_directories(outgoing / "mail-new");
    std::ofstream(outgoing / "mail-old/photo.png") << "x";
    std::ofstream(outgoing / "mail-new/photo.png") << "y";
    const auto twoDaysAgo = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() - 48h).time_since_epoch());
    timespec times[2] = {{twoDaysAgo.count(), 0}, {twoDaysAgo.count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (outgoing / "mail-old/photo.png").c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (outgoing / "mail-old").c_str(), times, 0), 0);

    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return !fs::exists(outgoing / "mail-old"); }, 10s));
    EXPECT_TRUE(fs::exists(outgoing / "mail-new/photo.png"));
    shelltest::tearDown(delegate);
}

[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession().setUp([] {
    shelltest::setUpPrivateDesktop("shell_sharing_test");
    setenv("XDG_CACHE_HOME", (shelltest::privateRoot() / "cache").c_str(), 1);
    // No login is restored here; a Graph request would go to a closed port on this machine.
    setenv("RV_FACEBOOK_GRAPH_URL", "http://127.0.0.1:9", 1);
});
