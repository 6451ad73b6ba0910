// A small HTTP client over libcurl for the sharing services, and the URL text helpers they
// share. Requests are blocking; callers run them on a worker queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"

namespace social::http {

// The error domain of transport failures (the code is libcurl's).
inline constexpr const char* kErrorDomain = "social.http";

using Fields = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body.
struct Part {
    std::string name;
    std::string data;         // the bytes of the part
    std::string contentType;  // empty: none declared
    std::string fileName;     // empty: none declared
};

struct Request {
    std::string method = "GET";  // GET, POST or DELETE
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    // The body, when there are no parts; sent with `contentType`.
    std::string body;
    std::string contentType;
    // When not empty, the body is multipart/form-data made of these parts, in order.
    std::vector<Part> parts;
};

struct Response {
    long status = 0;
    std::string contentType;
    std::string body;
};

// Sends the request and waits for the whole response. Answers the transport error, or nothing
// when a response (of any status) arrived. Only http and https are spoken, redirects are not
// followed, and certificates are verified. Setting `*cancelled` from another thread aborts the
// transfer with an error.
std::optional<foundation::Error> perform(const Request& request, Response& response,
                                         const std::atomic<bool>* cancelled = nullptr);

// RFC 3986 percent-encoding: every byte but the unreserved characters
// (A-Z a-z 0-9 - . _ ~) becomes %XX with upper-case hex digits. This is also the encoding that
// OAuth 1.0a signs.
std::string percentEncode(std::string_view text);

// Decodes %XX escapes (and "+" as a space when `plusIsSpace`). Answers nothing for a broken
// escape, so that a malformed text is refused rather than guessed at.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// `bytes` bytes from the system's secure random generator as lower-case hex digits, for login
// states and nonces that another program must not guess. Empty when the generator fails.
std::string randomHex(size_t bytes);

// name=value&name=value with both sides percent-encoded.
std::string formEncode(const Fields& fields);

// Parses name=value pairs separated by "&". Answers nothing when a pair has no "=", a name is
// empty, an escape is broken or a name occurs twice.
std::optional<Fields> parseForm(std::string_view text);

// The query parameters of a URL (between "?" and "#"), decoded, in order, repeated names kept.
// Lenient where parseForm is strict: a name without "=" has an empty value, and a pair with a
// broken escape is skipped.
Fields queryFields(std::string_view url);

}  // namespace social::http
