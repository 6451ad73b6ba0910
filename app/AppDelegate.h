// The application delegate: builds the window and the main menu at launch, creates the one
// Facebook client of the process and restores its saved login (read on a worker, so that a
// slow keyring never holds the window), checks that the URL scheme a Facebook login returns
// through is set up (the "Setup Error" alert otherwise), asks early for access to the person's
// Twitter accounts, and receives the login's return URL from "rvplayer --open-url" through the
// URL relay. It lives for the whole process; other screens reach it (and its Facebook client)
// through AppDelegate::current(). As the application terminates it ends the audio playlist's
// workers and writes the user defaults out.
//
// Files from outside play in the application's player over the main menu, whatever the menu
// showed: the command line's FILE, a file dropped on the window (after a worker has found sound
// or a film in it; a folder or another file costs one log line), and the FILE of a later
// "rvplayer [FILE]" of the same user, which the relay hands over and which brings the window
// to the front. The desktop's media controls raise the window too.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController.h"
#include "app/url_relay.h"
#include "platform/foundation/dispatch.h"
#include "platform/social/account_store.h"
#include "platform/social/facebook_client.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"

class AppDelegate : public ui::ApplicationDelegate,
                    public ui::AlertDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
  public:
    static constexpr const char* kSetupErrorTitle = "Setup Error";
    static constexpr const char* kSetupErrorMessage =
        "Invalid or missing URL scheme. You cannot run the app until you set up a valid URL "
        "scheme in your .plist.";
    static constexpr const char* kSetupErrorButton = "OK";

    // The outcome of the URL-scheme self-check, which asks the desktop on a worker (and
    // registers this program as the scheme's handler when the desktop names none).
    enum class SchemeCheck { Pending, SetUp, NotSetUp };

    AppDelegate();
    ~AppDelegate() override;

    // How long termination waits for the audio playlist's workers to end.
    static constexpr std::chrono::milliseconds kWorkersEndTimeout{10000};

    // The application's delegate (the one that launched), or nullptr before launch.
    static std::shared_ptr<AppDelegate> current();

    // A media file named on the command line; launch opens it after the menu is shown.
    const std::optional<std::filesystem::path>& launchFile() const { return launchFile_; }
    void setLaunchFile(std::optional<std::filesystem::path> file) { launchFile_ = std::move(file); }

    // Whether launch starts the URL relay (tests that launch many times in one process turn
    // it off; the relay has tests of its own). On by default.
    void setStartsURLRelay(bool on) { startsURLRelay_ = on; }

    // --- The launch and the application's events ---------------------------------------------
    bool didFinishLaunching(ui::Application& application) override;
    void didBecomeActive(ui::Application& application) override;
    void willResignActive(ui::Application& application) override;
    void willTerminate(ui::Application& application) override;

    // Hands a URL that came back to the application (the return of a Facebook login) to the
    // Facebook client; answers whether the client took it.
    bool handleOpenURL(const std::string& url);

    // Opens the media file named on the command line.
    void openLaunchFile();

    // A file dropped on the window; see the top of this file.
    void didDropFile(ui::Application& application, const std::filesystem::path& path) override;
    // A later launch handed over by the relay: the window comes to the front and plays `file`
    // (a regular file; anything else is refused with one log line) when there is one.
    void activate(const std::optional<std::filesystem::path>& file);
    // Plays `file` in the application's player over the main menu, closing what the menu
    // presented (and ending a transition under way).
    void playFile(const std::filesystem::path& file);

    // --- What launch built ----------------------------------------------------------------------
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<ViewController>& viewController() const { return viewController_; }
    const std::shared_ptr<social::FacebookClient>& facebook() const { return facebook_; }
    SchemeCheck schemeCheck() const { return schemeCheck_; }
    // Whether the launch's read of the saved Facebook login (on a worker: the keyring may take
    // its time) has come back; the client holds the login from then on, when there was one.
    bool savedLoginRead() const { return savedLoginRead_; }
    // The "Setup Error" alert while it is shown.
    ui::Alert::Ptr setupErrorAlert() const { return setupAlert_.lock(); }
    // The relay's state after launch (nothing when launch did not start it).
    std::optional<app::UrlRelay::StartResult> urlRelayState() const { return relayState_; }

  private:
    void checkURLScheme();
    void showSetupError();
    void restoreSavedLogin();

    std::optional<std::filesystem::path> launchFile_;
    // Dropped files are looked at here, one after the other, so that the last one dropped is
    // the one that plays.
    std::shared_ptr<dispatch::Queue> fileChecks_;
    bool startsURLRelay_ = true;

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ViewController> viewController_;
    std::shared_ptr<social::FacebookClient> facebook_;
    std::unique_ptr<social::AccountStore> accountStore_;
    std::unique_ptr<app::UrlRelay> urlRelay_;
    std::optional<app::UrlRelay::StartResult> relayState_;
    SchemeCheck schemeCheck_ = SchemeCheck::Pending;
    bool savedLoginRead_ = false;
    bool becameActive_ = false;
    std::weak_ptr<ui::Alert> setupAlert_;
};
