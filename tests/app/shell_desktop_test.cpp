// The application on the desktop: files dropped on the window.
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
