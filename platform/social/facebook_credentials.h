// The saved Facebook login: the access token and its expiry date, kept as two entries of the
// secure credential store ("FBAccessTokenKey" and "FBExpirationDateKey"). The launch reads
// them into the client; the picture viewer saves them after a login or an extension and
// removes them after a logout or an invalidated session.
#pragma once

#include <optional>
#include <string>

#include "platform/social/facebook_client.h"

namespace security {
class CredentialStore;
}

namespace social {

inline constexpr const char* kAccessTokenKey = "FBAccessTokenKey";
inline constexpr const char* kExpirationDateKey = "FBExpirationDateKey";

// Reads the token and, when there is one, the expiry date; gives both to the client (token,
// then date) only when both are present and the date is readable. Answers whether it did;
// otherwise the client is left as it was.
bool restoreFacebookCredentials(FacebookClient& client, security::CredentialStore& store);
bool restoreFacebookCredentials(FacebookClient& client);  // the shared store

// Saves both entries. When the second cannot be saved the first is removed again, so that a
// half login is never left behind. Answers whether both were saved.
bool storeFacebookCredentials(const std::string& accessToken, Date expiresAt,
                              security::CredentialStore& store);
bool storeFacebookCredentials(const std::string& accessToken, Date expiresAt);

// Removes both entries; answers whether both are gone.
bool removeFacebookCredentials(security::CredentialStore& store);
bool removeFacebookCredentials();

// The stored form of an expiry date (whole seconds since 1970, in decimal) and back. Parsing
// answers nothing for anything but digits or a date past distantFuture().
std::string formatExpirationDate(Date date);
std::optional<Date> parseExpirationDate(const std::string& text);

}  // namespace social
