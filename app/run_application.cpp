// Starts the desktop application: reads the application's options, sets up the device, the
// documents folder and the application delegate, and runs the main run loop.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "app/desktop_display.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"

namespace fs = std::filesystem;

namespace app {

const char* applicationUsage() {
    return "rvplayer [--device phone|phone-tall|tablet] [--scale N] [--documents DIR] "
           "[--automation FILE|-] [FILE]";
}

namespace {

struct LaunchOptions {
    ui::ApplicationOptions ui;
    std::optional<fs::path> documents;
    std::optional<fs::path> file;
};

// Answers false with `error` set for anything the application cannot start with.
bool parseLaunchOptions(std::vector<std::string> args, LaunchOptions& options, std::string& error) {
    if (!ui::Application::parseOptions(args, options.ui, &error)) return false;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!onlyFiles && arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (!onlyFiles && (arg == "--documents" || arg.rfind("--documents=", 0) == 0)) {
            std::string value;
            if (arg == "--documents") {
                if (i + 1 >= args.size()) {
                    error = "--documents needs a folder";
                    return false;
                }
                value = args[++i];
            } else {
                value = arg.substr(std::string("--documents=").size());
            }
            if (value.empty()) {
                error = "--documents needs a folder";
                return false;
            }
            std::error_code ec;
            if (fs::exists(value, ec) && !fs::is_directory(value, ec)) {
                error = "--documents: " + value + " is not a folder";
                return false;
            }
            options.documents = value;
            continue;
        }
        if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        }
        if (options.file) {
            error = "only one file can be opened (" + options.file->string() + " and " + arg + ")";
            return false;
        }
        std::error_code ec;
        if (!fs::is_regular_file(arg, ec)) {
            error = arg + ": " + (fs::exists(arg, ec) ? "not a file" : "no such file");
            return false;
        }
        options.file = fs::absolute(arg, ec);
    }
    return true;
}

}  // namespace

int runApplication(int argc, char** argv) {
    // The thread that runs main() is the main thread.
    foundation::RunLoop::main();

    LaunchOptions options;
    std::string error;
    if (!parseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "rvplayer: %s\nusage: %s\n       rvplayer --help for the tools\n",
                     error.c_str(), applicationUsage());
        return 2;
    }
    // Before anything else starts: with no display the application would run with no window.
    std::string displayError;
    if (!openDesktopDisplay(&displayError)) {
        std::fprintf(stderr, "%s\n", displayError.c_str());
        return 1;
    }
    if (options.documents) foundation::setDocumentsDirectory(*options.documents);
    foundation::documentsDirectory();  // made on the first run, so the user knows where files go

    ui::Application& application = ui::Application::shared();
    application.configure(options.ui);
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setLaunchFile(options.file);
    return application.run(delegate);
}

}  // namespace app
