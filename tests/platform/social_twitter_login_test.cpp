// The PIN-based Twitter login against a provider on loopback that checks every signature, its
// settings, and the consumer key kept in a keyring started for the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/security/credential_store.h"
#include "platform/social/http.h"
#include "platform/social/settings.h"
#include "platform/social/twitter_pin_login.h"
#include "tests/platform/social_oauth_provider.h"
#include "tests/support/test_main.h"

using social::Service;
using social::TwitterPinLogin;

namespace {

// The fixture gives the same pair to the provider, so a login built from it produces signatures
// the provider can recompute.
const social::TwitterConsumer kConsumer = {"consumer-key-1", "consumer-secret-1"};

// A missing field reads as an empty string, so comparing with "" does not tell missing from empty.
std::string headerField(const social::http::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

// Runs each test against a new provider whose URLs are exported through the environment. The
// provider is a member, so its server and address exist before SetUp() runs. The environment
// belongs to the whole process, which is why TearDown() clears the settings again.
class PinLoginTest : public testing::Test {
  protected:
    void SetUp() override { provider.exportSettings(); }
    void TearDown() override { rvtest::FakeOAuthProvider::clearSettings(); }

    rvtest::FakeOAuthProvider provider{kConsumer.key, kConsumer.secret};
};

}  // namespace

// Takes each service through three states in turn: unset, overridden with plain HTTP to another
// host, and overridden with plain HTTP to loopback. The second must fall back to the built-in URL
// and the third must be taken as given.
TEST(PinLoginSettings, HistoricalDefaultsAndLoopbackOverrides) {
    // A setting inherited from the environment would hide the built-in URLs checked first.
    rvtest::FakeOAuthProvider::clearSettings();
    struct Case {
        Service service;
        const char* name;
        const char* builtIn;
    };
    const Case cases[] = {
        {Service::TwitterRequestToken, "RV_TWITTER_REQUEST_TOKEN_URL",
         "https://api.twitter.com/oauth/request_token"},
        {Service::TwitterAuthorize, "RV_TWITTER_AUTHORIZE_URL",
         "https://api.twitter.com/oauth/authorize"},
        {Service::TwitterAccessToken, "RV_TWITTER_ACCESS_TOKEN_URL",
         "https://api.twitter.com/oauth/access_token"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(social::serviceSettingName(c.service), c.name);
        EXPECT_EQ(social::serviceURL(c.service), c.builtIn);
        // Tokens must not travel in the clear to another machine.
        setenv(c.name, "http://twitter.example.com/oauth/x", 1);
        EXPECT_EQ(social::serviceURL(c.service), c.builtIn) << c.name;
        setenv(c.name, "http://127.0.0.1:8123/oauth/x", 1);
        EXPECT_EQ(social::serviceURL(c.service), "http://127.0.0.1:8123/oauth/x") << c.name;
        unsetenv(c.name);
    }
}

TEST(PinLoginSettings, PinsAreTrimmedAndChecked) {
    // A null second value marks text that must be rejected: nothing left after trimming, a space
    // or control character inside, or a run that is too long. The literal with \x01 is split
    // because a hex escape would otherwise take the digits after it as its own.
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "1234567"},
        {"  7654321\n", "7654321"},
        {"\t42\r\n", "42"},
        {"", nullptr},
        {" \n", nullptr},
        {"12 34", nullptr},
        {"12\x01"
         "34",
         nullptr},
        {"1234567890123456789012345678901234567890123456789012345678901234567890", nullptr},
    };
    for (const auto& [typed, expected] : cases) {
        auto pin = TwitterPinLogin::normalizedPin(typed);
        if (expected) {
            EXPECT_EQ(pin, std::optional<std::string>(expected)) << typed;
        } else {
            EXPECT_FALSE(pin) << typed;
        }
    }
}

// Follows one login from the request token to the stored credentials, then reads back the recorded
// requests. The PIN differs from the provider's default, so it has to come from setAccount() and
// from the typed text.
TEST_F(PinLoginTest, TheThreeStepsGiveTheAccountsToken) {
    provider.setAccount("1001", "alice", "7654321");
    TwitterPinLogin login(kConsumer);
    EXPECT_EQ(login.authorizeURL(), "") << "no page before a request token";
    // The steps return an optional error, so false means success.
    ASSERT_FALSE(login.requestToken());
    EXPECT_EQ(login.authorizeURL(),
              provider.baseURL() + "/oauth/authorize?oauth_token=" + provider.lastRequestToken());

    // The typed text has a space and a newline around the PIN. The provider compares the verifier
    // exactly, so this passes because the login trims it first.
    auto error = login.accessToken(" 7654321\n");
    ASSERT_FALSE(error) << error->localizedDescription;
    // The message after << is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(provider.problems().empty()) << provider.problems().front();
    EXPECT_EQ(login.account().username, "alice");
    EXPECT_EQ(login.account().tokenId, "1001");
    EXPECT_EQ(login.credentials().consumerKey, kConsumer.key);
    EXPECT_EQ(login.credentials().consumerSecret, kConsumer.secret);
    EXPECT_EQ(login.credentials().token, provider.lastAccessToken());
    EXPECT_EQ(login.credentials().tokenSecret, provider.lastAccessTokenSecret());

    // What went over the wire: the out-of-band callback with no token first, then the request
    // token with the PIN as verifier; no secret in either header.
    auto seen = provider.requests();
    // Stops the test here if the count is wrong, since seen[0] and seen[1] are used below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/oauth/request_token");
    auto first = social::oauth::parseAuthorizationHeader(seen[0].headers["authorization"]);
    ASSERT_TRUE(first);
    EXPECT_EQ(headerField(*first, "oauth_callback"), "oob");
    // An empty result could also mean an empty field, but the provider refuses that as well, and
    // problems() was empty above.
    EXPECT_EQ(headerField(*first, "oauth_token"), "");
    EXPECT_EQ(seen[1].target, "/oauth/access_token");
    auto second = social::oauth::parseAuthorizationHeader(seen[1].headers["authorization"]);
    ASSERT_TRUE(second);
    EXPECT_EQ(headerField(*second, "oauth_verifier"), "7654321");
    EXPECT_EQ(headerField(*second, "oauth_token"), "request-token-1");
    for (const auto& exchange : seen) {
        EXPECT_EQ(exchange.headers.at("authorization").find(kConsumer.secret), std::string::npos);
        EXPECT_EQ(exchange.headers.at("authorization").find("request-secret-1"), std::string::npos);
    }

    // A request token is good for one exchange.
    EXPECT_TRUE(login.accessToken("7654321"));
}

// Goes through the ways a login can fail and checks that each gives its own code or domain:
// refused by the service, a PIN rejected locally, an incomplete answer and a transport failure.
TEST_F(PinLoginTest, RefusalsAndIncompleteAnswersAreErrors) {
    // A wrong consumer secret: the signature does not verify.
    TwitterPinLogin wrongSecret({kConsumer.key, "not-the-secret"});
    auto error = wrongSecret.requestToken();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, social::kTwitterLoginErrorDomain);
    EXPECT_EQ(error->code, social::kTwitterLoginRefused);
    EXPECT_NE(error->localizedDescription.find("HTTP 401"), std::string::npos);
    EXPECT_EQ(wrongSecret.authorizeURL(), "");
    // Entry 0 is the reason written by verify(); the general "request token refused" follows it.
    EXPECT_NE(provider.problems().at(0).find("bad signature"), std::string::npos);

    // A wrong PIN.
    TwitterPinLogin login(kConsumer);
    ASSERT_FALSE(login.requestToken());
    // The provider still has its default PIN, 1234567. The signature is good here, so the refusal
    // comes from the verifier comparison.
    error = login.accessToken("0000000");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, social::kTwitterLoginRefused);
    EXPECT_EQ(login.account().username, "");
    EXPECT_EQ(login.credentials().token, "");

    // Text that cannot be a PIN never reaches the service.
    size_t before = provider.requests().size();
    TwitterPinLogin blank(kConsumer);
    ASSERT_FALSE(blank.requestToken());
    error = blank.accessToken("12 34");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, social::kTwitterLoginBadPin);
    // The one extra request is the request-token step of blank; the bad PIN added none.
    EXPECT_EQ(provider.requests().size(), before + 1);

    // An OAuth 1.0 service that does not confirm the callback is not trusted.
    provider.setConfirmsCallback(false);
    TwitterPinLogin unconfirmed(kConsumer);
    // The provider answers 200 with a token but without oauth_callback_confirmed, so the error is
    // a bad answer and not a refusal.
    error = unconfirmed.requestToken();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, social::kTwitterLoginBadAnswer);
    EXPECT_EQ(unconfirmed.authorizeURL(), "");

    // Nothing listening at all: the transport error comes through.
    setenv("RV_TWITTER_REQUEST_TOKEN_URL", "http://127.0.0.1:9/oauth/request_token", 1);
    TwitterPinLogin nobody(kConsumer);
    error = nobody.requestToken();
    ASSERT_TRUE(error);
    // The domain is that of the HTTP layer, which tells a failed connection from an answer the
    // login did not accept.
    EXPECT_EQ(error->domain, social::http::kErrorDomain);
}

// The user id becomes the token id when it is usable; an empty one or one with path characters
// gives way to the screen name.
TEST_F(PinLoginTest, AnAccountWithoutAUsableIdIsNamedByItsScreenName) {
    const std::pair<const char*, const char*> cases[] = {
        {"2002", "2002"},
        {"", "bob_b"},
        {"../2002", "bob_b"},
    };
    for (const auto& [userId, tokenId] : cases) {
        provider.setAccount(userId, "bob_b", "1111111");
        // Each round needs its own login, because the provider erases a request token once it is
        // exchanged.
        TwitterPinLogin login(kConsumer);
        ASSERT_FALSE(login.requestToken());
        auto error = login.accessToken("1111111");
        ASSERT_FALSE(error) << error->localizedDescription;
        EXPECT_EQ(login.account().username, "bob_b");
        EXPECT_EQ(login.account().tokenId, tokenId) << userId;
    }
}

TEST(TwitterConsumer, KeptInTheKeyringUnderItsOwnEntry) {
    auto& keyring = security::CredentialStore::shared();
    // The store is shared, so an entry from elsewhere would make the first check fail.
    keyring.remove(social::kTwitterConsumerKey);
    EXPECT_FALSE(social::savedTwitterConsumer(keyring));
    ASSERT_TRUE(social::saveTwitterConsumer(kConsumer, keyring));
    auto saved = social::savedTwitterConsumer(keyring);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->key, kConsumer.key);
    EXPECT_EQ(saved->secret, kConsumer.secret);
    // A damaged entry is no consumer.
    ASSERT_TRUE(keyring.write(social::kTwitterConsumerKey, R"({"consumer_key": "k"})"));
    // The entry is valid JSON but holds a key without a secret, and half a consumer must not be
    // returned.
    EXPECT_FALSE(social::savedTwitterConsumer(keyring));
    keyring.remove(social::kTwitterConsumerKey);
}

// Initialising this reference is what requests the keyring session, before the tests run. Nothing
// reads the variable, hence maybe_unused.
[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession();
