/*
 * Gives out the Facebook application id fixed by the build and the base URL of each service.
 * serviceURL gets a variable name and a built-in value from settingFor, prefers the environment's
 * value if isAcceptableServiceURL passes it, and otherwise falls back to the built-in one. The
 * environment is read at each call and nothing is cached.
 */
#include "platform/social/settings.h"

#include <curl/curl.h>

#include <cstdlib>

#include "platform/foundation/log.h"

#ifndef RV_FACEBOOK_APP_ID
#error "RV_FACEBOOK_APP_ID must be defined by the build"
#endif

namespace social {
namespace {

struct ServiceSetting {
    const char* name;
    const char* builtIn;
};

ServiceSetting settingFor(Service service) {
    switch (service) {
        case Service::FacebookGraph:
            return {"RV_FACEBOOK_GRAPH_URL", RV_FACEBOOK_GRAPH_URL};
        case Service::FacebookLogin:
            return {"RV_FACEBOOK_LOGIN_URL", RV_FACEBOOK_LOGIN_URL};
        case Service::TwitterUpload:
            return {"RV_TWITTER_UPLOAD_URL", RV_TWITTER_UPLOAD_URL};
        case Service::TwitterRequestToken:
            return {"RV_TWITTER_REQUEST_TOKEN_URL", RV_TWITTER_REQUEST_TOKEN_URL};
        case Service::TwitterAuthorize:
            return {"RV_TWITTER_AUTHORIZE_URL", RV_TWITTER_AUTHORIZE_URL};
        case Service::TwitterAccessToken:
            return {"RV_TWITTER_ACCESS_TOKEN_URL", RV_TWITTER_ACCESS_TOKEN_URL};
    }
    // Reached only with a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new Service lacks its case.
    return {"", ""};
}

// Copies one component out of the parsed URL and frees libcurl's own string. An absent component
// and a failed read both come back empty, so callers test with empty().
std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string s = value;
    curl_free(value);
    return s;
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::string facebookAppId() {
    return RV_FACEBOOK_APP_ID;
}

bool isValidFacebookAppId(const std::string& appId) {
    if (appId.size() != 15) return false;
    for (char c : appId) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isAcceptableServiceURL(const std::string& text) {
    CURLU* url = curl_url();
    if (!url) return false;
    bool ok = false;
    // No default-scheme flag is passed, so a text such as "example.com" fails to parse and is
    // refused.
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        std::string scheme = part(url, CURLUPART_SCHEME);
        std::string host = part(url, CURLUPART_HOST);
        bool hasExtras = !part(url, CURLUPART_USER).empty() ||
                         !part(url, CURLUPART_QUERY).empty() ||
                         !part(url, CURLUPART_FRAGMENT).empty();
        if (!hasExtras && !host.empty()) {
            if (scheme == "https") {
                ok = true;
            } else if (scheme == "http") {
                ok = host == "127.0.0.1" || host == "[::1]" || host == "localhost";
            }
        }
    }
    curl_url_cleanup(url);
    return ok;
}

const char* serviceSettingName(Service service) {
    return settingFor(service).name;
}

std::string serviceURL(Service service) {
    ServiceSetting setting = settingFor(service);
    const char* override = std::getenv(setting.name);
    // A variable set to the empty string counts as unset and is not logged.
    if (override && *override) {
        if (isAcceptableServiceURL(override)) return withoutTrailingSlash(override);
        foundation::log("Ignoring %s: only https URLs, or http URLs to loopback, are accepted",
                        setting.name);
    }
    return withoutTrailingSlash(setting.builtIn);
}

}  // namespace social
