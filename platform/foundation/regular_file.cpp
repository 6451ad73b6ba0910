/*
 * Opens a path only when it leads to a regular file and keeps the descriptor in a move-only owner.
 * RegularFile::open() starts with checkRegularFile(), then opens the path and compares the
 * descriptor's fstat with that first look. A failure returns early with reason_ set and fd_ still
 * -1; fd_ and status_ are filled in last, after the checks have passed. refused_ marks entries of
 * the wrong kind, not system errors or a replaced file.
 */
#include "platform/foundation/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"

namespace foundation {

namespace {

// What an entry of each kind is called in the refusal's reason.
const char* kindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a file";
}

std::string notRegular(mode_t mode) {
    return std::string(kindName(mode)) + ", not a regular file";
}

bool procMounted() {
    // Asked once: whether the descriptors' own paths can be opened.
    static const bool mounted = ::access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

}  // namespace

FileCheck checkRegularFile(const std::filesystem::path& path) {
    FileCheck check;
    // stat follows links, so a link is judged by its target and a dangling one fails here.
    if (::stat(path.c_str(), &check.status) != 0) {
        check.reason = std::strerror(errno);
        return check;
    }
    if (!S_ISREG(check.status.st_mode)) {
        check.refused = true;
        check.reason = notRegular(check.status.st_mode);
        return check;
    }
    check.regular = true;
    return check;
}

std::string refusalLine(const std::filesystem::path& path, const std::string& reason) {
    return format("%s is not opened: %s", documents::displayName(path.filename().string()).c_str(),
                  reason.c_str());
}

RegularFile RegularFile::open(const std::filesystem::path& path) {
    RegularFile file;
    file.path_ = path;
    const FileCheck check = checkRegularFile(path);
    if (!check) {
        file.refused_ = check.refused;
        file.reason_ = check.reason;
        return file;
    }
    // O_NOCTTY keeps a terminal swapped in here from becoming the controlling one; O_CLOEXEC keeps
    // the descriptor out of programs the process executes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.reason_ = std::strerror(errno);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is read before close() can overwrite it. The object does not own fd yet, so each
        // early return from here on closes it by hand.
        file.reason_ = std::strerror(errno);
        ::close(fd);
        return file;
    }
    // The entry may have been replaced between the look and the open.
    if (!S_ISREG(st.st_mode)) {
        file.refused_ = true;
        file.reason_ = notRegular(st.st_mode);
        ::close(fd);
        return file;
    }
    // Device and inode together identify a file, so another regular file put under the same name
    // is caught too.
    if (st.st_dev != check.status.st_dev || st.st_ino != check.status.st_ino) {
        file.reason_ = "the file was replaced while it was opened";
        ::close(fd);
        return file;
    }
    // Reads of the file block as reads of a file do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = fd;
    file.status_ = st;
    return file;
}

RegularFile::~RegularFile() {
    close();
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      status_(other.status_),
      refused_(other.refused_),
      reason_(std::move(other.reason_)),
      path_(std::move(other.path_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        refused_ = other.refused_;
        reason_ = std::move(other.reason_);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::string RegularFile::openedPath() const {
    // Descriptor 7 gives "/proc/self/fd/7", which means this file only inside this process and
    // only until close().
    if (fd_ >= 0 && procMounted()) return "/proc/self/fd/" + std::to_string(fd_);
    return path_.string();
}

ssize_t RegularFile::read(void* buffer, size_t length) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, length);
        // Only an interrupted call is repeated; short reads, and 0 at the end of the file, go back
        // as they are.
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool RegularFile::rewind() {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

void RegularFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, a second close() does nothing, so the destructor may follow an explicit
    // call.
    fd_ = -1;
}

}  // namespace foundation
