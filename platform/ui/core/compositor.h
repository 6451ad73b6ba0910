// The compositor: draws a window's view tree with OpenGL ES 2.0 into an offscreen framebuffer
// of the screen's pixel size, then that picture onto the desktop window, keeping the screen's
// shape. Views that paint with Cairo are drawn into textures that are kept until the view asks
// for a redraw or changes size. Internal to the user-interface layer; main thread only.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/geometry.h"

namespace ui {

class View;
class Window;

class Compositor {
  public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Draws the window into the offscreen framebuffer and, when `present` and the window has a
    // desktop window, shows it there. Answers false when GL is unavailable.
    bool render(Window& window, bool present);
    // The last picture drawn, read back from the offscreen framebuffer (nullptr without GL
    // or before the first render()).
    Image::Ptr readPixels();
    uint64_t renderCount() const { return renderCount_; }

    // Textures of views that went away, deleted at the next render (views are destroyed at
    // moments when the context may not be current).
    static void releaseTexture(GLuint texture);

  private:
    struct Affine {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
        Affine operator*(const Affine& o) const;
    };
    struct ScissorBox {
        bool on = false;
        int x = 0, y = 0, w = 0, h = 0;
    };

    bool setUp();
    bool ensureTarget(int width, int height);
    void drawView(View& view, const Affine& parent, double parentAlpha, ScissorBox scissor);
    void drawContent(View& view, const Rect& bounds, const Point (&corners)[4], double alpha);
    void fillQuad(const Point (&corners)[4], const Color& color, double alpha);
    void textureQuad(GLuint texture, const Point (&corners)[4], bool flipped, double alpha,
                     float texRight = 1.0f, float texBottom = 1.0f);
    void applyScissor(const ScissorBox& box);
    void present(Window& window);

    bool ready_ = false;
    bool failed_ = false;
    GLuint colorProgram_ = 0, textureProgram_ = 0;
    GLint colorSize_ = -1, colorColor_ = -1;
    GLint textureSize_ = -1, textureAlpha_ = -1, textureSampler_ = -1;
    GLuint framebuffer_ = 0, target_ = 0;
    int width_ = 0, height_ = 0;
    double scale_ = 1;
    bool rendered_ = false;
    bool presenting_ = false;  // the pass being drawn goes to the desktop window
    uint64_t renderCount_ = 0;
};

}  // namespace ui
