#include "platform/media/movie_player.h"

#include <algorithm>

#include "platform/media/gst_movie_player.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/media_probe.h"
#include "platform/media/queries_ahead.h"

namespace media {

int pictureHalvings(int width, int height, int shownSide) {
    int halvings = 0;
    while (shownSide > 0 && width % 2 == 0 && height % 2 == 0 &&
           std::max(width, height) / 2 >= shownSide) {
        width /= 2;
        height /= 2;
        ++halvings;
    }
    return halvings;
}

float fileDuration(const std::filesystem::path& path) {
    if (const std::optional<float> ahead = detail::QueriesAhead::shared().duration(path))
        return *ahead;
    return detail::MediaProbe::shared().duration(path);
}

ui::Image::Ptr thumbnailImageAtTime(const std::filesystem::path& path, double seconds,
                                    TimeOption option, int shownSide) {
    if (std::optional<ui::Image::Ptr> ahead =
            detail::QueriesAhead::shared().thumbnail(path, seconds, option, shownSide))
        return std::move(*ahead);
    return detail::MediaProbe::shared().thumbnail(path, seconds, option, shownSide);
}

void askAhead(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
              TimeOption option, int shownSide) {
    detail::QueriesAhead::shared().ask(paths, std::move(rule), option, shownSide);
}

void forgetAskedAhead() {
    detail::QueriesAhead::shared().forget();
}

void askFacts(const std::filesystem::path& path, ThumbnailTimeRule rule, TimeOption option,
              int shownSide, FactsCompletion completion) {
    detail::QueriesAhead::shared().answer(path, std::move(rule), option, shownSide,
                                          std::move(completion));
}

void warmUp() {
    detail::warmUp();
}

MoviePlayer::Ptr MoviePlayer::create(const std::filesystem::path& path) {
    return std::make_shared<detail::GstMoviePlayer>(path);
}

}  // namespace media
