// The mail composer: one e-mail with attachments, handed to the desktop's mail client with
// xdg-email. The client opens its own compose window; what the person does there (send,
// discard) is not reported back, so the composition ends when the hand-off returns.
//
// Attachments are written into a fresh private folder (0700) per composition under
// $XDG_CACHE_HOME/rvplayer/outgoing. xdg-email returns before the client has read them, so
// they cannot be removed at once; removeStaleMailAttachments() clears the ones older than a
// day, at launch.
//
// Nothing here goes through a shell: xdg-email gets an argument vector whose attachment paths
// are absolute, so no file name is ever read as an option.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace social {

// The error domain of failed hand-offs.
inline constexpr const char* kMailErrorDomain = "social.mail";

class MailComposer {
  public:
    enum class Result {
        Handed,     // the mail client has the mail
        Cancelled,  // kept for the screens' finished step; xdg-email cannot report it
        Failed,     // the attachment could not be written, or xdg-email failed or is missing
    };

    // A mailto handler is registered with the desktop (xdg-mime names one). Asks xdg-mime,
    // which takes a moment.
    static bool canSendMail();

    // An empty subject (the default) leaves the subject to the person.
    void setSubject(const std::string& subject);

    // `fileName` is the attachment's name in the mail. It names a file inside the
    // composition's own folder: "/" and control characters become "_" (a single quote too,
    // which some mail clients' command lines cannot carry), and an empty name, "." or ".."
    // becomes "attachment". The mail client reads the type from the file; `mimeType` is kept
    // for the record.
    void addAttachmentData(std::vector<uint8_t> data, const std::string& mimeType,
                           const std::string& fileName);

    // Writes the attachment into a private folder and runs the client off the main thread;
    // `finished` runs on the main queue when the hand-off returns. The composer may be
    // destroyed as soon as this returns: the hand-off keeps what it needs. A composition is
    // handed over once; presenting it again fails.
    void present(std::function<void(Result, std::optional<foundation::Error>)> finished);

    struct Attachment {
        std::vector<uint8_t> data;
        std::string mimeType;
        std::string fileName;
    };
    const std::string& subject() const { return subject_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

  private:
    std::string subject_;
    std::vector<Attachment> attachments_;
    bool presented_ = false;
};

// $XDG_CACHE_HOME/rvplayer/outgoing (~/.cache/rvplayer/outgoing): the compositions' folders.
std::filesystem::path mailOutgoingDirectory();

// How long a composition's attachments are kept for the mail client.
inline constexpr std::chrono::hours kMailAttachmentLifetime{24};

// Removes the compositions' folders whose contents are all older than `lifetime`; answers how
// many it removed. Only the folders the composer makes are touched; links are never followed.
// Blocks on the file system: call it on a worker.
int removeStaleMailAttachments(std::chrono::seconds lifetime = kMailAttachmentLifetime);

}  // namespace social
