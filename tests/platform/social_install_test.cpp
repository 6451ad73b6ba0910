// The install rules: the data component installs under a prefix (the binary needs not be
// built), the desktop entries are valid, and the installed entry is the scheme's handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The value of the first `key=` line in a desktop entry, or an empty string. The newline in front
// of the key keeps "Exec" from matching inside "TryExec", and means that a key on the very first
// line is not found. For "Exec" the value starts 6 characters after the match: the newline, four
// letters and "=".
std::string line(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

TEST(Install, DataGoesUnderThePrefix) {
    fs::path prefix = rvtest::scratchDirectory("social_install") / "prefix";
    // Installs from the build tree into a scratch prefix. The assertion stops the test here on
    // failure, as everything below reads the installed files.
    ASSERT_EQ(rvtest::runProgram({RV_CMAKE_COMMAND, "--install", RV_BINARY_DIR, "--component",
                                  "data", "--prefix", prefix.string()}),
              0);
    fs::path share = prefix / "share";
    const fs::path expected[] = {
        "applications/rvplayer.desktop",
        "applications/rvplayer-url-handler.desktop",
        "icons/hicolor/256x256/apps/rvplayer.png",
        "rvplayer/resources/Info.json",
        "rvplayer/resources/images/menu_video.png",
    };
    for (const auto& p : expected) EXPECT_TRUE(fs::is_regular_file(share / p)) << p;
    EXPECT_FALSE(fs::exists(share / "rvplayer/resources/desktop"));

    // One id ties three places together: the scheme in Info.json, the handler's MimeType and the
    // login URL must agree, or the browser's answer would not come back to the program.
    std::string appId = social::facebookAppId();
    auto info = nlohmann::json::parse(readFile(share / "rvplayer/resources/Info.json"));
    EXPECT_EQ(info["CFBundleURLTypes"][0]["CFBundleURLSchemes"][0], "fb" + appId);

    std::string player = readFile(share / "applications/rvplayer.desktop");
    std::string handler = readFile(share / "applications/rvplayer-url-handler.desktop");
    EXPECT_EQ(line(player, "Exec"), "rvplayer %f");
    EXPECT_EQ(line(player, "Icon"), "rvplayer");
    std::string types = line(player, "MimeType");
    // The semicolon is part of each search text, so a longer type that merely starts the same does
    // not match.
    for (const char* t :
         {"video/mp4;", "video/x-msvideo;", "video/quicktime;", "audio/mpeg;", "audio/ogg;"}) {
        EXPECT_NE(types.find(t), std::string::npos) << t;
    }
    EXPECT_EQ(line(handler, "Exec"), "rvplayer --open-url %u");
    EXPECT_EQ(line(handler, "MimeType"), "x-scheme-handler/fb" + appId + ";");
    EXPECT_EQ(line(handler, "NoDisplay"), "true");

    for (const char* entry : {"rvplayer.desktop", "rvplayer-url-handler.desktop"}) {
        std::string output;
        EXPECT_EQ(
            rvtest::runProgram({"desktop-file-validate", (share / "applications" / entry).string()},
                               &output),
            0)
            << output;
    }

    // With the prefix as the system's data folder, the login URL has its handler.
    fs::path empty = prefix.parent_path() / "empty";
    // An empty folder stands in for the user's data and configuration, so associations on the
    // machine cannot decide the result.
    fs::create_directories(empty);
    setenv("XDG_DATA_HOME", empty.c_str(), 1);
    setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", empty.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    std::string loginURL = social::facebookLoginURLString(appId);
    // The negative case comes first: with no entries to find, the URL must have no handler. That
    // shows the installed entry is what makes the next check succeed.
    setenv("XDG_DATA_DIRS", empty.c_str(), 1);
    EXPECT_FALSE(social::canOpenURL(loginURL));
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    EXPECT_EQ(social::defaultHandlerForURL(loginURL), "rvplayer-url-handler.desktop");
    // Points the resource lookup at the installed copy before the scheme is checked as a whole.
    setenv("RVPLAYER_RESOURCES", (share / "rvplayer/resources").c_str(), 1);
    EXPECT_TRUE(social::facebookURLSchemeIsSetUp());
}
