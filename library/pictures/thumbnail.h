// The square thumbnails of the picture grid: the picture scaled so that it covers the target
// (aspect fill) and centred, the overflow cut equally from both sides.
#pragma once

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/geometry.h"

namespace pictures {

// Where a picture of `imageSize` is drawn to cover `target` (both in points): the target
// itself when the sizes are equal; otherwise the picture scaled by the larger of the two
// ratios (computed in 32-bit floats) with the overflowing side centred, so the offsets are zero
// or negative.
ui::Rect thumbnailDrawingRect(ui::Size imageSize, ui::Size target);

// imageByScalingAndCroppingForSize: a new image of exactly `target` points, drawn at
// `pixelsPerPoint` (the screen's scale), not opaque. nullptr, after the line
// "could not scale image", when no image could be made.
ui::Image::Ptr imageByScalingAndCroppingForSize(const ui::Image& image, ui::Size target,
                                                double pixelsPerPoint);

}  // namespace pictures
