// The Facebook client: saved credentials from a real keyring, the login through the browser
// and the URL scheme (with its `state` check), Graph requests and token extension against a
// server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/credential_store.h"
#include "platform/social/facebook_client.h"
#include "platform/social/facebook_credentials.h"
#include "platform/social/http.h"
#include "platform/social/settings.h"
#include "tests/platform/social_http_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_main.h"

using foundation::RunLoop;
using security::CredentialStore;
using social::Date;
using social::FacebookClient;
using namespace std::chrono_literals;

namespace {

// Takes a Facebook client through its session life: credentials kept in the keyring, a login that
// opens a URL and is completed by handleOpenURL, and Graph requests answered by a loopback server.
// Two recording delegates turn callbacks into event lists; tests that wait for the network run the
// main loop until such a list shows the end, while login results are checked as soon as the call
// returns. A log sink installed for the run fills a shared buffer that the last test searches, so
// that test has to stay behind the others.
const std::string kAppId = "123456789012345";

// Writes session callbacks down as short words in the order they arrive. Comparing the whole list
// also catches a callback that comes twice or one that should not come at all.
class RecordingSessionDelegate : public social::FacebookSessionDelegate {
  public:
    std::vector<std::string> events;
    std::string extendedToken;
    void didLogin() override { events.push_back("login"); }
    void didNotLogin(bool cancelled) override {
        // One callback carries both outcomes, so the flag is turned into two different words and a
        // test can tell a declined login from a broken one.
        events.push_back(cancelled ? "cancelled" : "failed");
    }
    void didExtendToken(const std::string& token, Date) override {
        events.push_back("extended");
        extendedToken = token;
    }
    void didLogout() override { events.push_back("logout"); }
    void sessionInvalidated() override { events.push_back("invalidated"); }
};

// Keeps the order of the request callbacks and the values they delivered. An answered request
// gives "response" followed by "load" or "fail"; one that got no HTTP answer gives "fail" alone.
class RecordingRequestDelegate : public social::FacebookRequestDelegate {
  public:
    std::vector<std::string> events;
    long status = 0;
    nlohmann::json result;
    social::FacebookError error;
    // Starts true and is combined with each callback's own check, so one callback on another
    // thread leaves it false for good.
    bool onMainThread = true;
    void requestDidReceiveResponse(social::FacebookRequest&, long httpStatus) override {
        onMainThread = onMainThread && RunLoop::main().isMainThread();
        events.push_back("response");
        status = httpStatus;
    }
    void requestDidLoad(social::FacebookRequest&, const nlohmann::json& r) override {
        onMainThread = onMainThread && RunLoop::main().isMainThread();
        events.push_back("load");
        result = r;
    }
    void requestDidFail(social::FacebookRequest&, const social::FacebookError& e) override {
        onMainThread = onMainThread && RunLoop::main().isMainThread();
        events.push_back("fail");
        error = e;
    }
    // Looks at the last event, because "response" is an intermediate step: after it the request is
    // still open until "load" or "fail" follows.
    bool finished() const {
        return !events.empty() && (events.back() == "load" || events.back() == "fail");
    }
};

// Collects every log line of the whole run, to check that no token ever reaches it.
std::mutex gLogMutex;
// Guarded by gLogMutex, both where the sink appends and where the last test searches.
std::string gLog;

// Returns the value of one query field, or an empty string when the form cannot be parsed or has
// no such field. Without a '?' the search gives npos, and npos + 1 wraps to 0, so the whole string
// is parsed as a form.
std::string fieldOf(const std::string& url, const std::string& name) {
    size_t q = url.find('?');
    auto fields = social::http::parseForm(url.substr(q + 1));
    if (!fields) return {};
    for (const auto& [n, v] : *fields) {
        if (n == name) return v;
    }
    return {};
}

// A client with a login pending; the URL the browser was asked to open is in `openedURL`.
struct PendingLogin {
    // Has to be declared before the client: members are initialised in declaration order, and the
    // client's initialiser passes this pointer on.
    std::shared_ptr<RecordingSessionDelegate> delegate =
        std::make_shared<RecordingSessionDelegate>();
    FacebookClient client{kAppId, delegate};
    std::vector<std::string> opened;

    PendingLogin() {
        // The opener captures this object's address, so a PendingLogin has to stay where it was
        // built. A copy would carry an opener that still appends to the original's list.
        client.setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        client.authorize({"offline_access", "video_upload"});
    }
    // Reads the newest URL, so after a second authorize it gives the second state. At least one
    // URL must have been opened, since back() on an empty vector is undefined.
    std::string state() const { return fieldOf(opened.back(), "state"); }
};

}  // namespace

// --- saved credentials -------------------------------------------------------------------

TEST(FacebookCredentials, AreRestoredFromTheKeyring) {
    CredentialStore& store = CredentialStore::shared();
    Date expiry = Date(std::chrono::seconds(4102444800LL));  // 1 January 2100
    ASSERT_TRUE(social::storeFacebookCredentials("EAAB-restored-token", expiry));
    // Token and expiry are two separate entries, and the date is stored as decimal seconds since
    // 1970. That split is why a half-present pair has to be handled on restoring.
    EXPECT_EQ(store.read("FBAccessTokenKey"), "EAAB-restored-token");
    EXPECT_EQ(store.read("FBExpirationDateKey"), "4102444800");

    FacebookClient client(kAppId);
    EXPECT_FALSE(client.isSessionValid());
    ASSERT_TRUE(social::restoreFacebookCredentials(client));
    EXPECT_EQ(client.accessToken(), "EAAB-restored-token");
    EXPECT_EQ(client.expirationDate(), expiry);
    EXPECT_TRUE(client.isSessionValid());

    EXPECT_TRUE(social::removeFacebookCredentials());
    EXPECT_EQ(store.read("FBAccessTokenKey"), std::nullopt);
    EXPECT_EQ(store.read("FBExpirationDateKey"), std::nullopt);
}

TEST(FacebookCredentials, NothingIsRestoredUnlessBothEntriesAreThere) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> expiry;
    };
    // Each row leaves the pair unusable in one way. An absent optional means the entry is not
    // written at all, which differs from the last row, where an empty token is written.
    const Case cases[] = {
        {"token only", "EAAB-token", std::nullopt},
        {"expiry only", std::nullopt, "4102444800"},
        {"neither", std::nullopt, std::nullopt},
        {"unreadable expiry", "EAAB-token", "next tuesday"},
        {"negative expiry", "EAAB-token", "-5"},
        {"expiry past the distant future", "EAAB-token", "99999999999"},
        {"empty token", "", "4102444800"},
    };
    CredentialStore& store = CredentialStore::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left behind. The token of "token only" would otherwise
        // complete the pair in "expiry only", and the restore would succeed.
        social::removeFacebookCredentials();
        if (c.token) {
            ASSERT_TRUE(store.write("FBAccessTokenKey", *c.token));
        }
        if (c.expiry) {
            ASSERT_TRUE(store.write("FBExpirationDateKey", *c.expiry));
        }
        FacebookClient client(kAppId);
        // The client starts with recognisable values, so a restore that sets one half before it
        // finds the other unusable would show up in the checks below.
        client.setAccessToken("earlier");
        client.setExpirationDate(Date(std::chrono::seconds(1)));
        EXPECT_FALSE(social::restoreFacebookCredentials(client));
        EXPECT_EQ(client.accessToken(), "earlier");
        EXPECT_EQ(client.expirationDate(), Date(std::chrono::seconds(1)));
    }
    social::removeFacebookCredentials();
}

TEST(FacebookCredentials, ExpirationDatesRoundTrip) {
    EXPECT_EQ(social::formatExpirationDate(Date(std::chrono::seconds(1700000000))), "1700000000");
    EXPECT_EQ(social::parseExpirationDate("1700000000"), Date(std::chrono::seconds(1700000000)));
    EXPECT_EQ(social::parseExpirationDate(social::formatExpirationDate(social::distantFuture())),
              social::distantFuture());
    // The parser takes plain digits and nothing looser: "17e8" would be 1700000000 as a
    // floating-point number, yet it is refused, as are a leading space, a fraction and a hex
    // prefix. The last entry is all digits and is refused for its size.
    for (const char* bad : {"", "17e8", " 1", "1.5", "0x10", "1234567890123"}) {
        EXPECT_EQ(social::parseExpirationDate(bad), std::nullopt) << bad;
    }
}

// --- the client --------------------------------------------------------------------------

TEST(FacebookClient, RefusesAnApplicationIdThatIsNotFifteenDigits) {
    // The lengths sit right beside the limit: 14 digits, 16 digits, and 15 characters of which the
    // last is a letter. The final entry begins with a valid id, so matching a prefix is not
    // enough; the whole string has to fit.
    for (const char* bad :
         {"", "12345678901234", "1234567890123456", "12345678901234x", "123456789012345; rm"}) {
        EXPECT_THROW(FacebookClient{bad}, std::invalid_argument) << bad;
    }
    FacebookClient client(social::facebookAppId());
    EXPECT_EQ(client.urlScheme(), "fb" + social::facebookAppId());
}

TEST(FacebookClient, SessionValidityNeedsATokenAndAFutureExpiry) {
    FacebookClient client(kAppId);
    EXPECT_FALSE(client.isSessionValid());
    client.setAccessToken("token");
    EXPECT_FALSE(client.isSessionValid());  // no expiry date
    // One second in the past is enough to count as expired, while the hour used below leaves room
    // for a slow test run.
    client.setExpirationDate(std::chrono::system_clock::now() - 1s);
    EXPECT_FALSE(client.isSessionValid());
    client.setExpirationDate(std::chrono::system_clock::now() + 1h);
    EXPECT_TRUE(client.isSessionValid());
    client.setAccessToken("");
    EXPECT_FALSE(client.isSessionValid());
}

TEST(FacebookLogin, OpensTheLoginDialogWithARandomState) {
    PendingLogin login;
    ASSERT_EQ(login.opened.size(), 1u);
    const std::string& url = login.opened[0];
    // Calling rfind with position 0 can match only at the very start, which makes this a
    // starts-with test without searching the rest of the URL.
    EXPECT_EQ(url.rfind(social::serviceURL(social::Service::FacebookLogin) + "?", 0), 0u) << url;
    EXPECT_EQ(fieldOf(url, "client_id"), kAppId);
    EXPECT_EQ(fieldOf(url, "redirect_uri"), "fb" + kAppId + "://authorize");
    EXPECT_EQ(fieldOf(url, "response_type"), "token");
    EXPECT_EQ(fieldOf(url, "scope"), "offline_access,video_upload");
    std::string first = login.state();
    // 64 lowercase hex digits at four bits each give room for 256 bits.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(login.client.isLoginPending());

    // A second login asks with a new state, and only that one is accepted.
    login.client.authorize({"offline_access"});
    std::string second = login.state();
    EXPECT_NE(first, second);
    std::string base = "fb" + kAppId + "://authorize#access_token=T&expires_in=60&state=";
    // The outdated state is tried first on purpose. Its refusal must leave the second login
    // pending, or the next line could not succeed.
    EXPECT_FALSE(login.client.handleOpenURL(base + first));
    EXPECT_TRUE(login.client.handleOpenURL(base + second));
}

TEST(FacebookLogin, ABrowserThatCannotStartFailsTheLogin) {
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    FacebookClient client(kAppId, delegate);
    // The opener reports failure through its return value. The client must then drop the pending
    // login and tell the delegate "failed" rather than "cancelled", before authorize returns,
    // since no loop is run here.
    client.setURLOpener([](const std::string&) { return false; });
    client.authorize({"offline_access"});
    EXPECT_FALSE(client.isLoginPending());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
}

TEST(FacebookLogin, AReturnURLWithTheRightStateLogsIn) {
    PendingLogin login;
    // Taken before the URL is handled, so that the expiry can be enclosed from both sides. The
    // client adds 3600 s to a moment between this one and the later now(), whose exact value the
    // test cannot know.
    auto before = std::chrono::system_clock::now();
    std::string url =
        "fb" + kAppId +
        "://authorize#access_token=EAAB%2Blogin-token&expires_in=3600&state=" + login.state();
    ASSERT_TRUE(login.client.handleOpenURL(url));
    // The URL carries %2B, which must come out as a plus sign. An unescaped plus in form data
    // would be read as a space.
    EXPECT_EQ(login.client.accessToken(), "EAAB+login-token");
    ASSERT_TRUE(login.client.expirationDate());
    EXPECT_GE(*login.client.expirationDate(), before + 3600s);
    EXPECT_LE(*login.client.expirationDate(), std::chrono::system_clock::now() + 3600s);
    EXPECT_TRUE(login.client.isSessionValid());
    EXPECT_FALSE(login.client.isLoginPending());
    EXPECT_EQ(login.delegate->events, std::vector<std::string>{"login"});
    // A fresh login needs no extension yet.
    EXPECT_FALSE(login.client.shouldExtendAccessToken());

    // The same URL again is no answer to anything.
    EXPECT_FALSE(login.client.handleOpenURL(url));
    EXPECT_EQ(login.delegate->events.size(), 1u);
}

TEST(FacebookLogin, ReturnVariantsWithTheRightStateAreAccepted) {
    struct Case {
        const char* name;
        std::string url;  // "STATE" is replaced
        std::string event;
        // Only looked at when the event is "login"; the client is then expected to hold
        // distantFuture() as its expiry instead of no date.
        bool neverExpires;
    };
    std::string s = "fb" + kAppId;
    // Missing, zero and very large lifetimes end alike. 9999999999 seconds is about 317 years, and
    // a clock counting nanoseconds in 64 bits ends about 292 years after 1970, so adding it to the
    // present would overflow; the date becomes distantFuture() instead.
    const Case cases[] = {
        {"parameters in the query", s + "://authorize?access_token=T&expires_in=60&state=STATE",
         "login", false},
        {"slash before the fragment", s + "://authorize/#access_token=T&expires_in=60&state=STATE",
         "login", false},
        {"scheme in capitals",
         "FB" + kAppId + "://authorize#access_token=T&expires_in=60&state=STATE", "login", false},
        {"no expiry", s + "://authorize#access_token=T&state=STATE", "login", true},
        {"zero expiry", s + "://authorize#access_token=T&expires_in=0&state=STATE", "login", true},
        {"expiry beyond what the clock counts",
         s + "://authorize#access_token=T&expires_in=9999999999&state=STATE", "login", true},
        {"declined", s + "://authorize?error=access_denied&error_reason=user_denied&state=STATE",
         "cancelled", false},
        {"failed", s + "://authorize?error=server_error&state=STATE", "failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new login for each row, because an accepted URL, including a declined or failed
        // answer, uses up the pending state.
        PendingLogin login;
        std::string url = c.url;
        // Replaces the five letters of the placeholder with the state this login drew. One
        // replacement is enough, as each row contains the placeholder once.
        url.replace(url.find("STATE"), 5, login.state());
        EXPECT_TRUE(login.client.handleOpenURL(url));
        EXPECT_EQ(login.delegate->events, std::vector<std::string>{c.event});
        EXPECT_FALSE(login.client.isLoginPending());
        if (c.event == "login" && c.neverExpires) {
            EXPECT_EQ(login.client.expirationDate(), social::distantFuture());
        }
        if (c.event != "login") {
            EXPECT_EQ(login.client.accessToken(), "");
        }
    }
}

TEST(FacebookLogin, AWrongMissingOrMalformedReturnURLChangesNothing) {
    std::string s = "fb" + kAppId;
    // Most rows carry the genuine state through the placeholder, so what refuses them is the
    // defect in their name and not a wrong state. "STATEx" becomes the real state plus one
    // character, 65 in all, and so tests that a matching beginning is not accepted.
    const std::pair<const char*, std::string> cases[] = {
        {"wrong state", s + "://authorize#access_token=EVIL&expires_in=60&state=0123"},
        {"state of another length",
         s + "://authorize#access_token=EVIL&expires_in=60&state=STATEx"},
        {"missing state", s + "://authorize#access_token=EVIL&expires_in=60"},
        {"empty state", s + "://authorize#access_token=EVIL&expires_in=60&state="},
        {"state twice", s + "://authorize#access_token=EVIL&state=STATE&state=STATE"},
        {"another application's scheme",
         "fb999999999999999://authorize#access_token=EVIL&expires_in=60&state=STATE"},
        {"another scheme", "https://authorize#access_token=EVIL&expires_in=60&state=STATE"},
        {"another host", s + "://authorizeX#access_token=EVIL&expires_in=60&state=STATE"},
        {"a path", s + "://authorize/more#access_token=EVIL&expires_in=60&state=STATE"},
        {"query and fragment", s + "://authorize?state=STATE#access_token=EVIL&expires_in=60"},
        {"broken escape", s + "://authorize#access_token=EV%ZZ&expires_in=60&state=STATE"},
        {"truncated escape", s + "://authorize#access_token=EVIL%2&expires_in=60&state=STATE"},
        {"pair without value", s + "://authorize#access_token&expires_in=60&state=STATE"},
        {"bad expiry", s + "://authorize#access_token=EVIL&expires_in=-60&state=STATE"},
        {"huge expiry", s + "://authorize#access_token=EVIL&expires_in=99999999999&state=STATE"},
        {"empty token", s + "://authorize#access_token=&expires_in=60&state=STATE"},
        {"token with a space", s + "://authorize#access_token=EV%20IL&expires_in=60&state=STATE"},
        {"token and error", s + "://authorize#access_token=EVIL&error=x&state=STATE"},
        {"neither token nor error", s + "://authorize#expires_in=60&state=STATE"},
        {"a space in the URL", s + "://authorize#access_token=EV IL&expires_in=60&state=STATE"},
        {"a control character", s + "://authorize#access_token=EV\nIL&expires_in=60&state=STATE"},
        {"no parameters", s + "://authorize"},
        {"empty", ""},
        {"garbage", "not a url at all"},
        {"too long", s + "://authorize#access_token=" + std::string(9000, 'A') + "&state=STATE"},
    };
    // One login serves the whole table. A refused URL must not use it up, so a row that did would
    // also disturb the rows after it.
    PendingLogin login;
    // A token and a date are set beforehand, so that an overwrite and a reset to empty would both
    // be noticed.
    login.client.setAccessToken("kept-token");
    Date expiry = std::chrono::system_clock::now() + 1h;
    login.client.setExpirationDate(expiry);
    for (const auto& [name, pattern] : cases) {
        SCOPED_TRACE(name);
        std::string url = pattern;
        // Loops because "state twice" holds two placeholders; rows without one pass straight
        // through. The loop ends because the inserted state is lowercase hex and cannot contain
        // the placeholder again.
        for (size_t at; (at = url.find("STATE")) != std::string::npos;) {
            url.replace(at, 5, login.state());
        }
        EXPECT_FALSE(login.client.handleOpenURL(url));
        EXPECT_EQ(login.client.accessToken(), "kept-token");
        EXPECT_EQ(login.client.expirationDate(), expiry);
        EXPECT_TRUE(login.client.isLoginPending());
        EXPECT_TRUE(login.delegate->events.empty());
    }
    // The genuine answer still works after all of them.
    std::string good = s + "://authorize#access_token=GOOD&expires_in=60&state=" + login.state();
    EXPECT_TRUE(login.client.handleOpenURL(good));
    EXPECT_EQ(login.client.accessToken(), "GOOD");
}

TEST(FacebookLogin, AReturnURLWithoutAPendingLoginChangesNothing) {
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    FacebookClient client(kAppId, delegate);
    // With no login pending there is no state to compare with, so neither a made-up state nor, in
    // the next call, a missing one may count as a match.
    EXPECT_FALSE(client.handleOpenURL("fb" + kAppId +
                                      "://authorize#access_token=EVIL&expires_in=60&state=abc"));
    EXPECT_FALSE(client.handleOpenURL("fb" + kAppId + "://authorize#access_token=EVIL"));
    EXPECT_EQ(client.accessToken(), "");
    EXPECT_TRUE(delegate->events.empty());
}

TEST(FacebookLogin, EventsDoNotReachADelegateThatIsGone) {
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    FacebookClient client(kAppId, delegate);
    std::string opened;
    client.setURLOpener([&](const std::string& url) {
        opened = url;
        return true;
    });
    client.authorize({"offline_access"});
    // Gives up the test's own reference between opening the dialog and the answer. The login must
    // still complete, which the token shows.
    delegate.reset();
    EXPECT_TRUE(client.handleOpenURL(
        "fb" + kAppId + "://authorize#access_token=T&state=" + fieldOf(opened, "state")));
    EXPECT_EQ(client.accessToken(), "T");
}

TEST(FacebookLogin, LogoutForgetsTheToken) {
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    FacebookClient client(kAppId, delegate);
    client.setAccessToken("T");
    client.setExpirationDate(std::chrono::system_clock::now() + 1h);
    client.logout();
    EXPECT_EQ(client.accessToken(), "");
    // The date is an optional and must be empty after logout, not merely in the past.
    EXPECT_FALSE(client.expirationDate());
    EXPECT_FALSE(client.isSessionValid());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"logout"});
}

// --- Graph requests ----------------------------------------------------------------------

class GraphTest : public testing::Test {
  protected:
    // The fixture's members, server and client included, are built before SetUp runs, so the
    // server's address is known here. It also means the client is constructed before the variable
    // is set, so the address has to be looked up later than construction, when a request is made.
    void SetUp() override { setenv("RV_FACEBOOK_GRAPH_URL", server.baseURL().c_str(), 1); }
    // The environment belongs to the whole process, so the override is taken back before the next
    // test runs.
    void TearDown() override { unsetenv("RV_FACEBOOK_GRAPH_URL"); }

    rvtest::LoopbackHttpServer server;
    std::shared_ptr<RecordingSessionDelegate> session =
        std::make_shared<RecordingSessionDelegate>();
    FacebookClient client{kAppId, session};
    // Tests that send several requests put a new recorder here for each one, because a used one
    // already counts as finished.
    std::shared_ptr<RecordingRequestDelegate> delegate =
        std::make_shared<RecordingRequestDelegate>();

    // Sets the session directly, with no login. The client therefore has a valid token that it did
    // not obtain in this run, which is the condition the extension test builds on.
    void signIn(const std::string& token) {
        client.setAccessToken(token);
        client.setExpirationDate(std::chrono::system_clock::now() + 1h);
    }
    // Runs the main loop, where the callbacks are delivered, and returns false if ten seconds pass
    // first. The lambda reads the delegate member when it is called, so the recorder currently in
    // place is the one waited for.
    bool awaitFinish() {
        return RunLoop::main().runUntil([&] { return delegate->finished(); }, 10s);
    }
};

TEST_F(GraphTest, PostsAPhotoAsMultipartWithTheTokenInAHeader) {
    signIn("EAAB-graph-token");
    server.respond(200, R"({"id": "10150", "post_id": "1_2"})");
    // The length is given because the data contains NUL bytes, at which a plain literal would end.
    // It adds up as 8 signature bytes, 2 NULs and 6 letters, 16 in all.
    std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
    auto request = client.requestWithGraphPath(
        "me/photos",
        {{"source", social::GraphValue::data(png, "image/png", "photo.png")},
         {"message", social::GraphValue::text("")}},
        "POST", delegate);
    EXPECT_EQ(request->url(), server.baseURL() + "/me/photos");
    EXPECT_NE(request->url().find("photo"), std::string::npos);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "load"}));
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_EQ(delegate->status, 200);
    EXPECT_EQ(delegate->result["id"], "10150");
    EXPECT_EQ(request->state(), social::FacebookRequest::State::Loaded);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/me/photos");
    // The token travels in this header, and the target checked above is the bare path without it.
    EXPECT_EQ(seen[0].headers["authorization"], "Bearer EAAB-graph-token");
    auto parts = rvtest::parseMultipart(seen[0].headers["content-type"], seen[0].body);
    ASSERT_EQ(parts.size(), 2u);
    std::map<std::string, rvtest::MultipartPart> byName;
    // Indexed by name, so the checks do not depend on the order in which the parts were sent.
    for (auto& p : parts) byName[p.name] = p;
    EXPECT_EQ(byName["source"].data, png);
    EXPECT_EQ(byName["source"].contentType, "image/png");
    EXPECT_EQ(byName["source"].fileName, "photo.png");
    // An empty text is still sent as a part of its own, which is why two parts are expected above.
    EXPECT_EQ(byName["message"].data, "");
}

TEST_F(GraphTest, GetSendsTextParametersInTheQuery) {
    signIn("T");
    server.respond(200, R"({"name": "Someone"})");
    client.requestWithGraphPath("me", {{"fields", social::GraphValue::text("name,id & more")}},
                                "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "load"}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The ampersand inside the value becomes %26, or it would start a second parameter. The exact
    // match also shows that the token was not added to the query.
    EXPECT_EQ(seen[0].target, "/me?fields=name%2Cid%20%26%20more");
}

TEST_F(GraphTest, AServiceErrorFailsWithItsMessageAndCode) {
    signIn("T");
    server.respond(400, R"({"error": {"message": "Unsupported post request.",
                           "type": "GraphMethodException", "code": 100}})");
    client.requestWithGraphPath("me/photos", {{"message", social::GraphValue::text("hi")}}, "POST",
                                delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "fail"}));
    EXPECT_EQ(delegate->status, 400);
    // The code comes from the JSON body and not from the HTTP status, which is 400 here and kept
    // separately by the recorder.
    EXPECT_EQ(delegate->error.code, 100);
    EXPECT_EQ(delegate->error.domain, social::kFacebookErrorDomain);
    EXPECT_EQ(delegate->error.userInfo["error_msg"], "Unsupported post request.");
    EXPECT_EQ(delegate->error.userInfo["type"], "GraphMethodException");
    // Not a token problem: the session stays.
    EXPECT_TRUE(client.isSessionValid());
    EXPECT_TRUE(session->events.empty());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Text alone is sent as an ordinary form; the photo test above, with its data value, gets
    // multipart instead.
    EXPECT_EQ(seen[0].headers["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "message=hi");
}

TEST_F(GraphTest, ARefusedTokenInvalidatesTheSession) {
    signIn("EXPIRED");
    // The HTTP status is the same 400 as in the test before; it is the error in the body that
    // makes the client give up its session.
    server.respond(400, R"({"error": {"message": "Error validating access token",
                           "type": "OAuthException", "code": 190}})");
    client.requestWithGraphPath("me/photos", {}, "POST", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events.back(), "fail");
    // Both sides hear about it: the request's delegate gets "fail" and the session's delegate gets
    // "invalidated", with the token already cleared.
    EXPECT_EQ(session->events, std::vector<std::string>{"invalidated"});
    EXPECT_EQ(client.accessToken(), "");
    EXPECT_FALSE(client.isSessionValid());
}

TEST_F(GraphTest, UnreadableAnswersAndDeadServersFail) {
    signIn("T");
    // A 200 status does not make a success. The response is reported first, and the request fails
    // when the body turns out not to be JSON.
    server.respond(200, "<html>not json</html>", "text/html");
    client.requestWithGraphPath("me", {}, "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "fail"}));

    server.respond(502, "Bad gateway", "text/plain");
    delegate = std::make_shared<RecordingRequestDelegate>();
    client.requestWithGraphPath("me", {}, "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "fail"}));
    // This body holds no error object to take a code from, so the HTTP status serves as the code.
    EXPECT_EQ(delegate->error.code, 502);

    // Nobody listens on the port of a server that is gone.
    std::string deadURL;
    {
        // The inner block destroys the server, while the copied address outlives it and now leads
        // to a port that was just given up.
        rvtest::LoopbackHttpServer gone;
        deadURL = gone.baseURL();
    }
    // Replaces the address set in SetUp for the rest of this test; TearDown removes the variable
    // either way.
    setenv("RV_FACEBOOK_GRAPH_URL", deadURL.c_str(), 1);
    delegate = std::make_shared<RecordingRequestDelegate>();
    client.requestWithGraphPath("me", {}, "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"fail"});
    // The domain tells the two kinds of failure apart: no HTTP answer arrived, so there is no
    // "response" event and the error belongs to the transport, not to the Facebook service.
    EXPECT_EQ(delegate->error.domain, social::http::kErrorDomain);
}

TEST_F(GraphTest, InvalidPathsAndMethodsFailWithoutARequest) {
    signIn("T");
    // The paths try to climb out of the base address, to name another host, to bring a query of
    // their own, or are empty. The last row has a good path, so its method alone causes the
    // refusal.
    const std::pair<std::string, std::string> cases[] = {
        {"../admin", "GET"},          {"me/../../x", "GET"}, {"//evil.example/x", "GET"},
        {"me?access_token=x", "GET"}, {"", "GET"},           {"me/photos", "PUT"},
    };
    for (const auto& [path, method] : cases) {
        SCOPED_TRACE(path + " " + method);
        delegate = std::make_shared<RecordingRequestDelegate>();
        client.requestWithGraphPath(path, {}, method, delegate);
        // A refusal is reported through the delegate like other failures, so a caller needs one
        // way of handling errors and no exception handler.
        ASSERT_TRUE(awaitFinish());
        EXPECT_EQ(delegate->events, std::vector<std::string>{"fail"});
    }
    // Data needs a body.
    delegate = std::make_shared<RecordingRequestDelegate>();
    client.requestWithGraphPath("me", {{"source", social::GraphValue::data("x", "image/png", "p")}},
                                "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"fail"});
    // Checked once at the end, which covers the rows of the table as well as the data request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GraphTest, ExtendsARestoredTokenWhenTheApplicationBecomesActive) {
    signIn("OLD-TOKEN");  // like a restored token: never obtained in this run
    EXPECT_TRUE(client.shouldExtendAccessToken());
    // Cut to whole seconds, the unit in which the server sends the date, so that it can be
    // compared for equality below. The value is an absolute time, unlike the relative expires_in
    // of a login URL.
    long long expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
                              (std::chrono::system_clock::now() + 60 * 24h).time_since_epoch())
                              .count();
    server.respond(
        200, R"({"access_token": "NEW-TOKEN", "expires_at": )" + std::to_string(expiresAt) + "}");
    client.extendAccessTokenIfNeeded();
    // Asked before the loop runs, while the answer is still outstanding. A second activation in
    // that interval must not send another request.
    EXPECT_FALSE(client.shouldExtendAccessToken());  // one extension at a time
    // The extension reports to the session delegate and the fixture's request recorder takes no
    // part, so awaitFinish would wait in vain here.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !session->events.empty(); }, 10s));
    EXPECT_EQ(session->events, std::vector<std::string>{"extended"});
    EXPECT_EQ(session->extendedToken, "NEW-TOKEN");
    EXPECT_EQ(client.accessToken(), "NEW-TOKEN");
    EXPECT_EQ(client.expirationDate(), Date(std::chrono::seconds(expiresAt)));
    EXPECT_FALSE(client.shouldExtendAccessToken());  // just extended

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/oauth/access_token?grant_type=fb_extend_sso_token");
    // The request is authorised with the token being replaced; the new one takes effect when the
    // answer has been read.
    EXPECT_EQ(seen[0].headers["authorization"], "Bearer OLD-TOKEN");
}

TEST_F(GraphTest, NoExtensionWithoutAValidSession) {
    // Tried first with no token at all and below with an expired one. Neither may send anything,
    // which the request count at the end confirms.
    client.extendAccessTokenIfNeeded();
    client.setAccessToken("T");
    client.setExpirationDate(std::chrono::system_clock::now() - 1s);
    EXPECT_FALSE(client.shouldExtendAccessToken());
    client.extendAccessTokenIfNeeded();
    // A request sent now is the first the server sees.
    signIn("T");
    client.requestWithGraphPath("me", {}, "GET", delegate);
    ASSERT_TRUE(awaitFinish());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/me");
}

TEST(ServiceSettings, OverridesMustBeHttpsOrLoopback) {
    // The host has to match as a whole: 127.0.0.1.evil.example begins like a loopback address but
    // is a different host. Credentials and a query are refused even over https.
    const std::pair<const char*, bool> cases[] = {
        {"https://graph.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:1", true},
        {"http://[::1]:8080", true},
        {"http://graph.example.com", false},
        {"http://127.0.0.1.evil.example", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@example.com", false},
        {"https://example.com?x=1", false},
        {"not a url", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(social::isAcceptableServiceURL(url), ok) << url;
    setenv("RV_FACEBOOK_GRAPH_URL", "http://graph.example.com", 1);
    // An override that is not acceptable is ignored, and the built-in address is used in its
    // place.
    EXPECT_EQ(social::serviceURL(social::Service::FacebookGraph), "https://graph.facebook.com");
    setenv("RV_FACEBOOK_GRAPH_URL", "http://127.0.0.1:9/", 1);
    // The trailing slash is dropped, so that appending a path such as "/me" does not give two
    // slashes.
    EXPECT_EQ(social::serviceURL(social::Service::FacebookGraph), "http://127.0.0.1:9");
    unsetenv("RV_FACEBOOK_GRAPH_URL");
}

TEST(HttpText, PercentEncodingAndForms) {
    using social::http::percentDecode;
    using social::http::percentEncode;
    EXPECT_EQ(percentEncode("Ladies + Gentlemen"), "Ladies%20%2B%20Gentlemen");
    EXPECT_EQ(percentEncode("An encoded string!"), "An%20encoded%20string%21");
    EXPECT_EQ(percentEncode("Dogs, Cats & Mice"), "Dogs%2C%20Cats%20%26%20Mice");
    // Encoding works on bytes, not characters: this one snowman character is three bytes in UTF-8
    // and gives three escapes.
    EXPECT_EQ(percentEncode("\xE2\x98\x83"), "%E2%98%83");
    EXPECT_EQ(percentEncode("-._~azAZ09"), "-._~azAZ09");
    // The second argument decides whether a plus stands for a space, as it does in form data; with
    // false, on the next line, it stays a plus.
    EXPECT_EQ(percentDecode("a+b%20c", true), "a b c");
    EXPECT_EQ(percentDecode("a+b", false), "a+b");
    EXPECT_EQ(percentDecode("%zz", true), std::nullopt);
    EXPECT_EQ(percentDecode("%4", true), std::nullopt);
    // An empty value is a valid field, and the escaped ampersand in c does not split it, which
    // makes three fields.
    EXPECT_EQ(social::http::parseForm("a=1&b=&c=x%26y")->size(), 3u);
    // A repeated name makes the whole form invalid instead of letting the first or last value win.
    // An empty name and an empty pair, tested next, do the same.
    EXPECT_EQ(social::http::parseForm("a=1&a=2"), std::nullopt);
    EXPECT_EQ(social::http::parseForm("=1"), std::nullopt);
    EXPECT_EQ(social::http::parseForm("a=1&&b=2"), std::nullopt);
}

TEST(FacebookSecrets, NoTokenEverReachedTheLog) {
    // Runs last (gtest keeps file order): every token used above stays out of the log.
    std::lock_guard<std::mutex> lock(gLogMutex);
    for (const char* token : {"EAAB-restored-token", "EAAB+login-token", "EAAB-graph-token",
                              "OLD-TOKEN", "NEW-TOKEN", "kept-token"}) {
        EXPECT_EQ(gLog.find(token), std::string::npos) << token;
    }
}

// The reference exists for its initialiser, which runs before main and registers the keyring
// session and the two hooks. Nothing reads it afterwards, hence the attribute.
[[maybe_unused]] static auto& program = rvtest::testProgram()
                                            .withKeyringSession()
                                            .setUp([] {
                                                foundation::setLogSink([](const std::string& line) {
                                                    std::lock_guard<std::mutex> lock(gLogMutex);
                                                    // The line break keeps neighbouring lines apart, so
                                                    // a token cannot appear to be there by the end of
                                                    // one line meeting the start of the next.
                                                    gLog += line + "\n";
                                                });
                                            })
                                            .tearDown([] { foundation::setLogSink(nullptr); });
