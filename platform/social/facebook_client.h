// The Facebook client: the application's login to Facebook (an access token with its expiry
// date), obtained through the browser and returned through the application's URL scheme
// "fb<appid>://authorize", and Graph API requests made with that token.
//
// Everything here runs on the main thread: create the client, call it and receive its
// delegate events there. Graph requests travel on a worker queue and report back on the main
// queue. The client refers to its session delegate and to each request's delegate weakly, so
// a closed screen is never called; a screen that goes away while a request is pending may
// also cancel the request.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace social {

using Date = std::chrono::system_clock::time_point;

// The expiry date of a token that does not expire.
Date distantFuture();

// The error domain of answers from the Graph API (the code is Graph's error code, or the HTTP
// status when the answer carried none). Transport failures use http::kErrorDomain.
inline constexpr const char* kFacebookErrorDomain = "social.facebook";

// A failed request: the error, and what the service said about it. `userInfo` holds
// "error_msg" (the service's message), "error_code", "type" and "http_status" when known.
struct FacebookError : foundation::Error {
    nlohmann::json userInfo = nlohmann::json::object();
};

// Login state events, delivered on the main thread.
class FacebookSessionDelegate {
  public:
    virtual ~FacebookSessionDelegate() = default;
    // The login finished; the client holds the new token and expiry date.
    virtual void didLogin() {}
    // The login failed; `cancelled` when the person declined it.
    virtual void didNotLogin(bool cancelled) { (void)cancelled; }
    // The token was extended; the client already holds the new one.
    virtual void didExtendToken(const std::string& accessToken, Date expiresAt) {
        (void)accessToken;
        (void)expiresAt;
    }
    virtual void didLogout() {}
    // The service refused the token; the client has already forgotten it.
    virtual void sessionInvalidated() {}
};

class FacebookRequest;

// Request events, delivered on the main thread in this order: one response event, then either
// didLoad or didFail (didFail alone when no response arrived).
class FacebookRequestDelegate {
  public:
    virtual ~FacebookRequestDelegate() = default;
    virtual void requestDidReceiveResponse(FacebookRequest& request, long httpStatus) {
        (void)request;
        (void)httpStatus;
    }
    // `result` is the parsed JSON answer.
    virtual void requestDidLoad(FacebookRequest& request, const nlohmann::json& result) {
        (void)request;
        (void)result;
    }
    virtual void requestDidFail(FacebookRequest& request, const FacebookError& error) {
        (void)request;
        (void)error;
    }
};

// A Graph parameter: a text, or data sent as a file part of a multipart body (a picture).
struct GraphValue {
    std::string bytes;
    std::string contentType;  // empty for a text
    std::string fileName;

    static GraphValue text(std::string value) { return {std::move(value), "", ""}; }
    static GraphValue data(std::string bytes, std::string contentType, std::string fileName) {
        return {std::move(bytes), std::move(contentType), std::move(fileName)};
    }
    bool isData() const { return !contentType.empty(); }
};

using GraphParameters = std::map<std::string, GraphValue>;

class FacebookRequest {
  public:
    enum class State { Loading, Loaded, Failed, Cancelled };

    const std::string& graphPath() const { return graphPath_; }
    const std::string& httpMethod() const { return httpMethod_; }
    // The URL the request goes to (the access token is never part of it).
    const std::string& url() const { return url_; }
    State state() const { return state_; }

    // No further events reach the delegate, and a transfer in progress is aborted.
    void cancel();

    // Use FacebookClient::requestWithGraphPath.
    FacebookRequest(std::string graphPath, std::string httpMethod, std::string url,
                    std::weak_ptr<FacebookRequestDelegate> delegate);

  private:
    friend struct FacebookRequestAccess;
    std::string graphPath_;
    std::string httpMethod_;
    std::string url_;
    std::weak_ptr<FacebookRequestDelegate> delegate_;
    State state_ = State::Loading;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

class FacebookClient {
  public:
    // Opens a URL in the person's browser; answers whether it could be handed over.
    using URLOpener = std::function<bool(const std::string& url)>;

    // `appId` must have the form of an application id (fifteen digits); anything else is a
    // programming error and throws std::invalid_argument.
    explicit FacebookClient(std::string appId,
                            std::weak_ptr<FacebookSessionDelegate> sessionDelegate = {});
    ~FacebookClient();
    FacebookClient(const FacebookClient&) = delete;
    FacebookClient& operator=(const FacebookClient&) = delete;

    const std::string& appId() const;
    // "fb<appid>", the scheme the login returns through.
    std::string urlScheme() const;

    const std::string& accessToken() const;
    void setAccessToken(std::string token);
    std::optional<Date> expirationDate() const;
    void setExpirationDate(std::optional<Date> date);
    // A token is held and its expiry date is still ahead.
    bool isSessionValid() const;

    void setSessionDelegate(std::weak_ptr<FacebookSessionDelegate> delegate);

    // Starts a login: opens the login dialog in the browser with the permissions and a fresh
    // random `state`. The login returns through handleOpenURL. A second call replaces the
    // pending login (only the latest `state` is accepted). When the browser cannot be started
    // the delegate hears didNotLogin(false).
    void authorize(const std::vector<std::string>& permissions);
    // Answers whether a login is waiting for its return URL.
    bool isLoginPending() const;

    // Takes the URL a login returned through. Answers true when it was the answer to the
    // pending login: it carries our scheme, host "authorize", well-formed parameters and the
    // `state` sent with the login. Then the token is taken (didLogin) or the failure reported
    // (didNotLogin). Anything else answers false and changes nothing.
    bool handleOpenURL(const std::string& url);

    // Forgets the token and its expiry date and tells the delegate (didLogout).
    void logout();

    // Whether an extension is due: the session is valid, no extension is under way, and the
    // token was last obtained or extended more than a day ago (a token restored from the
    // credential store counts as old).
    bool shouldExtendAccessToken() const;
    // Called when the application becomes active: asks the service for a fresh token when
    // shouldExtendAccessToken(). Success reaches the delegate as didExtendToken; a refused
    // token as sessionInvalidated; other failures are only logged.
    void extendAccessTokenIfNeeded();

    // Sends a Graph request with the token. `httpMethod` is "GET", "POST" or "DELETE";
    // parameters go in the query (GET, DELETE) or the body (POST; multipart when one of them
    // is data). `graphPath` is relative ("me/photos"); a path that is not plain segments of
    // letters, digits, "_", "-" and "." fails the request. When the service refuses the token
    // the session is invalidated as well.
    std::shared_ptr<FacebookRequest> requestWithGraphPath(
        const std::string& graphPath, const GraphParameters& params, const std::string& httpMethod,
        std::weak_ptr<FacebookRequestDelegate> delegate);

    // Replaces the browser (tests). The default runs xdg-open with the URL as its argument.
    void setURLOpener(URLOpener opener);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace social
