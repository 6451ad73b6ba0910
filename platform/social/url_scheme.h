// The launch's self-check of the URL scheme a Facebook login returns through: the
// application's information dictionary (resources/Info.json) must declare "fb<appid>" under
// CFBundleURLTypes, and the desktop must have a handler registered for that scheme (the
// desktop entry the project installs runs "rvplayer --open-url %u" for it).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace social {

// The scheme of a URL in lower case (RFC 3986: a letter, then letters, digits, "+", "-" or
// "."), or nothing. Only such a text reaches xdg-mime.
std::optional<std::string> schemeOf(const std::string& url);

// "fb<appid>://authorize".
std::string facebookLoginURLString(const std::string& appId);

// The application's information dictionary, read from the resources; null when the file is
// missing or not JSON.
nlohmann::json mainInfoDictionary();

// The dictionary's part of the check: CFBundleURLTypes is a non-empty array whose first
// element is an object whose CFBundleURLSchemes is a non-empty array whose first element is a
// text that `loginURL` begins with.
bool infoDictionaryDeclaresScheme(const nlohmann::json& info, const std::string& loginURL);

// The desktop entry (for example "rvplayer-url-handler.desktop") the desktop would start for
// the URL's scheme, as `xdg-mime query default x-scheme-handler/<scheme>` names it; nothing
// when none is registered or the URL has no valid scheme.
std::optional<std::string> defaultHandlerForURL(const std::string& url);

// Whether the system can open the URL: a handler is registered for its scheme.
bool canOpenURL(const std::string& url);

// The whole check: the dictionary declares the scheme and the system can open the login URL.
// A false answer is the "Setup Error" alert's cause.
bool facebookURLSchemeIsSetUp(const std::string& appId, const nlohmann::json& info);
// The same for the built-in application id and the application's own dictionary.
bool facebookURLSchemeIsSetUp();

// The check above on a worker (asking the desktop takes a moment, too long for the main
// thread at launch); `completion` runs on the main queue with the answer.
void checkFacebookURLScheme(std::function<void(bool isSetUp)> completion);

}  // namespace social
