/*
 * Posts one picture and follows the request through callbacks on an object that owns itself.
 * start() points the object at itself and passes it to the client as the request's delegate; a
 * load or a failure clears that pointer, while a mere response leaves it set.
 */
#include "library/pictures/facebook_photo_post.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/controls/alert.h"

namespace pictures {

std::shared_ptr<FacebookPhotoPost> FacebookPhotoPost::start(social::FacebookClient& client,
                                                            std::string png) {
    auto post = std::make_shared<FacebookPhotoPost>();
    // Set before the request is made: if the request ended inside the call below, setting this
    // afterwards would leave a cycle that nothing breaks.
    post->keepAlive_ = post;
    post->request_ = client.requestWithGraphPath(
        kGraphPath,
        {{"source", social::GraphValue::data(std::move(png), "image/png", "photo.png")},
         {"message", social::GraphValue::text("")}},
        "POST", post);
    return post;
}

void FacebookPhotoPost::requestDidReceiveResponse(social::FacebookRequest&, long) {
    foundation::log("received response");
}

void FacebookPhotoPost::requestDidLoad(social::FacebookRequest& request, const nlohmann::json&) {
    // Lives to the end of this call even when it drops its own reference below.
    std::shared_ptr<FacebookPhotoPost> self = shared_from_this();
    foundation::log("FB Request did load");
    // What was posted, as the request's address says.
    const std::string what = request.url().find("photo") != std::string::npos ? "Photo" : "Post";
    // The block captures the word by value, since the post may be gone when it runs.
    dispatch::Queue::main().async([what] {
        ui::Alert::create(kSuccessTitle, foundation::format(kSuccessFormat, what.c_str()), {},
                          kOkButton)
            ->show();
    });
    keepAlive_.reset();
}

void FacebookPhotoPost::requestDidFail(social::FacebookRequest&,
                                       const social::FacebookError& error) {
    std::shared_ptr<FacebookPhotoPost> self = shared_from_this();
    // A missing or non-string "error_msg" is logged as "(null)"; get<std::string>() would throw on
    // another type.
    const auto message = error.userInfo.find("error_msg");
    const std::string text = message != error.userInfo.end() && message->is_string()
                                 ? message->get<std::string>()
                                 : std::string("(null)");
    foundation::log("Err message: %s", text.c_str());
    foundation::log("Err code: %d", error.code);
    foundation::log("Error: %s", error.localizedDescription.c_str());
    // May drop the last reference but `self`.
    keepAlive_.reset();
}

}  // namespace pictures
