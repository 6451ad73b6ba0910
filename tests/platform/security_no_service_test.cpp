// Without a Secret Service (the session bus address points nowhere) nothing is stored, reads
// find nothing, nothing lands in a file instead, and one log line says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/facebook_credentials.h"
#include "platform/social/settings.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

// Sends the data, config and home folders into a scratch directory, uses the credential store and
// the Facebook credential helpers with no service behind them, then searches the captured log and
// the files left in that directory for the secret. The environment is set before the shared store
// is first used, so paths derived from it fall inside the tree that is scanned at the end. The log
// sink refers to local variables, so it is removed before the lines are examined and well before
// those variables go away.
TEST(CredentialStoreWithoutService, StoresNothingAndSaysSoOnce) {
    fs::path root = rvtest::scratchDirectory("security_no_service");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    std::vector<std::string> lines;
    std::mutex mutex;
    foundation::setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });

    security::CredentialStore& store = security::CredentialStore::shared();
    const std::string secret = "EAAB-token-that-must-not-leak";
    EXPECT_FALSE(store.write("test.entry", secret));
    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(store.read("test.entry"), std::nullopt);
    EXPECT_FALSE(social::storeFacebookCredentials(secret, social::distantFuture()));
    social::FacebookClient client(social::facebookAppId());
    EXPECT_FALSE(social::restoreFacebookCredentials(client));
    EXPECT_EQ(client.accessToken(), "");
    store.remove("test.entry");
    foundation::setLogSink(nullptr);

    int noService = 0;
    for (const auto& l : lines) {
        if (l.find("No Secret Service is running") != std::string::npos) ++noService;
        EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
    EXPECT_EQ(noService, 1);

    // Nothing was written in the clear anywhere under the test's folders.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The file is read as raw bytes, so the secret would be found in the middle of binary data
        // too.
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
    }
}
