// Starts the desktop application: reads the application's options, sets up the device, the
// documents folder and the application delegate, and runs the main run loop.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "app/command_line.h"
#include "app/desktop_display.h"
#include "app/url_relay.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"

namespace fs = std::filesystem;

namespace app {

namespace {

// The application's options after "rvplayer ".
constexpr const char* kLaunchUsage =
    "[--device phone|phone-tall|tablet] [--scale N] [--documents DIR] [--automation FILE|-] "
    "[FILE]";

struct LaunchOptions {
    ui::ApplicationOptions ui;
    std::optional<fs::path> documents;
    std::optional<fs::path> file;
    // An option that makes this launch run on its own even while another instance runs
    // (--device, --scale, --documents, --automation): tests, scripts and a second copy on
    // purpose.
    bool ownInstance = false;
};

std::optional<std::string> takeDocuments(const std::string& value, LaunchOptions& options) {
    if (value.empty()) return "--documents needs a folder";
    std::error_code ec;
    if (fs::exists(value, ec) && !fs::is_directory(value, ec)) {
        return "--documents: " + value + " is not a folder";
    }
    options.documents = value;
    return std::nullopt;
}

// Refuses, with `error` set, anything the application cannot start with.
CommandLine::Outcome parseLaunchOptions(const std::vector<std::string>& args,
                                        LaunchOptions& options, std::string& error) {
    CommandLine line(kLaunchUsage, "Starts the player.");
    const std::string descriptions[] = {
        "the device the window imitates (default phone)",
        "pixels per point, from 0 to 4 (default: the device's)",
        "runs the automation script FILE (- for standard input)",
    };
    const std::string valueNames[] = {"phone|phone-tall|tablet", "N", "FILE|-"};
    for (size_t i = 0; i < ui::Application::optionNames().size(); ++i) {
        const std::string& name = ui::Application::optionNames()[i];
        line.addOption(name.substr(2), valueNames[i], descriptions[i],
                       [&options, name](const std::string& value) {
                           options.ownInstance = true;
                           return ui::Application::applyOption(name, value, options.ui);
                       });
    }
    line.addOption(
        "documents", "DIR", "the documents folder (made when missing)",
        [&options](const std::string& value) {
            options.ownInstance = true;
            return takeDocuments(value, options);
        },
        "a folder");
    std::vector<std::string> files;
    const CommandLine::Outcome outcome = line.parse(args, files, error);
    if (outcome != CommandLine::Outcome::Parsed) return outcome;
    if (files.size() > 1) {
        error = "only one file can be opened (" + files[0] + " and " + files[1] + ")";
        return CommandLine::Outcome::Refused;
    }
    if (files.empty()) return outcome;
    const std::string& file = files[0];
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        error = file + ": " + (fs::exists(file, ec) ? "not a file" : "no such file");
        return CommandLine::Outcome::Refused;
    }
    options.file = fs::absolute(file, ec);
    return outcome;
}

}  // namespace

std::string applicationUsage() {
    return std::string("rvplayer ") + kLaunchUsage;
}

int runApplication(int argc, char** argv) {
    // The thread that runs main() is the main thread.
    foundation::RunLoop::main();

    LaunchOptions options;
    std::string error;
    const CommandLine::Outcome outcome =
        parseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc), options, error);
    if (outcome == CommandLine::Outcome::HelpShown) return 0;
    if (outcome == CommandLine::Outcome::Refused) {
        std::fprintf(stderr, "rvplayer: %s\nusage: %s\n       rvplayer --help for the tools\n",
                     error.c_str(), applicationUsage().c_str());
        return 2;
    }
    // One window per user: a plain launch while the application runs hands its file to that
    // instance, which comes to the front and plays it. Without a running instance (or when the
    // hand-over fails) this launch goes on as the instance.
    if (!options.ownInstance) {
        std::string message;
        switch (activateRunningInstance(options.file, &message)) {
            case RelayResult::Delivered:
                return 0;
            case RelayResult::NoInstance:
                break;
            case RelayResult::Refused:
            case RelayResult::Failed:
                std::fprintf(stderr,
                             "rvplayer: the running rvplayer did not take this launch (%s)\n",
                             message.c_str());
                break;
        }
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
