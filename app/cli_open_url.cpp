// rvplayer --open-url URL: the desktop runs this when a URL of the application's scheme is
// opened (the return of a Facebook login in the browser). It hands the URL to the running
// instance, which gives it to the Facebook client.
#include <cstdio>

#include "app/command.h"
#include "app/command_line.h"
#include "app/url_relay.h"

namespace {

int openURL(const std::vector<std::string>& args) {
    const app::CommandLine line("--open-url URL",
                                "Hands URL (the return of a login in the browser) to the running "
                                "rvplayer.");
    std::vector<std::string> urls;
    if (auto status = line.parseOrStop(args, urls)) return *status;
    // The URL is never printed: it may carry an access token.
    if (urls.size() != 1) return line.refuse("--open-url needs one URL");
    std::string message;
    switch (app::sendURLToRunningInstance(urls[0], &message)) {
        case app::RelayResult::Delivered:
            return 0;
        case app::RelayResult::NoInstance:
            std::fprintf(stderr, "rvplayer: rvplayer is not running; start it and log in again\n");
            return 1;
        case app::RelayResult::Refused:
            std::fprintf(stderr, "rvplayer: the URL was refused (%s)\n", message.c_str());
            return 1;
        case app::RelayResult::Failed:
            std::fprintf(stderr, "rvplayer: could not hand the URL over: %s\n", message.c_str());
            return 1;
    }
    return 1;
}

const app::CommandRegistration registration("--open-url", openURL, "--open-url URL");

}  // namespace
