#include "playback/RvMovieGLViewHost.h"

#include "platform/ui/core/screen.h"

namespace {

int surfaceContentMode(ui::ContentMode mode) {
    switch (mode) {
        case ui::ContentMode::AspectFit:
            return RvMovieGLView::kContentModeScaleAspectFit;
        case ui::ContentMode::AspectFill:
            return RvMovieGLView::kContentModeScaleAspectFill;
        default:
            return RvMovieGLView::kContentModeScaleToFill;
    }
}

RvMovieGLView::Rect surfaceRect(const ui::Rect& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
}

}  // namespace

RvMovieGLViewHost::Ptr RvMovieGLViewHost::create(const ui::Rect& frame,
                                                 const RvMovieDecoderPtr& decoder) {
    std::shared_ptr<RvMovieGLView> surface =
        RvMovieGLView::initWithFrame(surfaceRect(frame), decoder);
    if (!surface) return nullptr;
    return std::make_shared<RvMovieGLViewHost>(frame, std::move(surface));
}

RvMovieGLViewHost::RvMovieGLViewHost(const ui::Rect& frame, std::shared_ptr<RvMovieGLView> surface)
    : ui::View(frame), surface_(std::move(surface)) {
    setBackgroundColor(ui::Color::black());
    // The view hands the layer the bounds and the screen's scale; the surface then makes its
    // storage for them.
    setDrawableLayer(surface_->drawableLayer());
    // On screen the picture goes straight into the compositor's pass.
    surface_->setDrawnByCompositor();
    surface_->setContentMode(surfaceContentMode(contentMode()));
    relayoutSurface();
}

RvMovieGLViewHost::~RvMovieGLViewHost() = default;

void RvMovieGLViewHost::setContentMode(ui::ContentMode mode) {
    ui::View::setContentMode(mode);
    surface_->setContentMode(surfaceContentMode(mode));
    setNeedsComposite();
}

void RvMovieGLViewHost::boundsSizeChanged(ui::Size oldSize) {
    ui::View::boundsSizeChanged(oldSize);
    relayoutSurface();
}

void RvMovieGLViewHost::didMoveToWindow() {
    ui::View::didMoveToWindow();
    // The screen's scale can differ from the one the view was made with (a window of another
    // configuration); the storage follows it.
    relayoutSurface();
}

void RvMovieGLViewHost::relayoutSurface() {
    const ui::Size size = bounds().size;
    const double scale = contentScale();
    if (size == laidOutSize_ && scale == laidOutScale_) return;
    laidOutSize_ = size;
    laidOutScale_ = scale;
    surface_->setFrame(surfaceRect(frame()));
    surface_->setContentScaleFactor(static_cast<float>(scale));
    surface_->layoutSubviews();
    setNeedsComposite();
}

void RvMovieGLViewHost::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    out["contentMode"] = ui::contentModeName(contentMode());
    out["backing"] = {surface_->backingWidth(), surface_->backingHeight()};
    // What reaches the screen against what was decoded (bench/playback_cost), and the
    // pictures the player dropped for coming too late or had the decoder leave out
    // (bench/overload). Without the player's counts, the pictures handed to the surface.
    out["framesPresented"] = surface_->drawableLayer()->shownCount();
    if (counts_) {
        const RvMovieEngine::PictureCounts counts = counts_();
        out["framesDecoded"] = counts.decoded;
        out["framesDropped"] = counts.dropped;
        out["framesSkipped"] = counts.skipped;
    } else {
        out["framesDecoded"] = surface_->framesReceived();
    }
}
