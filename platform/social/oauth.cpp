/*
 * Builds and reads OAuth 1.0a Authorization headers signed with HMAC-SHA1. The shorter
 * authorizationHeader overloads fill in what the caller left out and end in the longest one, which
 * gathers the oauth_ fields, signs them together with the body parameters and the URL's query, and
 * then adds the signature to the header. Parsing goes the other way, from header text to decoded
 * fields, and does not check the signature. No state is kept between calls.
 */
#include "platform/social/oauth.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>

namespace social::oauth {
namespace {

// Random bytes in a nonce.
constexpr size_t kNonceBytes = 16;

// Copies the part out because libcurl allocates it and wants it back through curl_free. A part the
// URL lacks, such as a port, comes back empty just as a failure does.
std::string urlPart(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string s = value;
    curl_free(value);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Base64 takes 4 characters for every 3 bytes begun: a 20-byte SHA-1 digest needs 4 * ((20 + 2) /
// 3) = 28. EVP_EncodeBlock also writes a terminating NUL, which lands on the string's own
// terminator.
std::string base64(const unsigned char* data, size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

}  // namespace

// Scheme, host, port and path only; the query is signed with the parameters instead. Host
// "Shop:443" under https becomes "shop", while "Shop:8443" becomes "shop:8443". Text that libcurl
// cannot parse gives an empty string.
std::string baseStringURI(const std::string& text) {
    CURLU* url = curl_url();
    if (!url) return {};
    std::string result;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        std::string scheme = lower(urlPart(url, CURLUPART_SCHEME));
        std::string host = lower(urlPart(url, CURLUPART_HOST));
        std::string port = urlPart(url, CURLUPART_PORT);
        std::string path = urlPart(url, CURLUPART_PATH);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) {
            port.clear();
        }
        result =
            scheme + "://" + host + (port.empty() ? "" : ":" + port) + (path.empty() ? "/" : path);
    }
    curl_url_cleanup(url);
    return result;
}

http::Fields queryParameters(const std::string& text) {
    return http::queryFields(text);
}

std::string signatureBaseString(const std::string& method, const std::string& url,
                                const http::Fields& parameters) {
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [n, v] : queryParameters(url)) {
        encoded.emplace_back(http::percentEncode(n), http::percentEncode(v));
    }
    for (const auto& [n, v] : parameters) {
        // A signature cannot cover itself, so fields taken from a finished header can be passed in
        // unchanged.
        if (n == "oauth_signature") continue;
        encoded.emplace_back(http::percentEncode(n), http::percentEncode(v));
    }
    // The order is that of the encoded text, so sorting must follow encoding: "{" sorts after "z",
    // but its encoded form "%7B" sorts before it. Repeated names are ordered by value.
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [n, v] : encoded) {
        if (!normalized.empty()) normalized += '&';
        normalized += n + "=" + v;
    }
    std::string upper = method;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The pairs are encoded a second time here: a space is "%20" by now and becomes "%2520", and
    // the "&" between pairs becomes "%26", distinct from the two that separate the three parts.
    return upper + "&" + http::percentEncode(baseStringURI(url)) + "&" +
           http::percentEncode(normalized);
}

std::string hmacSha1Signature(const std::string& baseString, const std::string& consumerSecret,
                              const std::string& tokenSecret) {
    // The "&" stays even when there is no token secret yet, so the key is then the consumer secret
    // followed by "&".
    std::string key = http::percentEncode(consumerSecret) + "&" + http::percentEncode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(baseString.data()), baseString.size(), digest,
              &length)) {
        return {};
    }
    return base64(digest, length);
}

// Body parameters are signed but not written to the header, so the request must carry the same
// ones; protocolParameters are both signed and written.
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const http::Fields& protocolParameters,
                                const std::string& nonceText, int64_t timestamp) {
    http::Fields oauthFields = {{"oauth_consumer_key", credentials.consumerKey},
                                {"oauth_nonce", nonceText},
                                {"oauth_signature_method", "HMAC-SHA1"},
                                {"oauth_timestamp", std::to_string(timestamp)},
                                {"oauth_version", "1.0"}};
    if (!credentials.token.empty()) oauthFields.emplace_back("oauth_token", credentials.token);
    oauthFields.insert(oauthFields.end(), protocolParameters.begin(), protocolParameters.end());
    http::Fields signed_ = bodyParameters;
    signed_.insert(signed_.end(), oauthFields.begin(), oauthFields.end());
    std::string signature = hmacSha1Signature(signatureBaseString(method, url, signed_),
                                              credentials.consumerSecret, credentials.tokenSecret);
    oauthFields.emplace_back("oauth_signature", signature);
    // This order does not affect the signature, since signatureBaseString sorts for itself.
    std::sort(oauthFields.begin(), oauthFields.end());
    std::string header = "OAuth ";
    bool first = true;
    for (const auto& [n, v] : oauthFields) {
        if (!first) header += ", ";
        first = false;
        header += http::percentEncode(n) + "=\"" + http::percentEncode(v) + "\"";
    }
    return header;
}

// Takes a new nonce and the current time in seconds on every call, so a repeated request gets its
// own header.
std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const http::Fields& protocolParameters) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return authorizationHeader(method, url, bodyParameters, credentials, protocolParameters,
                               http::randomHex(kNonceBytes), now.count());
}

std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters, const Credentials& credentials,
                                const std::string& nonceText, int64_t timestamp) {
    return authorizationHeader(method, url, bodyParameters, credentials, {}, nonceText, timestamp);
}

std::string authorizationHeader(const std::string& method, const std::string& url,
                                const http::Fields& bodyParameters,
                                const Credentials& credentials) {
    return authorizationHeader(method, url, bodyParameters, credentials, http::Fields{});
}

// Answers nothing for another scheme, a missing quote or a broken escape. The prefix match is
// case-sensitive, and repeated names are kept in order.
std::optional<http::Fields> parseAuthorizationHeader(const std::string& value) {
    const std::string prefix = "OAuth ";
    if (value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    http::Fields fields;
    size_t i = prefix.size();
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
        if (i >= value.size()) break;
        size_t eq = value.find('=', i);
        if (eq == std::string::npos || eq + 1 >= value.size() || value[eq + 1] != '"') {
            return std::nullopt;
        }
        // The first quote ends the value, so a quote inside it has to arrive as "%22". For a="b"
        // starting at i, eq is i + 1 and close is i + 4, leaving one character.
        size_t close = value.find('"', eq + 2);
        if (close == std::string::npos) return std::nullopt;
        // A "+" stays a plus here, unlike in form data; Base64 signatures can contain one.
        auto name = http::percentDecode(value.substr(i, eq - i), false);
        auto v = http::percentDecode(value.substr(eq + 2, close - eq - 2), false);
        if (!name || !v) return std::nullopt;
        fields.emplace_back(*name, *v);
        i = close + 1;
    }
    return fields;
}

}  // namespace social::oauth
