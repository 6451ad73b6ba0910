#include "app/AppDelegate.h"

#include "app/playable_file.h"
#include "library/audio/audio_catalogue.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/user_defaults.h"
#include "platform/remote/media_controls.h"
#include "platform/social/facebook_credentials.h"
#include "platform/social/mail_composer.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme_handler.h"
#include "platform/ui/core/animation.h"
#include "playback/RvMovieViewController.h"

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    if (urlRelay_) urlRelay_->stop();
}

namespace {

// The delegate that launched last (there is one per process; tests launch several in turn).
std::weak_ptr<AppDelegate> gCurrent;

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::current() {
    return gCurrent.lock();
}

bool AppDelegate::didFinishLaunching(ui::Application&) {
    gCurrent = weak_from_this();

    // 1. The window, as large as the screen.
    window_ = ui::Window::create();

    // 2. The main menu in the layout of the device class, shown as the window's root screen.
    viewController_ = ViewController::create();
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();

    // 3. The process's Facebook client. Its login events go to the screen that starts logins
    // (the picture viewer), which makes itself the client's session delegate.
    facebook_ = std::make_shared<social::FacebookClient>(social::facebookAppId());

    // 4. The saved login, only when both the token and its expiry date are there.
    restoreSavedLogin();

    // 5. The URL scheme the login returns through must be declared and have a handler; a build
    // that runs where it was built registers itself as the handler when there is none.
    checkURLScheme();

    // 6. Asking for the Twitter accounts now lets the credential store ask the person (to
    // unlock the keyring) at launch rather than at the first upload. The answer is not needed
    // here: the sharing screen asks for the accounts when it uses them.
    accountStore_ = std::make_unique<social::AccountStore>();
    accountStore_->requestAccessToAccounts(social::AccountType::Twitter,
                                           [](bool, const std::optional<foundation::Error>&) {});

    // Mail attachments are handed to the mail client as files it reads after the hand-off;
    // the ones older than a day have been read (or the mail abandoned) and are removed.
    dispatch::Queue::global().async([] { social::removeStaleMailAttachments(); });

    // The return of a login made in the browser arrives through "rvplayer --open-url", which
    // hands it to this process: the one instance of the user that listens.
    if (startsURLRelay_) {
        std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
        urlRelay_ = std::make_unique<app::UrlRelay>([weakSelf](const std::string& url) {
            if (auto self = weakSelf.lock()) self->handleOpenURL(url);
        });
        urlRelay_->setActivationHandler(
            [weakSelf](const std::optional<std::filesystem::path>& file) {
                if (auto self = weakSelf.lock()) self->activate(file);
            });
        relayState_ = urlRelay_->start();
        if (*relayState_ == app::UrlRelay::StartResult::AlreadyRunning) {
            foundation::log("Another rvplayer is running; Facebook logins return to that one");
            urlRelay_.reset();
        } else if (*relayState_ == app::UrlRelay::StartResult::Failed) {
            urlRelay_.reset();
        }
    }

    // A desktop's Raise (its sound menu, say) brings the window to the front.
    remote::MediaControls::shared().setRaiseHandler(
        [] { ui::Application::shared().raiseWindow(); });

    // The application becomes active once it has launched, as it does each time the window
    // regains the focus.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    dispatch::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) self->didBecomeActive(ui::Application::shared());
    });

    if (launchFile_) openLaunchFile();
    return true;
}

void AppDelegate::restoreSavedLogin() {
    savedLoginRead_ = false;
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    const std::string appId = facebook_->appId();
    // The keyring may keep a read waiting (an unlock prompt, a busy Secret Service): the read
    // runs on a worker into a client of its own, and the main thread takes what it found.
    dispatch::Queue::global().async([weakSelf, appId] {
        social::FacebookClient found(appId);
        const bool restored = social::restoreFacebookCredentials(found);
        std::optional<std::pair<std::string, std::optional<social::Date>>> login;
        if (restored) login.emplace(found.accessToken(), found.expirationDate());
        dispatch::Queue::main().async([weakSelf, login] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->savedLoginRead_ = true;
            // A login made meanwhile is newer than the saved one.
            if (!login || !self->facebook_ || !self->facebook_->accessToken().empty()) return;
            self->facebook_->setAccessToken(login->first);
            self->facebook_->setExpirationDate(login->second);
            // Becoming active asks to extend the token; that happened before the token was here.
            if (self->becameActive_) self->facebook_->extendAccessTokenIfNeeded();
        });
    });
}

void AppDelegate::checkURLScheme() {
    schemeCheck_ = SchemeCheck::Pending;
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    social::setUpFacebookURLScheme([weakSelf](bool isSetUp) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->schemeCheck_ = isSetUp ? SchemeCheck::SetUp : SchemeCheck::NotSetUp;
        if (!isSetUp) self->showSetupError();
    });
}

void AppDelegate::showSetupError() {
    // The delegate does nothing when the alert closes: the application keeps running.
    ui::Alert::Ptr alert = ui::Alert::create(kSetupErrorTitle, kSetupErrorMessage, weak_from_this(),
                                             kSetupErrorButton);
    if (alert->show()) setupAlert_ = alert;
}

void AppDelegate::didBecomeActive(ui::Application&) {
    becameActive_ = true;
    if (facebook_) facebook_->extendAccessTokenIfNeeded();
}

void AppDelegate::willResignActive(ui::Application&) {}

void AppDelegate::willTerminate(ui::Application&) {
    // The relay's socket is taken down so that "rvplayer --open-url" tells at once that no
    // instance is running.
    if (urlRelay_) urlRelay_->stop();
    // The audio playlist's workers (a rebuild, say) use the user defaults and the decoder:
    // they end before the process's statics go. Then whatever the defaults still have to write
    // is written.
    AudioCatalogue::stopAll(kWorkersEndTimeout);
    foundation::UserDefaults::standard().synchronize();
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    return facebook_ && facebook_->handleOpenURL(url);
}

void AppDelegate::openLaunchFile() {
    if (launchFile_) playFile(*launchFile_);
}

void AppDelegate::playFile(const std::filesystem::path& file) {
    if (!viewController_) return;
    // The player comes up over the main menu at once; its back button (or Escape) returns to
    // the menu as from any other screen. What the menu showed closes first (music the audio
    // player plays goes on, as when a person leaves it); a screen that is still sliding in or
    // out arrives at once.
    ui::finishAllAnimations();
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    auto present = [weakSelf, file] {
        auto self = weakSelf.lock();
        if (!self || !self->viewController_) return;
        auto player = RvMovieViewController::movieViewControllerWithContentPath(file.string());
        self->viewController_->presentViewController(player, false);
    };
    if (viewController_->presentedViewController()) {
        viewController_->dismissViewController(false, present);
    } else {
        present();
    }
}

void AppDelegate::didDropFile(ui::Application&, const std::filesystem::path& path) {
    if (!fileChecks_) fileChecks_ = dispatch::Queue::serial("rvplayer.dropped-files");
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    fileChecks_->async([weakSelf, path] {
        std::optional<std::string> why = app::whyNotPlayable(path);
        dispatch::Queue::main().async([weakSelf, path, why] {
            if (why) {
                foundation::logText(*why);
                return;
            }
            if (auto self = weakSelf.lock()) self->playFile(path);
        });
    });
}

void AppDelegate::activate(const std::optional<std::filesystem::path>& file) {
    ui::Application::shared().raiseWindow();
    if (!file) return;
    // The launch that handed it over checked it too, but it comes from outside this process.
    const foundation::FileCheck check = foundation::checkRegularFile(*file);
    if (!check) {
        foundation::logText(foundation::refusalLine(*file, check.reason));
        return;
    }
    playFile(*file);
}
