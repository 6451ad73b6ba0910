// The view that shows the native player's pictures: planar YUV 4:2:0 frames from GStreamer,
// uploaded as three textures and converted to RGB by a shader while they are drawn, letterboxed
// at their display aspect into the view's drawable layer (which the compositor shows like the
// application's own video surface).
//
// Without OpenGL ES (a test without a context) frames are counted but not drawn.
//
// Internal to platform/media. Main thread only.
#pragma once

#include <GLES2/gl2.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gl/program.h"
#include "platform/ui/core/view.h"

namespace gl {
class DrawableLayer;
}

namespace media::detail {

class MoviePictureView : public ui::View {
  public:
    explicit MoviePictureView(const ui::Rect& frame = ui::Rect());
    ~MoviePictureView() override;

    std::string className() const override { return "MoviePictureView"; }

    // Shows the sample's picture (I420). The sample is only read during the call.
    void showSample(GstSample* sample);
    // Back to black.
    void clear();

    // The last picture's size at its display aspect, in pixels (0 × 0 before the first).
    ui::Size pictureSize() const { return pictureSize_; }
    // How many pictures arrived since the view was made.
    uint64_t picturesReceived() const { return received_; }
    // How many of them reached the screen (drawn and presented).
    uint64_t picturesDrawn() const { return drawn_; }

    void didMoveToWindow() override;
    void describe(nlohmann::json& out) const override;

  protected:
    void boundsSizeChanged(ui::Size oldSize) override;

  private:
    bool setUpGL();
    void releaseGL();
    // Uploads the frame's planes into the textures.
    void upload(const GstVideoFrame& frame);
    // Draws the loaded picture (or black) into the layer and presents it.
    void draw();
    void setColorMatrix(const GstVideoInfo& info);

    std::shared_ptr<gl::DrawableLayer> layer_;
    bool glTried_ = false;
    bool glReady_ = false;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;
    gl::Program program_;
    std::array<GLuint, 3> textures_{};
    std::array<int, 3> textureWidths_{};
    std::array<int, 3> textureHeights_{};
    // The visible part of each plane's texture (width ÷ stride).
    std::array<float, 3> planeScales_{1, 1, 1};
    GLint uniformScale_[3] = {-1, -1, -1};
    GLint uniformMatrix_ = -1;
    GLint uniformOffset_ = -1;
    std::array<float, 9> matrix_{};
    std::array<float, 3> offset_{};
    bool hasPicture_ = false;
    ui::Size pictureSize_;
    uint64_t received_ = 0;
    uint64_t drawn_ = 0;
};

}  // namespace media::detail
