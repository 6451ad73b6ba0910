/*
 * Routes the media calls to the shared objects behind them and holds the arithmetic for reduced
 * pictures. The duration and thumbnail questions go to QueriesAhead first and reach the shared
 * MediaProbe only when no answer comes back. pictureFromThumbnail takes its size from
 * pictureHalvings, so its result matches the rule for pictures made from the file.
 */
#include "platform/media/movie_player.h"

#include <algorithm>

#include "platform/media/gst_movie_player.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/media_probe.h"
#include "platform/media/queries_ahead.h"

namespace media {

// For 1920 × 1080 and a box of 200: 960 × 540, 480 × 270, 240 × 135, then 135 is odd, so 3. For a
// box of 300 it stops at 2, as 240 is too small.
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

ui::Image::Ptr pictureFromThumbnail(const ui::Image& thumbnail, int width, int height,
                                    int shownSide) {
    if (width <= 0 || height <= 0 || thumbnail.pixelWidth() <= 0 || thumbnail.pixelHeight() <= 0)
        return nullptr;
    const int halvings = pictureHalvings(width, height, shownSide);
    // The shifts lose nothing, because only even sides were halved.
    const int outWidth = width >> halvings, outHeight = height >> halvings;
    // After 3 halvings the scale is 1/8, so 240 pixels still measure 1920 points.
    const double scale = 1.0 / static_cast<double>(1 << halvings);
    // A thumbnail already of the right size lends its own surface; nothing is drawn.
    if (thumbnail.pixelWidth() == outWidth && thumbnail.pixelHeight() == outHeight)
        return ui::Image::fromSurface(thumbnail.surface(), scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outWidth, outHeight);
    ui::Image::Ptr picture;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(surface);
        // A 256-pixel-wide thumbnail fills 240 pixels at a factor of 0.9375; each axis has its own
        // factor.
        cairo_scale(cr, static_cast<double>(outWidth) / thumbnail.pixelWidth(),
                    static_cast<double>(outHeight) / thumbnail.pixelHeight());
        cairo_set_source_surface(cr, thumbnail.surface(), 0, 0);
        // The edges are the thumbnail's own, not faded into the transparent beyond it.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        picture = ui::Image::fromSurface(surface, scale);
    }
    // Reached on failure too: cairo hands back an error surface rather than null, and destroying
    // that is allowed.
    cairo_surface_destroy(surface);
    return picture;
}

float fileDuration(const std::filesystem::path& path) {
    // A NaN found ahead is an answer as well; only an empty optional leads to the probe.
    if (const std::optional<float> ahead = detail::QueriesAhead::shared().duration(path))
        return *ahead;
    return detail::MediaProbe::shared().duration(path);
}

ui::Image::Ptr thumbnailImageAtTime(const std::filesystem::path& path, double seconds,
                                    TimeOption option, int shownSide) {
    // Likewise, a null picture inside the optional means no thumbnail, and the file is not asked
    // again.
    if (std::optional<ui::Image::Ptr> ahead =
            detail::QueriesAhead::shared().thumbnail(path, seconds, option, shownSide))
        return std::move(*ahead);
    return detail::MediaProbe::shared().thumbnail(path, seconds, option, shownSide);
}

void askAhead(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
              TimeOption option, int shownSide, std::shared_ptr<FactsStore> store) {
    detail::QueriesAhead::shared().ask(paths, std::move(rule), option, shownSide, std::move(store));
}

void forgetAskedAhead() {
    detail::QueriesAhead::shared().forget();
}

void askFacts(const std::filesystem::path& path, ThumbnailTimeRule rule, TimeOption option,
              int shownSide, FactsCompletion completion, std::shared_ptr<FactsStore> store) {
    detail::QueriesAhead::shared().answer(path, std::move(rule), option, shownSide,
                                          std::move(completion), std::move(store));
}

void warmUp() {
    detail::warmUp();
}

// Must be owned by a shared_ptr from the start, as MoviePlayer derives from
// enable_shared_from_this.
MoviePlayer::Ptr MoviePlayer::create(const std::filesystem::path& path) {
    return std::make_shared<detail::GstMoviePlayer>(path);
}

}  // namespace media
