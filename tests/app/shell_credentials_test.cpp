// The launch restores the saved Facebook login from the credential store, only when both of
// its entries are there, and neither the launch nor a viewer that closes waits for the keyring
// on the main thread. Runs inside a keyring of its own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "library/pictures/GalleryViewController.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/facebook_credentials.h"
#include "tests/app/shell_support.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_main.h"

namespace {

using namespace std::chrono;

bool waitFor(const std::function<bool()>& done, milliseconds timeout = seconds(20)) {
    return foundation::RunLoop::main().runUntil(done, timeout);
}

// Launches and waits until the saved login has been read (on a worker).
std::shared_ptr<AppDelegate> launchAndReadLogin() {
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    if (delegate) {
        EXPECT_TRUE(waitFor([&] { return delegate->savedLoginRead(); }));
    }
    return delegate;
}

// The keyring stops answering (its daemon is stopped, as a busy or locked one keeps callers
// waiting) until this goes away.
class StalledKeyring {
  public:
    StalledKeyring() {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GVariant* reply =
            bus ? g_dbus_connection_call_sync(
                      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                : nullptr;
        if (reply) {
            guint32 pid = 0;
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0) pid_ = pid;
        }
        if (error) {
            ADD_FAILURE() << "no Secret Service to stall: " << error->message;
            g_error_free(error);
        }
        if (bus) g_object_unref(bus);
    }
    ~StalledKeyring() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    bool stalled() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

TEST(SavedLogin, RestoredWhenBothEntriesAreThere) {
    const social::Date expiry = time_point_cast<seconds>(system_clock::now() + hours(48));
    ASSERT_TRUE(social::storeFacebookCredentials("saved-token", expiry));
    auto delegate = launchAndReadLogin();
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
        auto delegate = launchAndReadLogin();
        ASSERT_TRUE(delegate);
        EXPECT_EQ(delegate->facebook()->accessToken(), "") << missing;
        EXPECT_FALSE(delegate->facebook()->expirationDate()) << missing;
        EXPECT_FALSE(delegate->facebook()->isSessionValid()) << missing;
        shelltest::tearDown(delegate);
    }
    ASSERT_TRUE(social::removeFacebookCredentials());
}

// The launch shows its menu while the keyring keeps the saved login waiting; the login comes
// into the client once the keyring answers.
TEST(SavedLogin, TheLaunchDoesNotWaitForTheKeyring) {
    const social::Date expiry = time_point_cast<seconds>(system_clock::now() + hours(48));
    ASSERT_TRUE(social::storeFacebookCredentials("slow-token", expiry));
    std::shared_ptr<AppDelegate> delegate;
    {
        StalledKeyring keyring;
        ASSERT_TRUE(keyring.stalled());
        delegate = shelltest::launch(ui::DeviceClass::Phone);
        ASSERT_TRUE(delegate);
        EXPECT_TRUE(delegate->viewController()->isViewLoaded());
        EXPECT_FALSE(delegate->savedLoginRead()) << "the launch waited for the keyring";
        EXPECT_EQ(delegate->facebook()->accessToken(), "");
    }
    ASSERT_TRUE(waitFor([&] { return delegate->savedLoginRead(); }));
    EXPECT_EQ(delegate->facebook()->accessToken(), "slow-token");
    shelltest::tearDown(delegate);
    ASSERT_TRUE(social::removeFacebookCredentials());
}

// A viewer closed right after a login has saved it goes at once; the save goes on without it
// and lands once the keyring answers.
TEST(SavedLogin, AViewerClosedRightAfterALoginDoesNotWaitForTheKeyring) {
    const social::Date expiry = time_point_cast<seconds>(system_clock::now() + hours(48));
    {
        StalledKeyring keyring;
        ASSERT_TRUE(keyring.stalled());
        auto viewer = GalleryViewController::create();
        viewer->storeAuthData("fresh-token", expiry);
        std::weak_ptr<GalleryViewController> closed = viewer;
        viewer.reset();
        EXPECT_TRUE(closed.expired());
    }
    EXPECT_TRUE(waitFor([] {
        return security::CredentialStore::shared().read(social::kAccessTokenKey) == "fresh-token";
    })) << "the login was not saved";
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
