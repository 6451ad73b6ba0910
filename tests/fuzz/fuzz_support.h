// Helpers of the fuzz targets: a property check that stops the run (so that libFuzzer keeps
// the input and the replay fails), and a private scratch folder per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Aborts with the condition's text when it does not hold; libFuzzer reports the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace rvfuzz {

// A fresh owner-only folder for this process (in memory when /dev/shm is there, so that the
// targets that write files do not wear the disk), removed at exit.
std::filesystem::path scratchFolder(const std::string& name);

// The headless settings the tests run with (SDL offscreen and dummy audio, the source tree's
// resources), for targets that start with none of them set.
void useHeadlessEnvironment();

}  // namespace rvfuzz
