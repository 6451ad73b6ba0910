#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"

int main(int argc, char** argv) {
    foundation::RunLoop::main();  // this thread is the main thread
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
