/*
 * Runs single blocking HTTP transfers through libcurl and converts between field lists and
 * URL-encoded text. A transfer builds its own curl handle, collects the answer in the caller's
 * response and reports only transport failures as errors. The two readers of encoded text share
 * one splitter and one decoder but differ in strictness: parseForm refuses the whole text at the
 * first bad piece, while queryFields skips what it cannot decode. Transfers share nothing here but
 * the one-time libcurl setup.
 */
#include "platform/social/http.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace social::http {
namespace {

// How long a connection may take to open, and how long a transfer may stall below one byte a
// second, before the request fails. Uploads of large pictures on a slow line may take long in
// total, so there is no limit on the whole transfer.
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kLowSpeedSeconds = 60;

// Transfers may start on several threads at once; call_once makes the later ones wait until the
// global setup has finished.
void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl delivers the body in pieces. Returning any count other than the one received would abort
// the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A non-zero result makes libcurl abort, so perform then returns an error. A null flag means the
// transfer cannot be cancelled.
int progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
    return cancelled && cancelled->load() ? 1 : 0;
}

// Calls `visit(name, value)` for every piece of `text` between "&"s, empty pieces included;
// `value` is nothing when the piece has no "=". Names and values are still encoded.
template <typename Visit>
void forEachPair(std::string_view text, Visit visit) {
    size_t start = 0;
    // The "<=" yields the empty piece after a final "&": for "a=1&" the second round starts at 4,
    // the text's size, and visits "". Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view pair = text.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            visit(pair, std::optional<std::string_view>());
        } else {
            visit(pair.substr(0, eq), std::optional<std::string_view>(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
}

}  // namespace

// Blocks until the transfer ends. An answer with status 404 is still a completed transfer and
// returns no error, so callers must look at the status themselves.
std::optional<foundation::Error> perform(const Request& request, Response& response,
                                         const std::atomic<bool>* cancelled) {
    initializeCurl();
    response = Response{};
    CURL* curl = curl_easy_init();
    if (!curl) return foundation::Error(kErrorDomain, CURLE_FAILED_INIT, "libcurl failed");

    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // libcurl would otherwise ask for "100-continue" and wait before large bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_mime* mime = nullptr;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed to the caller as an ordinary 3xx response.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy from the environment is used for the services, never for this machine itself.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // Keeps libcurl from using signals for timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "rvplayer");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    // libcurl calls the progress function, and with it the cancellation check, only when this is
    // 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled));

    if (!request.parts.empty()) {
        mime = curl_mime_init(curl);
        for (const auto& p : request.parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.c_str());
            // The explicit size keeps zero bytes inside binary data such as pictures.
            curl_mime_data(part, p.data.data(), p.data.size());
            if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
            if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        if (request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy the body, so the request must stay unchanged until the transfer
        // returns. The size is given because the data may contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        std::string type = "Content-Type: " + (request.contentType.empty()
                                                   ? std::string("application/octet-stream")
                                                   : request.contentType);
        // Without this header libcurl would label the body as a URL-encoded form.
        headers = curl_slist_append(headers, type.c_str());
    } else if (request.method != "GET") {
        // Replaces only the method word; the request's body is not sent on this path.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode code = curl_easy_perform(curl);
    std::optional<foundation::Error> error;
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            // The string belongs to the curl handle and must be copied before the cleanup below.
            response.contentType = type;
        }
    } else {
        error = foundation::Error(kErrorDomain, code, curl_easy_strerror(code));
        // Drops whatever part of the body arrived before the failure.
        response.body.clear();
    }
    // The handle still refers to the parts and the header list, so it goes first. Freeing either
    // one is harmless when it is null.
    curl_easy_cleanup(curl);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    return error;
}

std::string percentEncode(std::string_view text) {
    // Without reserved characters allowed, GLib leaves exactly the unreserved ones as they are
    // and writes upper-case hex digits.
    gchar* escaped =
        g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    std::string out(escaped);
    g_free(escaped);
    return out;
}

// Plus signs are replaced before the escapes are decoded, so that an encoded plus survives:
// "a+b%2Bc" becomes "a b+c". A malformed escape gives nothing.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string source(text);
    if (plusIsSpace) std::replace(source.begin(), source.end(), '+', ' ');
    GBytes* bytes =
        g_uri_unescape_bytes(source.data(), static_cast<gssize>(source.size()), nullptr, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

// Gives two digits per byte, high half first, so 0x3f becomes "3f". When the generator fails the
// result is empty, which callers must check for.
std::string randomHex(size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return {};
    std::string out;
    out.reserve(2 * bytes);
    for (unsigned char b : buffer) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Keeps the order of the fields. Encoding both sides stops a "&" or "=" in the data from splitting
// a pair: a = "1&2" and b = "" give "a=1%262&b=".
std::string formEncode(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

// Empty text is a valid form without fields. Names are compared after decoding, so "a=1&%61=2" is
// refused as a duplicate; "a=1&" is refused for its empty last piece.
std::optional<Fields> parseForm(std::string_view text) {
    Fields fields;
    if (text.empty()) return fields;
    std::set<std::string> seen;
    bool valid = true;
    forEachPair(text, [&](std::string_view name, std::optional<std::string_view> value) {
        // The splitter cannot be stopped early, so the remaining pieces are passed over.
        if (!valid) return;
        auto decodedName = percentDecode(name, true);
        auto decodedValue = value ? percentDecode(*value, true) : std::nullopt;
        valid = decodedName && decodedValue && !decodedName->empty() &&
                seen.insert(*decodedName).second;
        if (valid) fields.emplace_back(std::move(*decodedName), std::move(*decodedValue));
    });
    if (!valid) return std::nullopt;
    return fields;
}

Fields queryFields(std::string_view url) {
    Fields fields;
    size_t q = url.find('?');
    if (q == std::string_view::npos) return fields;
    std::string_view query = url.substr(q + 1);
    // Without a "#", find answers npos and substr keeps the whole query.
    query = query.substr(0, query.find('#'));
    if (query.empty()) return fields;
    forEachPair(query, [&](std::string_view name, std::optional<std::string_view> value) {
        if (name.empty() && !value) return;
        auto decodedName = percentDecode(name, true);
        auto decodedValue = value ? percentDecode(*value, true) : std::string();
        if (decodedName && decodedValue) fields.emplace_back(*decodedName, *decodedValue);
    });
    return fields;
}

}  // namespace social::http
