// The shell tests drive the real application delegate and screens on the main run loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/run_loop.h"
#include "tests/app/shell_support.h"
#include "tests/support/test_main.h"

[[maybe_unused]] static auto& program = rvtest::testProgram().setUp([] {
    shelltest::setUpPrivateDesktop("shell_test");
    // No Secret Service: the launch finds no saved login (the keyring case has its own test).
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-shell-test-bus", 1);
});
