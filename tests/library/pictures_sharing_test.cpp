// Sharing from the picture viewer, against servers on loopback and a keyring of the test's own:
// the service and account choosers, the Facebook photo post (with and without a session, the
// login's events and the saved login), the signed Twitter upload and its alerts, and a viewer
// closed while work it started is still under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "library/pictures/picture_codec.h"
#include "platform/foundation/dispatch.h"
#include "platform/security/credential_store.h"
#include "platform/social/account_store.h"
#include "platform/social/facebook_credentials.h"
#include "platform/social/http.h"
#include "platform/social/mail_composer.h"
#include "platform/social/oauth.h"
#include "platform/ui/core/application.h"
#include "tests/app/shell_support.h"
#include "tests/library/pictures_fixtures.h"
#include "tests/library/pictures_support.h"
#include "tests/platform/social_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_desktop.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
namespace oauth = social::oauth;
using foundation::RunLoop;
using picturestest::awaitAlert;
using picturestest::awaitTop;
using picturestest::buttonTitles;
using picturestest::sheets;
using rvtest::LogCapture;
using security::CredentialStore;
using namespace std::chrono_literals;

// Both the check of the request target and the recomputed signature use this path.
// RV_TWITTER_UPLOAD_URL holds only the server's base address, so the path itself has to come from
// the code under test.
constexpr const char* kUploadPath = "/1/statuses/update_with_media.json";

// All four values carry the account's index, so a request shows which account signed it:
// secretsOf(1) gives consumer-1, consumer-secret-1, token-1 and token-secret-1.
oauth::Credentials secretsOf(int i) {
    const std::string n = std::to_string(i);
    return {"consumer-" + n, "consumer-secret-" + n, "token-" + n, "token-secret-" + n};
}

// The first match wins. A missing field gives the same empty string as an empty one, which is
// enough here because the expected values are not empty.
std::string field(const social::http::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

// The request delegate of the tests' own Graph requests.
class Finished : public social::FacebookRequestDelegate {
  public:
    // Success and failure both set this, since the waiting test only needs to know that the answer
    // came. The canned reply may be meant for another request.
    bool done = false;
    void requestDidLoad(social::FacebookRequest&, const nlohmann::json&) override { done = true; }
    void requestDidFail(social::FacebookRequest&, const social::FacebookError&) override {
        done = true;
    }
};

// Each test starts with a running app, one picture in the documents folder and the viewer open on
// it. The tests share one process, keyring and environment, so whatever a test leaves there has to
// be cleared before the next one.
class Sharing : public testing::Test {
  protected:
    // The server addresses are set and old accounts and logins removed before the launch, so the
    // app starts with neither, whether it reads them at start or on each request.
    void SetUp() override {
        setenv("RV_FACEBOOK_GRAPH_URL", server_.baseURL().c_str(), 1);
        setenv("RV_TWITTER_UPLOAD_URL", server_.baseURL().c_str(), 1);
        docs_ = shelltest::documentsFolder();
        // Emptying the folder but keeping it makes shared.png the only picture, so index 0 in
        // openViewer(0) can mean nothing else.
        for (const auto& entry : fs::directory_iterator(docs_)) fs::remove_all(entry.path());
        fs::copy_file(picturestest::halvesPNG(400, 100), docs_ / "shared.png");
        setAccounts(0);
        social::removeFacebookCredentials();
        delegate_ = shelltest::launch(ui::DeviceClass::Phone);
        ASSERT_TRUE(delegate_);
        facebook_ = delegate_->facebook();
        // Login URLs are recorded instead of going to a browser, and returning true reports them
        // as opened. Tests read opened_ to see whether a login began and to answer it.
        facebook_->setURLOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        grid_ = picturestest::openGrid(delegate_);
        ASSERT_TRUE(grid_);
        viewer_ = picturestest::openViewer(0);
        ASSERT_TRUE(viewer_);
        // The uploads are compared byte for byte with this encoding of the viewer's image. The
        // bytes of the source file would not do, because encoding the same pixels again may give a
        // different PNG.
        png_ = pictures::pngRepresentation(*viewer_->image());
        ASSERT_FALSE(png_.empty());
    }
    // This runs even when an assertion in SetUp has failed, so delegate_ may be null here. The
    // fixture drops its own references to the viewer and grid before the app is taken down.
    void TearDown() override {
        picturestest::dismissOverlays();
        viewer_.reset();
        grid_.reset();
        if (delegate_) shelltest::tearDown(delegate_);
        setAccounts(0);
        social::removeFacebookCredentials();
        unsetenv("RV_FACEBOOK_GRAPH_URL");
        unsetenv("RV_TWITTER_UPLOAD_URL");
    }

    // The person's Twitter accounts: "account0", "account1", ...
    void setAccounts(int count) {
        // Starting from an empty list makes count absolute: setAccounts(2) leaves exactly id0 and
        // id1, whatever a test added or removed before. A failed assertion in the loop leaves only
        // this helper, not the calling test.
        social::AccountStore store;
        for (const auto& a : store.accounts(social::AccountType::Twitter))
            store.removeAccount(social::AccountType::Twitter, a.tokenId);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(store.addAccount({social::AccountType::Twitter,
                                          "account" + std::to_string(i), "id" + std::to_string(i)},
                                         secretsOf(i)));
        }
    }

    // Opens the service chooser and answers it with the button at `index`.
    void chooseService(int index) {
        // Index 0 is Facebook and 1 is Mail. Index 2 is Twitter only when an account exists and
        // Cancel otherwise, so Twitter tests must set up accounts first. The sheet must be up as
        // soon as sendAction() returns, as no loop turn is waited for.
        viewer_->sendAction();
        auto shown = sheets();
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0]->tag(), GalleryViewController::kServiceChooserTag);
        shown[0]->dismissWithClickedButtonIndex(index, false);
    }

    // The Twitter account chooser, once the account list has been read.
    ui::ActionSheet::Ptr awaitAccountChooser() {
        // The main loop has to run here, because the chooser appears only after the account list
        // has arrived. If the wait ends first the result is null, which callers must check.
        ui::ActionSheet::Ptr chooser;
        RunLoop::main().runUntil([&] {
            for (const auto& s : sheets()) {
                if (s->tag() == GalleryViewController::kAccountChooserTag) chooser = s;
            }
            return chooser != nullptr;
        });
        return chooser;
    }

    // A Graph request of the test's own, answered: every request the viewer sent before it
    // has been recorded by then.
    void roundTrip() {
        auto finished = std::make_shared<Finished>();
        // This request is recorded too, as a call to /me. A test that expects no upload therefore
        // counts one request after a round trip, not zero.
        facebook_->requestWithGraphPath("me", {}, "GET", finished);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished->done; }, 10s));
    }

    // A login must have been opened before this is called, as back() needs a non-empty list. The
    // latest URL counts. Without a question mark, find() gives npos, adding 1 wraps to 0, and the
    // whole string is parsed.
    std::string loginState() const {
        const std::string& url = opened_.back();
        auto fields = social::http::parseForm(url.substr(url.find('?') + 1));
        return fields ? field(*fields, "state") : std::string();
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the
    // fixture's references to the app and the client that talk to it.
    rvtest::LoopbackHttpServer server_;
    fs::path docs_;
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<social::FacebookClient> facebook_;
    std::shared_ptr<CustomImagePicker> grid_;
    // This is a strong reference. Tests that check whether a closed viewer is released must reset
    // it before their weak pointer can expire.
    std::shared_ptr<GalleryViewController> viewer_;
    std::vector<std::string> opened_;
    std::string png_;
};

// --- The choosers -----------------------------------------------------------------------------

TEST_F(Sharing, TheServiceChooserOffersTwitterOnlyWithAnAccount) {
    struct Case {
        int accounts;
        std::vector<std::string> services;
        std::vector<std::string> offered;  // by the account chooser
    };
    const Case cases[] = {
        {0, {"Facebook", "Mail", "Cancel"}, {}},
        {1, {"Facebook", "Mail", "Twitter", "Cancel"}, {"account0", "Cancel"}},
        // Only the first eight accounts, in the list's order.
        {10,
         {"Facebook", "Mail", "Twitter", "Cancel"},
         {"account0", "account1", "account2", "account3", "account4", "account5", "account6",
          "account7", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accounts);
        // The same viewer stays open through all three cases, so the chooser has to follow the
        // accounts as they are at each tap, not as they were when the viewer opened.
        setAccounts(c.accounts);
        viewer_->sendAction();
        auto shown = sheets();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->title(), "Choose a service:");
        EXPECT_EQ(shown[0]->tag(), 0);
        EXPECT_EQ(buttonTitles(*shown[0]), c.services);
        EXPECT_EQ(shown[0]->cancelButtonIndex(), static_cast<int>(c.services.size()) - 1);
        // A second tap on send while the chooser is up changes nothing.
        viewer_->sendAction();
        EXPECT_EQ(sheets().size(), 1u);
        shown[0]->dismissWithClickedButtonIndex(2, false);
        if (c.accounts == 0) {
            // The third button is Cancel here: nothing follows.
            picturestest::awaitTop<GalleryViewController>();
            EXPECT_TRUE(sheets().empty());
            EXPECT_TRUE(picturestest::alerts().empty());
            continue;
        }
        auto chooser = awaitAccountChooser();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->title(), "");
        EXPECT_EQ(buttonTitles(*chooser), c.offered);
        EXPECT_EQ(chooser->cancelButtonIndex(), static_cast<int>(c.offered.size()) - 1);
        // The viewer keeps the full list even though the sheet is cut at eight. With ten accounts
        // Cancel has index 8, which is also a valid position in this array, so the cancel index
        // must be told apart before the number is used to pick an account.
        EXPECT_EQ(viewer_->accountsArray().size(), static_cast<size_t>(c.accounts));
        // Cancel uploads nothing.
        chooser->dismissWithClickedButtonIndex(chooser->cancelButtonIndex(), false);
        // Work that a wrongly handled Cancel might have started gets a chance to run before the
        // checks.
        ui::Automation::settle();
        EXPECT_TRUE(sheets().empty());
    }
    roundTrip();
    // The one request is the round trip's own. None of the three cases sent anything.
    EXPECT_EQ(server_.requests().size(), 1u);
}

// --- Twitter ----------------------------------------------------------------------------------

TEST_F(Sharing, TwitterUploadsWithTheChosenAccountSignedAndSaysSo) {
    // With three accounts and the middle one chosen, code that took the first or the last account
    // would be noticed.
    setAccounts(3);
    server_.respond(200, R"({"id_str": "42", "text": ""})");
    LogCapture log;
    chooseService(2);
    auto chooser = awaitAccountChooser();
    ASSERT_TRUE(chooser);
    chooser->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(viewer_->accountIndex(), 1);
    auto alert = awaitAlert("Success");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Photo uploaded to Twitter.");
    EXPECT_EQ(buttonTitles(*alert), std::vector<std::string>{"Ok"});
    // The logged answer is the parsed JSON written out again, not the raw body: the spaces after
    // the colons and the comma in the reply above are gone.
    EXPECT_TRUE(log.hasLine(R"(response from Twitter:  {"id_str":"42","text":""})")) << log.text();

    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, kUploadPath);
    // The order of the parts is checked here as well, the picture first and the status second. The
    // status part must be present even though its text is empty.
    auto parts = rvtest::parseMultipart(seen[0].headers["content-type"], seen[0].body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "media[]");
    EXPECT_EQ(parts[0].contentType, "multipart/form-data");
    EXPECT_EQ(parts[0].data, png_);
    EXPECT_EQ(parts[1].name, "status");
    EXPECT_EQ(parts[1].contentType, "multipart/form-data");
    EXPECT_EQ(parts[1].data, "");

    // The server checks the signature with the second account's secrets.
    auto header = oauth::parseAuthorizationHeader(seen[0].headers["authorization"]);
    ASSERT_TRUE(header);
    const oauth::Credentials secrets = secretsOf(1);
    EXPECT_EQ(field(*header, "oauth_consumer_key"), secrets.consumerKey);
    EXPECT_EQ(field(*header, "oauth_token"), secrets.token);
    EXPECT_EQ(field(*header, "oauth_signature_method"), "HMAC-SHA1");
    // The signature covers the OAuth header fields except itself. The media[] and status parts
    // stay out, because OAuth 1.0 signs body parameters only when the body is form-encoded, and
    // this one is multipart.
    social::http::Fields signedFields;
    for (const auto& [n, v] : *header) {
        if (n != "oauth_signature") signedFields.emplace_back(n, v);
    }
    const std::string base =
        oauth::signatureBaseString("POST", server_.baseURL() + kUploadPath, signedFields);
    EXPECT_EQ(field(*header, "oauth_signature"),
              oauth::hmacSha1Signature(base, secrets.consumerSecret, secrets.tokenSecret));
    // No secret travels.
    EXPECT_EQ(seen[0].headers["authorization"].find(secrets.tokenSecret), std::string::npos);
    // Both secrets serve only as the key of the HMAC, so neither may appear in the header, whereas
    // the consumer key and the token do.
    EXPECT_EQ(seen[0].headers["authorization"].find(secrets.consumerSecret), std::string::npos);
}

TEST_F(Sharing, AnErrorAnswerOrNoAnswerFromTwitterIsAFailedUpload) {
    setAccounts(1);
    struct Case {
        int status;
        std::string body;
        // When false, the upload goes to a port where the connection fails, and the status and
        // body of the case are never served.
        bool reachable;
        std::string messagePart;
        std::string logged;
    };
    const Case cases[] = {
        {403, R"({"errors": [{"code": 187, "message": "Status is a duplicate."}]})", true,
         "HTTP status 403 (Status is a duplicate.)",
         R"(response from Twitter:  {"errors":[{"code":187,"message":"Status is a duplicate."}]})"},
        {500, "<html>Internal error</html>", true, "HTTP status 500",
         "response from Twitter:  (null)"},
        {200, "", false, "Upload to Twitter failed: ", "response from Twitter:  (null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The cases cover a JSON error, whose text is added to the status in parentheses, an
        // answer that is not JSON, which is logged as (null) and reported by status alone, and no
        // answer at all.
        server_.respond(c.status, c.body);
        // Nothing listens on the discard port of this machine.
        setenv("RV_TWITTER_UPLOAD_URL",
               c.reachable ? server_.baseURL().c_str() : "http://127.0.0.1:9", 1);
        // A fresh capture for each case matters because the second and third expect the same log
        // line, and a line left from the second would satisfy the third.
        LogCapture log;
        chooseService(2);
        auto chooser = awaitAccountChooser();
        ASSERT_TRUE(chooser);
        chooser->dismissWithClickedButtonIndex(0, false);
        auto alert = awaitAlert("Upload failed");
        ASSERT_TRUE(alert);
        // rfind with position 0 tests for a prefix: it can match only at the very start of the
        // message.
        EXPECT_EQ(alert->message().rfind("Upload to Twitter failed: ", 0), 0u) << alert->message();
        EXPECT_NE(alert->message().find(c.messagePart), std::string::npos) << alert->message();
        EXPECT_TRUE(log.hasLine(c.logged)) << log.text();
        // With a zero timeout this does not wait. The failure alert is already up, and no success
        // alert may stand beside it.
        EXPECT_TRUE(awaitAlert("Success", 0ms) == nullptr);
        // The next case waits for an alert with the same title, so this one must be gone or it
        // would be taken for the new one.
        picturestest::dismissOverlays();
    }
}

TEST_F(Sharing, AnAccountGoneSinceTheChooserUploadsNothing) {
    setAccounts(2);
    struct Case {
        const char* what;
        // This runs while the chooser is up, between showing the accounts and the tap on account1.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed",
         [] { social::AccountStore().removeAccount(social::AccountType::Twitter, "id1"); }},
        // Another account now stands at the chosen index.
        {"replaced",
         [] {
             social::AccountStore store;
             store.removeAccount(social::AccountType::Twitter, "id1");
             store.addAccount({social::AccountType::Twitter, "newcomer", "id9"}, secretsOf(9));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The accounts are set afresh because the previous case changed them: after the second
        // case's change the list would hold id0 and id9.
        setAccounts(2);
        chooseService(2);
        auto chooser = awaitAccountChooser();
        ASSERT_TRUE(chooser);
        // After a removal, index 1 is past the end of the list, which a range check would notice.
        // After a replacement it is valid and names the newcomer, so only comparing the account
        // itself keeps the picture from being posted under the wrong name.
        c.change();
        chooser->dismissWithClickedButtonIndex(1, false);
        auto alert = awaitAlert("Upload failed", 5s);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "The Twitter account account1 is no longer set up.");
        picturestest::dismissOverlays();
    }
    roundTrip();
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(Sharing, TwitterWorkNeverReachesAClosedViewer) {
    setAccounts(1);
    // The account list arrives after the viewer closed (the test keeps the closed viewer
    // alive): no chooser over nothing.
    std::weak_ptr<GalleryViewController> weakViewer = viewer_;
    // Calling this directly skips the service chooser. The viewer closes on the next line with no
    // loop turn between, so a reply delivered on the main loop finds it already closed.
    viewer_->shareViaTwitter();
    viewer_->backAction();
    ASSERT_TRUE(awaitTop<CustomImagePicker>());
    std::optional<bool> again;
    // This second request marks the point after which the viewer's own request counts as answered.
    // That rests on requests being answered in the order they were made.
    social::AccountStore().requestAccessToAccounts(
        social::AccountType::Twitter, [&](bool granted, const auto&) { again = granted; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.has_value(); }, 10s));
    EXPECT_TRUE(sheets().empty());
    EXPECT_TRUE(viewer_->accountsArray().empty());
    viewer_.reset();
    // Dropping the test's reference may not be enough at once, since pending work can hold the
    // viewer until a later loop turn. It has to go in the end.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return weakViewer.expired(); }, 10s));

    // An upload under way when the viewer closes finishes and still says how it went.
    server_.respond(200, R"({"id_str": "7"})");
    viewer_ = picturestest::openViewer(0);
    ASSERT_TRUE(viewer_);
    weakViewer = viewer_;
    chooseService(2);
    auto chooser = awaitAccountChooser();
    ASSERT_TRUE(chooser);
    chooser->dismissWithClickedButtonIndex(0, false);
    viewer_->backAction();
    viewer_.reset();
    ASSERT_TRUE(awaitTop<CustomImagePicker>());
    ASSERT_TRUE(awaitAlert("Success"));
    // There is no wait here: by the time the alert is up the viewer must be gone, so the running
    // upload may not keep it alive.
    EXPECT_TRUE(weakViewer.expired());
    // The count covers both halves of the test. The closed viewer in the first half sent nothing.
    EXPECT_EQ(server_.requests().size(), 1u);
}

// --- Facebook ---------------------------------------------------------------------------------

TEST_F(Sharing, AValidFacebookSessionPostsThePhotoAtOnce) {
    facebook_->setAccessToken("fb-session-token");
    // A token with an expiry date in the future makes the session valid, so the tap posts directly
    // and opened_ stays empty.
    facebook_->setExpirationDate(std::chrono::system_clock::now() + 1h);
    server_.respond(200, R"({"id": "10150", "post_id": "1_2"})");
    LogCapture log;
    chooseService(0);
    auto alert = awaitAlert("Success");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Photo uploaded to Facebook.");
    EXPECT_EQ(buttonTitles(*alert), std::vector<std::string>{"Ok"});
    EXPECT_TRUE(opened_.empty());
    const int response = log.find("received response");
    ASSERT_GE(response, 0) << log.text();
    // The search starts at the first line's position, so this checks the order of the two lines
    // and not just that both exist.
    EXPECT_GT(log.find("FB Request did load", response), response);

    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/me/photos");
    EXPECT_EQ(seen[0].headers["authorization"], "Bearer fb-session-token");
    auto parts = rvtest::parseMultipart(seen[0].headers["content-type"], seen[0].body);
    ASSERT_EQ(parts.size(), 2u);
    std::map<std::string, rvtest::MultipartPart> byName;
    // The parts are looked up by name, so this test does not depend on their order, unlike the
    // Twitter one.
    for (auto& p : parts) byName[p.name] = p;
    EXPECT_EQ(byName["source"].contentType, "image/png");
    EXPECT_EQ(byName["source"].data, png_);
    // Looking up a missing key with [] would create an empty part, and the comparison below would
    // then pass without any message having been sent.
    ASSERT_TRUE(byName.count("message"));
    EXPECT_EQ(byName["message"].data, "");
}

TEST_F(Sharing, AfterTheLoginThePhotoIsPostedWithoutASecondTapAndTheLoginIsSaved) {
    server_.respond(200, R"({"id": "1"})");
    chooseService(0);
    ASSERT_EQ(opened_.size(), 1u);
    // The two permissions are joined by a comma, which appears as %2C because the scope is
    // percent-encoded in the URL.
    EXPECT_NE(opened_[0].find("scope=offline_access%2Cvideo_upload"), std::string::npos)
        << opened_[0];
    // The return below carries its values after the # and repeats the state taken from the opened
    // URL, which ties it to this pending login.
    EXPECT_TRUE(facebook_->isLoginPending());
    // The browser returns the login through "rvplayer --open-url".
    EXPECT_TRUE(delegate_->handleOpenURL(facebook_->urlScheme() +
                                         "://authorize#access_token=fresh-login-token&expires_in="
                                         "3600&state=" +
                                         loginState()));
    ASSERT_TRUE(awaitAlert("Success"));
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/me/photos");
    EXPECT_EQ(seen[0].headers["authorization"], "Bearer fresh-login-token");

    CredentialStore& keyring = CredentialStore::shared();
    // The token is written before its expiry date: wait for both.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return keyring.read(social::kAccessTokenKey) == "fresh-login-token" &&
                   keyring.read(social::kExpirationDateKey);
        },
        10s));
    auto saved = keyring.read(social::kExpirationDateKey);
    ASSERT_TRUE(saved);
    auto date = social::parseExpirationDate(*saved);
    ASSERT_TRUE(date);
    // The login said 3600 seconds. The tolerance of 60 allows for the time that passes between the
    // login and this check.
    EXPECT_NEAR(std::chrono::duration<double>(*date - std::chrono::system_clock::now()).count(),
                3600, 60);
}

TEST_F(Sharing, TheLoginsEventsSaveAndRemoveTheSavedLogin) {
    CredentialStore& keyring = CredentialStore::shared();
    // An expired token: sharing starts a login and the viewer hears the client's events.
    facebook_->setAccessToken("old-token");
    facebook_->setExpirationDate(std::chrono::system_clock::now() - 1h);
    chooseService(0);
    ASSERT_EQ(opened_.size(), 1u);

    // Token extended: logged and saved.
    LogCapture log;
    // The token counts as current again before it is extended, so the step exercises an extension
    // and not another login.
    facebook_->setExpirationDate(std::chrono::system_clock::now() + 1h);
    server_.respond(200, R"({"access_token": "extended-token", "expires_in": 7200})");
    facebook_->extendAccessTokenIfNeeded();
    // The two entries are written one after the other on the keyring's worker: wait for both.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return keyring.read(social::kAccessTokenKey) == "extended-token" &&
                   keyring.read(social::kExpirationDateKey);
        },
        10s));
    EXPECT_TRUE(log.hasLine("token extended"));

    // Logged out: both entries go.
    facebook_->logout();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return !keyring.read(social::kAccessTokenKey) &&
                   !keyring.read(social::kExpirationDateKey);
        },
        10s));

    // The service refuses the token: the failed post's three lines, the session's line, the
    // saved login removed, and nothing shown.
    ASSERT_TRUE(
        social::storeFacebookCredentials("refused-token", std::chrono::system_clock::now() + 1h));
    // The login was stored just above so that its removal can be observed. With an empty keyring,
    // the later wait for both entries to be missing would succeed at once.
    facebook_->setAccessToken("refused-token");
    facebook_->setExpirationDate(std::chrono::system_clock::now() + 1h);
    server_.respond(400, R"({"error": {"message": "Error validating access token",
                             "type": "OAuthException", "code": 190}})");
    // From here on the log holds only what the refused post writes, so lines from the extension
    // cannot satisfy or spoil the checks below.
    log.clear();
    viewer_->sendAssetViaFAcebook();
    // Only the session's line is waited for. The others are checked straight afterwards, so they
    // must have been logged by the time it appears.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return log.hasLine("Facebook Auth Exception - Your session has expired."); }, 10s));
    EXPECT_TRUE(log.hasLine("received response"));
    EXPECT_TRUE(log.hasLine("Err message: Error validating access token"));
    EXPECT_TRUE(log.hasLine("Err code: 190"));
    EXPECT_TRUE(log.hasLine("Error: Error validating access token"));
    EXPECT_FALSE(log.hasLine("FB Request did load"));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return !keyring.read(social::kAccessTokenKey) &&
                   !keyring.read(social::kExpirationDateKey);
        },
        10s));
    EXPECT_TRUE(picturestest::alerts().empty());
    // No token reached the console.
    for (const char* token : {"old-token", "extended-token", "refused-token"})
        EXPECT_FALSE(log.contains(token)) << token;
}

TEST_F(Sharing, TheFacebookClientNeverReachesAClosedViewer) {
    // A login started, then the viewer closed (the test keeps the closed viewer alive): the
    // login's return reaches no viewer, posts nothing and saves nothing.
    chooseService(0);
    ASSERT_EQ(opened_.size(), 1u);
    std::weak_ptr<GalleryViewController> weakViewer = viewer_;
    viewer_->backAction();
    ASSERT_TRUE(awaitTop<CustomImagePicker>());
    server_.respond(200, R"({"id": "1"})");
    EXPECT_TRUE(delegate_->handleOpenURL(facebook_->urlScheme() +
                                         "://authorize#access_token=late-token&expires_in=3600&"
                                         "state=" +
                                         loginState()));
    // The client itself still accepts the login and keeps the token. Only the viewer's share of
    // the work, posting and saving, must not happen.
    EXPECT_EQ(facebook_->accessToken(), "late-token");
    roundTrip();
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The only request is the round trip's, so no photo was posted with the late token.
    EXPECT_EQ(seen[0].target, "/me");
    EXPECT_FALSE(CredentialStore::shared().read(social::kAccessTokenKey));
    viewer_.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return weakViewer.expired(); }, 10s));

    // A post under way when the viewer closes finishes and still says how it went.
    viewer_ = picturestest::openViewer(0);
    ASSERT_TRUE(viewer_);
    weakViewer = viewer_;
    // The late token is still valid for most of its 3600 seconds, so this tap posts at once
    // instead of opening another login.
    chooseService(0);
    viewer_->backAction();
    viewer_.reset();
    ASSERT_TRUE(awaitTop<CustomImagePicker>());
    ASSERT_TRUE(awaitAlert("Success"));
    EXPECT_TRUE(weakViewer.expired());
    // One request is the earlier round trip and the other is this post.
    EXPECT_EQ(server_.requests().size(), 2u);
}

// --- Mail -------------------------------------------------------------------------------------

TEST_F(Sharing, MailHandsThePictureToTheMailClientAsPhotoPng) {
    // A fake xdg-email records its arguments (each ended by a NUL) and what the attachment
    // held when it ran.
    const fs::path root = shelltest::privateRoot();
    const fs::path records = root / "mail-records";
    fs::create_directories(records);
    rvtest::FakeDesktopTools tools(root / "mail-bin");
    // The script writes the arguments under a temporary name and renames the file last, so a
    // finished record implies that the attachment copy is complete too. The process number in the
    // name keeps separate runs apart.
    tools.add("xdg-email",
              "#!/bin/sh\n"
              "record=\"$RV_TEST_MAIL_RECORDS/run-$$\"\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$record.args\"\n"
              "for a in \"$@\"; do case \"$a\" in /*) cat \"$a\" > \"$record.file\";; esac; done\n"
              "mv \"$record.args\" \"$record\"\n");
    setenv("RV_TEST_MAIL_RECORDS", records.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // Creating or removing this desktop entry is how the test decides whether a mail client
    // exists.
    const fs::path handler = root / "data/applications/mail-client.desktop";

    auto runs = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(records)) {
            // Only finished records have no extension. The .args file of a run in progress and the
            // .file copy of the attachment are skipped.
            if (e.path().extension().empty()) found.push_back(e.path());
        }
        return found;
    };

    // Without a mail client nothing happens.
    fs::remove(handler);
    chooseService(1);
    // canSendMail() runs on a worker; a second look after it must still find nothing.
    std::optional<bool> canSend;
    // The check runs on a worker, but its result is stored on the main queue, where the loop below
    // reads it, so canSend needs no lock. The optional tells a pending answer from a negative one.
    dispatch::Queue::global().async([&canSend] {
        const bool can = social::MailComposer::canSendMail();
        dispatch::Queue::main().async([&canSend, can] { canSend = can; });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return canSend.has_value(); }, 20s));
    EXPECT_FALSE(*canSend);
    EXPECT_TRUE(runs().empty());

    // With one, the picture goes out as the attachment photo.png of a mail without subject.
    std::ofstream(handler) << "[Desktop Entry]\nType=Application\nName=Mail\nExec=true %u\n"
                              "MimeType=x-scheme-handler/mailto;\n";
    // The temporary stream above is destroyed at the end of its statement, so the desktop entry is
    // flushed and closed before the tap.
    chooseService(1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !runs().empty(); }, 20s));
    const fs::path run = runs().front();
    const std::string args = picturestest::readFile(run);
    std::vector<std::string> argv;
    // Splitting at the NULs keeps empty arguments and ones with spaces or line breaks intact. For
    // a, NUL, b, NUL the steps are 0 to 1 and 2 to 3, and then no further NUL ends the loop.
    for (size_t at = 0, end; (end = args.find('\0', at)) != std::string::npos; at = end + 1)
        argv.push_back(args.substr(at, end - at));
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--subject"), 0);
    // The attachment is the first argument that is an absolute path, the same rule by which the
    // script picks the file to copy.
    auto attachment = std::find_if(argv.begin(), argv.end(), [](const std::string& a) {
        return !a.empty() && a.front() == '/';
    });
    ASSERT_NE(attachment, argv.end()) << args;
    EXPECT_EQ(fs::path(*attachment).filename(), "photo.png");
    EXPECT_EQ(picturestest::readFile(run.string() + ".file"), png_);
    EXPECT_TRUE(picturestest::alerts().empty());

    // Later tests in this process should not find a mail client left behind by this one.
    fs::remove(handler);
}

}  // namespace

// Nothing reads the reference. It exists so that its initializer configures the test program with
// a keyring session and the set-up step below.
[[maybe_unused]] static auto& program = rvtest::testProgram().withKeyringSession().setUp([] {
    shelltest::setUpPrivateDesktop("pictures_sharing_test");
    shelltest::registerLoginSchemeHandler(true);
});
