// The image view: shows one picture placed by the view's content mode (scale to fill by
// default; aspect fit, aspect fill, centre, ...), or its highlighted picture while it is
// highlighted (a table cell that is selected highlights its image views).
#pragma once

#include <string>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view.h"

namespace ui {

class ImageView : public View {
  public:
    using Ptr = std::shared_ptr<ImageView>;

    explicit ImageView(const Rect& frame = Rect());
    // A view as large as the picture (in points), at the origin.
    explicit ImageView(Image::Ptr image);

    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<ImageView>(frame); }
    static Ptr withImage(Image::Ptr image) { return std::make_shared<ImageView>(std::move(image)); }

    std::string className() const override { return "ImageView"; }

    const Image::Ptr& image() const { return image_; }
    void setImage(Image::Ptr image);
    // Image::named(name); a missing resource leaves the view empty (Image::named logs it).
    void setImageNamed(const std::string& name) { setImage(Image::named(name)); }
    const Image::Ptr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image::Ptr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The picture drawn now.
    const Image::Ptr& currentImage() const {
        return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    }

    // The picture's size in points (the current size when there is no picture).
    Size sizeThatFits(Size size) const override;

    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void setContentMode(ContentMode mode) override;
    void describe(nlohmann::json& out) const override;

  private:
    Image::Ptr image_;
    Image::Ptr highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
