// The launch restores the saved Facebook login from the credential store, only when both of
// its entries are there. Runs inside a keyring of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/facebook_credentials.h"
#include "tests/app/shell_support.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_main.h"

namespace {

using namespace std::chrono;

TEST(SavedLogin, RestoredWhenBothEntriesAreThere) {
    const social::Date expiry = time_point_cast<seconds>(system_clock::now() + hours(48));
    ASSERT_TRUE(social::storeFacebookCredentials("saved-token", expiry));
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->facebook()->accessToken(), "saved-token");
    ASSERT_TRUE(delegate->facebook()->expirationDate());
    EXPECT_EQ(*delegate->facebook()->expirationDate(), expiry);
    EXPECT_TRUE(delegate->facebook()->isSessionValid());
    shelltest::tearDown(delegate);
}

TEST(SavedLogin, NothingRestoredWhenAnEntryIsMissing) {
    const social::Date expiry = time_point_cast<seconds>(system_clock::now() + hours(48));
    for (const char* missing : {social::kAccessTokenKey, social::kExpirationDateKey}) {
        ASSERT_TRUE(social::storeFacebookCredentials("saved-token", expiry));
        ASSERT_TRUE(security::CredentialStore::shared().remove(missing));
        auto delegate = shelltest::launch(ui::DeviceClass::Phone);
        ASSERT_TRUE(delegate);
        EXPECT_EQ(delegate->facebook()->accessToken(), "") << missing;
        EXPECT_FALSE(delegate->facebook()->expirationDate()) << missing;
        EXPECT_FALSE(delegate->facebook()->isSessionValid()) << missing;
        shelltest::tearDown(delegate);
    }
    ASSERT_TRUE(social::removeFacebookCredentials());
}

}  // namespace

[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession().setUp([] {
    shelltest::setUpPrivateDesktop("shell_credentials_test");
    shelltest::registerLoginSchemeHandler(true);
    // A restored login is extended when the application becomes active; that request goes
    // to a closed port on this machine.
    setenv("RV_FACEBOOK_GRAPH_URL", "http://127.0.0.1:9", 1);
});
