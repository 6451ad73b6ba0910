#include "library/video/video_catalogue.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "engine/RvMovieDecoder.h"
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

void askPlatformFactsAhead(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(foundation::documents::fullPath(name));
    media::askAhead(paths, platformThumbnailTime, media::TimeOption::NearestKeyFrame,
                    rowPictureShownSide());
}

void forgetPlatformFactsAhead() {
    media::forgetAskedAhead();
}

void decodedThumbnail(const std::string& name, DecodedThumbnailCompletion completion) {
    const std::string path = foundation::documents::fullPath(name).string();
    ++gDecodedThumbnailsRunning;
    dispatch::Queue::global().async([path, completion = std::move(completion)]() mutable {
        // The completion holds views, which live on the main thread: whatever happens here, it
        // is released there, and the task counts as finished there (so that a main thread
        // waiting for the tasks wakes up).
        auto finishOnMain = [&completion] {
            dispatch::Queue::main().async(
                [done = std::exchange(completion, nullptr)] { --gDecodedThumbnailsRunning; });
        };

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
        ui::Image::Ptr picture = last ? imageFromRGBFrame(*last) : nullptr;
        if (picture) {
            const float duration = decoder->duration();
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

std::string pictureSizeText(const ui::Image::Ptr& picture) {
    int width = 0, height = 0;
    if (picture) {
        width = static_cast<int>(picture->size().width);
        height = static_cast<int>(picture->size().height);
    }
    return foundation::format("(%dx%d)", width, height);
}

}  // namespace video
