/*
 * Runs a Facebook session: a login through the browser, the token it yields, and Graph calls made
 * with that token. authorize opens the login page and remembers a random state, and handleOpenURL
 * takes the answer that carries the same state. Graph calls go through startRequest, which builds
 * the request, sends it on a worker and finishes on the main thread. The session's fields live in
 * one State, shared with the client and held weakly by running requests, so an answer may arrive
 * after the client is gone. State has no lock, so the client belongs on the main thread, where the
 * answers are handled too.
 */
#include "platform/social/facebook_client.h"

#include <openssl/crypto.h>

#include <cctype>
#include <stdexcept>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/social/http.h"
#include "platform/social/process.h"
#include "platform/social/settings.h"

namespace social {
namespace {

using namespace std::chrono_literals;

// A token is extended at most once a day, and a failed extension is not retried for an hour.
constexpr auto kExtendInterval = 24h;
// Counted from the start of the attempt, whatever became of it.
constexpr auto kExtendRetryInterval = 1h;
// Random bytes in a login's `state`: enough that another program cannot guess it.
constexpr size_t kStateBytes = 32;
// Longest URL handleOpenURL looks at; a login answer is far shorter.
constexpr size_t kMaxURLLength = 8192;
// Graph error codes that mean the token is no longer good.
constexpr int kInvalidTokenCode = 190;
constexpr int kInvalidSessionCode = 102;

// authorize puts this in the redirect address and handleOpenURL expects it there, so both must use
// the same word.
constexpr const char* kLoginHost = "authorize";
constexpr const char* kExtendPath = "oauth/access_token";

// The casts to unsigned char are needed because tolower is undefined for negative values other
// than EOF, which a plain char above 0x7f can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Spaces, control characters and bytes above 0x7e fail. This matters for a token, which goes into
// a header line that a line break would split. An empty text passes, so callers test for that
// themselves.
bool isVisibleASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7e) return false;
    }
    return true;
}

// The path is appended to the URL unescaped, so characters such as "?", "#" and "%" must not get
// in, nor may "." or ".." segments, which could lead elsewhere.
bool isValidGraphPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    // The <= gives a trailing slash its own empty segment, which is refused. For "me/" (size 3)
    // the first segment ends at 2 and start becomes 3; the second pass sees "" and fails. For
    // "me/photos" start goes 0, 3, 10 and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view segment(path.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

// The first field of that name wins. A field that is present but empty gives "", which differs
// from an absent one.
std::optional<std::string> field(const http::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return std::nullopt;
}

Date distantFutureDate() {
    // 1 January 2200: far beyond any token, and still within the clock's range (its
    // nanosecond count ends in 2262).
    return Date(std::chrono::seconds(7258118400LL));
}

// Now plus `seconds`, but never past distantFuture() (the clock cannot count much further).
Date dateAfter(long long seconds) {
    auto now = std::chrono::system_clock::now();
    // The room left is compared before anything is added, because the sum itself could overflow:
    // 9999999999 seconds is about 317 years, which from today would pass the clock's end.
    auto room = std::chrono::duration_cast<std::chrono::seconds>(distantFutureDate() - now);
    if (seconds >= room.count()) return distantFutureDate();
    return now + std::chrono::seconds(seconds);
}

// A date given as seconds since 1970; nothing when negative, distantFuture() when later.
std::optional<Date> dateAt(long long seconds) {
    // Zero gives the epoch here; a caller for which 0 means "does not expire" has to handle it
    // first.
    if (seconds < 0) return std::nullopt;
    auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(distantFutureDate().time_since_epoch());
    if (seconds >= limit.count()) return distantFutureDate();
    return Date(std::chrono::seconds(seconds));
}

// "expires_in" of a login answer: absent or 0 means a token that does not expire.
std::optional<Date> expiryFromSeconds(const std::optional<std::string>& text) {
    // Nothing is returned for malformed text, and handleOpenURL then refuses the answer. "5184000"
    // gives a date 60 days ahead, while "0" gives distantFuture().
    if (!text) return distantFuture();
    // Ten digits at most, and digits alone, keep stoll from throwing.
    if (text->empty() || text->size() > 10) return std::nullopt;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long seconds = std::stoll(*text);
    if (seconds == 0) return distantFuture();
    return dateAfter(seconds);
}

// What a finished request came to, handed from the worker to the main thread.
struct Outcome {
    // Stays false, with status 0, when no HTTP answer came: the request was refused before sending
    // or the transfer failed. requestWithGraphPath then skips the response callback.
    bool responded = false;
    long status = 0;
    nlohmann::json result;
    std::optional<FacebookError> error;
};

FacebookError makeError(const char* domain, int code, std::string description) {
    FacebookError e;
    e.domain = domain;
    e.code = code;
    e.localizedDescription = std::move(description);
    return e;
}

// Reads a Graph answer: a JSON body, which may carry {"error": {...}} instead of a result.
Outcome interpret(const http::Response& response) {
    // The order of the cases matters. An "error" member is looked for before the status, so a 200
    // answer that carries one is still a failure, and a 400 answer keeps the service's own code
    // and message.
    Outcome out;
    out.responded = true;
    out.status = response.status;
    nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    bool ok = response.status >= 200 && response.status < 300;
    if (body.is_object() && body.contains("error")) {
        const nlohmann::json& e = body["error"];
        FacebookError error = makeError(kFacebookErrorDomain, static_cast<int>(response.status),
                                        "The Facebook service refused the request");
        error.userInfo["http_status"] = response.status;
        if (e.is_object()) {
            // The code in the body replaces the HTTP status set above: status 400 with {"error":
            // {"code": 190}} gives code 190, which meansInvalidToken looks for, while the 400
            // stays in userInfo.
            if (e.contains("code") && e["code"].is_number_integer()) {
                error.code = e["code"].get<int>();
                error.userInfo["error_code"] = error.code;
            }
            if (e.contains("message") && e["message"].is_string()) {
                error.localizedDescription = e["message"].get<std::string>();
                error.userInfo["error_msg"] = error.localizedDescription;
            }
            if (e.contains("type") && e["type"].is_string()) error.userInfo["type"] = e["type"];
        }
        out.error = std::move(error);
    } else if (!ok) {
        FacebookError error =
            makeError(kFacebookErrorDomain, static_cast<int>(response.status),
                      foundation::format("The Facebook service answered with HTTP status %ld",
                                         response.status));
        error.userInfo["http_status"] = response.status;
        // Reached with a 2xx status, where a body that is not JSON is still a failure.
        out.error = std::move(error);
    } else if (body.is_discarded()) {
        FacebookError error = makeError(kFacebookErrorDomain, static_cast<int>(response.status),
                                        "The Facebook service's answer could not be read");
        error.userInfo["http_status"] = response.status;
        out.error = std::move(error);
    } else {
        // Any valid JSON counts as a result, not just an object: a bare true is passed on as it
        // is.
        out.result = std::move(body);
    }
    return out;
}

// The domain is compared too, because transport errors keep their own domain and their codes could
// happen to be the same numbers.
bool meansInvalidToken(const FacebookError& error) {
    return error.domain == kFacebookErrorDomain &&
           (error.code == kInvalidTokenCode || error.code == kInvalidSessionCode);
}

}  // namespace

// The request's bookkeeping, for the code in this file only.
struct FacebookRequestAccess {
    // Shared rather than referenced, so that the worker can hold the flag by itself while it
    // sends.
    static std::shared_ptr<std::atomic<bool>> cancelled(FacebookRequest& r) { return r.cancelled_; }
    static void setState(FacebookRequest& r, FacebookRequest::State state) { r.state_ = state; }
    static std::shared_ptr<FacebookRequestDelegate> delegate(FacebookRequest& r) {
        return r.delegate_.lock();
    }
};

Date distantFuture() {
    return distantFutureDate();
}

struct FacebookClient::State {
    std::string appId;
    std::string accessToken;
    std::optional<Date> expirationDate;
    // When the token was last obtained or extended; the epoch for a restored token.
    Date lastAccessTokenUpdate{};
    // Starts at the epoch, so the first attempt is not held back.
    Date lastExtendAttempt{};
    // True from the start of an extension until its answer arrives, so that a second one is not
    // sent meanwhile.
    bool extending = false;
    std::string pendingLoginState;  // empty: no login pending
    std::weak_ptr<FacebookSessionDelegate> delegate;
    // Opens a URL in the browser; a false answer makes authorize report a failed login.
    URLOpener opener;

    std::shared_ptr<FacebookSessionDelegate> sessionDelegate() const { return delegate.lock(); }

    // Ends the session after the service refused tokenUsed, the token that the request carried.
    // The fields are cleared before the delegate is told, so that it already sees an ended
    // session.
    void invalidate(const std::string& tokenUsed) {
        // A login that finished while the request travelled is left alone.
        if (tokenUsed.empty() || tokenUsed != accessToken) return;
        accessToken.clear();
        expirationDate.reset();
        foundation::log("The Facebook session is no longer valid");
        if (auto d = sessionDelegate()) d->sessionInvalidated();
    }
};

namespace {

using Completion = std::function<void(FacebookRequest&, const Outcome&)>;

// Fills `request` with the Graph call: the URL, and the parameters in the query (GET, DELETE),
// a form body or multipart parts (POST, the latter when a parameter is data). Answers why the
// call cannot be made, leaving the URL without parameters.
std::optional<FacebookError> buildRequest(const std::string& graphPath,
                                          const GraphParameters& params,
                                          const std::string& httpMethod, http::Request& request) {
    request.method = httpMethod;
    // Set before the checks, so that the handle of a refused request has a URL to show as well.
    request.url = serviceURL(Service::FacebookGraph) + "/" + graphPath;
    if (httpMethod != "GET" && httpMethod != "POST" && httpMethod != "DELETE") {
        return makeError(kFacebookErrorDomain, 0, "Unsupported HTTP method " + httpMethod);
    }
    if (!isValidGraphPath(graphPath))
        return makeError(kFacebookErrorDomain, 0, "Invalid Graph path");

    http::Fields textFields;
    bool hasData = false;
    for (const auto& [name, value] : params) {
        if (value.isData()) {
            hasData = true;
        } else {
            // Used for the query or the form body; the multipart case goes through params again.
            textFields.emplace_back(name, value.bytes);
        }
    }
    if (httpMethod != "POST") {
        if (hasData) {
            return makeError(kFacebookErrorDomain, 0, "Data parameters need the POST method");
        }
        // A GET of "me/photos" with limit = 5 ends in "/me/photos?limit=5". Without text
        // parameters no "?" is added.
        if (!textFields.empty()) request.url += "?" + http::formEncode(textFields);
    } else if (hasData) {
        // Text parameters become parts as well, because a multipart body replaces the form body
        // entirely.
        for (const auto& [name, value] : params) {
            request.parts.push_back({name, value.bytes, value.contentType, value.fileName});
        }
    } else {
        request.body = http::formEncode(textFields);
        request.contentType = "application/x-www-form-urlencoded";
    }
    return std::nullopt;
}

// Sends the request and reads the answer (on a worker: it blocks).
Outcome send(const http::Request& request, const std::atomic<bool>* cancelled) {
    http::Response response;
    // The transport's domain and code are kept and responded stays false, so the caller can tell
    // this from a refusal by the service.
    if (auto error = http::perform(request, response, cancelled)) {
        Outcome outcome;
        outcome.error =
            makeError(error->domain.c_str(), error->code, std::move(error->localizedDescription));
        return outcome;
    }
    return interpret(response);
}

// Sends a request on a worker and calls `completion` on the main thread, unless the request
// was cancelled meanwhile. A refused token invalidates the session of a client still alive.
std::shared_ptr<FacebookRequest> startRequest(const std::shared_ptr<FacebookClient::State>& state,
                                              const std::string& graphPath,
                                              const GraphParameters& params,
                                              const std::string& httpMethod,
                                              std::weak_ptr<FacebookRequestDelegate> delegate,
                                              Completion completion) {
    http::Request request;
    std::optional<FacebookError> invalid = buildRequest(graphPath, params, httpMethod, request);
    // Remembered for this request, because a login or logout may change the session's token before
    // the answer arrives.
    std::string tokenUsed = state->accessToken;
    // The token travels in a header, never in the URL, so that it cannot end up in a log of
    // URLs on either side.
    if (!tokenUsed.empty()) request.headers.push_back("Authorization: Bearer " + tokenUsed);

    auto handle =
        std::make_shared<FacebookRequest>(graphPath, httpMethod, request.url, std::move(delegate));
    std::weak_ptr<FacebookClient::State> weakState = state;
    // Runs on the main thread. It owns the handle, so the request lives until its answer is
    // handled even if the caller drops it, but holds the session weakly, so a request does not
    // keep a closed client's state alive.
    auto finish = [handle, weakState, tokenUsed, completion](const Outcome& outcome) {
        // Checked here, on the main thread, because cancel may be called after the worker has
        // finished but before this runs. A cancelled request does not reach its completion, nor
        // does it end the session.
        if (FacebookRequestAccess::cancelled(*handle)->load()) {
            FacebookRequestAccess::setState(*handle, FacebookRequest::State::Cancelled);
            return;
        }
        FacebookRequestAccess::setState(*handle, outcome.error ? FacebookRequest::State::Failed
                                                               : FacebookRequest::State::Loaded);
        // The completion comes first, so the request's delegate hears of the failure before the
        // session's delegate hears that the session has ended.
        completion(*handle, outcome);
        if (outcome.error && meansInvalidToken(*outcome.error)) {
            if (auto s = weakState.lock()) s->invalidate(tokenUsed);
        }
    };

    if (invalid) {
        Outcome outcome;
        outcome.error = std::move(invalid);
        // Posted rather than called directly, so that the caller has the handle before its
        // delegate hears of the failure.
        dispatch::Queue::main().async([finish, outcome] { finish(outcome); });
        return handle;
    }
    auto cancelled = FacebookRequestAccess::cancelled(*handle);
    dispatch::Queue::global().async([request = std::move(request), cancelled, finish] {
        // send runs in the capture's initializer, so it blocks this worker; the main thread gets
        // the finished outcome and just calls finish with it.
        dispatch::Queue::main().async(
            [finish, outcome = send(request, cancelled.get())] { finish(outcome); });
    });
    return handle;
}

}  // namespace

FacebookRequest::FacebookRequest(std::string graphPath, std::string httpMethod, std::string url,
                                 std::weak_ptr<FacebookRequestDelegate> delegate)
    : graphPath_(std::move(graphPath)),
      httpMethod_(std::move(httpMethod)),
      url_(std::move(url)),
      delegate_(std::move(delegate)) {}

// The flag reaches both the worker's transfer and finish. The state changes at once only while the
// request is loading; one that has finished keeps Loaded or Failed.
void FacebookRequest::cancel() {
    cancelled_->store(true);
    if (state_ == State::Loading) state_ = State::Cancelled;
}

FacebookClient::FacebookClient(std::string appId,
                               std::weak_ptr<FacebookSessionDelegate> sessionDelegate)
    : state_(std::make_shared<State>()) {
    if (!isValidFacebookAppId(appId)) {
        throw std::invalid_argument("A Facebook application id is fifteen decimal digits");
    }
    state_->appId = std::move(appId);
    state_->delegate = std::move(sessionDelegate);
    // The URL is an argument of its own, so characters such as "&" in it need no quoting.
    // setURLOpener can replace this.
    state_->opener = [](const std::string& url) { return launchDetached({"xdg-open", url}); };
}

FacebookClient::~FacebookClient() = default;

const std::string& FacebookClient::appId() const {
    return state_->appId;
}
std::string FacebookClient::urlScheme() const {
    return "fb" + state_->appId;
}

const std::string& FacebookClient::accessToken() const {
    return state_->accessToken;
}
// Restoring a saved session takes this and setExpirationDate, since isSessionValid needs both.
// Neither touches the time of the last update, so in a new client a restored token is due for
// extension at once.
void FacebookClient::setAccessToken(std::string token) {
    state_->accessToken = std::move(token);
}
std::optional<Date> FacebookClient::expirationDate() const {
    return state_->expirationDate;
}
void FacebookClient::setExpirationDate(std::optional<Date> date) {
    state_->expirationDate = date;
}

// A missing date makes the session invalid; a token that does not expire has distantFuture()
// instead.
bool FacebookClient::isSessionValid() const {
    return !state_->accessToken.empty() && state_->expirationDate &&
           *state_->expirationDate > std::chrono::system_clock::now();
}

void FacebookClient::setSessionDelegate(std::weak_ptr<FacebookSessionDelegate> delegate) {
    state_->delegate = std::move(delegate);
}

void FacebookClient::setURLOpener(URLOpener opener) {
    state_->opener = std::move(opener);
}

bool FacebookClient::isLoginPending() const {
    return !state_->pendingLoginState.empty();
}

// Calling this again replaces the pending state, so an answer to the earlier login page no longer
// matches and is refused.
void FacebookClient::authorize(const std::vector<std::string>& permissions) {
    // Sent along as "state" and expected back in the answer; without random numbers the login is
    // not started at all.
    std::string nonce = http::randomHex(kStateBytes);
    if (nonce.empty()) {
        foundation::log("Couldn't start the Facebook login: no random numbers available");
        state_->pendingLoginState.clear();
        if (auto d = state_->sessionDelegate()) d->didNotLogin(false);
        return;
    }
    // Joins the permissions with commas: {"email", "user_photos"} gives "email,user_photos". With
    // none, the scope field is left out.
    std::string scope;
    for (const auto& p : permissions) {
        if (!scope.empty()) scope += ',';
        scope += p;
    }
    http::Fields fields = {{"client_id", state_->appId},
                           {"redirect_uri", urlScheme() + "://" + kLoginHost},
                           {"response_type", "token"},
                           {"state", nonce}};
    if (!scope.empty()) fields.emplace_back("scope", scope);
    std::string url = serviceURL(Service::FacebookLogin) + "?" + http::formEncode(fields);

    // Set before the opener runs, so that an answer arriving straight away finds the login
    // pending.
    state_->pendingLoginState = nonce;
    // An empty opener is tested first, as calling an empty std::function would throw. The pending
    // state is then dropped, since no page is open to answer it.
    if (!state_->opener || !state_->opener(url)) {
        foundation::log("Couldn't open the Facebook login in the browser");
        state_->pendingLoginState.clear();
        if (auto d = state_->sessionDelegate()) d->didNotLogin(false);
    }
}

// Answers true when the URL settled the pending login, as a success or a refusal. On false nothing
// has changed and the login stays pending, so an unrelated or malformed URL cannot end it.
bool FacebookClient::handleOpenURL(const std::string& url) {
    State& s = *state_;
    if (s.pendingLoginState.empty()) return false;
    if (url.size() > kMaxURLLength || !isVisibleASCII(url)) return false;

    // fb<appid>://authorize, then an optional "/", then the parameters in the query or in the
    // fragment (not both).
    std::string prefix = urlScheme() + "://" + kLoginHost;
    // The scheme and host are compared without regard to case, as both are case-insensitive in a
    // URL; the parameters after them are taken exactly.
    if (url.size() < prefix.size() || !equalsIgnoringCase(url.substr(0, prefix.size()), prefix)) {
        return false;
    }
    std::string_view rest(url);
    rest.remove_prefix(prefix.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string_view query, fragment;
    // What follows must begin the parameters, so a longer host such as "authorizeX" is refused.
    if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return false;
    // The fragment is cut off first, because a "?" after "#" belongs to it. For
    // "/#access_token=abc&state=..." the slash is already gone, fragment becomes
    // "access_token=abc&state=..." and rest becomes empty.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (!rest.empty()) query = rest.substr(1);  // after "?"
    if (!query.empty() && !fragment.empty()) return false;
    auto fields = http::parseForm(fragment.empty() ? query : fragment);
    if (!fields) return false;

    auto state = field(*fields, "state");
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    // Its time does not depend on where they differ, so it gives no hint of how much of a guess
    // was right.
    if (!state || state->size() != s.pendingLoginState.size() ||
        CRYPTO_memcmp(state->data(), s.pendingLoginState.data(), state->size()) != 0) {
        return false;
    }

    auto token = field(*fields, "access_token");
    auto error = field(*fields, "error");
    auto reason = field(*fields, "error_reason");
    // An answer with both a token and an error fits neither this case nor the next and is refused.
    if (token && !error && !reason) {
        auto expiry = expiryFromSeconds(field(*fields, "expires_in"));
        if (token->empty() || !isVisibleASCII(*token) || !expiry) return false;
        // Cleared so that a state works once: the same URL delivered again finds no pending login.
        // The session is complete before didLogin runs, so the delegate can read it.
        s.pendingLoginState.clear();
        s.accessToken = *token;
        s.expirationDate = expiry;
        s.lastAccessTokenUpdate = std::chrono::system_clock::now();
        if (auto d = s.sessionDelegate()) d->didLogin();
        return true;
    }
    if (!token && (error || reason || field(*fields, "error_code"))) {
        // Tells a person's refusal from any other failure; the delegate gets it as the argument of
        // didNotLogin.
        bool cancelled =
            (reason && *reason == "user_denied") || (error && *error == "access_denied");
        s.pendingLoginState.clear();
        if (auto d = s.sessionDelegate()) d->didNotLogin(cancelled);
        return true;
    }
    return false;
}

// The pending state is cleared too, so a login page still open in the browser can no longer sign
// in. Answers to requests already sent find a different token and leave the session alone.
void FacebookClient::logout() {
    state_->accessToken.clear();
    state_->expirationDate.reset();
    state_->pendingLoginState.clear();
    if (auto d = state_->sessionDelegate()) d->didLogout();
}

// For a token updated 30 hours ago, an attempt made 20 minutes ago still blocks another; once more
// than an hour has passed since that attempt, the token is due again.
bool FacebookClient::shouldExtendAccessToken() const {
    auto now = std::chrono::system_clock::now();
    return isSessionValid() && !state_->extending &&
           now - state_->lastAccessTokenUpdate > kExtendInterval &&
           now - state_->lastExtendAttempt > kExtendRetryInterval;
}

void FacebookClient::extendAccessTokenIfNeeded() {
    if (!shouldExtendAccessToken()) return;
    State& s = *state_;
    // Marked before the request starts. Its handle is dropped here, so nobody can cancel it, and
    // the completion that clears the mark is not skipped.
    s.extending = true;
    s.lastExtendAttempt = std::chrono::system_clock::now();
    std::weak_ptr<State> weak = state_;
    std::string tokenUsed = s.accessToken;
    startRequest(
        state_, kExtendPath, {{"grant_type", GraphValue::text("fb_extend_sso_token")}}, "GET", {},
        [weak, tokenUsed](FacebookRequest&, const Outcome& outcome) {
            auto state = weak.lock();
            if (!state) return;
            // Cleared before the tokens are compared; otherwise a login in the meantime would
            // leave extensions blocked for good.
            state->extending = false;
            if (state->accessToken != tokenUsed) return;  // a new login replaced the token
            if (outcome.error) {
                foundation::log("Couldn't extend the Facebook access token: %s",
                                outcome.error->localizedDescription.c_str());
                return;
            }
            const nlohmann::json& r = outcome.result;
            std::optional<Date> expiry;
            // An absolute "expires_at" is preferred to "expires_in", and 0 means no expiry in
            // both. A negative number leaves expiry empty, which the check below refuses.
            if (r.is_object() && r.contains("expires_at") && r["expires_at"].is_number_integer()) {
                long long at = r["expires_at"].get<long long>();
                expiry = at == 0 ? distantFuture() : dateAt(at);
            } else if (r.is_object() && r.contains("expires_in") &&
                       r["expires_in"].is_number_integer()) {
                long long in = r["expires_in"].get<long long>();
                if (in >= 0) expiry = in == 0 ? distantFuture() : dateAfter(in);
            }
            // Token and expiry are taken together or not at all, so an incomplete answer leaves
            // the old token and its date in use.
            if (!r.is_object() || !r.contains("access_token") || !r["access_token"].is_string() ||
                r["access_token"].get<std::string>().empty() || !expiry) {
                foundation::log("Couldn't extend the Facebook access token: unexpected answer");
                return;
            }
            // All three fields are set before the delegate is told, so what it is given matches
            // what the client reports.
            state->accessToken = r["access_token"].get<std::string>();
            state->expirationDate = expiry;
            state->lastAccessTokenUpdate = std::chrono::system_clock::now();
            if (auto d = state->sessionDelegate()) d->didExtendToken(state->accessToken, *expiry);
        });
}

std::shared_ptr<FacebookRequest> FacebookClient::requestWithGraphPath(
    const std::string& graphPath, const GraphParameters& params, const std::string& httpMethod,
    std::weak_ptr<FacebookRequestDelegate> delegate) {
    return startRequest(state_, graphPath, params, httpMethod, std::move(delegate),
                        [](FacebookRequest& request, const Outcome& outcome) {
                            // Locked once for both callbacks, so the delegate cannot vanish
                            // between them. If it is already gone, the answer is dropped.
                            auto d = FacebookRequestAccess::delegate(request);
                            if (!d) return;
                            // The status comes before the result or the failure, and is left out
                            // when no answer arrived.
                            if (outcome.responded)
                                d->requestDidReceiveResponse(request, outcome.status);
                            if (outcome.error) {
                                d->requestDidFail(request, *outcome.error);
                            } else {
                                d->requestDidLoad(request, outcome.result);
                            }
                        });
}

}  // namespace social
