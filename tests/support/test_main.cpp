/*
 * Gives the test programs their main(), which settles the session bus before anything else, since
 * that step may replace the process.
 */
#include "tests/support/test_main.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "tests/support/keyring_session.h"

namespace rvtest {

// Built on first use, so initialisers in other files can call it before main().
TestProgram& testProgram() {
    static TestProgram program;
    return program;
}

}  // namespace rvtest

int main(int argc, char** argv) {
    const rvtest::TestProgram& program = rvtest::testProgram();
    if (program.sessionBus()) {
        // Comes before InitGoogleTest, which removes its flags from argv; the restarted program
        // needs them.
        const int status = rvtest::runInsideSessionBus(argc, argv, program.keyringSession());
        if (status >= 0) return status;
    }
    foundation::RunLoop::main();  // this thread is the main thread
    testing::InitGoogleTest(&argc, argv);
    program.runSetUp();
    const int result = RUN_ALL_TESTS();
    program.runTearDown();
    return result;
}
