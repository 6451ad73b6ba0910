// Helpers of the application shell's tests: a private desktop (XDG folders, runtime folder,
// documents folder) for the whole test binary, the URL-scheme handler that the desktop entry
// would register, and launching the application delegate in-process on a chosen device.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "platform/ui/core/screen.h"

namespace shelltest {

// Points the XDG folders, $XDG_RUNTIME_DIR and $RVPLAYER_DOCUMENTS at fresh folders of this
// test binary, and keeps the person's desktop and keyring out of the tests. Call first in
// main().
void setUpPrivateDesktop(const std::string& binaryName);
std::filesystem::path privateRoot();
std::filesystem::path documentsFolder();

// Registers a desktop entry that handles the Facebook login scheme, as the installed
// "rvplayer-url-handler.desktop" does; or removes every handler, the one a launch registered
// by itself included.
void registerLoginSchemeHandler(bool registered);

// Configures the application for `device` (portrait) and runs the delegate's launch. The
// URL relay stays off unless asked for. Waits until the URL-scheme check has answered.
std::shared_ptr<AppDelegate> launch(ui::DeviceClass device, bool startRelay = false);

// Closes whatever the menu presents and drops the window, so that the next launch starts
// from nothing.
void tearDown(const std::shared_ptr<AppDelegate>& delegate);

}  // namespace shelltest
