// Runs a test binary inside a private D-Bus session (with an unlocked gnome-keyring of its own
// when asked), so that credential and media-control tests never touch the person's keyring or
// desktop and need no desktop at all.
#pragma once

namespace rvtest {

// Call first thing in main(). The first time it re-executes the binary under
// dbus-run-session with fresh XDG folders in the build folder and answers the exit status the
// caller must return; inside the session it starts gnome-keyring-daemon (unlocked with an empty
// password) when `withKeyring` is set, and answers -1, and the caller goes on to run its tests.
int runInsideSessionBus(int argc, char** argv, bool withKeyring);

// runInsideSessionBus with a keyring.
int runInsideKeyringSession(int argc, char** argv);

}  // namespace rvtest
