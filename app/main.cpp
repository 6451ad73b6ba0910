/*
 * Chooses by the first argument between the help text, a command-line tool and the desktop
 * application. Tools are looked up in one shared table, so they must be in it before main
 * searches.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command.h"

namespace app {
// Built on the first call, so initializers in other files can add to it before main.
std::vector<Command>& commands() {
    static std::vector<Command> table;
    return table;
}
// The desktop application itself (window, menu, players) and its command line; defined with
// the application delegate.
int runApplication(int argc, char** argv);
std::string applicationUsage();
}  // namespace app

static void printUsage() {
    std::printf("usage: %s\n", app::applicationUsage().c_str());
    for (const auto& c : app::commands()) std::printf("       rvplayer %s\n", c.usage.c_str());
    std::printf("\nEach tool's --help tells more about it (rvplayer --probe --help).\n");
}

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage();
        return 0;
    }
    if (argc >= 2) {
        for (const auto& c : app::commands()) {
            // With "--probe a b" the tool receives {a, b}, without its own flag.
            if (c.flag == argv[1]) return c.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    return app::runApplication(argc, argv);
}
