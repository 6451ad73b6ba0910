// The user defaults file as the store reads it at start: any bytes may be in
// defaults.json (a crash, a full disk, a hand edit). What is readable is kept and written back
// unchanged; what is not is moved aside whole, never lost and never overwritten.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

fs::path gFolder;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = rvfuzz::scratchFolder("user-defaults");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path file = gFolder / "defaults.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    const nlohmann::json expected = nlohmann::json::parse(bytes, nullptr, false);
    const bool readable = !expected.is_discarded() && expected.is_object();
    {
        foundation::UserDefaults defaults(file);
        if (readable) {
            // Every value reads back as it is in the file.
            FUZZ_CHECK(fs::exists(file));
            for (const auto& [key, value] : expected.items()) {
                FUZZ_CHECK(defaults.objectForKey(key) == value);
                defaults.boolForKey(key);
            }
            // A change is written (synchronize waits for it), and the file then holds every
            // value it held before.
            defaults.setBool("isRand", true);
            FUZZ_CHECK(defaults.synchronize());
            nlohmann::json after = expected;
            after["isRand"] = true;
            foundation::UserDefaults reread(file);
            for (const auto& [key, value] : after.items())
                FUZZ_CHECK(reread.objectForKey(key) == value);
            FUZZ_CHECK(nlohmann::json::parse(readFile(file), nullptr, false) == after);
        } else {
            // At its first use the store finds the file unreadable: it starts empty, and the
            // file was moved aside with every byte.
            FUZZ_CHECK(defaults.objectForKey("isRand").is_null());
            FUZZ_CHECK(!fs::exists(file));
            int asides = 0;
            for (const auto& entry : fs::directory_iterator(gFolder)) {
                if (entry.path().filename().string().rfind("defaults.json.broken-", 0) != 0)
                    continue;
                ++asides;
                FUZZ_CHECK(readFile(entry.path()) == bytes);
            }
            FUZZ_CHECK(asides == 1);
        }
    }
    for (const auto& entry : fs::directory_iterator(gFolder)) fs::remove(entry.path());
    return 0;
}
