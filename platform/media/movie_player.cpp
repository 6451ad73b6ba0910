#include "platform/media/movie_player.h"

#include "platform/media/gst_movie_player.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/media_probe.h"

namespace media {

float fileDuration(const std::filesystem::path& path) {
    return detail::MediaProbe::shared().duration(path);
}

ui::Image::Ptr thumbnailImageAtTime(const std::filesystem::path& path, double seconds,
                                    TimeOption option) {
    return detail::MediaProbe::shared().thumbnail(path, seconds, option);
}

void warmUp() {
    detail::warmUp();
}

MoviePlayer::Ptr MoviePlayer::create(const std::filesystem::path& path) {
    return std::make_shared<detail::GstMoviePlayer>(path);
}

}  // namespace media
