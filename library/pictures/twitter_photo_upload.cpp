/*
 * Sends one picture to Twitter and turns the answer into a log line and an alert. The request's
 * callback parses the body for the log, then has the outcome function reduce status, body and
 * transport error to an optional error, where an empty one means success. That value alone crosses
 * from the worker to the main queue, where it picks the alert. No state is shared between uploads.
 */
#include "library/pictures/twitter_photo_upload.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/social/twitter_request.h"
#include "platform/ui/controls/alert.h"

namespace pictures {
namespace {

constexpr const char* kMultipartType = "multipart/form-data";
constexpr const char* kOkButton = "Ok";

// The first message of a Twitter error answer ({"errors": [{"message": ..., "code": ...}]}).
std::string serviceMessage(const nlohmann::json& answer) {
    if (!answer.is_object()) return {};
    auto errors = answer.find("errors");
    if (errors != answer.end() && errors->is_array() && !errors->empty()) {
        const nlohmann::json& first = (*errors)[0];
        if (first.is_object() && first.contains("message") && first["message"].is_string())
            return first["message"].get<std::string>();
    }
    // Reached also when "errors" is empty or its first entry has no string message; a plain string
    // under "error" then serves as the reason.
    auto error = answer.find("error");
    if (error != answer.end() && error->is_string()) return error->get<std::string>();
    return {};
}

}  // namespace

std::optional<foundation::Error> twitterUploadOutcome(
    long httpStatus, const std::string& responseData,
    const std::optional<foundation::Error>& transportError) {
    // Tested before the status, so a transport error wins whatever number came with it.
    if (transportError) return transportError;
    if (httpStatus >= 200 && httpStatus < 300) return std::nullopt;
    std::string description =
        foundation::format("the Twitter service answered with HTTP status %ld", httpStatus);
    // With exceptions off, a body that is not JSON parses to a discarded value, which is no
    // object, so the message stays empty. A 403 whose first message is "Denied" ends in "HTTP
    // status 403 (Denied)"; without a message the text stops at 403.
    const std::string message = serviceMessage(nlohmann::json::parse(responseData, nullptr, false));
    if (!message.empty()) description += " (" + message + ")";
    return foundation::Error(kTwitterErrorDomain, static_cast<int>(httpStatus), description);
}

void uploadPhotoToTwitter(const social::Account& account, const social::AccountStore& store,
                          std::string png) {
    social::TwitterRequest request(social::twitterUploadURL(kTwitterUploadPath), {},
                                   social::TwitterRequest::Method::POST);
    request.setAccount(account, store);
    request.addMultiPartData(std::move(png), "media[]", kMultipartType);
    request.addMultiPartData("", "status", kMultipartType);
    request.performRequest([](const std::string& responseData, long httpStatus,
                              const std::optional<foundation::Error>& error) {
        // On a worker. An answer that is not JSON is logged as nothing.
        const nlohmann::json answer = nlohmann::json::parse(responseData, nullptr, false);
        // The temporary string from dump() lives until the whole call ends, so its c_str() stays
        // valid while the line is formatted.
        foundation::log("response from Twitter:  %s",
                        answer.is_discarded() ? "(null)" : answer.dump().c_str());
        std::optional<foundation::Error> failure =
            twitterUploadOutcome(httpStatus, responseData, error);
        // The error is captured by copy because this block can run after the callback and its
        // locals are gone.
        dispatch::Queue::main().async([failure] {
            ui::Alert::Ptr alert =
                failure
                    ? ui::Alert::create(kTwitterFailureTitle,
                                        foundation::format(kTwitterFailureFormat,
                                                           failure->localizedDescription.c_str()),
                                        {}, kOkButton)
                    : ui::Alert::create(kTwitterSuccessTitle, kTwitterSuccessMessage, {},
                                        kOkButton);
            alert->show();
        });
    });
}

}  // namespace pictures
