// The command-line tools of the rvplayer executable (--probe, --decode, ...). Each tool's
// source registers itself with a static CommandRegistration; main() looks the first
// argument up here before it starts the application.
#pragma once

#include <string>
#include <vector>

namespace app {

using CommandMain = int (*)(const std::vector<std::string>& args);

struct Command {
    std::string flag;  // "--probe"
    CommandMain run;   // gets the arguments after the flag
    std::string usage;
};

std::vector<Command>& commands();

struct CommandRegistration {
    CommandRegistration(std::string flag, CommandMain run, std::string usage) {
        commands().push_back({std::move(flag), run, std::move(usage)});
    }
};

}  // namespace app
