// OAuth 1.0a signing against published examples, the account store (list file and keyring
// secrets) and a signed multipart upload to a server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/account_store.h"
#include "platform/social/oauth.h"
#include "platform/social/twitter_request.h"
#include "tests/platform/social_http_server.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_main.h"

using foundation::RunLoop;
using social::Account;
using social::AccountStore;
using social::AccountType;
namespace fs = std::filesystem;
namespace oauth = social::oauth;
using namespace std::chrono_literals;

namespace {

// Reads the bytes unchanged, without newline conversion. A file that cannot be opened gives an
// empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A missing field gives an empty string. Passing that on to std::stoll, as the upload tests do
// with the timestamp, would throw.
std::string headerField(const social::http::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

// The order is consumer key, consumer secret, token, token secret. Each value is distinct, so a
// test can search a file or a header for it and know which one leaked.
const oauth::Credentials kSecrets = {"consumer-key-1", "consumer-secret-1", "token-1",
                                     "token-secret-1"};

}  // namespace

// --- signing ----------------------------------------------------------------------------

TEST(OAuth, SignsRfc5849sExample) {
    // RFC 5849, section 1.2.
    social::http::Fields params = {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                   {"oauth_token", "nnpp935s01sl7vtp"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "137131202"},
                                   {"oauth_nonce", "chapoH"}};
    // The URL brings two parameters of its own in its query. They have to be merged with the
    // oauth_ fields and sorted, which puts file before them and size after them in the expected
    // text.
    std::string base = oauth::signatureBaseString(
        "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", params);
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_"
              "key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-"
              "SHA1%26oauth_timestamp%3D137131202%26oauth_token%3Dnnpp935s01sl7vtp%26size%"
              "3Doriginal");
    // This is the raw Base64 value, with "/" and "=" as they are. In a header the same characters
    // appear percent-encoded.
    EXPECT_EQ(oauth::hmacSha1Signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

// Passes a fixed nonce and timestamp, so the signature can be compared with a known value. The
// query parameter and the status text both enter the signature, so losing or misencoding either
// one changes it.
TEST(OAuth, SignsTwittersDocumentedExample) {
    // Twitter's "Creating a signature" example: a status update with a query parameter.
    oauth::Credentials credentials = {"xvz1evFS4wEEPTGEFPHBog",
                                      "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                                      "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb",
                                      "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"};
    std::string header = oauth::authorizationHeader(
        "POST", "https://api.twitter.com/1.1/statuses/update.json?include_entities=true",
        {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}}, credentials,
        "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", 1318622958);
    // The signature is searched for in its percent-encoded form, where %2B stands for "+" and %3D
    // for "=".
    EXPECT_NE(header.find("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""),
              std::string::npos)
        << header;
    auto fields = oauth::parseAuthorizationHeader(header);
    ASSERT_TRUE(fields);
    EXPECT_EQ(headerField(*fields, "oauth_consumer_key"), "xvz1evFS4wEEPTGEFPHBog");
    EXPECT_EQ(headerField(*fields, "oauth_signature_method"), "HMAC-SHA1");
    EXPECT_EQ(headerField(*fields, "oauth_version"), "1.0");
    // The secrets themselves never travel.
    EXPECT_EQ(header.find("kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw"), std::string::npos);
    EXPECT_EQ(header.find("LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"), std::string::npos);
}

TEST(OAuth, NormalisesTheBaseStringURI) {
    // Scheme and host become lower case while the path keeps its case and its existing %20. The
    // query is dropped. A port goes when it is the scheme's default, 80 for http or 443 for https,
    // and stays otherwise, as 8080 and 8123 do.
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://Example.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
        {"https://api.example.com:443/1/x.json", "https://api.example.com/1/x.json"},
        {"http://127.0.0.1:8123/1/statuses/update_with_media.json",
         "http://127.0.0.1:8123/1/statuses/update_with_media.json"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(oauth::baseStringURI(url), expected) << url;
}

// Leaves out the nonce and timestamp so that the function makes its own. Two headers made within
// one second share a timestamp, so the nonce has to tell them apart.
TEST(OAuth, FreshHeadersUseNewNonces) {
    std::string a = oauth::authorizationHeader("POST", "https://x.example/y", {}, kSecrets);
    std::string b = oauth::authorizationHeader("POST", "https://x.example/y", {}, kSecrets);
    auto fa = oauth::parseAuthorizationHeader(a);
    auto fb = oauth::parseAuthorizationHeader(b);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(headerField(*fa, "oauth_nonce").size(), 32u);
    EXPECT_NE(headerField(*fa, "oauth_nonce"), headerField(*fb, "oauth_nonce"));
}

// --- the account store ------------------------------------------------------------------

class AccountStoreTest : public testing::Test {
  protected:
    // The directory is named after the running test, so tests do not see each other's list. The
    // list file itself is not created, so a test starts without one.
    void SetUp() override {
        dir =
            rvtest::scratchDirectory(std::string("social_accounts_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        file = dir / "accounts.json";
    }
    // The keyring outlives a single test, so the accounts are removed through the store, which
    // takes their secrets along. This finds the accounts that the list still names; a test that
    // deletes its list has to remove the secret itself.
    void TearDown() override {
        for (const auto& a : store().accounts(AccountType::Twitter)) {
            store().removeAccount(AccountType::Twitter, a.tokenId);
        }
    }
    // Makes a new store on each call, so what one call saved can reach the next through the file
    // and the keyring and not through an object's memory.
    AccountStore store() { return AccountStore(file, security::CredentialStore::shared()); }

    fs::path dir;
    fs::path file;
};

// Needs XDG_CONFIG_HOME to be set, because a path cannot be built from the null that getenv would
// return.
TEST_F(AccountStoreTest, TheDefaultListLivesInTheConfigurationFolder) {
    EXPECT_EQ(AccountStore().path(), foundation::configDirectory() / "accounts.json");
    EXPECT_EQ(foundation::configDirectory(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "rvplayer");
}

// Of the six entries, two are usable. The others lack a token id, have one with path characters,
// have an empty username or are not an object, and one bad entry must not hide those after it. The
// list under "other" is not Twitter's and is ignored.
TEST_F(AccountStoreTest, ListsAccountsInTheFilesOrderAndSkipsBrokenEntries) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the store reads it.
    std::ofstream(file) << R"({"twitter": [
        {"username": "first", "tokenId": "t1"},
        {"username": "no token id"},
        {"username": "bad id", "tokenId": "../../etc"},
        {"username": "", "tokenId": "t9"},
        42,
        {"username": "second", "tokenId": "t2"}
    ], "other": [{"username": "x", "tokenId": "x"}]})";
    auto accounts = store().accounts(AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].username, "first");
    EXPECT_EQ(accounts[0].tokenId, "t1");
    EXPECT_EQ(accounts[1].username, "second");
}

// Takes two accounts through adding, reading back, replacing and removing, and checks that the
// list file holds names and ids while the credentials are in the keyring.
TEST_F(AccountStoreTest, AddingKeepsSecretsOutOfTheFile) {
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "bob", "bob-1"},
                                   {"ck2", "cs2-secret", "tk2", "ts2-secret"}));
    std::string text = readFile(file);
    // The consumer key and the token are looked for as well as the two kinds of secret.
    for (const char* secret : {"consumer-secret-1", "token-secret-1", "token-1", "cs2-secret",
                               "ts2-secret", "consumer-key-1"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    auto accounts = store().accounts(AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].username, "bob");

    // The account read from the file has no credentials in it; they are found in the keyring
    // through its token id.
    auto credentials = store().credentialsFor(accounts[0]);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->consumerSecret, "consumer-secret-1");
    EXPECT_EQ(credentials->tokenSecret, "token-secret-1");

    // Replacing by token id keeps one entry.
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice2", "alice-1"}, kSecrets));
    accounts = store().accounts(AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 2u);
    // The replaced entry keeps its place: alice2 is first, where alice was, and the count stays at
    // two.
    EXPECT_EQ(accounts[0].username, "alice2");

    ASSERT_TRUE(store().removeAccount(AccountType::Twitter, "alice-1"));
    accounts = store().accounts(AccountType::Twitter);
    ASSERT_EQ(accounts.size(), 1u);
    // The keyring entry is named by the service and the token id, here twitter.alice-1, and has to
    // go together with the line in the list.
    EXPECT_EQ(security::CredentialStore::shared().read("twitter.alice-1"), std::nullopt);
}

TEST_F(AccountStoreTest, AccessIsGrantedOnTheMainQueue) {
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    // Empty until the callback has run, so "not answered yet" differs from "refused". The waits
    // below depend on that.
    std::optional<bool> granted;
    bool onMain = false;
    store().requestAccessToAccounts(AccountType::Twitter,
                                    [&](bool ok, const std::optional<foundation::Error>& error) {
                                        granted = ok;
                                        onMain = RunLoop::main().isMainThread();
                                        EXPECT_FALSE(error);
                                    });
    // The callback is delivered through the main run loop, so the test has to run that loop;
    // merely blocking this thread would keep the answer from arriving. After 10 seconds the wait
    // gives up.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return granted.has_value(); }, 10s));
    EXPECT_TRUE(*granted);
    EXPECT_TRUE(onMain);

    // No list at all: access is granted to no accounts.
    fs::remove(file);
    // Without the reset the next wait would end at once on the first answer.
    granted.reset();
    store().requestAccessToAccounts(
        AccountType::Twitter,
        [&](bool ok, const std::optional<foundation::Error>&) { granted = ok; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return granted.has_value(); }, 10s));
    EXPECT_TRUE(*granted);
    EXPECT_TRUE(store().accounts(AccountType::Twitter).empty());
    // The list is gone, so TearDown() finds no account to remove and the secret has to be deleted
    // here.
    security::CredentialStore::shared().remove("twitter.alice-1");
}

// A missing list counts as an empty one, but a list that does not parse is an error. Saving over
// it would destroy whatever the user could still recover, so adding an account must fail too.
TEST_F(AccountStoreTest, AnUnreadableListRefusesAccessAndIsNeverOverwritten) {
    const std::string broken = "{\"twitter\": [ this is not json";
    std::ofstream(file) << broken;
    // accounts() gives an empty result here just as it does for a missing list; the access request
    // is what reports the difference.
    EXPECT_TRUE(store().accounts(AccountType::Twitter).empty());
    std::optional<bool> granted;
    std::optional<foundation::Error> failure;
    store().requestAccessToAccounts(AccountType::Twitter,
                                    [&](bool ok, const std::optional<foundation::Error>& error) {
                                        granted = ok;
                                        failure = error;
                                    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return granted.has_value(); }, 10s));
    EXPECT_FALSE(*granted);
    EXPECT_TRUE(failure);
    EXPECT_FALSE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    // Compares the whole content, so a partial or reformatted write would be noticed too.
    EXPECT_EQ(readFile(file), broken);
}

// --- signed requests --------------------------------------------------------------------

class TwitterUploadTest : public AccountStoreTest {
  protected:
    // Hides the base version, so that one has to be called explicitly or dir and file would stay
    // unset. The server is a member and already has its address at this point.
    void SetUp() override {
        AccountStoreTest::SetUp();
        setenv("RV_TWITTER_UPLOAD_URL", server.baseURL().c_str(), 1);
    }
    // Clears the setting before the base cleans up its accounts, since the environment is shared
    // by the whole process.
    void TearDown() override {
        unsetenv("RV_TWITTER_UPLOAD_URL");
        AccountStoreTest::TearDown();
    }

    // Carries the outcome from the completion callback to the waiting test. The mutex guards the
    // other fields until finished is true. The callback holds a reference to it, so it has to live
    // until the callback has run.
    struct Result {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::string body;
        long status = 0;
        std::optional<foundation::Error> error;
    };

    // Turns the asynchronous request into a blocking one. This thread does not run the main loop
    // while it waits, so unlike the account access above, the completion must not depend on that
    // loop.
    void perform(const social::TwitterRequest& request, Result& result) {
        request.performRequest([&result](const std::string& body, long status,
                                         const std::optional<foundation::Error>& error) {
            std::lock_guard<std::mutex> lock(result.mutex);
            result.body = body;
            result.status = status;
            result.error = error;
            result.finished = true;
            // Notifying with the lock still held keeps the waiter from returning, and its Result
            // from being destroyed, while notify_all is running.
            result.done.notify_all();
        });
        // The lock is taken after performRequest() has returned, so a completion that runs inside
        // the call does not deadlock.
        std::unique_lock<std::mutex> lock(result.mutex);
        // The predicate covers a completion that came before the wait began, as well as spurious
        // wake-ups.
        ASSERT_TRUE(result.done.wait_for(lock, 10s, [&] { return result.finished; }));
    }

    rvtest::LoopbackHttpServer server;
};

// Sends two parts and checks them three ways: the answer that came back, the parts as the server
// received them, and the signature recomputed from the recorded request.
TEST_F(TwitterUploadTest, UploadsAMultipartBodySignedWithTheAccount) {
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    Account account = store().accounts(AccountType::Twitter).at(0);
    server.respond(200, R"({"id_str": "42"})");

    std::string url = social::twitterUploadURL("/1/statuses/update_with_media.json");
    EXPECT_EQ(url, server.baseURL() + "/1/statuses/update_with_media.json");
    social::TwitterRequest request(url, {}, social::TwitterRequest::Method::POST);
    request.setAccount(account, store());
    // The length is given because the data holds zero bytes, at which a plain literal would be
    // cut: 4 bytes up to "PNG", 4 more up to the second \n, 2 zeros and 5 for "image" make 15.
    std::string png("\x89PNG\r\n\x1a\n\0\0image", 15);
    request.addMultiPartData(png, "media[]", "multipart/form-data");
    // An empty value must still be sent as a part of its own, which is checked below with
    // parts[1].
    request.addMultiPartData("", "status", "multipart/form-data");
    Result result;
    perform(request, result);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"id_str": "42"})");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/1/statuses/update_with_media.json");
    // The content type carries the boundary that separates the parts, so the body cannot be split
    // without it.
    auto parts = rvtest::parseMultipart(seen[0].headers["content-type"], seen[0].body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "media[]");
    EXPECT_EQ(parts[0].data, png);
    EXPECT_EQ(parts[0].contentType, "multipart/form-data");
    EXPECT_EQ(parts[1].name, "status");
    EXPECT_EQ(parts[1].data, "");

    // The header verifies: recomputing the signature from what arrived gives the same value.
    std::string header = seen[0].headers["authorization"];
    auto fields = oauth::parseAuthorizationHeader(header);
    ASSERT_TRUE(fields) << header;
    EXPECT_EQ(headerField(*fields, "oauth_consumer_key"), "consumer-key-1");
    EXPECT_EQ(headerField(*fields, "oauth_token"), "token-1");
    // Multipart content is not part of an OAuth signature, so no parameters are passed. The nonce
    // and timestamp come from the received header; with new ones the signature would differ.
    std::string expected =
        oauth::authorizationHeader("POST", url, {}, kSecrets, headerField(*fields, "oauth_nonce"),
                                   std::stoll(headerField(*fields, "oauth_timestamp")));
    // Comparing the whole header also covers the order and the encoding of its fields.
    EXPECT_EQ(header, expected);
    EXPECT_EQ(header.find("consumer-secret-1"), std::string::npos);
    EXPECT_EQ(header.find("token-secret-1"), std::string::npos);
}

// Unlike multipart parts, the fields of a form body are signed, together with the query of the
// URL.
TEST_F(TwitterUploadTest, AFormPostSignsItsFields) {
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    social::TwitterRequest request(
        server.baseURL() + "/1.1/statuses/update.json?include_entities=true",
        {{"status", "Hello Ladies + Gentlemen"}}, social::TwitterRequest::Method::POST);
    request.setAccount(store().accounts(AccountType::Twitter).at(0), store());
    Result result;
    perform(request, result);
    ASSERT_FALSE(result.error);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // A space becomes %20 and the literal plus becomes %2B. A bare plus would be read as a space
    // by a form decoder, and the server would then sign a different text.
    EXPECT_EQ(seen[0].body, "status=Hello%20Ladies%20%2B%20Gentlemen");
    auto fields = oauth::parseAuthorizationHeader(seen[0].headers["authorization"]);
    ASSERT_TRUE(fields);
    // Takes the unencoded field value and the URL with its query, the same input the request was
    // built from.
    std::string expected = oauth::authorizationHeader(
        "POST", server.baseURL() + "/1.1/statuses/update.json?include_entities=true",
        {{"status", "Hello Ladies + Gentlemen"}}, kSecrets, headerField(*fields, "oauth_nonce"),
        std::stoll(headerField(*fields, "oauth_timestamp")));
    EXPECT_EQ(seen[0].headers["authorization"], expected);
}

// Separates two kinds of failure: an answer with an error status is passed on with its body and no
// error, while a request that cannot be signed ends in an error.
TEST_F(TwitterUploadTest, AnErrorStatusIsNoErrorButMissingSecretsAre) {
    ASSERT_TRUE(store().addAccount({AccountType::Twitter, "alice", "alice-1"}, kSecrets));
    server.respond(403, R"({"errors": [{"code": 187, "message": "Status is a duplicate."}]})");
    social::TwitterRequest request(social::twitterUploadURL("1/x.json"), {},
                                   social::TwitterRequest::Method::POST);
    request.setAccount(store().accounts(AccountType::Twitter).at(0), store());
    Result result;
    perform(request, result);
    // The exchange itself worked, so 403 is reported through status.
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status, 403);
    // The caller gets the service's answer too, to tell what went wrong.
    EXPECT_EQ(result.body, R"({"errors": [{"code": 187, "message": "Status is a duplicate."}]})");

    // An account whose secrets are gone: no request is made.
    security::CredentialStore::shared().remove("twitter.alice-1");
    social::TwitterRequest orphan(social::twitterUploadURL("1/x.json"), {},
                                  social::TwitterRequest::Method::POST);
    orphan.setAccount({AccountType::Twitter, "alice", "alice-1"}, store());
    Result second;
    // The completion has to run for a request that is not sent, too; otherwise this wait would
    // time out.
    perform(orphan, second);
    EXPECT_TRUE(second.error);
    // The count is still the one from the first request, which shows that nothing was sent
    // unsigned.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The tests store credentials in the shared store, so this initialiser asks for a keyring session
// before they run. The reference itself is not read.
[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession();
