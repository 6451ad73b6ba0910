#include "platform/social/mail_composer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/social/process.h"
#include "platform/social/url_scheme.h"

namespace social {
namespace {

namespace fs = std::filesystem;

// Every composition's folder is named with this prefix and a random part (mkdtemp); the
// clean-up at launch touches nothing else in the outgoing folder.
constexpr const char* kCompositionPrefix = "mail-";
constexpr const char* kFallbackFileName = "attachment";

enum MailError {
    kMailWriteFailed = 1,
    kMailClientNotStarted = 2,
    kMailClientFailed = 3,
    kMailAlreadyPresented = 4,
};

foundation::Error mailError(int code, std::string description) {
    return foundation::Error(kMailErrorDomain, code, std::move(description));
}

// What xdg-email's documented exit statuses mean.
const char* xdgEmailFailure(int status) {
    switch (status) {
        case 1:
            return "error in the command line";
        case 2:
            return "an attachment does not exist";
        case 3:
            return "no mail client or required tool was found";
        case 4:
            return "the mail client could not be opened";
        case 5:
            return "an attachment could not be read";
        default:
            return "unknown failure";
    }
}

fs::path cacheHome() {
    // The base directory specification ignores a relative $XDG_CACHE_HOME.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return cache;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".cache";
}

std::string safeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return kFallbackFileName;
    std::string safe = name;
    for (char& c : safe) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\'' || u < 0x20 || u == 0x7f) c = '_';
    }
    return safe;
}

// Makes `dir` (and its parents) and checks that it is a folder of ours that only we can
// enter: a link, somebody else's folder or a file in its place refuses the composition.
std::optional<foundation::Error> ensurePrivateDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return mailError(kMailWriteFailed,
                         "Couldn't create " + dir.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return mailError(kMailWriteFailed, dir.string() + " is not a private folder");
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return mailError(kMailWriteFailed,
                         "Couldn't make " + dir.string() + " private: " + std::strerror(errno));
    }
    return std::nullopt;
}

std::optional<foundation::Error> writeFile(const fs::path& path, const std::vector<uint8_t>& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return mailError(kMailWriteFailed, "Couldn't write the attachment " +
                                               path.filename().string() + ": " +
                                               std::strerror(errno));
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            ok = false;
        }
    }
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        return mailError(kMailWriteFailed, "Couldn't write the attachment " +
                                               path.filename().string() + ": " +
                                               std::strerror(saved));
    }
    return std::nullopt;
}

using Outcome = std::pair<MailComposer::Result, std::optional<foundation::Error>>;

Outcome failed(foundation::Error error) {
    foundation::log("The mail could not be handed to the mail client: %s",
                    error.localizedDescription.c_str());
    return {MailComposer::Result::Failed, std::move(error)};
}

// Writes the attachments into a fresh folder of the composition and runs xdg-email on them.
// Runs off the main thread: xdg-email may take as long as the mail client takes to start.
Outcome handOff(const std::string& subject,
                const std::vector<MailComposer::Attachment>& attachments) {
    fs::path outgoing = mailOutgoingDirectory();
    if (auto error = ensurePrivateDirectory(outgoing)) return failed(*error);
    std::string pattern = (outgoing / kCompositionPrefix).string() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return failed(mailError(
            kMailWriteFailed,
            "Couldn't create a folder in " + outgoing.string() + ": " + std::strerror(errno)));
    }
    fs::path folder = pattern;
    auto discard = [&folder] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    };

    std::vector<std::string> argv = {"xdg-email"};
    // xdg-email refuses an empty subject; without one the person writes it in the client.
    if (!subject.empty()) {
        argv.push_back("--subject");
        argv.push_back(subject);
    }
    std::set<std::string> used;
    for (const auto& attachment : attachments) {
        std::string name = safeFileName(attachment.fileName);
        // Two attachments of the same name must not share a file.
        for (int n = 2; !used.insert(name).second; ++n) {
            name = std::to_string(n) + "-" + safeFileName(attachment.fileName);
        }
        fs::path path = folder / name;
        if (auto error = writeFile(path, attachment.data)) {
            discard();
            return failed(*error);
        }
        // The path is absolute, so xdg-email never takes it for an option, whatever the name.
        argv.push_back("--attach");
        argv.push_back(path.string());
    }

    int status = runAndWait(argv);
    if (status == 0) return {MailComposer::Result::Handed, std::nullopt};
    // Nobody will read the attachments now.
    discard();
    if (status < 0) {
        return failed(mailError(kMailClientNotStarted,
                                "xdg-email could not be run (is xdg-utils installed?)"));
    }
    return failed(
        mailError(kMailClientFailed, foundation::format("xdg-email failed: %s (exit "
                                                        "status %d)",
                                                        xdgEmailFailure(status), status)));
}

// The newest modification time of the folder and its entries, without following links.
std::optional<std::chrono::system_clock::time_point> newestChange(const fs::path& folder) {
    auto mtimeOf = [](const fs::path& p) -> std::optional<std::chrono::system_clock::time_point> {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
        return std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    };
    auto newest = mtimeOf(folder);
    if (!newest) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto t = mtimeOf(it->path()); t && *t > *newest) newest = t;
    }
    return newest;
}

}  // namespace

bool MailComposer::canSendMail() {
    return defaultHandlerForURL("mailto:").has_value();
}

void MailComposer::setSubject(const std::string& subject) {
    subject_ = subject;
}

void MailComposer::addAttachmentData(std::vector<uint8_t> data, const std::string& mimeType,
                                     const std::string& fileName) {
    attachments_.push_back({std::move(data), mimeType, fileName});
}

void MailComposer::present(std::function<void(Result, std::optional<foundation::Error>)> finished) {
    if (presented_) {
        dispatch::Queue::main().async([finished] {
            if (finished) {
                finished(Result::Failed,
                         mailError(kMailAlreadyPresented, "This mail was already handed over"));
            }
        });
        return;
    }
    presented_ = true;
    // A thread of its own rather than a worker of the global queue: xdg-email returns only
    // once the mail client has started, and a client started by it may keep it waiting until
    // it closes; the global queue's few workers are kept for short work.
    std::thread([subject = subject_, attachments = attachments_, finished = std::move(finished)] {
        Outcome outcome = handOff(subject, attachments);
        dispatch::Queue::main().async([finished, outcome] {
            if (finished) finished(outcome.first, outcome.second);
        });
    }).detach();
}

fs::path mailOutgoingDirectory() {
    return cacheHome() / "rvplayer" / "outgoing";
}

int removeStaleMailAttachments(std::chrono::seconds lifetime) {
    fs::path outgoing = mailOutgoingDirectory();
    struct stat st {};
    if (::lstat(outgoing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    const auto cutoff = std::chrono::system_clock::now() - lifetime;
    const std::string prefix = kCompositionPrefix;
    // The folders are listed first and removed afterwards, so that removing never disturbs
    // the listing.
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(outgoing, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& folder = it->path();
        std::error_code statusError;
        if (folder.filename().string().rfind(prefix, 0) != 0 ||
            !fs::is_directory(fs::symlink_status(folder, statusError))) {
            continue;
        }
        auto newest = newestChange(folder);
        if (newest && *newest < cutoff) stale.push_back(folder);
    }
    int removed = 0;
    for (const auto& folder : stale) {
        std::error_code removeError;
        fs::remove_all(folder, removeError);
        if (removeError) {
            foundation::log("Couldn't remove the old mail attachments %s: %s", folder.c_str(),
                            removeError.message().c_str());
        } else {
            ++removed;
        }
    }
    return removed;
}

}  // namespace social
