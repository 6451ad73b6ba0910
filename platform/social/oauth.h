// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849), as the Twitter API wants it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/social/http.h"

namespace social::oauth {

// The four secrets of a signed request: the application's consumer key and secret and the
// account's token and token secret.
struct Credentials {
    std::string consumerKey;
    std::string consumerSecret;
    std::string token;
    std::string tokenSecret;
};

// The base string URI: scheme and host in lower case, the port only when it is not the
// scheme's default, the path, no query or fragment. Empty for a URL that cannot be parsed.
std::string baseStringURI(const std::string& url);

// The query parameters of a URL, decoded, in order (repeated names are kept).
http::Fields queryParameters(const std::string& url);

// The signature base string: METHOD&encoded-URI&encoded-normalized-parameters, where the
// parameters are the URL's query parameters together with `parameters` (form body fields and
// the oauth_ fields, without oauth_signature), sorted by encoded name, then encoded value.
std::string signatureBaseString(const std::string& method, const std::string& url,
                                const http::Fields& parameters);

// Base64 of HMAC-SHA1 over the base string with the key "consumerSecret&tokenSecret" (both
// percent-encoded).
std::string hmacSha1Signature(const std::string& baseString, const std::string& consumerSecret,
                              const std::string& tokenSecret);

// The Authorization header value ("OAuth oauth_consumer_key=..., ...") for a request whose
// signed parameters besides the URL's query are `bodyParameters` (the fields of a form body;
// empty for a multipart body, whose parts are not signed).
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const std::string& nonce, int64_t timestamp);
// The same with a fresh random nonce and the current time.
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials);

// The header of a step of the token exchange itself: `protocolParameters` (oauth_callback when
// asking for a request token, oauth_verifier when trading it for an access token) are signed
// and sent with the other oauth_ fields. oauth_token is left out when the credentials carry no
// token yet, as when asking for a request token.
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const http::Fields& protocolParameters, const std::string& nonce,
                                int64_t timestamp);
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const http::Fields& protocolParameters);

// Parses an Authorization header made as above back into its fields (decoded); nothing when it
// is not one. Used to check what was sent.
std::optional<http::Fields> parseAuthorizationHeader(const std::string& value);

}  // namespace social::oauth
