// A photo post to the person's Facebook photos: the Graph request "me/photos" (POST, multipart:
// "source" = the picture as PNG, "message" = the empty text) and what follows it. It reports
// on the console ("received response", "FB Request did load", or the three lines of a
// failure) and, when the post loaded, shows the alert "Success" / "Photo uploaded to
// Facebook." / "Ok".
//
// A post keeps itself alive until its request has finished, and refers to no screen: the
// viewer that started it may be closed meanwhile, and the person still learns how it went.
#pragma once

#include <memory>
#include <string>

#include "platform/social/facebook_client.h"

namespace pictures {

class FacebookPhotoPost : public social::FacebookRequestDelegate,
                          public std::enable_shared_from_this<FacebookPhotoPost> {
  public:
    static constexpr const char* kGraphPath = "me/photos";
    static constexpr const char* kSuccessTitle = "Success";
    static constexpr const char* kSuccessFormat = "%s uploaded to Facebook.";
    static constexpr const char* kOkButton = "Ok";

    // Sends `png` with the client's token. Main thread.
    static std::shared_ptr<FacebookPhotoPost> start(social::FacebookClient& client,
                                                    std::string png);

    const std::shared_ptr<social::FacebookRequest>& request() const { return request_; }

    void requestDidReceiveResponse(social::FacebookRequest& request, long httpStatus) override;
    void requestDidLoad(social::FacebookRequest& request, const nlohmann::json& result) override;
    void requestDidFail(social::FacebookRequest& request,
                        const social::FacebookError& error) override;

  private:
    std::shared_ptr<FacebookPhotoPost> keepAlive_;
    std::shared_ptr<social::FacebookRequest> request_;
};

}  // namespace pictures
