// RvMovieGLViewHost: the view that puts the video surface (RvMovieGLView) into the view tree.
// The surface keeps all of its drawing logic; this view hands the surface's drawable layer to
// the compositor (which has the surface draw its picture into the compositor's own pass),
// passes size changes on to the surface (which then lays its picture out again), and maps the
// view's content mode onto the surface's letterboxing.
//
// The layer is kept at the screen's scale (pixels per point), not at the surface's own
// default of 1: on a phone screen at two pixels per point the picture is then drawn at the
// screen's full resolution instead of being stretched from half of it.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "engine/RvMovieDecoder.h"
#include "engine/RvMovieGLView.h"
#include "platform/ui/core/view.h"
#include "playback/RvMovieEngine.h"

class RvMovieGLViewHost : public ui::View {
  public:
    using Ptr = std::shared_ptr<RvMovieGLViewHost>;

    // Makes the surface over `frame` for `decoder` and a view around it; nullptr when the
    // surface cannot be made (the surface has logged why).
    static Ptr create(const ui::Rect& frame, const RvMovieDecoderPtr& decoder);

    RvMovieGLViewHost(const ui::Rect& frame, std::shared_ptr<RvMovieGLView> surface);
    ~RvMovieGLViewHost() override;

    std::string className() const override { return "RvMovieGLView"; }

    RvMovieGLView& surface() const { return *surface_; }

    // Aspect fit letterboxes the picture; aspect fill (and every other mode) fills the view.
    void setContentMode(ui::ContentMode mode) override;
    void didMoveToWindow() override;
    void describe(nlohmann::json& out) const override;
    // Where the view's description finds the player's picture counts.
    void setPictureCounts(std::function<RvMovieEngine::PictureCounts()> counts) {
        counts_ = std::move(counts);
    }

  protected:
    void boundsSizeChanged(ui::Size oldSize) override;

  private:
    // Gives the surface the view's current size and scale and lets it take new storage.
    void relayoutSurface();

    std::shared_ptr<RvMovieGLView> surface_;
    std::function<RvMovieEngine::PictureCounts()> counts_;
    // The size and scale the surface's storage was last made for.
    ui::Size laidOutSize_;
    double laidOutScale_ = 0;
};
