/*
 * Turns one sound file into a TrackTags: read() opens it with FFmpeg, pulls each text through
 * tag(), and passes artists and track numbers on to the two parsers. Attached pictures go to
 * storeCover(), which names the file by a hash of its contents, and folderPicture() is the
 * fallback when no cover came out of that. Failures end as empty fields, not errors; only trouble
 * with writing a cover is logged. The one thing calls share in memory is the atomic counter behind
 * the temporary names.
 */
#include "library/audio/track_tags.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/RvAVHandles.h"
#include "engine/RvAVOpenGuard.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"

namespace fs = std::filesystem;

namespace {

// A cover larger than this is no cover anybody drew for a sound menu; it is not written.
constexpr size_t kMaxCoverBytes = 16u << 20;

// The pictures beside a track that stand for its album, in the order they are looked for.
constexpr const char* kFolderPictures[] = {"cover.jpg", "folder.jpg", "Cover.jpg", "Folder.jpg"};

std::string trim(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    // Only blanks: stopping here also guarantees that find_last_not_of below finds a character.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The first of `key`'s values in the container's tags, else in a sound stream's (Ogg keeps
// its comments with the stream). Keys are compared without case.
std::string tag(const AVFormatContext* ctx, const char* key) {
    // A key found here wins even if its value trims to nothing; the streams are then not asked.
    if (const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, 0))
        return trim(e->value);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        // Other streams are passed over, so a title attached to a cover picture is not taken for
        // the track's.
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (const AVDictionaryEntry* e = av_dict_get(s->metadata, key, nullptr, 0))
            return trim(e->value);
    }
    return "";
}

// Null for a codec not listed; storeCover() then writes nothing.
const char* pictureExtension(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_MJPEG:
            return "jpg";
        case AV_CODEC_ID_PNG:
            return "png";
        case AV_CODEC_ID_BMP:
            return "bmp";
        case AV_CODEC_ID_GIF:
            return "gif";
        case AV_CODEC_ID_WEBP:
            return "webp";
        case AV_CODEC_ID_TIFF:
            return "tiff";
        default:
            return nullptr;
    }
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
// spinning forever.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The embedded picture as a file of the covers folder: the one there already, or written now.
fs::path storeCover(const AVPacket& picture, AVCodecID codec, const fs::path& covers) {
    const char* extension = pictureExtension(codec);
    // An empty path means "no cover from this picture", and read() goes on to the next candidate.
    if (!extension || !picture.data || picture.size <= 0 ||
        static_cast<size_t>(picture.size) > kMaxCoverBytes)
        return {};
    gchar* hash = g_compute_checksum_for_data(G_CHECKSUM_SHA256, picture.data,
                                              static_cast<gsize>(picture.size));
    const fs::path target = covers / (std::string(hash) + "." + extension);
    g_free(hash);
    if (foundation::checkRegularFile(target)) return target;

    std::error_code ec;
    fs::create_directories(covers, ec);
    if (ec) {
        foundation::log("Couldn't make the covers folder %s: %s", covers.c_str(),
                        ec.message().c_str());
        return {};
    }
    // Another worker or process may write the same picture meanwhile: each writes its own
    // temporary file, and the renames put the same bytes in place.
    static std::atomic<unsigned> serial{0};
    // The process id keeps processes apart and the serial keeps this process's threads apart. The
    // file lies in the covers folder itself, so the rename stays within one file system and
    // replaces the target in one step.
    const fs::path temporary =
        covers / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(serial++) + ".tmp");
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        foundation::log("Couldn't write the cover %s: %s", temporary.c_str(), std::strerror(errno));
        return {};
    }
    const bool written =
        writeAll(fd, picture.data, static_cast<size_t>(picture.size)) && ::close(fd) == 0;
    if (!written) ::close(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        foundation::log("Couldn't write the cover %s: %s", target.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return {};
    }
    return target;
}

fs::path folderPicture(const fs::path& track) {
    for (const char* name : kFolderPictures) {
        const fs::path candidate = track.parent_path() / name;
        if (foundation::checkRegularFile(candidate)) return candidate;
    }
    return {};
}

}  // namespace

fs::path TrackTags::coversFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // A relative or empty value is ignored, and the folder under HOME is used instead.
    if (cache && *cache == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".cache";
    }
    return base / "rvplayer" / "covers";
}

std::vector<std::string> TrackTags::splitValues(const std::string& text) {
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        // For the last value end is npos, and substr cuts the oversized length at the text's end.
        // "A; B;" gives "A" and "B": the final start equals the length, which substr allows, and
        // the empty rest is dropped.
        std::string value = trim(text.substr(start, end - start));
        if (!value.empty()) values.push_back(std::move(value));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

int TrackTags::parseTrackNumber(const std::string& text) {
    const std::string number = trim(text.substr(0, text.find('/')));
    // Six digits at most keep atoi within int. "/12" leaves nothing before the slash and gives 0.
    if (number.empty() || number.size() > 6) return 0;
    for (char c : number) {
        if (c < '0' || c > '9') return 0;
    }
    return std::atoi(number.c_str());
}

TrackTags TrackTags::read(const fs::path& track, const fs::path& covers) {
    TrackTags tags;
    AVFormatContext* raw = nullptr;
    RvAVOpenGuard guard;
    const RvAVOpenGuard::Failure failure = guard.openInput(&raw, track.c_str(), nullptr);
    RvAVPtr<AVFormatContext> ctx(raw);
    // After a failure other than Open the tags are still read, provided there is a context.
    if (failure != RvAVOpenGuard::Failure::Open && ctx) {
        tags.title = tag(ctx.get(), "title");
        tags.artists = splitValues(tag(ctx.get(), "artist"));
        tags.albumArtists = splitValues(tag(ctx.get(), "album_artist"));
        tags.album = tag(ctx.get(), "album");
        tags.trackNumber = parseTrackNumber(tag(ctx.get(), "track"));
        // Ends at the first picture stored; a refused one leaves the cover empty, so the next
        // stream is tried.
        for (unsigned i = 0; i < ctx->nb_streams && tags.cover.empty(); ++i) {
            const AVStream* s = ctx->streams[i];
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC)
                tags.cover = storeCover(s->attached_pic, s->codecpar->codec_id, covers);
        }
    }
    // Also reached when the file could not be opened.
    if (tags.cover.empty()) tags.cover = folderPicture(track);
    return tags;
}
