/*
 * Carries a Twitter PIN login through its steps, which must be called in order on one object:
 * requestToken, authorizeURL, accessToken. Both network steps go through postTokenRequest, which
 * signs and sends the request and insists on a 2xx status and a form body, leaving the callers to
 * check the fields. The request token and its secret link the steps, and an empty requestToken_
 * means that the later ones cannot go ahead. The resulting account and credentials stay in the
 * object; storing them is up to the caller. The application's consumer pair is saved separately,
 * as a small JSON object in the credential store.
 */
#include "platform/social/twitter_pin_login.h"

#include <nlohmann/json.hpp>

#include "platform/security/credential_store.h"
#include "platform/social/http.h"
#include "platform/social/settings.h"

namespace social {
namespace {

// How much of a refusal's body is quoted in the error: enough for the service's message.
constexpr size_t kQuotedAnswerLength = 200;
// A verifier longer than this is no PIN the service showed.
constexpr size_t kMaxPinLength = 64;

foundation::Error loginError(int code, std::string description) {
    return foundation::Error(kTwitterLoginErrorDomain, code, std::move(description));
}

// The service's answer as it may be shown on a terminal: printable ASCII only, shortened.
std::string quotable(const std::string& body) {
    std::string out;
    // Read as unsigned so that bytes from 0x80 up do not turn negative; each of them becomes a
    // blank, so a two-byte UTF-8 character gives two.
    for (unsigned char c : body) {
        // Tested before appending, so a body of exactly 200 bytes is quoted whole, while one of
        // 201 gives its first 200 and "...".
        if (out.size() >= kQuotedAnswerLength) {
            out += "...";
            break;
        }
        // Line breaks and escape characters become blanks, which keeps an answer from moving the
        // cursor or changing colours on the terminal.
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : ' ';
    }
    return out;
}

// The first field of that name wins. A missing field and an empty one both answer "", so callers
// need only one test for either.
std::string field(const http::Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

// POSTs a signed token request with an empty body and answers the form the service sent
// back, or the error.
std::optional<foundation::Error> postTokenRequest(const std::string& what, const std::string& url,
                                                  const oauth::Credentials& credentials,
                                                  const http::Fields& protocolParameters,
                                                  http::Fields& answer) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.contentType = "application/x-www-form-urlencoded";
    // The method and URL signed here must be the ones sent, or the signature will not match. The
    // form fields are empty because the protocol parameters travel in this header and not in the
    // body.
    request.headers.push_back("Authorization: " + oauth::authorizationHeader("POST", url, {},
                                                                             credentials,
                                                                             protocolParameters));
    http::Response response;
    // A transport error is passed on untouched, so it keeps its own domain and code.
    if (auto error = http::perform(request, response)) return error;
    if (response.status < 200 || response.status > 299) {
        std::string said = quotable(response.body);
        return loginError(kTwitterLoginRefused, "The service refused the " + what + " (HTTP " +
                                                    std::to_string(response.status) + ")" +
                                                    (said.empty() ? std::string() : ": " + said));
    }
    auto form = http::parseForm(response.body);
    if (!form) {
        return loginError(kTwitterLoginBadAnswer,
                          "The service's answer to the " + what + " is not a form");
    }
    // Written only on success; after an error the caller's fields are as they were.
    answer = std::move(*form);
    return std::nullopt;
}

}  // namespace

std::optional<TwitterConsumer> savedTwitterConsumer(security::CredentialStore& store) {
    auto text = store.read(kTwitterConsumerKey);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value. That is not an object,
    // so the check below refuses it along with other wrong shapes.
    nlohmann::json saved = nlohmann::json::parse(*text, nullptr, false);
    // The order matters: contains() comes before each operator[], which on a non-const object
    // would insert a null for a missing name.
    if (!saved.is_object() || !saved.contains("consumer_key") ||
        !saved["consumer_key"].is_string() || !saved.contains("consumer_secret") ||
        !saved["consumer_secret"].is_string()) {
        return std::nullopt;
    }
    TwitterConsumer consumer{saved["consumer_key"], saved["consumer_secret"]};
    if (consumer.key.empty() || consumer.secret.empty()) return std::nullopt;
    return consumer;
}

bool saveTwitterConsumer(const TwitterConsumer& consumer, security::CredentialStore& store) {
    // The two names must stay the same as those savedTwitterConsumer looks for, or a saved
    // consumer is no longer found.
    nlohmann::json saved = {{"consumer_key", consumer.key}, {"consumer_secret", consumer.secret}};
    return store.write(kTwitterConsumerKey, saved.dump());
}

TwitterPinLogin::TwitterPinLogin(TwitterConsumer consumer) : consumer_(std::move(consumer)) {}

std::optional<foundation::Error> TwitterPinLogin::requestToken() {
    // Forgets an earlier token first, so that after a failure authorizeURL answers an empty string
    // and accessToken reports a step out of order, instead of going on with a stale token.
    requestToken_.clear();
    requestTokenSecret_.clear();
    // The empty token makes the header leave out oauth_token, since there is none to send yet.
    oauth::Credentials credentials{consumer_.key, consumer_.secret, "", ""};
    http::Fields answer;
    if (auto error = postTokenRequest("request token", serviceURL(Service::TwitterRequestToken),
                                      credentials, {{"oauth_callback", "oob"}}, answer)) {
        return error;
    }
    std::string token = field(answer, "oauth_token");
    std::string secret = field(answer, "oauth_token_secret");
    if (token.empty() || secret.empty()) {
        return loginError(kTwitterLoginBadAnswer, "The service sent no request token");
    }
    // Without the confirmation the service speaks OAuth 1.0, whose tokens can be hijacked
    // between the steps; 1.0a is the only form accepted.
    if (field(answer, "oauth_callback_confirmed") != "true") {
        return loginError(kTwitterLoginBadAnswer, "The service did not confirm the callback");
    }
    // Stored only once all checks have passed, so a non-empty requestToken_ always has its secret
    // and a confirmed callback.
    requestToken_ = token;
    requestTokenSecret_ = secret;
    return std::nullopt;
}

std::string TwitterPinLogin::authorizeURL() const {
    if (requestToken_.empty()) return {};
    return serviceURL(Service::TwitterAuthorize) +
           "?oauth_token=" + http::percentEncode(requestToken_);
}

std::optional<std::string> TwitterPinLogin::normalizedPin(const std::string& typed) {
    size_t begin = typed.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::nullopt;
    size_t end = typed.find_last_not_of(" \t\r\n");
    // For "  1234567\n" begin is 2 and end is 8, which gives the 7 characters of the PIN. The
    // search for the end cannot fail, because a non-blank character was already found.
    std::string pin = typed.substr(begin, end - begin + 1);
    // Counted in bytes after trimming: 64 are accepted, 65 are not.
    if (pin.size() > kMaxPinLength) return std::nullopt;
    for (unsigned char c : pin) {
        // Refuses blanks left inside, such as in "123 4567", and control characters. The unsigned
        // type lets bytes from 0x80 up pass.
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    return pin;
}

// An unusable PIN or a failed exchange keeps the request token, so the call can be repeated with
// another PIN. Once the service has answered with a form the token is dropped, even if a check
// below then fails, and the login must start again at requestToken.
std::optional<foundation::Error> TwitterPinLogin::accessToken(const std::string& typedPin) {
    if (requestToken_.empty()) {
        return loginError(kTwitterLoginOutOfOrder, "No request token was obtained first");
    }
    auto pin = normalizedPin(typedPin);
    if (!pin) return loginError(kTwitterLoginBadPin, "That is not a PIN");
    oauth::Credentials credentials{consumer_.key, consumer_.secret, requestToken_,
                                   requestTokenSecret_};
    http::Fields answer;
    if (auto error = postTokenRequest("PIN", serviceURL(Service::TwitterAccessToken), credentials,
                                      {{"oauth_verifier", *pin}}, answer)) {
        return error;
    }
    // A request token is good for one exchange only.
    requestToken_.clear();
    requestTokenSecret_.clear();

    std::string token = field(answer, "oauth_token");
    std::string secret = field(answer, "oauth_token_secret");
    std::string screenName = field(answer, "screen_name");
    std::string userId = field(answer, "user_id");
    if (token.empty() || secret.empty()) {
        return loginError(kTwitterLoginBadAnswer, "The service sent no access token");
    }
    if (screenName.empty()) {
        return loginError(kTwitterLoginBadAnswer, "The service did not name the account");
    }
    // The numeric or otherwise usable user_id is preferred; the screen name stands in when that
    // field is missing or not valid as a token id, and must then pass the same test.
    std::string tokenId = AccountStore::isValidTokenId(userId) ? userId : screenName;
    if (!AccountStore::isValidTokenId(tokenId)) {
        return loginError(kTwitterLoginBadAnswer, "The service named no usable account id");
    }
    // Both results are set together and last, so a failed exchange never leaves an account paired
    // with another one's secrets.
    account_ = Account{AccountType::Twitter, screenName, tokenId};
    credentials_ = oauth::Credentials{consumer_.key, consumer_.secret, token, secret};
    return std::nullopt;
}

}  // namespace social
