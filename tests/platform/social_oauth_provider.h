// A Twitter-like OAuth 1.0a provider for the PIN login, on a loopback HTTP server: it checks
// the signature, nonce, timestamp, consumer and tokens of every request with the secrets it
// knows, and answers the request-token and access-token steps as the service did. Anything it
// refuses gets a 401 and a line in problems().
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/social_http_server.h"

namespace rvtest {

class FakeOAuthProvider {
  public:
    static constexpr const char* kRequestTokenPath = "/oauth/request_token";
    static constexpr const char* kAuthorizePath = "/oauth/authorize";
    static constexpr const char* kAccessTokenPath = "/oauth/access_token";

    FakeOAuthProvider(std::string consumerKey, std::string consumerSecret);

    // Points RV_TWITTER_REQUEST_TOKEN_URL, RV_TWITTER_AUTHORIZE_URL and
    // RV_TWITTER_ACCESS_TOKEN_URL at this provider (the programs a test starts inherit them).
    void exportSettings() const;
    static void clearSettings();

    // The account the next authorization logs into and the PIN its page shows.
    void setAccount(std::string userId, std::string screenName, std::string pin);
    // Answers the request-token step without oauth_callback_confirmed (an OAuth 1.0 service).
    void setConfirmsCallback(bool confirms);

    std::string baseURL() const { return server_.baseURL(); }
    std::vector<HttpExchange> requests() const { return server_.requests(); }
    std::vector<std::string> problems() const;

    // What the provider issued last.
    std::string lastRequestToken() const;
    std::string lastAccessToken() const;
    std::string lastAccessTokenSecret() const;

  private:
    HttpReply handle(const HttpExchange& exchange);
    // The signed fields of the request when its Authorization verifies with `tokenSecret`
    // looked up by its token; records the problem and answers false otherwise.
    bool verify(const HttpExchange& exchange, bool wantsToken,
                std::vector<std::pair<std::string, std::string>>& fields);
    HttpReply refuse(const std::string& problem);

    std::string consumerKey_;
    std::string consumerSecret_;
    mutable std::mutex mutex_;
    std::string userId_ = "1001";
    std::string screenName_ = "alice";
    std::string pin_ = "1234567";
    bool confirmsCallback_ = true;
    int issued_ = 0;
    std::vector<std::pair<std::string, std::string>> requestTokens_;  // token, secret (unused)
    std::set<std::string> nonces_;
    std::vector<std::string> problems_;
    std::string lastRequestToken_;
    std::string lastAccessToken_;
    std::string lastAccessTokenSecret_;
    LoopbackHttpServer server_;
};

}  // namespace rvtest
