#include "platform/ui/controls/image_view.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {
    // A picture usually has transparent parts; an image view does not promise to cover
    // its bounds.
    setOpaque(false);
    // Image views take no touches unless a screen turns them on (a frame view with gesture
    // recognizers, a top bar that holds buttons).
    setUserInteractionEnabled(false);
}

ImageView::ImageView(Image::Ptr image) : ImageView(image ? Rect(Point(), image->size()) : Rect()) {
    image_ = std::move(image);
}

void ImageView::setImage(Image::Ptr image) {
    if (image_ == image) return;
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(Image::Ptr image) {
    if (highlightedImage_ == image) return;
    highlightedImage_ = std::move(image);
    if (highlighted_) setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    if (highlightedImage_) setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
    View::setContentMode(mode);
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size size) const {
    const Image::Ptr& img = currentImage();
    if (!img) return View::sizeThatFits(size);
    return img->size();
}

void ImageView::draw(cairo_t* cr, const Rect& bounds) {
    const Image::Ptr& img = currentImage();
    if (!img) return;
    Size s = img->size();
    if (s.isEmpty()) return;
    Rect r = contentRect(contentMode(), s, bounds);
    cairo_save(cr);
    cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
    cairo_clip(cr);
    img->draw(cr, r);
    cairo_restore(cr);
}

void ImageView::describe(nlohmann::json& out) const {
    View::describe(out);
    const Image::Ptr& img = currentImage();
    if (img) {
        out["image"] = img->name();
    } else {
        out["image"] = nullptr;
    }
    if (highlighted_) out["highlighted"] = true;
}

}  // namespace ui
