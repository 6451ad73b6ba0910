#include "engine/RvAVOpenGuard.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"

namespace {

// The characters of a protocol name, as FFmpeg tells a protocol prefix from a path.
constexpr const char* kSchemeChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

using IOOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// FFmpeg's own way of opening what a format context reads (the same function for every
// context), taken from a fresh context.
IOOpen defaultOpen() {
    static IOOpen open = [] {
        AVFormatContext* ctx = avformat_alloc_context();
        IOOpen found = ctx ? ctx->io_open : nullptr;
        avformat_free_context(ctx);
        return found;
    }();
    return open;
}

// Every file the input opens passes here. The check needs nothing of the guard, so contexts
// that a demuxer makes for the files a playlist names (and that copy this function) are
// checked the same way.
int checkedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                AVDictionary** options) {
    const IOOpen open = defaultOpen();
    if (!open) return AVERROR(ENOSYS);
    const std::string local = RvAVOpenGuard::localFilePath(url);
    if (local.empty() || (flags & AVIO_FLAG_WRITE)) return open(s, pb, url, flags, options);
    foundation::RegularFile file = foundation::RegularFile::open(local);
    if (!file) {
        if (file.refused()) foundation::logText(foundation::refusalLine(local, file.reason()));
        return file.refused() ? AVERROR(EINVAL) : AVERROR(ENOENT);
    }
    // FFmpeg opens the very file that was checked; this descriptor closes when it has.
    return open(s, pb, file.openedPath().c_str(), flags, options);
}

}  // namespace

RvAVOpenGuard::RvAVOpenGuard() : RvAVOpenGuard(Limits{}) {}

RvAVOpenGuard::RvAVOpenGuard(Limits limits) : limits_(limits) {}

std::string RvAVOpenGuard::localFilePath(const char* url) {
    if (!url) return {};
    // A protocol name is a run of scheme characters followed by ":"; anything else (an
    // absolute path, a name with a colon after a "/") is a file.
    const size_t schemeLength = std::strspn(url, kSchemeChars);
    if (url[schemeLength] != ':') return url;
    if (std::strncmp(url, "file:", 5) == 0) return url + 5;
    return {};
}

int RvAVOpenGuard::interrupted(void* opaque) {
    auto* guard = static_cast<RvAVOpenGuard*>(opaque);
    return guard && guard->overLimits() ? 1 : 0;
}

bool RvAVOpenGuard::overLimits() {
    if (!armed_.load()) return false;
    if (std::chrono::steady_clock::now() > deadline_) {
        stopped_ = Stop::Deadline;
        return true;
    }
    AVFormatContext* ctx = ctx_.load();
    if (ctx && ctx->pb && ctx->pb->bytes_read > limits_.readBudget) {
        stopped_ = Stop::ReadBudget;
        return true;
    }
    return false;
}

RvAVOpenGuard::Failure RvAVOpenGuard::openInput(AVFormatContext** ctx, const char* url,
                                                AVDictionary** options) {
    if (!*ctx) *ctx = avformat_alloc_context();
    if (!*ctx) return Failure::Open;
    AVFormatContext* s = *ctx;
    s->interrupt_callback.callback = &RvAVOpenGuard::interrupted;
    s->interrupt_callback.opaque = this;
    s->io_open = checkedOpen;

    stopped_ = Stop::None;
    ctx_ = s;
    deadline_ = std::chrono::steady_clock::now() + limits_.deadline;
    armed_ = true;
    Failure failure = Failure::None;
    // avformat_open_input() frees the context itself when it fails.
    if (avformat_open_input(ctx, url, nullptr, options) < 0) {
        failure = Failure::Open;
    } else if (avformat_find_stream_info(*ctx, nullptr) < 0) {
        failure = Failure::StreamInfo;
    }
    armed_ = false;
    ctx_ = nullptr;

    // FFmpeg takes an interrupted read for the end of the input and may go on with what it has
    // read; what it found then is not to be trusted.
    const Stop stop = stopped_.load();
    if (stop != Stop::None && failure == Failure::None) failure = Failure::StreamInfo;
    const std::string name =
        url && *url
            ? foundation::documents::displayName(std::filesystem::path(url).filename().string())
            : std::string("the input");
    if (stop == Stop::Deadline) {
        foundation::log(
            "Opening %s took longer than %lld s; given up", name.c_str(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(limits_.deadline).count()));
    } else if (stop == Stop::ReadBudget) {
        foundation::log("Opening %s read more than %lld MB without finding its streams; given up",
                        name.c_str(), static_cast<long long>(limits_.readBudget >> 20));
    }
    return failure;
}
