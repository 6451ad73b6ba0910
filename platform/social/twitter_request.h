// A request to the Twitter API signed with an account of the account store (OAuth 1.0a,
// HMAC-SHA1), optionally with a multipart body.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/social/account_store.h"
#include "platform/social/http.h"

namespace social {

// The Twitter upload host (build setting RV_TWITTER_UPLOAD_URL, or the environment) followed by
// `path`, for example twitterUploadURL("/1/statuses/update_with_media.json").
std::string twitterUploadURL(const std::string& path);

class TwitterRequest {
  public:
    enum class Method { GET, POST, DELETE };

    // The response body, the HTTP status and, when the request could not be made, an error.
    // An answer of the service with an error status is not an error here.
    using Handler = std::function<void(const std::string& responseData, long httpStatus,
                                       const std::optional<foundation::Error>& error)>;

    // `parameters` go in the query (GET, DELETE) or the body (POST: a form, or text parts of
    // the multipart body when parts are added).
    TwitterRequest(std::string url, http::Fields parameters, Method method);

    // The account that signs the request; its secrets are read from `store` when performing.
    void setAccount(const Account& account, const AccountStore& store);
    void setAccount(const Account& account);  // with the person's account store

    void addMultiPartData(std::string data, const std::string& name, const std::string& type);

    // Sends the request on a worker. `handler` runs on that worker, not on the main thread.
    void performRequest(Handler handler) const;

  private:
    std::string url_;
    http::Fields parameters_;
    Method method_;
    std::optional<Account> account_;
    std::optional<AccountStore> store_;
    std::vector<http::Part> parts_;
};

}  // namespace social
