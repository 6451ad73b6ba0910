// The compositor: draws a window's view tree with OpenGL ES 2.0 straight into the desktop
// window, keeping the screen's shape, or, for snapshots (and without a desktop window), into an
// offscreen framebuffer of the screen's pixel size. Views that paint with Cairo are drawn into
// textures that are kept until the view asks for a redraw or changes size; a drawable layer
// with a drawer (the video surface) draws its picture into the pass itself.
//
// A pass draws only what can be seen: it starts at the last view that covers the whole
// screen with an opaque background (the window itself at the latest), so that neither a clear
// nor the views below it cost anything, and it leaves out views outside the screen or outside
// what their ancestors clip to (their contents are not drawn until they come into sight). When the
// desktop window keeps its picture from one swap to the next (checked once, on the first pass into
// it), a pass into it draws only the boxes of the screen where something changed since the last
// one: where a view moved, faded, came, went or drew new content, and, for a drawer's new picture,
// the picture's own part of its view. Internal to the user-interface layer; main thread only.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "platform/gl/drawable_layer.h"
#include "platform/gl/program.h"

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

    // Draws the window: into the desktop window and shows it when `present` and there is
    // one, else into the offscreen framebuffer. Answers false when GL is unavailable.
    bool render(Window& window, bool present);
    // Whether the offscreen framebuffer holds the last pass (snapshots draw it again when not).
    bool offscreenIsCurrent() const { return offscreenCurrent_; }
    // The last picture drawn into the offscreen framebuffer (nullptr without GL or before the
    // first pass into it).
    Image::Ptr readPixels();
    uint64_t renderCount() const { return renderCount_; }
    // The pixels the process's last pass drew (clears and quads, where the scissor lets them
    // through), in screenfuls: what a new picture costs the rasteriser (tests read it).
    static double lastPassScreens();

    // Textures of views that went away, deleted at the next render (views are destroyed at
    // moments when the context may not be current).
    static void releaseTexture(GLuint texture);

    // The desktop window's picture may have been lost or damaged (the window system said
    // something happened to the window): the next pass into it draws everything.
    void forgetWindowPicture();

  private:
    struct Affine {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
        Affine operator*(const Affine& o) const;
    };
    struct ScissorBox {
        bool on = false;
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const ScissorBox&) const = default;
    };
    // The box around a quad's corners, in pixels.
    struct Extent {
        double x0, y0, x1, y1;
    };
    // One view as the pass draws it, in painting order, with what it shows (prepare()), so
    // that the next pass can tell whether it changed. The view pointer is only compared.
    struct Item {
        View* view;
        Affine transform;  // the view's bounds to screen points
        Rect bounds;
        Point corners[4];  // in screen pixels: top left, top right, bottom left, bottom right
        double alpha;
        ScissorBox scissor;
        Color background;
        uint64_t content = 0;  // the version of the content texture drawn (0: none)
        bool hasLayer = false;
        GLuint layerTexture = 0;
        uint64_t layerVersion = 0;
        gl::DrawableLayer::ContentRect picture;  // a drawer's part of the view
        bool looksLike(const Item& other) const;
    };
    // Where a pass goes: the framebuffer, and the rectangle of it (GL's viewport, rows from
    // the bottom) that shows the screen.
    struct Output {
        GLuint framebuffer = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };

    static Extent extentOf(const Point (&corners)[4]);
    static ScissorBox intersect(const ScissorBox& a, const ScissorBox& b);
    // The box around two switched-on boxes.
    static ScissorBox unite(const ScissorBox& a, const ScissorBox& b);

    bool setUp();
    bool ensureTarget(int width, int height);
    bool probeWindowKeepsPicture(int drawableWidth, int drawableHeight);
    void collect(View& view, const Affine& parent, double parentAlpha, ScissorBox scissor,
                 std::vector<Item>& items);
    // Brings the item's content texture and drawer picture up to date and notes what it shows.
    void prepare(Item& item);
    bool coversScreen(const Item& item) const;
    // The whole pixels the item can touch (its corners' box, inside its scissor box).
    ScissorBox pixelBox(const Item& item) const;
    // The boxes to draw again since the pass that drew `before`, both drawn from item
    // `start` on; false when everything must be (other views, or too much changed). No boxes:
    // nothing changed.
    bool damage(const std::vector<Item>& items, const std::vector<Item>& before, size_t start,
                std::vector<ScissorBox>& boxes) const;
    void drawItem(const Item& item);
    // The corners in screen pixels of `area`, a part of the item's view in fractions of it.
    void areaCorners(const Item& item, const gl::DrawableLayer::ContentRect& area,
                     Point (&out)[4]) const;
    void drawLayer(const Item& item, gl::DrawableLayer& layer);
    // Draws the view's content into its texture if it asked for it or changed size; answers
    // the texture's version (0: no content to show).
    uint64_t updateContent(View& view, const Rect& bounds);
    void drawContent(View& view, const Point (&corners)[4], double alpha);
    void fillQuad(const Point (&corners)[4], const Color& color, double alpha);
    void textureQuad(GLuint texture, const Point (&corners)[4], bool flipped, double alpha,
                     float texRight = 1.0f, float texBottom = 1.0f);
    void setDrawingState();
    // Switches blending on or off unless it already is (opaque colour fills need none).
    void setBlending(bool on);
    void applyScissor(const ScissorBox& box);
    void countPixels(const Point (&corners)[4]);
    // Draws the window; `drew` tells whether anything was drawn at all.
    bool pass(Window& window, const Output& output, bool& drew);

    bool ready_ = false;
    bool failed_ = false;
    gl::Program colorProgram_, textureProgram_;
    GLint colorSize_ = -1, colorColor_ = -1;
    GLint textureSize_ = -1, textureAlpha_ = -1, textureSampler_ = -1;
    GLuint framebuffer_ = 0, target_ = 0;
    int width_ = 0, height_ = 0;              // the screen in pixels
    int targetWidth_ = 0, targetHeight_ = 0;  // the offscreen framebuffer's size
    double scale_ = 1;
    Output output_;
    ScissorBox currentScissor_;
    ScissorBox clip_;  // the box of the screen being redrawn (off: all of it)
    // The last pass into the desktop window: its items, whether the window still shows them,
    // and the window's and screen's shape it was drawn for.
    std::vector<Item> shown_;
    size_t shownStart_ = 0;  // the first item that pass drew
    bool shownValid_ = false;
    int windowShape_[6] = {};
    int shownWidth_ = 0, shownHeight_ = 0;
    int windowKeepsPicture_ = -1;  // unknown until the first pass into the window
    bool offscreenCurrent_ = false;
    bool presenting_ = false;  // the pass being drawn goes to the desktop window
    bool blending_ = true;     // whether GL_BLEND is on in the pass being drawn
    uint64_t renderCount_ = 0;
    double passPixels_ = 0;
    // Where views' contents are drawn before they go into their textures.
    std::vector<uint32_t> scratch_;
};

}  // namespace ui
