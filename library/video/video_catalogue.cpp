#include "library/video/video_catalogue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/media/movie_player.h"
#include "platform/ui/core/screen.h"

namespace video {

namespace {

// The decoded thumbnail decodes one batch of this many seconds.
constexpr float kDecodedThumbnailBatchSeconds = 0.1f;

std::atomic<int> gDecodedThumbnailsRunning{0};
std::atomic<int> gPlatformFactsPending{0};

// The box a row's picture is fitted into, at the main screen's scale (read on the main thread).
desktop::ThumbnailBox rowPictureBox() {
    return {ui::Size(kRowPictureSide, kRowPictureSide), ui::Screen::main().scale(),
            desktop::ThumbnailFill::Fit};
}

// Writes a row's picture (its size in points the video's) into the desktop's thumbnail cache, in
// the class that covers the row's box.
void storeRowPicture(const desktop::ThumbnailSource& source, const desktop::ThumbnailBox& box,
                     const ui::Image& picture, float duration) {
    desktop::ThumbnailFacts facts;
    facts.originalWidth = static_cast<int>(picture.size().width);
    facts.originalHeight = static_cast<int>(picture.size().height);
    // A length of 0 is what the decoder says when it does not know one.
    if (std::isfinite(duration) && duration > 0) facts.movieLength = duration;
    const desktop::ThumbnailSize size =
        desktop::ThumbnailCache::sizeFor(box, ui::Size(facts.originalWidth, facts.originalHeight));
    desktop::ThumbnailCache::shared().store(source, picture, size, facts);
}

// The rows' thumbnails in the desktop's cache: looked up before a file is opened, written after
// the platform pictured it (a file only the decoder pictures is written by decodedThumbnail).
class RowThumbnails final : public media::FactsStore {
  public:
    explicit RowThumbnails(desktop::ThumbnailBox box) : box_(box) {}

    std::optional<Kept> find(const std::filesystem::path& path) override {
        const std::optional<desktop::ThumbnailSource> source = desktop::ThumbnailSource::of(path);
        if (!source) return std::nullopt;
        desktop::ThumbnailCache::Lookup found =
            desktop::ThumbnailCache::shared().lookup(*source, box_);
        if (found.found != desktop::ThumbnailCache::Found::Thumbnail) return std::nullopt;
        const desktop::ThumbnailFacts& facts = found.thumbnail.facts;
        Kept kept;
        kept.thumbnail = std::move(found.thumbnail.image);
        if (facts.movieLength) kept.duration = static_cast<float>(*facts.movieLength);
        if (facts.originalWidth > 0)
            kept.pictureSize = ui::Size(facts.originalWidth, facts.originalHeight);
        return kept;
    }

    void keep(const std::filesystem::path& path, float duration,
              const ui::Image::Ptr& picture) override {
        if (!picture) return;
        if (const auto source = desktop::ThumbnailSource::of(path))
            storeRowPicture(*source, box_, *picture, duration);
    }

  private:
    const desktop::ThumbnailBox box_;
};

std::shared_ptr<media::FactsStore> rowThumbnails() {
    return std::make_shared<RowThumbnails>(rowPictureBox());
}

}  // namespace

const std::vector<std::string>& videoExtensions() {
    static const std::vector<std::string> extensions = {
        "mp4",
        "MP4",
        "mov",
        "MOV",
        "m4v",
        "M4V",
        "3gp",
        "3GP",
        "avi",
        "AVI",
        "flv",
        "FLV",
        "mpg",
        "MPG",
        "DivX",
        "divx",
        "wmv",
        "WMV",
        "asf",
        "ASF",
        "vob",
        "VOB",
        "ts",
        "TS",
        "swf",
        "SWF",
        "dv",
        "DV",
        // What Linux desktops keep their films in.
        "mkv",
        "MKV",
        "webm",
        "WEBM",
        "ogv",
        "OGV",
        "m2ts",
        "M2TS",
        "mts",
        "MTS",
    };
    return extensions;
}

bool isVideoName(const std::string& name) {
    return foundation::documents::hasExtension(name, videoExtensions());
}

std::vector<std::string> videoRecords() {
    return foundation::documents::filteredListing(videoExtensions());
}

std::vector<std::string> videoRecords(const std::filesystem::path& folder) {
    return foundation::documents::filteredListing(folder, videoExtensions());
}

double platformThumbnailTime(float duration) {
    return duration < kShortVideoSeconds ? kShortVideoThumbnailTime : kThumbnailTime;
}

float platformDuration(const std::string& name) {
    return media::fileDuration(foundation::documents::fullPath(name));
}

int rowPictureShownSide() {
    return static_cast<int>(std::ceil(2 * kRowPictureSide * ui::Screen::main().scale()));
}

ui::Image::Ptr platformThumbnail(const std::string& name, float duration) {
    return media::thumbnailImageAtTime(foundation::documents::fullPath(name),
                                       platformThumbnailTime(duration),
                                       media::TimeOption::NearestKeyFrame, rowPictureShownSide());
}

void platformFacts(const std::string& name, PlatformFactsCompletion completion) {
    // The count goes down when the completion goes, called or dropped.
    struct Pending {
        Pending() { ++gPlatformFactsPending; }
        ~Pending() { --gPlatformFactsPending; }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
    };
    media::askFacts(
        foundation::documents::fullPath(name), platformThumbnailTime,
        media::TimeOption::NearestKeyFrame, rowPictureShownSide(),
        [completion = std::move(completion), pending = std::make_shared<Pending>()](
            float duration, ui::Image::Ptr picture) { completion(duration, std::move(picture)); },
        rowThumbnails());
}

int platformFactsPending() {
    return gPlatformFactsPending.load();
}

void askPlatformFactsAhead(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(foundation::documents::fullPath(name));
    media::askAhead(paths, platformThumbnailTime, media::TimeOption::NearestKeyFrame,
                    rowPictureShownSide(), rowThumbnails());
}

void forgetPlatformFactsAhead() {
    media::forgetAskedAhead();
}

void decodedThumbnail(const std::string& name, DecodedThumbnailCompletion completion) {
    const std::string path = foundation::documents::fullPath(name).string();
    // The screen's scale is read here, on the main thread.
    const int shownSide = rowPictureShownSide();
    const desktop::ThumbnailBox box = rowPictureBox();
    ++gDecodedThumbnailsRunning;
    dispatch::Queue::global().async([path, shownSide, box,
                                     completion = std::move(completion)]() mutable {
        // The completion holds views, which live on the main thread: whatever happens here, it
        // is released there, and the task counts as finished there (so that a main thread
        // waiting for the tasks wakes up).
        auto finishOnMain = [&completion] {
            dispatch::Queue::main().async(
                [done = std::exchange(completion, nullptr)] { --gDecodedThumbnailsRunning; });
        };

        // A file this program failed on before, unchanged since, is not decoded again.
        const std::optional<desktop::ThumbnailSource> source = desktop::ThumbnailSource::of(path);
        if (source && desktop::ThumbnailCache::shared().lookup(*source, box).found ==
                          desktop::ThumbnailCache::Found::Failure) {
            finishOnMain();
            return;
        }

        // The error value is not needed: a decoder that did not open has no video.
        RvMovieDecoderPtr decoder = RvMovieDecoder::movieDecoderWithContentPath(path);
        std::shared_ptr<RvVideoFrameRGB> last;
        if (decoder->validVideo()) {
            std::vector<RvMovieFramePtr> frames;
            {
                std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
                frames = decoder->decodeFrames(kDecodedThumbnailBatchSeconds);
            }
            // The last picture of the batch, even when sound frames follow it.
            for (auto it = frames.rbegin(); it != frames.rend() && !last; ++it) {
                if ((*it)->type() == RvMovieFrameTypeVideo)
                    last = std::dynamic_pointer_cast<RvVideoFrameRGB>(*it);
            }
        }
        // Reduced here, as the platform's pictures are: the row never holds (nor scales down on
        // the main thread) a full-size picture.
        ui::Image::Ptr picture = last ? reducedImageFromRGBFrame(*last, shownSide) : nullptr;
        last.reset();
        const float duration = picture ? decoder->duration() : 0;
        // Written to the desktop's cache before the row has it (the picture is read here only
        // while no other thread has it).
        if (source && picture) storeRowPicture(*source, box, *picture, duration);
        if (source && !picture) desktop::ThumbnailCache::shared().recordFailure(*source);
        if (picture) {
            // A synchronous hand-off: the task goes on (and its decoder closes) only after the
            // main thread has shown the picture.
            dispatch::Queue::main().sync([&] {
                DecodedThumbnailCompletion done = std::exchange(completion, nullptr);
                done(std::move(picture), duration);
            });
        }
        decoder.reset();
        finishOnMain();
    });
}

int decodedThumbnailsRunning() {
    return gDecodedThumbnailsRunning.load();
}

ui::Image::Ptr imageFromRGBFrame(const RvVideoFrameRGB& frame) {
    const size_t width = frame.width;
    const size_t height = frame.height;
    const size_t linesize = frame.linesize;
    if (width == 0 || height == 0 || linesize < width * 3) return nullptr;
    if (frame.rgb.size() < linesize * (height - 1) + width * 3) return nullptr;
    return ui::Image::fromRGBA(frame.rgb.data(), static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(linesize), false);
}

ui::Image::Ptr reducedImageFromRGBFrame(const RvVideoFrameRGB& frame, int shownSide) {
    const size_t width = frame.width;
    const size_t height = frame.height;
    const size_t linesize = frame.linesize;
    if (width == 0 || height == 0 || linesize < width * 3) return nullptr;
    if (frame.rgb.size() < linesize * (height - 1) + width * 3) return nullptr;
    const int halvings =
        media::pictureHalvings(static_cast<int>(width), static_cast<int>(height), shownSide);
    if (halvings == 0) return imageFromRGBFrame(frame);
    // Each picture pixel is the average of a square of 2^halvings frame pixels a side.
    const size_t factor = size_t{1} << halvings;
    const size_t outWidth = width >> halvings, outHeight = height >> halvings;
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    std::vector<uint8_t> out(outWidth * 3 * outHeight);
    std::vector<uint32_t> sums(outWidth * 3);
    for (size_t oy = 0; oy < outHeight; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        for (size_t dy = 0; dy < factor; ++dy) {
            const uint8_t* row = frame.rgb.data() + (oy * factor + dy) * linesize;
            for (size_t ox = 0; ox < outWidth; ++ox) {
                const uint8_t* p = row + ox * factor * 3;
                uint32_t* sum = &sums[ox * 3];
                for (size_t dx = 0; dx < factor; ++dx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
        }
        uint8_t* to = out.data() + oy * outWidth * 3;
        for (size_t i = 0; i < sums.size(); ++i)
            to[i] = static_cast<uint8_t>((sums[i] + count / 2) / count);
    }
    return ui::Image::fromRGBA(out.data(), static_cast<int>(outWidth), static_cast<int>(outHeight),
                               static_cast<int>(outWidth * 3), false,
                               1.0 / static_cast<double>(factor));
}

std::string pictureSizeText(const ui::Image::Ptr& picture) {
    int width = 0, height = 0;
    if (picture) {
        width = static_cast<int>(picture->size().width);
        height = static_cast<int>(picture->size().height);
    }
    return foundation::format("(%dx%d)", width, height);
}

}  // namespace video
