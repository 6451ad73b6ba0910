/*
 * Builds a throwaway desktop under one scratch folder, then launches and dismantles the
 * application delegate in the test's own process. setUpPrivateDesktop() sets gRoot, and the folder
 * helpers and the scheme handler derive their paths from it, so it has to run before them.
 * launch() and tearDown() both work on the one shared ui::Application, so each launch should be
 * torn down before the next begins.
 */
#include "tests/app/shell_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme_handler.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/support/fixtures.h"
#include "tests/support/private_desktop.h"

namespace fs = std::filesystem;

namespace shelltest {

namespace {

// Empty until setUpPrivateDesktop() runs; paths joined to an empty root would be relative to the
// working directory.
fs::path gRoot;

fs::path handlerEntry() {
    return gRoot / "data/applications/rvplayer-url-handler.desktop";
}

}  // namespace

void setUpPrivateDesktop(const std::string& binaryName) {
    gRoot = rvtest::scratchDirectory(binaryName);
    rvtest::usePrivateDesktopFolders(gRoot);
    fs::create_directories(gRoot / "documents");
    ::mkdir((gRoot / "run").c_str(), 0700);
    // The shared MIME database stays visible (the image decoder recognises files by it);
    // the machine's desktop entries and their scheme handlers do not.
    std::error_code ec;
    // With the error_code overload a failure, such as a link that already exists, does not throw;
    // ec is not looked at.
    fs::create_directory_symlink("/usr/share/mime", gRoot / "sysdata/mime", ec);
    // The last argument makes setenv() replace a value inherited from the real desktop.
    setenv("XDG_RUNTIME_DIR", (gRoot / "run").c_str(), 1);
    setenv("RVPLAYER_DOCUMENTS", (gRoot / "documents").c_str(), 1);
}

fs::path privateRoot() {
    return gRoot;
}

fs::path documentsFolder() {
    return gRoot / "documents";
}

void registerLoginSchemeHandler(bool registered) {
    if (!registered) {
        // Also what a launch registered by itself: its entry, the default and the cache.
        fs::remove(handlerEntry());
        // fs::remove() answers false for a missing file instead of throwing, so removing works
        // whether or not anything was registered.
        fs::remove(gRoot / "data/applications" / social::kUserURLHandlerEntryId);
        fs::remove(gRoot / "data/applications/mimeinfo.cache");
        fs::remove(gRoot / "config/mimeapps.list");
        return;
    }
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(handlerEntry())
        << "[Desktop Entry]\nType=Application\nName=rvplayer login return\n"
           "Exec=rvplayer --open-url %u\nNoDisplay=true\n"
           "MimeType=x-scheme-handler/fb"
        << social::facebookAppId() << ";\n";
}

std::shared_ptr<AppDelegate> launch(ui::DeviceClass device, bool startRelay) {
    ui::Application& application = ui::Application::shared();
    ui::ApplicationOptions options;
    options.device = device;
    application.configure(options);
    application.startEventHandling();
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setStartsURLRelay(startRelay);
    // A refused launch gives null, which tearDown() accepts.
    if (!delegate->didFinishLaunching(application)) return nullptr;
    // After 20 seconds the delegate is returned even if the check is still pending.
    foundation::RunLoop::main().runUntil(
        [&] { return delegate->schemeCheck() != AppDelegate::SchemeCheck::Pending; },
        std::chrono::seconds(20));
    ui::Automation::settle();
    return delegate;
}

void tearDown(const std::shared_ptr<AppDelegate>& delegate) {
    ui::Application& application = ui::Application::shared();
    if (delegate && delegate->viewController()) {
        ui::Automation::settle();
        if (delegate->viewController()->presentedViewController())
            delegate->viewController()->dismissViewController(false);
    }
    if (auto alert = delegate ? delegate->setupErrorAlert() : nullptr)
        alert->dismissWithClickedButtonIndex(0, false);
    if (application.keyWindow()) {
        // The loop walks a copy of the list because removeOverlay() changes the original.
        for (const auto& overlay : std::vector<ui::View::Ptr>(application.keyWindow()->overlays()))
            application.keyWindow()->removeOverlay(overlay);
    }
    application.setKeyWindow(nullptr);
    // Work already queued runs now rather than during the next launch.
    foundation::RunLoop::main().runPending();
}

}  // namespace shelltest
