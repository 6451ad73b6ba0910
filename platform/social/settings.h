// Build-time settings of the sharing services: the Facebook application id and the service
// hosts. A host can be overridden by the environment variable of the same name as its build
// setting (RV_FACEBOOK_GRAPH_URL, RV_FACEBOOK_LOGIN_URL, RV_TWITTER_UPLOAD_URL, and the PIN
// login's RV_TWITTER_REQUEST_TOKEN_URL, RV_TWITTER_AUTHORIZE_URL, RV_TWITTER_ACCESS_TOKEN_URL),
// which is how tests reach a server on loopback.
#pragma once

#include <string>

namespace social {

// The fifteen-digit Facebook application id the project was built with.
std::string facebookAppId();

// Answers whether `appId` has the form of an application id (fifteen decimal digits).
bool isValidFacebookAppId(const std::string& appId);

enum class Service {
    FacebookGraph,
    FacebookLogin,
    TwitterUpload,
    // The three steps of adding a Twitter account with a PIN (OAuth 1.0a out of band).
    TwitterRequestToken,
    TwitterAuthorize,
    TwitterAccessToken,
};

// The name of the service's build setting and environment variable ("RV_TWITTER_UPLOAD_URL").
const char* serviceSettingName(Service service);

// The base URL of a service, without a trailing slash. An environment override is taken only
// when it is an https URL, or an http URL to a loopback address; tokens never travel in the
// clear over a network.
std::string serviceURL(Service service);

// The rule above, for one URL.
bool isAcceptableServiceURL(const std::string& url);

}  // namespace social
