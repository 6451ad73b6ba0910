#include "library/pictures/grid_thumbnails.h"

#include <algorithm>
#include <optional>

#include "library/pictures/picture_codec.h"
#include "library/pictures/thumbnail.h"

namespace pictures {
namespace {

// The class a picture of `original` pixels is kept in: the one that covers the box for its
// shape, and never one below where a lookup for the box begins (a small original is kept
// whole there).
desktop::ThumbnailSize sizeClass(const desktop::ThumbnailBox& box, ui::Size original) {
    return std::max(desktop::ThumbnailCache::sizeFor(box),
                    desktop::ThumbnailCache::sizeFor(box, original));
}

}  // namespace

GridThumbnails::GridThumbnails(const desktop::ThumbnailCache& cache, double thumbSize, double scale)
    : cache_(cache), box_{ui::Size(thumbSize, thumbSize), scale, desktop::ThumbnailFill::Cover} {}

GridThumbnails::Result GridThumbnails::make(const std::filesystem::path& path,
                                            bool withPictures) const {
    Result result;
    // A file the cache cannot name (it cannot be looked at) is still tried: the decode says why
    // it is not shown.
    const std::optional<desktop::ThumbnailSource> source = desktop::ThumbnailSource::of(path);
    ui::Image::Ptr picture;
    if (source) {
        desktop::ThumbnailCache::Lookup found = cache_.lookup(*source, box_);
        if (found.found == desktop::ThumbnailCache::Found::Failure) {
            result.error = "it could not be read before and has not changed since";
            return result;
        }
        if (found.found == desktop::ThumbnailCache::Found::Thumbnail)
            picture = std::move(found.thumbnail.image);
    }
    if (!picture) {
        const desktop::ThumbnailBox box = box_;
        ThumbnailPicture decoded = decodeThumbnailPicture(path, [box](int width, int height) {
            return desktop::thumbnailPixels(sizeClass(box, ui::Size(width, height)));
        });
        if (!decoded.image) {
            if (source && decoded.badContent) cache_.recordFailure(*source);
            result.error = std::move(decoded.error);
            return result;
        }
        picture = std::move(decoded.image);
        if (source) {
            desktop::ThumbnailFacts facts;
            facts.originalWidth = decoded.originalWidth;
            facts.originalHeight = decoded.originalHeight;
            cache_.store(*source, *picture,
                         sizeClass(box_, ui::Size(decoded.originalWidth, decoded.originalHeight)),
                         facts);
        }
    }
    if (withPictures) {
        result.thumbnail = imageByScalingAndCroppingForSize(*picture, box_.size, box_.scale);
        // "could not scale image" has been said.
        if (!result.thumbnail) {
            result.error = "its thumbnail cannot be drawn";
            return result;
        }
        result.picture = std::move(picture);
    }
    result.ok = true;
    return result;
}

}  // namespace pictures
