/*
 * Turns a login into two text entries of the credential store and back, with the date as decimal
 * seconds. Restoring reads and checks both entries before it touches the client, while storing
 * writes the token first and the date second. The overloads that take no store pass the shared one
 * on.
 */
#include "platform/social/facebook_credentials.h"

#include "platform/security/credential_store.h"

namespace social {
namespace {

// Seconds since 1970 fit in twelve digits until long after distantFuture().
constexpr size_t kMaxDateDigits = 12;

}  // namespace

// The cast drops fractions, so 1.9 seconds becomes "1". A date before 1970 becomes "0", because
// the parser refuses a minus sign.
std::string formatExpirationDate(Date date) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch());
    if (seconds.count() < 0) return "0";
    return std::to_string(seconds.count());
}

std::optional<Date> parseExpirationDate(const std::string& text) {
    // Checked before the conversion: std::stoll throws on empty text, and twelve digits always fit
    // a long long.
    if (text.empty() || text.size() > kMaxDateDigits) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Compared as seconds: a larger count would overflow the clock's nanoseconds.
    long long seconds = std::stoll(text);
    auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(distantFuture().time_since_epoch());
    if (seconds > limit.count()) return std::nullopt;
    return Date(std::chrono::seconds(seconds));
}

bool restoreFacebookCredentials(FacebookClient& client, security::CredentialStore& store) {
    auto token = store.read(kAccessTokenKey);
    if (!token || token->empty()) return false;
    auto dateText = store.read(kExpirationDateKey);
    if (!dateText) return false;
    auto date = parseExpirationDate(*dateText);
    if (!date) return false;
    client.setAccessToken(*token);
    client.setExpirationDate(*date);
    return true;
}

bool restoreFacebookCredentials(FacebookClient& client) {
    return restoreFacebookCredentials(client, security::CredentialStore::shared());
}

bool storeFacebookCredentials(const std::string& accessToken, Date expiresAt,
                              security::CredentialStore& store) {
    if (accessToken.empty()) return false;
    if (!store.write(kAccessTokenKey, accessToken)) return false;
    if (!store.write(kExpirationDateKey, formatExpirationDate(expiresAt))) {
        // With the token gone, a later restore stops at its first read, even if an older date
        // entry remains.
        store.remove(kAccessTokenKey);
        return false;
    }
    return true;
}

bool storeFacebookCredentials(const std::string& accessToken, Date expiresAt) {
    return storeFacebookCredentials(accessToken, expiresAt, security::CredentialStore::shared());
}

bool removeFacebookCredentials(security::CredentialStore& store) {
    // Both removals run before the results are combined; joining the calls with && would skip the
    // date when the token's removal fails.
    bool token = store.remove(kAccessTokenKey);
    bool date = store.remove(kExpirationDateKey);
    return token && date;
}

bool removeFacebookCredentials() {
    return removeFacebookCredentials(security::CredentialStore::shared());
}

}  // namespace social
