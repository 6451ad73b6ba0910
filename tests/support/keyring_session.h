// Runs a test binary inside a private D-Bus session with an unlocked gnome-keyring of its own,
// so that credential tests never touch the person's keyring and need no desktop.
#pragma once

namespace rvtest {

// Call first thing in main(). The first time it re-executes the binary under
// dbus-run-session with fresh XDG folders in the build folder and answers the exit status the
// caller must return; inside the session it starts gnome-keyring-daemon (unlocked with an empty
// password) and answers -1, and the caller goes on to run its tests.
int runInsideKeyringSession(int argc, char** argv);

}  // namespace rvtest
