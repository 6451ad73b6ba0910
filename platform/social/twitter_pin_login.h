// Adding a Twitter account with a PIN (OAuth 1.0a "out of band"): the application asks for a
// request token, the person authorizes it on the service's page in the browser and is shown a
// PIN, and the application trades the request token and the PIN for the account's access
// token. The three endpoints are settings (Service::TwitterRequestToken, TwitterAuthorize,
// TwitterAccessToken).
//
// The application's own consumer key and secret are kept in the secure credential store, not
// built in: the person enters the ones of their registered application once.
//
// The requests block: run them where waiting is fine (the command line) or on a worker.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/social/account_store.h"
#include "platform/social/oauth.h"

namespace security {
class CredentialStore;
}

namespace social {

// The error domain of the login's failures; transport failures keep http::kErrorDomain.
inline constexpr const char* kTwitterLoginErrorDomain = "social.twitter-login";
enum TwitterLoginError {
    kTwitterLoginRefused = 1,     // the service answered with an error status
    kTwitterLoginBadAnswer = 2,   // the answer lacks the fields OAuth 1.0a requires
    kTwitterLoginBadPin = 3,      // the PIN text cannot be a verifier
    kTwitterLoginOutOfOrder = 4,  // a step was asked for before the one it needs
};

// The application's consumer key and secret.
struct TwitterConsumer {
    std::string key;
    std::string secret;
};

// The credential-store entry that holds the consumer ("TwitterConsumerKey"). Its name is
// outside the "twitter.<token id>" entries of the accounts, so no account can overwrite it.
inline constexpr const char* kTwitterConsumerKey = "TwitterConsumerKey";

std::optional<TwitterConsumer> savedTwitterConsumer(security::CredentialStore& store);
bool saveTwitterConsumer(const TwitterConsumer& consumer, security::CredentialStore& store);

class TwitterPinLogin {
  public:
    explicit TwitterPinLogin(TwitterConsumer consumer);

    // Step 1: a request token for the out-of-band flow (oauth_callback "oob"). The answer must
    // confirm the callback, as OAuth 1.0a requires.
    std::optional<foundation::Error> requestToken();

    // Step 2: the page where the person authorizes the request token and is shown the PIN:
    // the authorize setting with "?oauth_token=<request token>". Empty before step 1.
    std::string authorizeURL() const;

    // Step 3: trades the request token and the PIN (oauth_verifier) for the account's token
    // and secret. The answer must name the account (screen_name); its user_id, or the screen
    // name when that is no usable id, becomes the account's token id.
    std::optional<foundation::Error> accessToken(const std::string& pin);

    // After step 3: the account and the four secrets its requests are signed with.
    const Account& account() const { return account_; }
    const oauth::Credentials& credentials() const { return credentials_; }

    // The PIN as typed, without surrounding blanks; nothing when it cannot be a verifier
    // (empty, too long, or with control characters or blanks inside).
    static std::optional<std::string> normalizedPin(const std::string& typed);

  private:
    TwitterConsumer consumer_;
    std::string requestToken_;
    std::string requestTokenSecret_;
    Account account_;
    oauth::Credentials credentials_;
};

}  // namespace social
