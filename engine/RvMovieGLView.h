// RvMovieGLView: the video surface. It draws decoded video frames with OpenGL ES 2.0 into a
// drawable layer that the compositor shows. It owns a framebuffer with one colour renderbuffer
// (whose storage comes from the layer), one shader program, the four corners of the picture
// quad and a renderer for the frame form it chose when it was made: YUV when the decoder can
// deliver plain YUV 4:2:0, else RGB.
//
// Inside the user interface the surface draws straight into the compositor's pass instead
// (setDrawnByCompositor()): it keeps the newest frame handed to it and uploads it only when the
// compositor shows the layer, so a frame replaced before the next picture is never uploaded,
// and the picture goes onto the screen in one pass, with no framebuffer of its own.
//
// The class holds all of the surface's drawing logic and needs no user-interface view: the
// view system (or a test) gives it its frame in points, its content scale factor and its
// content mode through plain setters, and calls layoutSubviews() after a size change. It uses
// the process-wide gl::Context, so GL names it makes are valid for the compositor too.
//
// Main thread only: creation, layout, content-mode changes and every render().
#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>

#include "engine/RvMovieDecoder.h"
#include "engine/RvMovieFrame.h"
#include "engine/RvMovieGLRenderer.h"
#include "platform/gl/drawable_layer.h"
#include "platform/gl/program.h"

namespace gl {
class Context;
}

class RvMovieGLView : private gl::DrawableLayer::Drawer {
  public:
    struct Rect {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
    };

    // The view system's content modes, by value. Aspect-fit letterboxes the picture; every
    // other mode fills the surface and lets the picture overflow on one axis.
    static constexpr int kContentModeScaleToFill = 0;
    static constexpr int kContentModeScaleAspectFit = 1;
    static constexpr int kContentModeScaleAspectFill = 2;

    // Makes the surface over `frame` (points) for a decoder with a video stream, choosing the
    // frame form for the whole playback. Answers nullptr, after its log line, when any set-up
    // step fails; the player then shows frames another way.
    static std::shared_ptr<RvMovieGLView> initWithFrame(const Rect& frame,
                                                        std::shared_ptr<RvMovieDecoder> decoder);
    ~RvMovieGLView();
    RvMovieGLView(const RvMovieGLView&) = delete;
    RvMovieGLView& operator=(const RvMovieGLView&) = delete;

    // Draws `frame` (of the renderer's form), or, with nullptr, whatever picture is loaded
    // (black before the first frame), and presents it. The quad follows the size of the
    // picture drawn, which may change inside a stream. Drawn by the compositor, the frame is
    // uploaded now and the layer asks for a new composite.
    void render(const RvVideoFrame* frame);
    // The player's way: the same, except that a surface drawn by the compositor keeps the
    // frame and uploads it only if it is still the newest when the compositor draws.
    void render(const std::shared_ptr<RvVideoFrame>& frame);
    void render(std::nullptr_t) { render(static_cast<const RvVideoFrame*>(nullptr)); }

    // From now on the compositor draws the picture into its own pass (the view system's
    // host does this when it puts the surface on screen); the surface's framebuffer and the
    // layer's texture go.
    void setDrawnByCompositor();
    bool isDrawnByCompositor() const { return _drawnByCompositor; }

    // Stores the mode, recomputes the quad and redraws the loaded picture, if any.
    void setContentMode(int contentMode);
    int contentMode() const { return _contentMode; }

    // After a size change: new renderbuffer storage from the layer, the backing size read
    // again, the quad recomputed and the last picture drawn again.
    void layoutSubviews();

    // The view system's side. setFrame() changes the layer's size in points; the view system
    // then calls layoutSubviews(). The content scale factor is the layer's pixels per point;
    // it stays 1 unless the view system changes it.
    void setFrame(const Rect& frame);
    const Rect& frame() const { return _frame; }
    void setContentScaleFactor(float scale);
    float contentScaleFactor() const { return _layer->contentsScale(); }
    gl::DrawableLayer& layer() { return *_layer; }
    // The same layer, for a view system that keeps layers by shared pointer. Whoever keeps it
    // past the surface's end must drop it before the process ends.
    const std::shared_ptr<gl::DrawableLayer>& drawableLayer() const { return _layer; }

    // What the surface holds now, for the player and for tests.
    const std::shared_ptr<RvMovieDecoder>& decoder() const { return _decoder; }
    RvMovieGLRenderer& renderer() const { return *_renderer; }
    const std::array<GLfloat, 8>& vertices() const { return _vertices; }
    GLint backingWidth() const { return _backingWidth; }
    GLint backingHeight() const { return _backingHeight; }
    // How many frames have been handed to render(); drawn by the compositor, the layer's
    // shownCount() tells how many of them reached the window.
    uint64_t framesReceived() const { return _framesReceived; }

    // The quad for a picture of frameWidth × frameHeight on a backing of backingWidth ×
    // backingHeight pixels: x, y of bottom-left, bottom-right, top-left, top-right. A size of
    // zero on either side gives the full quad.
    static std::array<GLfloat, 8> quadForContentMode(float frameWidth, float frameHeight,
                                                     float backingWidth, float backingHeight,
                                                     int contentMode);

  private:
    RvMovieGLView(const Rect& frame, std::shared_ptr<RvMovieDecoder> decoder);
    bool setup();
    bool loadShaders();
    // Builds and validates `_program` from the renderer's present fragment shader.
    bool buildProgram();
    // Makes the program for the renderer's present shader form the one in use (building it on
    // first use and looking up its uniforms on every switch), false when it cannot be built.
    bool useProgram();
    void updateVertices();
    // Loads a frame into the renderer and lays the quad out for its size.
    void loadFrame(const RvVideoFrame& frame);

    // gl::DrawableLayer::Drawer
    void prepareToDraw(gl::DrawableLayer& layer) override;
    void drawInto(gl::DrawableLayer& layer, const gl::DrawableLayer::Quad& quad) override;

    std::shared_ptr<RvMovieDecoder> _decoder;
    gl::Context* _context = nullptr;  // the shared context; nullptr until set-up reaches it
    GLuint _framebuffer = 0;
    GLuint _renderbuffer = 0;
    GLint _backingWidth = 0;
    GLint _backingHeight = 0;
    gl::Program _program;
    GLint _uniformMatrix = -1;
    int _programVariant = 0;  // the renderer's shader form `_program` was built for
    // Programs built for the renderer's other forms, kept for a stream that switches back.
    std::map<int, gl::Program> _sparePrograms;
    std::array<GLfloat, 8> _vertices = {-1, -1, 1, -1, -1, 1, 1, 1};
    std::unique_ptr<RvMovieGLRenderer> _renderer;
    // The size of the picture loaded in the renderer, which the quad is laid out for; 0 until
    // the first frame, when the decoder's picture size stands in.
    uint32_t _pictureWidth = 0;
    uint32_t _pictureHeight = 0;
    uint64_t _framesReceived = 0;
    bool _drawnByCompositor = false;
    // The newest frame not yet uploaded (drawn by the compositor only).
    std::shared_ptr<RvVideoFrame> _pendingFrame;

    // The view system's state that the surface depends on.
    Rect _frame;
    int _contentMode = kContentModeScaleToFill;
    std::shared_ptr<gl::DrawableLayer> _layer;
};
