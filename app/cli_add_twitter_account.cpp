// rvplayer --add-twitter-account [--new-consumer-key]: adds a Twitter account for the picture
// viewer's uploads with the PIN-based OAuth 1.0a login. It asks for a request token, opens the
// authorize page in the browser (and prints its URL), reads the PIN the page shows from the
// terminal and trades it for the account's token. The token and its secret go to the keyring,
// the account's name to accounts.json.
//
// The consumer key and secret of the person's Twitter application are read from the keyring,
// or asked for once and kept there (--new-consumer-key asks again and replaces them). Secrets
// are never printed or logged; the consumer secret is read without echo on a terminal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "platform/security/credential_store.h"
#include "platform/social/account_store.h"
#include "platform/social/process.h"
#include "platform/social/twitter_pin_login.h"

namespace {

constexpr const char* kUsage = "--add-twitter-account [--new-consumer-key]";

// The terminal's settings while echo is turned off, so that a signal can put them back.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoIsOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndDie(int signal) {
    if (gEchoIsOff) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Turns the terminal's echo off for as long as it lives (when standard input is a terminal).
// A signal that ends the program while echo is off turns it back on first.
class EchoOff {
  public:
    EchoOff() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &action, &previous_[i]);
        }
        struct termios quiet = gSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still shows as a new line
        // Flushing drops what was typed before the prompt: the secret is what comes after it.
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) gEchoIsOff = 1;
        active_ = true;
    }
    ~EchoOff() {
        if (!active_) return;
        if (gEchoIsOff) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
        gEchoIsOff = 0;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
    struct sigaction previous_[std::size(kEndingSignals)]{};
};

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// One line from standard input after the prompt, without its line end; nothing at the end of
// the input. A `secret` is read without echo when standard input is a terminal.
std::optional<std::string> ask(const char* prompt, bool secret) {
    std::optional<EchoOff> quiet;
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
    if (secret) quiet.emplace();
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, stdin);
    std::optional<std::string> answer;
    if (length >= 0) answer = std::string(line, static_cast<size_t>(length));
    if (line) {
        // The buffer may hold a secret: clear it before it goes back to the allocator.
        explicit_bzero(line, capacity);
        std::free(line);
    }
    return answer;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "rvplayer: %s\n", message.c_str());
    return 1;
}

std::optional<social::TwitterConsumer> askForConsumer() {
    std::printf(
        "rvplayer signs its Twitter requests with the consumer key and secret of a Twitter\n"
        "application of yours (from the service's developer portal). They are kept in the\n"
        "keyring and asked for only once.\n");
    auto key = ask("Consumer key: ", false);
    if (!key) return std::nullopt;
    auto secret = ask("Consumer secret: ", true);
    if (!secret) return std::nullopt;
    social::TwitterConsumer consumer{trimmed(*key), trimmed(*secret)};
    if (consumer.key.empty() || consumer.secret.empty()) return std::nullopt;
    return consumer;
}

int addTwitterAccount(const std::vector<std::string>& args) {
    bool newConsumer = false;
    app::CommandLine line(kUsage,
                          "Adds a Twitter account for the picture viewer's uploads: the browser "
                          "shows a PIN, which is typed here.");
    line.addFlag("new-consumer-key",
                 "asks for the Twitter application's consumer key and secret again", &newConsumer);
    std::vector<std::string> operands;
    if (auto status = line.parseOrStop(args, operands)) return *status;
    if (!operands.empty()) return line.refuse("unexpected " + operands[0]);

    security::CredentialStore& keyring = security::CredentialStore::shared();
    std::optional<social::TwitterConsumer> consumer;
    // The first call to the keyring also tells whether there is one: without it nothing the
    // login obtains could be kept.
    std::optional<social::TwitterConsumer> saved = social::savedTwitterConsumer(keyring);
    if (!keyring.isAvailable()) {
        return fail(
            "no Secret Service (keyring) is running, so the account's tokens could not be "
            "kept; start the desktop's keyring and try again");
    }
    if (!newConsumer) consumer = saved;
    const bool entered = !consumer;
    if (entered) {
        consumer = askForConsumer();
        if (!consumer) return fail("a consumer key and secret are needed");
    }

    social::TwitterPinLogin login(*consumer);
    if (auto error = login.requestToken()) {
        std::string hint = entered ? ""
                                   : " (if the saved consumer key is wrong, run again with "
                                     "--new-consumer-key)";
        return fail("could not start the login: " + error->localizedDescription + hint);
    }
    // The service accepted the consumer: keep it. A mistyped one is never kept.
    if (entered && !social::saveTwitterConsumer(*consumer, keyring)) {
        return fail("the consumer key and secret could not be saved in the keyring");
    }

    const std::string url = login.authorizeURL();
    std::printf("Authorize rvplayer on this page (it opens in your browser):\n  %s\n", url.c_str());
    std::fflush(stdout);
    if (!social::launchDetached({"xdg-open", url})) {
        std::printf("The browser could not be started: open the page yourself.\n");
    }
    auto pin = ask("Type the PIN the page shows: ", false);
    if (!pin || trimmed(*pin).empty()) return fail("no PIN was entered");
    if (auto error = login.accessToken(*pin)) {
        return fail("the login failed: " + error->localizedDescription);
    }

    social::AccountStore accounts;
    if (!accounts.addAccount(login.account(), login.credentials())) {
        return fail("the account could not be saved (see the lines above)");
    }
    std::printf("Added the Twitter account %s.\n", login.account().username.c_str());
    return 0;
}

const app::CommandRegistration registration("--add-twitter-account", addTwitterAccount, kUsage);

}  // namespace
