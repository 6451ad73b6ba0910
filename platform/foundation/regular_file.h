// Opening an entry of a folder that people fill themselves (the documents folder), where
// anything may sit under a media file's name: a named pipe, a socket, a link to a device, a
// folder. Opening a pipe waits for a writer that never comes, reading a device never ends, and
// opening some devices does things of its own. So every library and tool opens a folder entry
// the same way: the entry must be a regular file (a link to one is fine, links are followed),
// it is opened without blocking, and the open descriptor is checked again (fstat), so that
// what is read is the file that was checked. Anything else is refused, and the caller treats it
// as a file that could not be opened.
//
// Callers that hand a path to a library which opens it itself (GStreamer, FFmpeg) either check
// the entry right before (checkRegularFile), or open it here and give the library openedPath(),
// which names the descriptor's own file whatever happens to the entry meanwhile.
//
// Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace foundation {

// What stat(2) says of an entry (links followed).
struct FileCheck {
    // A regular file: go on.
    bool regular = false;
    // The entry exists but is no regular file (a folder, a named pipe, a socket, a device).
    bool refused = false;
    // Why it is not used: "a named pipe, not a regular file", or the system's error text for an
    // entry that cannot be looked at (missing, a dangling link, a link loop). Empty when regular.
    std::string reason;
    struct stat status {};

    explicit operator bool() const { return regular; }
};

// Looks at the entry without opening it.
FileCheck checkRegularFile(const std::filesystem::path& path);

// The one line a refusal is logged with: "<name> is not opened: <reason>", the name as people
// read it (invalid UTF-8 replaced).
std::string refusalLine(const std::filesystem::path& path, const std::string& reason);

// An open regular file, read-only. Move-only; closes its descriptor when it goes.
class RegularFile {
  public:
    // Opens `path` when it is a regular file: stat first (so that a device is never opened),
    // then open(2) with O_NONBLOCK (a pipe swapped in meanwhile does not block), then fstat on
    // the descriptor, which must still be a regular file and the same one. The descriptor
    // blocks as usual from then on. On failure isOpen() is false and reason()/refused() say why;
    // nothing is logged.
    static RegularFile open(const std::filesystem::path& path);

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return isOpen(); }
    int fd() const { return fd_; }
    // The descriptor's fstat.
    const struct stat& status() const { return status_; }
    off_t size() const { return status_.st_size; }
    bool refused() const { return refused_; }
    const std::string& reason() const { return reason_; }

    // A path that opens the file this object holds (/proc/self/fd/N) for as long as it is open,
    // for libraries that want a path; the entry's own path when /proc is not mounted.
    std::string openedPath() const;

    // Reads up to `length` bytes, retrying when interrupted; -1 on an error (errno set).
    ssize_t read(void* buffer, size_t length);
    // Back to the start (a decoder that reads the file a second time); false on an error.
    bool rewind();

    void close();

  private:
    int fd_ = -1;
    struct stat status_ {};
    bool refused_ = false;
    std::string reason_;
    std::filesystem::path path_;
};

}  // namespace foundation
