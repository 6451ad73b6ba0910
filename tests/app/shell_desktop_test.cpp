// The application on the desktop: files dropped on the window, and one window per user (a
// later "rvplayer [FILE]" hands its file to the running instance, here the test process).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/url_relay.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "playback/RvMovieViewController.h"
#include "tests/app/shell_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;
using rvtest::LogCapture;

namespace {

bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

// Runs what the main queue holds so far: a request the relay has answered is among it.
void drainMainQueue() {
    bool done = false;
    dispatch::Queue::main().async([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

// The paths the players open, in order.
class OpenedFiles {
  public:
    OpenedFiles() {
        RvMovieEngine::setOpenHookForTesting([this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.push_back(path);
        });
    }
    ~OpenedFiles() { RvMovieEngine::setOpenHookForTesting(nullptr); }
    std::vector<std::string> paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

// The application's player the menu presents, if it presents one.
std::shared_ptr<RvMovieViewController> shownPlayer(const std::shared_ptr<AppDelegate>& delegate) {
    return std::dynamic_pointer_cast<RvMovieViewController>(
        delegate->viewController()->presentedViewController());
}

fs::path film(const std::string& name) {
    return rvtest::fixture(name,
                           {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4"});
}

// The launched delegate is the application's, as run() makes it.
std::shared_ptr<AppDelegate> launchAsTheApplication(bool relay) {
    auto delegate = shelltest::launch(ui::DeviceClass::Phone, relay);
    if (delegate) ui::Application::shared().setDelegate(delegate);
    return delegate;
}

void tearDownApplication(const std::shared_ptr<AppDelegate>& delegate) {
    ui::Application::shared().setDelegate(nullptr);
    shelltest::tearDown(delegate);
}

}  // namespace

TEST(Drop, AMediaFilePlaysAndAnythingElseIsOneLogLine) {
    shelltest::registerLoginSchemeHandler(true);
    const fs::path dir = rvtest::scratchDirectory("shell_drop");
    fs::create_directories(dir / "Album");
    std::ofstream(dir / "notes.txt") << "Not a film.\n";
    const fs::path picture = rvtest::fixture(
        "shell_drop.png", {"-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1"});
    const fs::path sound = rvtest::fixture("shell_drop.mp3", {"-f", "lavfi", "-i", "sine=d=1"});
    const fs::path first = film("shell_drop_first.mkv");
    const fs::path second = film("shell_drop_second.mkv");
    auto delegate = launchAsTheApplication(false);
    ASSERT_TRUE(delegate);
    OpenedFiles opened;
    ui::Automation automation;
    std::string error;

    // Refused: one line each, and the menu stays as it is.
    struct Refused {
        fs::path path;
        const char* line;
    };
    const Refused refused[] = {
        {dir / "Album", "Album is not opened: a folder, not a regular file"},
        {dir / "notes.txt", "notes.txt is not opened: no sound or film in it"},
        {picture, "shell_drop.png is not opened: no sound or film in it"},
        {dir / "gone.mkv", "gone.mkv is not opened: No such file or directory"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.path.string());
        LogCapture log;
        ASSERT_TRUE(automation.execute("drop " + r.path.string(), &error)) << error;
        ASSERT_TRUE(waitFor([&] { return !log.lines().empty(); }));
        foundation::RunLoop::main().runPending();
        EXPECT_EQ(log.lines(), std::vector<std::string>{r.line});
        EXPECT_EQ(delegate->viewController()->presentedViewController(), nullptr);
    }

    // The desktop's drop event (SDL's copy of the path is the receiver's to free) plays a film
    // like a command-line FILE.
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup(first.c_str());
    ui::Application::shared().handleEvent(event);
    ASSERT_TRUE(waitFor([&] { return shownPlayer(delegate) != nullptr; }));
    auto player = shownPlayer(delegate);
    ASSERT_TRUE(waitFor([&] { return player->decoder() != nullptr; }));

    // A second drop replaces the player; sound plays in the same player.
    for (const fs::path& next : {second, sound}) {
        ASSERT_TRUE(automation.execute("drop " + next.string(), &error)) << error;
        ASSERT_TRUE(waitFor([&] {
            auto shown = shownPlayer(delegate);
            return shown && shown != player && shown->decoder() != nullptr;
        }));
        player = shownPlayer(delegate);
        EXPECT_EQ(player->presentedViewController(), nullptr);
    }
    EXPECT_EQ(opened.paths(),
              (std::vector<std::string>{first.string(), second.string(), sound.string()}));

    EXPECT_FALSE(automation.execute("drop", &error));
    EXPECT_EQ(error, "usage: drop PATH");
    tearDownApplication(delegate);
    shelltest::registerLoginSchemeHandler(false);
}

TEST(OneWindow, ALaterLaunchHandsItsFileToTheRunningInstance) {
    shelltest::registerLoginSchemeHandler(true);
    auto delegate = launchAsTheApplication(true);
    ASSERT_TRUE(delegate);
    ASSERT_EQ(delegate->urlRelayState(), app::UrlRelay::StartResult::Listening);
    OpenedFiles opened;
    const fs::path movie = film("shell_handover.mkv");

    // "rvplayer FILE", from another folder and with a relative name: it exits at once and
    // this instance plays the file. (A launch that failed to hand over would open a window of
    // its own and run on: the time limit ends it.)
    std::string output;
    rvtest::ProgramOptions options;
    options.errorsToOutput = true;
    const std::vector<std::string> argv = {"/bin/sh",
                                           "-c",
                                           "cd \"$1\" && exec timeout 30 \"$0\" \"$2\"",
                                           RVPLAYER_EXE,
                                           movie.parent_path().string(),
                                           movie.filename().string()};
    EXPECT_EQ(rvtest::runProgram(argv, &output, options), 0) << output;
    ASSERT_TRUE(waitFor([&] { return shownPlayer(delegate) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return shownPlayer(delegate)->decoder() != nullptr; }));
    EXPECT_EQ(opened.paths(), std::vector<std::string>{movie.string()});

    // "rvplayer" alone only brings the window forward.
    auto player = shownPlayer(delegate);
    EXPECT_EQ(rvtest::runProgram({"timeout", "30", RVPLAYER_EXE}, &output, options), 0) << output;
    drainMainQueue();
    EXPECT_EQ(shownPlayer(delegate), player);
    EXPECT_EQ(opened.paths().size(), 1u);

    // A launch with options of its own runs by itself, as before: its script runs in its own
    // window and ends it.
    const fs::path dir = rvtest::scratchDirectory("shell_handover_own");
    std::ofstream(dir / "script") << "dump " << (dir / "dump.json").string() << "\nquit\n";
    EXPECT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--documents", (dir / "Documents").string(),
                                  "--automation", (dir / "script").string(), movie.string()},
                                 &output, options),
              0)
        << output;
    EXPECT_TRUE(fs::exists(dir / "dump.json"));
    drainMainQueue();
    EXPECT_EQ(opened.paths().size(), 1u);

    tearDownApplication(delegate);
    delegate.reset();
    // With the instance gone, a plain launch is the instance (here it finds no display and
    // says so).
    options.environment["SDL_VIDEODRIVER"] = "x11";
    options.environment["DISPLAY"] = "";
    options.environment["WAYLAND_DISPLAY"] = "";
    output.clear();
    EXPECT_EQ(rvtest::runProgram({RVPLAYER_EXE, movie.string()}, &output, options), 1) << output;
    EXPECT_NE(output.find("x11 not available"), std::string::npos) << output;
    shelltest::registerLoginSchemeHandler(false);
}

TEST(OneWindow, TheRequestLineCarriesAnyPathAndNothingElse) {
    // Any bytes a file name may hold come back as they went.
    const fs::path odd = "/tmp/a b\n%41\xE9/\"x\";rm -rf ~";
    std::optional<fs::path> file;
    const std::string line = app::activationRequest(odd);
    EXPECT_EQ(line.find_first_of(" \n", std::string("activate ").size()), std::string::npos)
        << line;
    ASSERT_TRUE(app::parseActivationRequest(line, file));
    EXPECT_EQ(file, odd);
    ASSERT_TRUE(app::parseActivationRequest(app::activationRequest(std::nullopt), file));
    EXPECT_EQ(file, std::nullopt);

    const char* refused[] = {
        "activate ",
        "activate relative/name.mkv",
        "activate http://example.org/film.mkv",
        "activate file://otherhost/etc/passwd",
        "activate file:///tmp/a%00b.mkv",
        "activate file:///tmp/a b.mkv",
        "activatefile:///tmp/a.mkv",
        "ACTIVATE file:///tmp/a.mkv",
        "fb123://authorize#access_token=x",
    };
    for (const char* r : refused) EXPECT_FALSE(app::parseActivationRequest(r, file)) << r;
    EXPECT_TRUE(app::parseActivationRequest("activate file://localhost/tmp/a.mkv", file));
    EXPECT_EQ(file, fs::path("/tmp/a.mkv"));
}
