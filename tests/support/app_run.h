// Runs of the whole rvplayer application in a private desktop, driven by an automation script,
// and reading the view dumps such a script writes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/social/settings.h"
#include "tests/support/fixtures.h"

namespace rvtest {

// Makes the folders of a private desktop under `root` (data, config, system data and config,
// runtime, documents) and registers the login scheme's handler there, as an installed
// application has it, so that no "Setup Error" alert covers the screens.
inline void makeApplicationHome(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    for (const char* sub : {"data/applications", "config", "sysdata", "sysconfig", "documents"}) {
        fs::create_directories(root / sub);
    }
    ::mkdir((root / "run").c_str(), 0700);
    std::ofstream(root / "data/applications/rvplayer-url-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=rvplayer login return\n"
           "Exec=rvplayer --open-url %u\nNoDisplay=true\n"
           "MimeType=x-scheme-handler/fb"
        << social::facebookAppId() << ";\n";
}

// Runs rvplayer with `args` in the private desktop under `root` (see makeApplicationHome): no
// session bus, no desktop environment, its sound written to `sound` by SDL's disk driver.
// `moreDataDirs` (":"-separated) follow the private system data folder. Answers the exit
// status; its standard output goes to `output`.
inline int runApplication(const std::filesystem::path& root, const std::filesystem::path& sound,
                          const std::vector<std::string>& args, std::string* output,
                          const std::string& moreDataDirs = "") {
    ProgramOptions options;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        options.environment[name] = "";
    }
    options.environment["SDL_AUDIODRIVER"] = "disk";
    options.environment["SDL_DISKAUDIOFILE"] = sound.string();
    options.environment["XDG_DATA_HOME"] = (root / "data").string();
    options.environment["XDG_CONFIG_HOME"] = (root / "config").string();
    options.environment["XDG_DATA_DIRS"] =
        (root / "sysdata").string() + (moreDataDirs.empty() ? "" : ":" + moreDataDirs);
    options.environment["XDG_CONFIG_DIRS"] = (root / "sysconfig").string();
    options.environment["XDG_RUNTIME_DIR"] = (root / "run").string();
    options.environment["RVPLAYER_DOCUMENTS"] = (root / "documents").string();
    std::vector<std::string> argv = {RVPLAYER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, output, options);
}

// The first view named `name` in a dump, depth first.
inline const nlohmann::json* findView(const nlohmann::json& node, const std::string& name) {
    if (node.value("name", "") == name) return &node;
    if (auto it = node.find("children"); it != node.end()) {
        for (const auto& child : *it) {
            if (const nlohmann::json* found = findView(child, name)) return found;
        }
    }
    return nullptr;
}

// A dump written by the automation; a discarded value when it cannot be read.
inline nlohmann::json readJSON(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace rvtest
