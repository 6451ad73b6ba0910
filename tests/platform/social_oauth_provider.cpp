/*
 * Plays the service side of the three-legged PIN login for tests. Each request reaches handle(),
 * which holds the mutex for the whole step, picks the step by path and has verify() rebuild the
 * signature from what arrived before anything is issued. A request token moves from
 * lastRequestToken_ and requestTokens_ to the access step, where it is looked up, erased and
 * exchanged if the PIN matches. Tests set the account and read problems() under the same mutex, so
 * they can do so while the server is answering.
 */
#include "tests/platform/social_oauth_provider.h"

#include <chrono>
#include <cstdlib>

#include "platform/social/http.h"
#include "platform/social/oauth.h"

namespace rvtest {
namespace {

// How far a request's timestamp may be from the provider's clock.
constexpr long long kClockSkewSeconds = 300;

// The first match wins and a missing name gives an empty string, so a caller that must tell
// missing from empty uses has() instead.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

bool has(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace

// The handler captures this and reads the other members. server_ is declared last in the class, so
// it is built after them and destroyed before them, and that order must stay.
FakeOAuthProvider::FakeOAuthProvider(std::string consumerKey, std::string consumerSecret)
    : consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)) {
    server_.setHandler([this](const HttpExchange& exchange) { return handle(exchange); });
}

// The last argument of setenv replaces a value that is already there, so a setting left by an
// earlier provider cannot keep pointing at its address.
void FakeOAuthProvider::exportSettings() const {
    setenv("RV_TWITTER_REQUEST_TOKEN_URL", (baseURL() + kRequestTokenPath).c_str(), 1);
    setenv("RV_TWITTER_AUTHORIZE_URL", (baseURL() + kAuthorizePath).c_str(), 1);
    setenv("RV_TWITTER_ACCESS_TOKEN_URL", (baseURL() + kAccessTokenPath).c_str(), 1);
}

void FakeOAuthProvider::clearSettings() {
    unsetenv("RV_TWITTER_REQUEST_TOKEN_URL");
    unsetenv("RV_TWITTER_AUTHORIZE_URL");
    unsetenv("RV_TWITTER_ACCESS_TOKEN_URL");
}

// The values are read when the access-token step runs, so a change made after the request token
// was issued still applies to that login.
void FakeOAuthProvider::setAccount(std::string userId, std::string screenName, std::string pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    userId_ = std::move(userId);
    screenName_ = std::move(screenName);
    pin_ = std::move(pin);
}

void FakeOAuthProvider::setConfirmsCallback(bool confirms) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirmsCallback_ = confirms;
}

std::vector<std::string> FakeOAuthProvider::problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

std::string FakeOAuthProvider::lastRequestToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequestToken_;
}

std::string FakeOAuthProvider::lastAccessToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAccessToken_;
}

std::string FakeOAuthProvider::lastAccessTokenSecret() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAccessTokenSecret_;
}

// Needs mutex_ held by the caller, since it appends to problems_ without locking. When verify()
// has failed, its precise reason is already recorded, so one bad request leaves two lines: first
// "/oauth/request_token: bad signature", then "request token refused".
HttpReply FakeOAuthProvider::refuse(const std::string& problem) {
    problems_.push_back(problem);
    return {401, "Failed to validate oauth signature and token", "text/plain"};
}

// Runs under the lock taken by handle() and must not call the locking getters, because std::mutex
// is not recursive. The checks stop at the first failure, and fields is filled once the header
// parses, even if a later check fails.
bool FakeOAuthProvider::verify(const HttpExchange& exchange, bool wantsToken,
                               std::vector<std::pair<std::string, std::string>>& fields) {
    auto header = exchange.headers.find("authorization");
    if (header == exchange.headers.end()) {
        problems_.push_back(exchange.target + ": no Authorization");
        return false;
    }
    auto parsed = social::oauth::parseAuthorizationHeader(header->second);
    if (!parsed) {
        problems_.push_back(exchange.target + ": unreadable Authorization");
        return false;
    }
    fields = *parsed;
    // Returns false so that each check can record its reason and leave in one statement.
    auto problem = [&](const std::string& what) {
        problems_.push_back(exchange.target + ": " + what);
        return false;
    };
    if (field(fields, "oauth_consumer_key") != consumerKey_) return problem("unknown consumer");
    if (field(fields, "oauth_signature_method") != "HMAC-SHA1") return problem("not HMAC-SHA1");
    if (field(fields, "oauth_version") != "1.0") return problem("not version 1.0");
    const std::string nonce = field(fields, "oauth_nonce");
    // insert().second is false when the nonce was seen before. The nonce is stored before the
    // timestamp and signature are checked, so a request refused for those reasons has used it up
    // too.
    if (nonce.empty() || !nonces_.insert(nonce).second) return problem("nonce missing or reused");
    long long now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A missing or non-numeric timestamp becomes 0, which is decades away from now and fails the
    // range check below.
    long long stamp = std::atoll(field(fields, "oauth_timestamp").c_str());
    if (std::llabs(now - stamp) > kClockSkewSeconds) return problem("timestamp out of range");

    std::string tokenSecret;
    if (wantsToken) {
        const std::string token = field(fields, "oauth_token");
        bool known = false;
        for (const auto& [t, s] : requestTokens_) {
            if (t == token) {
                known = true;
                tokenSecret = s;
            }
        }
        if (!known) return problem("unknown or used request token");
    } else if (has(fields, "oauth_token")) {
        return problem("a token where none belongs");
    }

    // The signature over what arrived: the URL as requested, the oauth_ fields of the header
    // and the fields of a form body.
    std::vector<std::pair<std::string, std::string>> signed_;
    // The signature cannot cover itself, so it is left out of the fields it is computed over.
    for (const auto& f : fields) {
        if (f.first != "oauth_signature") signed_.push_back(f);
    }
    auto type = exchange.headers.find("content-type");
    // The prefix test also accepts a type followed by parameters such as a charset. Bodies of
    // other types, multipart among them, stay out of the signature.
    if (type != exchange.headers.end() &&
        type->second.rfind("application/x-www-form-urlencoded", 0) == 0 && !exchange.body.empty()) {
        auto form = social::http::parseForm(exchange.body);
        if (!form) return problem("unreadable form body");
        signed_.insert(signed_.end(), form->begin(), form->end());
    }
    std::string expected = social::oauth::hmacSha1Signature(
        social::oauth::signatureBaseString(exchange.method, baseURL() + exchange.target, signed_),
        consumerSecret_, tokenSecret);
    // An empty computed signature would equal the empty string that field() gives for a missing
    // oauth_signature, so it is refused explicitly.
    if (expected.empty() || field(fields, "oauth_signature") != expected) {
        return problem("bad signature");
    }
    return true;
}

HttpReply FakeOAuthProvider::handle(const HttpExchange& exchange) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, std::string>> fields;
    if (exchange.method != "POST") return refuse(exchange.target + ": not a POST");
    if (exchange.target == kRequestTokenPath) {
        if (!verify(exchange, false, fields)) return refuse("request token refused");
        if (field(fields, "oauth_callback") != "oob") return refuse("callback is not oob");
        // The counter makes tokens unique and predictable: the first login gets request-token-1
        // and request-secret-1.
        ++issued_;
        std::string token = "request-token-" + std::to_string(issued_);
        std::string secret = "request-secret-" + std::to_string(issued_);
        requestTokens_.emplace_back(token, secret);
        lastRequestToken_ = token;
        std::string body = "oauth_token=" + token + "&oauth_token_secret=" + secret;
        if (confirmsCallback_) body += "&oauth_callback_confirmed=true";
        return {200, body, "text/html; charset=utf-8"};
    }
    if (exchange.target == kAccessTokenPath) {
        if (!verify(exchange, true, fields)) return refuse("access token refused");
        // The request token is spent whatever the outcome, as the service does.
        const std::string token = field(fields, "oauth_token");
        for (auto it = requestTokens_.begin(); it != requestTokens_.end(); ++it) {
            if (it->first == token) {
                requestTokens_.erase(it);
                break;
            }
        }
        if (field(fields, "oauth_verifier") != pin_) return refuse("wrong PIN");
        // issued_ is not advanced here, so the number is that of the latest request token: user
        // 1001 after one request gets 1001-access-token-1.
        lastAccessToken_ = userId_ + "-access-token-" + std::to_string(issued_);
        lastAccessTokenSecret_ = "access-secret-" + std::to_string(issued_);
        std::string body = "oauth_token=" + social::http::percentEncode(lastAccessToken_) +
                           "&oauth_token_secret=" + lastAccessTokenSecret_ +
                           "&user_id=" + social::http::percentEncode(userId_) +
                           "&screen_name=" + social::http::percentEncode(screenName_);
        return {200, body, "text/html; charset=utf-8"};
    }
    // A POST to another path, kAuthorizePath included, ends here without a line in problems().
    return {404, "not found", "text/plain"};
}

}  // namespace rvtest
