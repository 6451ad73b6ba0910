// A photo upload with one of the person's Twitter accounts: an OAuth 1.0a-signed multipart POST
// to the upload host + "/1/statuses/update_with_media.json" with the parts "media[]" (the
// picture as PNG) and "status" (the empty text), both declaring "multipart/form-data". The
// answer is logged as "response from Twitter:  <JSON>" and the person sees "Success" /
// "Photo uploaded to Twitter." or "Upload failed" / "Upload to Twitter failed: <reason>".
//
// The upload succeeded only when the service answered with a 2xx status: an error answer
// (a refused token, a picture too large, a retired endpoint) is a failure like a connection
// that could not be made.
//
// The upload refers to no screen: it runs to its end and shows its alert even when the viewer
// that started it was closed.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/social/account_store.h"

namespace pictures {

inline constexpr const char* kTwitterUploadPath = "/1/statuses/update_with_media.json";
inline constexpr const char* kTwitterSuccessTitle = "Success";
inline constexpr const char* kTwitterSuccessMessage = "Photo uploaded to Twitter.";
inline constexpr const char* kTwitterFailureTitle = "Upload failed";
inline constexpr const char* kTwitterFailureFormat = "Upload to Twitter failed: %s";

// The error domain of answers the service refused (the code is the HTTP status).
inline constexpr const char* kTwitterErrorDomain = "pictures.twitter";

// What an upload came to: nothing when it succeeded, else why it failed. `transportError` is
// the request's own error (no answer at all).
std::optional<foundation::Error> twitterUploadOutcome(
    long httpStatus, const std::string& responseData,
    const std::optional<foundation::Error>& transportError);

// Sends `png` with `account` (its secrets come from `store`). Returns at once; the answer is
// logged on a worker and the alert shown on the main queue.
void uploadPhotoToTwitter(const social::Account& account, const social::AccountStore& store,
                          std::string png);

}  // namespace pictures
