// The rvplayer executable's application options, and a whole headless run driven by an
// automation script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/app/shell_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_main.h"

namespace fs = std::filesystem;

namespace {

// Runs rvplayer with its standard error joined to the captured output (the arguments reach it
// as they are; the shell only redirects).
int runPlayer(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", RVPLAYER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return rvtest::runProgram(argv, output);
}

// Width and height from a PNG file's header; (0, 0) when it is not a PNG file.
std::pair<unsigned, unsigned> pngSize(const fs::path& path) {
    std::ifstream png(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!png.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
    if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
    auto be32 = [&](size_t at) {
        return unsigned(header[at]) << 24 | unsigned(header[at + 1]) << 16 |
               unsigned(header[at + 2]) << 8 | unsigned(header[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(Options, BadInputIsRefusedWithAMessageAndTheUsage) {
    const fs::path dir = rvtest::scratchDirectory("shell_cli_options");
    std::ofstream(dir / "file.txt") << "x";
    fs::create_directories(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--device", "watch"}, "unknown device \"watch\""},
        {{"--device"}, "--device needs a value"},
        {{"--scale", "zero"}, "--scale needs a number"},
        {{"--scale", "9"}, "--scale needs a number"},
        {{"--documents"}, "--documents needs a folder"},
        {{"--documents="}, "--documents needs a folder"},
        {{"--documents", (dir / "file.txt").string()}, "is not a folder"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{(dir / "missing.mkv").string()}, "no such file"},
        {{(dir / "folder").string()}, "not a file"},
        {{(dir / "file.txt").string(), (dir / "file.txt").string()}, "only one file"},
        {{"--automation"}, "--automation needs a value"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runPlayer(c.args, &output), 2) << c.args[0];
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args[0] << ": " << output;
        EXPECT_NE(output.find("usage: rvplayer [--device phone|phone-tall|tablet]"),
                  std::string::npos)
            << output;
    }
    std::string help;
    EXPECT_EQ(runPlayer({"--help"}, &help), 0);
    EXPECT_NE(help.find("[--documents DIR] [--automation FILE|-] [FILE]"), std::string::npos);
}

// Every tool answers --help with its own usage and options, and refuses an unknown option with
// its usage.
TEST(Options, EveryToolHasItsOwnHelp) {
    const struct {
        const char* tool;
        const char* option;  // one option its help names ("" for none)
    } cases[] = {
        {"--probe", ""},
        {"--decode", "--min-duration S"},
        {"--add-twitter-account", "--new-consumer-key"},
        {"--open-url", ""},
    };
    for (const auto& c : cases) {
        std::string help;
        EXPECT_EQ(runPlayer({c.tool, "--help"}, &help), 0) << c.tool;
        EXPECT_EQ(help.rfind(std::string("usage: rvplayer ") + c.tool, 0), 0u) << help;
        EXPECT_NE(help.find(c.option), std::string::npos) << help;
        std::string refused;
        EXPECT_EQ(runPlayer({c.tool, "--frobnicate"}, &refused), 2) << c.tool;
        EXPECT_NE(refused.find("unknown option --frobnicate"), std::string::npos) << refused;
        EXPECT_NE(refused.find(std::string("usage: rvplayer ") + c.tool), std::string::npos)
            << refused;
    }
}

// Without a display the application says so in one line and stops, instead of running with
// no window. The run is bounded, so that the old hang fails the test rather than stalling it.
TEST(Options, NoDisplayIsOneLineAndExitStatusOne) {
    const fs::path dir = rvtest::scratchDirectory("shell_cli_no_display");
    struct Case {
        const char* driver;  // SDL_VIDEODRIVER, or nullptr for none
        std::vector<const char*> inLine;
    };
    const Case cases[] = {
        {nullptr,
         {"rvplayer: no display to open a window on (SDL: x11 not available)", "DISPLAY",
          "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"}},
        {"x11", {"SDL_VIDEODRIVER=x11", "x11 not available", "SDL_VIDEODRIVER=offscreen"}},
    };
    for (const Case& c : cases) {
        const std::string driver = c.driver ? std::string("SDL_VIDEODRIVER=") + c.driver : "";
        std::string output;
        const int status = rvtest::runProgram(
            {"/bin/sh", "-c",
             "exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $0 timeout 30 \"$@\" 2>&1",
             driver.empty() ? "--" : driver, RVPLAYER_EXE, "--documents", (dir / "docs").string()},
            &output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        for (const char* text : c.inLine) EXPECT_NE(output.find(text), std::string::npos) << output;
        // Nothing was started: not even the documents folder was made.
        EXPECT_FALSE(fs::exists(dir / "docs"));
    }
}

// A whole run: the menu, the information page and back, a turn, a screenshot and the dump.
TEST(HeadlessRun, TheAutomationDrivesTheApplication) {
    const fs::path dir = rvtest::scratchDirectory("shell_cli_run");
    const fs::path docs = dir / "docs";
    const fs::path script = dir / "script.txt";
    std::ofstream(script) << "# open the information page, turn, close it\n"
                          << "tap-view setButton\n"
                          << "dump " << (dir / "info.json").string() << "\n"
                          << "rotate right\n"
                          << "screenshot " << (dir / "info-landscape.png").string() << "\n"
                          << "tap-view backButton\n"
                          << "dump " << (dir / "menu.json").string() << "\n"
                          << "quit\n";
    std::string output;
    const int status = runPlayer({"--device", "phone-tall", "--scale", "1", "--documents",
                                  docs.string(), "--automation", script.string()},
                                 &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_TRUE(fs::is_directory(docs)) << "the documents folder is created";

    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return nlohmann::json::parse(in, nullptr, false);
    };
    const std::string info = read(dir / "info.json").dump();
    EXPECT_NE(info.find("\"zagolovokView\""), std::string::npos);
    EXPECT_NE(info.find("\"txtInf\""), std::string::npos);
    const std::string menu = read(dir / "menu.json").dump();
    EXPECT_NE(menu.find("\"setButton\""), std::string::npos);
    EXPECT_EQ(menu.find("\"txtInf\""), std::string::npos) << "the page is closed";
    // The landscape screenshot of the tall phone at one pixel per point.
    EXPECT_EQ(pngSize(dir / "info-landscape.png"), std::make_pair(568u, 320u));
}

// The same kind of run through a real X server: the window is an X11 window, the pictures go
// through the desktop's OpenGL ES, and the screenshot and dump come from the running player.
TEST(XServerRun, TheAutomationWorksUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xvfb-run is not installed (tools/install-deps.sh installs it)";
    }
    const fs::path dir = rvtest::scratchDirectory("shell_cli_xvfb");
    const fs::path film = rvtest::fixture(
        "shell_xvfb.mp4", {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=10", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const fs::path script = dir / "script.txt";
    std::ofstream(script) << "wait 500\n"
                          << "screenshot " << (dir / "player.png").string() << "\n"
                          << "dump " << (dir / "player.json").string() << "\n"
                          << "key Escape\n"
                          << "wait 300\n"
                          << "dump " << (dir / "menu.json").string() << "\n"
                          << "quit\n";
    std::string output;
    const int status = rvtest::runProgram(
        {"/bin/sh", "-c",
         "exec env -u SDL_VIDEODRIVER xvfb-run -a -s '-screen 0 1024x768x24' \"$0\" \"$@\" 2>&1",
         RVPLAYER_EXE, "--device", "phone", "--scale", "1", "--documents", (dir / "docs").string(),
         "--automation", script.string(), film.string()},
        &output);
    ASSERT_EQ(status, 0) << output;
    std::ifstream playerDump(dir / "player.json");
    const nlohmann::json playerTree = nlohmann::json::parse(playerDump, nullptr, false);
    EXPECT_EQ(playerTree.value("videoDriver", ""), "x11");
    const std::string player = playerTree.dump();
    EXPECT_NE(player.find("\"glView\""), std::string::npos) << "the picture is shown";
    EXPECT_NE(player.find("\"progressSlider\""), std::string::npos);
    std::ifstream menuDump(dir / "menu.json");
    const std::string menu = nlohmann::json::parse(menuDump, nullptr, false).dump();
    EXPECT_NE(menu.find("\"setButton\""), std::string::npos);
    EXPECT_EQ(menu.find("\"glView\""), std::string::npos) << "Escape left the player";

    EXPECT_EQ(pngSize(dir / "player.png"), std::make_pair(320u, 480u));
}

}  // namespace

[[maybe_unused]] static auto& program = rvtest::testProgram().setUp([] {
    shelltest::setUpPrivateDesktop("shell_cli_test");
    shelltest::registerLoginSchemeHandler(true);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-shell-test-bus", 1);
});
