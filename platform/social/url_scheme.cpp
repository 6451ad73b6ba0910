/*
 * Finds out whether the desktop can hand a URL of a given scheme back to an application, and in
 * particular whether the Facebook login's return URL is set up. That takes two things: the
 * information dictionary must declare the scheme, and xdg-mime must name a desktop entry as its
 * handler. The query runs a child process and waits for it, so checkFacebookURLScheme does the
 * work on a worker and reports on the main queue.
 */
#include "platform/social/url_scheme.h"

#include <fstream>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/social/process.h"
#include "platform/social/settings.h"

namespace social {
namespace {

constexpr const char* kInfoDictionaryFile = "Info.json";

}  // namespace

std::optional<std::string> schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits, "+", "-" and "." are allowed only after the first character, which must be a
        // letter.
        if (!letter && !(i > 0 && other)) return std::nullopt;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

namespace {

bool isDesktopEntryId(const std::string& text) {
    const std::string suffix = ".desktop";
    // The "<=" also refuses a bare ".desktop", which has no name before the suffix.
    if (text.size() <= suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (char c : text) {
        // An entry id is a plain file name, so slashes, blanks and control characters rule it out.
        // The cast keeps bytes from 0x80 up from counting as control characters.
        if (c == '/' || static_cast<unsigned char>(c) < 0x21 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string facebookLoginURLString(const std::string& appId) {
    return "fb" + appId + "://authorize";
}

nlohmann::json mainInfoDictionary() {
    std::ifstream in(foundation::resourcePath(kInfoDictionaryFile));
    // A missing file answers a JSON null without logging. infoDictionaryDeclaresScheme takes null
    // for a dictionary that declares nothing.
    if (!in) return nullptr;
    nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
    if (info.is_discarded()) {
        foundation::log("The information dictionary %s is not valid JSON", kInfoDictionaryFile);
        return nullptr;
    }
    return info;
}

bool infoDictionaryDeclaresScheme(const nlohmann::json& info, const std::string& loginURL) {
    if (!info.is_object() || !info.contains("CFBundleURLTypes")) return false;
    const nlohmann::json& types = info["CFBundleURLTypes"];
    // Only the first URL type and its first scheme are looked at. Each shape is tested before it
    // is indexed, because operator[] on a const JSON value must not be given a missing name.
    if (!types.is_array() || types.empty() || !types[0].is_object()) return false;
    const nlohmann::json& first = types[0];
    if (!first.contains("CFBundleURLSchemes")) return false;
    const nlohmann::json& schemes = first["CFBundleURLSchemes"];
    if (!schemes.is_array() || schemes.empty() || !schemes[0].is_string()) return false;
    const std::string& scheme = schemes[0].get_ref<const std::string&>();
    // A scheme of "fb" and the fifteen digits is 17 characters long, and is compared with the
    // first 17 of the login URL; case counts.
    return loginURL.compare(0, scheme.size(), scheme) == 0;
}

std::optional<std::string> defaultHandlerForURL(const std::string& url) {
    auto scheme = schemeOf(url);
    if (!scheme) return std::nullopt;
    std::string output;
    // The scheme holds only characters that schemeOf lets through and is passed within a single
    // argument. The call blocks until xdg-mime ends.
    int status =
        runAndCapture({"xdg-mime", "query", "default", "x-scheme-handler/" + *scheme}, output);
    if (status != 0) return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // Several entries may be named, separated by ";": the first is the one that runs.
    if (size_t semicolon = output.find(';'); semicolon != std::string::npos) {
        output.resize(semicolon);
    }
    // Also catches empty output, which would otherwise pass for a handler with no name.
    if (!isDesktopEntryId(output)) return std::nullopt;
    return output;
}

bool canOpenURL(const std::string& url) {
    return defaultHandlerForURL(url).has_value();
}

bool facebookURLSchemeIsSetUp(const std::string& appId, const nlohmann::json& info) {
    std::string loginURL = facebookLoginURLString(appId);
    // The dictionary is tested first, so no process is started when the scheme is not declared.
    return infoDictionaryDeclaresScheme(info, loginURL) && canOpenURL(loginURL);
}

bool facebookURLSchemeIsSetUp() {
    return facebookURLSchemeIsSetUp(facebookAppId(), mainInfoDictionary());
}

void checkFacebookURLScheme(std::function<void(bool isSetUp)> completion) {
    dispatch::Queue::global().async([completion = std::move(completion)] {
        bool ok = facebookURLSchemeIsSetUp();
        dispatch::Queue::main().async([completion, ok] {
            if (completion) completion(ok);
        });
    });
}

}  // namespace social
