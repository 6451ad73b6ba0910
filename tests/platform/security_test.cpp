// The secure credential store against a real Secret Service: a gnome-keyring started for this
// test in a private D-Bus session.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyring_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

using security::CredentialStore;

namespace {

using rvtest::LogCapture;

}  // namespace

TEST(CredentialStore, WritesReadsReplacesAndRemovesEntries) {
    CredentialStore& store = CredentialStore::shared();
    LogCapture log;
    const std::string secret = "EAAB-secret-token-\xC3\xA9-with spaces & symbols";
    ASSERT_TRUE(store.write("test.entry", secret));
    EXPECT_EQ(store.read("test.entry"), secret);
    EXPECT_TRUE(store.isAvailable());

    ASSERT_TRUE(store.write("test.entry", "second value"));
    EXPECT_EQ(store.read("test.entry"), "second value");

    // Entries are kept apart by key.
    ASSERT_TRUE(store.write("test.other", "other value"));
    EXPECT_EQ(store.read("test.entry"), "second value");
    EXPECT_EQ(store.read("test.other"), "other value");

    EXPECT_TRUE(store.remove("test.entry"));
    EXPECT_EQ(store.read("test.entry"), std::nullopt);
    EXPECT_EQ(store.read("test.other"), "other value");
    // Removing what is not there is no failure.
    EXPECT_TRUE(store.remove("test.entry"));
    EXPECT_TRUE(store.remove("test.other"));

    EXPECT_EQ(log.text().find("secret-token"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("other value"), std::string::npos) << log.text();
}

TEST(CredentialStore, AMissingEntryReadsAsNothing) {
    EXPECT_EQ(CredentialStore::shared().read("test.never-written"), std::nullopt);
    EXPECT_TRUE(CredentialStore::shared().isAvailable());
}

TEST(CredentialStore, EntriesAreInTheSecretServiceUnderTheApplicationsSchema) {
    // Another Secret Service client (secret-tool) finds the entry by schema and key: the value
    // really lives in the keyring, not in a file of ours.
    ASSERT_TRUE(CredentialStore::shared().write("test.visible", "kept by the keyring"));
    std::string output;
    int status = rvtest::runProgram(
        {"secret-tool", "lookup", "xdg:schema", "org.rvplayer.Credential", "key", "test.visible"},
        &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "kept by the keyring");
    // And one written by another client under our schema is read back.
    status = rvtest::runProgram({"sh", "-c",
                                 "printf 'from outside' | secret-tool store --label=t "
                                 "xdg:schema org.rvplayer.Credential key test.outside"});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(CredentialStore::shared().read("test.outside"), "from outside");
    CredentialStore::shared().remove("test.visible");
    CredentialStore::shared().remove("test.outside");
}

[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession();
