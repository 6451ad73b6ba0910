/*
 * Makes a thumbnail by scaling a picture until it covers the target and letting the surface's
 * edges clip the overhang. The covering rectangle is worked out in points, then the picture is
 * drawn into it on a new surface sized in pixels.
 */
#include "library/pictures/thumbnail.h"

#include <cmath>

#include "platform/foundation/log.h"

namespace pictures {

ui::Rect thumbnailDrawingRect(ui::Size imageSize, ui::Size target) {
    const float w = static_cast<float>(imageSize.width), h = static_cast<float>(imageSize.height);
    const float tw = static_cast<float>(target.width), th = static_cast<float>(target.height);
    if (w == tw && h == th) return {0, 0, target.width, target.height};
    const float wf = tw / w, hf = th / h;
    // The larger factor covers both sides: 200 × 100 into 50 × 50 gives 0.25 and 0.5, so the
    // picture is drawn 100 × 50 at x = -25.
    const float scale = wf > hf ? wf : hf;
    const float drawnW = w * scale, drawnH = h * scale;
    if (wf > hf) {
        // Relatively taller than the target: the top and bottom are cut.
        return {0, (th - drawnH) * 0.5f, drawnW, drawnH};
    }
    if (wf < hf) {
        // Relatively wider: the sides are cut.
        return {(tw - drawnW) * 0.5f, 0, drawnW, drawnH};
    }
    return {0, 0, drawnW, drawnH};
}

ui::Image::Ptr imageByScalingAndCroppingForSize(const ui::Image& image, ui::Size target,
                                                double pixelsPerPoint) {
    ui::Image::Ptr result;
    const int pw = static_cast<int>(std::lround(target.width * pixelsPerPoint));
    const int ph = static_cast<int>(std::lround(target.height * pixelsPerPoint));
    if (pw > 0 && ph > 0 && image.pixelWidth() > 0 && image.pixelHeight() > 0) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_t* cr = cairo_create(surface);
            // Lets the drawing below work in points while the surface is in pixels.
            cairo_scale(cr, pixelsPerPoint, pixelsPerPoint);
            image.draw(cr, thumbnailDrawingRect(image.size(), target));
            // Read before cairo_destroy releases the context; after a drawing error the result
            // stays null.
            const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            if (drawn) result = ui::Image::fromSurface(surface, pixelsPerPoint, image.name());
        }
        cairo_surface_destroy(surface);
    }
    if (!result) foundation::log("could not scale image");
    return result;
}

}  // namespace pictures
