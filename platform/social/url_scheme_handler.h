// Registering the running program as the desktop's handler of the login URL scheme. An
// installed rvplayer brings its desktop entry ("rvplayer-url-handler.desktop"); a build that
// runs where it was built has none, so at launch it registers itself, as desktop programs that
// own a URL scheme do: a hidden user-level desktop entry that runs this binary with
// "--open-url %u", made the scheme's default with xdg-mime. Another program's registration is
// never replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace social {

// The id of the entry a running build registers (in $XDG_DATA_HOME/applications).
inline constexpr const char* kUserURLHandlerEntryId = "rvplayer-url-handler-user.desktop";

// --- Desktop entry values ------------------------------------------------------------------------

// One argument of an Exec line as the Desktop Entry Specification has it: quoted when it holds
// a reserved character, "%" doubled so that it is no field code, and the value's own escapes
// on top ("\\" for a backslash). Nothing when the text cannot be put in an entry at all
// (control characters, or not UTF-8).
std::optional<std::string> desktopExecArgument(const std::string& argument);

// A text as the value of a string key (TryExec, Name): "\\" for a backslash. Nothing for
// control characters or text that is not UTF-8.
std::optional<std::string> desktopStringValue(const std::string& text);

// The whole entry for `executable` handling URLs of `scheme` (already checked to be a URL
// scheme); nothing when the path cannot be written into an entry.
std::optional<std::string> urlHandlerDesktopEntry(const std::filesystem::path& executable,
                                                  const std::string& scheme);

// --- Registration -----------------------------------------------------------------------------

// $XDG_DATA_HOME/applications (an absolute $XDG_DATA_HOME; else ~/.local/share/applications).
std::filesystem::path userApplicationsFolder();

// The running program (/proc/self/exe); empty when it cannot be known or was deleted.
std::filesystem::path runningExecutable();

struct HandlerRegistration {
    enum class Outcome {
        AlreadyRegistered,  // the desktop names a handler (ours or another program's)
        Registered,         // there was none: this program's entry is the handler now
        Failed,             // there was none, and registering one failed (`error` says why)
    };
    Outcome outcome = Outcome::Failed;
    std::string handler;  // the entry that handles the scheme now, when there is one
    std::string error;
};

// Makes sure the desktop has a handler for `url`'s scheme. When the desktop names one (GLib's
// index of desktop entries, or else `xdg-mime query default`), it is left as it is; the one
// exception is this program's own user-level entry whose program is gone (a build folder that was
// removed), which is written anew for `executable`. Otherwise the entry is written, made the
// default with `xdg-mime default`, the folder's desktop database updated when
// update-desktop-database is installed, and the desktop asked again. A program path that the
// desktops' launchers would not run from an entry (one with "%", control characters or bytes that
// are not UTF-8) is reached through the link $XDG_DATA_HOME/rvplayer/url-handler. Runs helper
// programs and waits for them: call it on a worker.
HandlerRegistration ensureURLSchemeHandler(const std::string& url,
                                           const std::filesystem::path& executable);

// The launch's step: when the information dictionary declares the login scheme, makes sure it
// has a handler (registering this program when none), on a worker; `completion` runs on the
// main queue with whether the scheme is set up. A false answer is the "Setup Error" alert's
// cause.
void setUpFacebookURLScheme(std::function<void(bool isSetUp)> completion);

}  // namespace social
