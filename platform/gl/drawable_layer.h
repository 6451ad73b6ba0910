// A layer that a GL drawer (the video surface) renders into and the compositor shows.
//
// The drawer owns a framebuffer and a colour renderbuffer, as it would on a phone. It binds the
// renderbuffer and asks the layer for its storage (renderbufferStorage()), which sizes it to
// the layer's pixel size; it draws into its framebuffer and then calls present(). Presenting
// copies the finished picture into the layer's texture and tells the compositor (through the
// present handler) that a new picture is ready. The texture keeps the last presented picture,
// so the compositor can draw the layer into its view's frame whenever it redraws, and the
// drawer's renderbuffer is free to be drawn again at once.
//
// A drawer can instead draw its picture straight into the compositor's pass (setDrawer()):
// the compositor then asks it to draw into the quad of the layer's content rectangle and fills
// the rest of the view with the view's background, so that a new picture costs one pass over
// its own pixels and nothing is copied. Such a drawer calls setNeedsDisplay() instead of
// present(); the layer's texture is not used then.
//
// Every call needs the shared gl::Context; calls that touch GL make it current themselves.
// Main thread only.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace gl {

class DrawableLayer {
  public:
    enum class ColorFormat { RGBA8, RGB565 };
    struct DrawableProperties {
        // Whether the renderbuffer's contents must survive present(). They always do here;
        // the property is kept because drawers state it.
        bool retainedBacking = false;
        ColorFormat colorFormat = ColorFormat::RGBA8;
    };

    // Where the compositor wants a drawer's picture: the corners of the quad in the pixels of
    // the picture being composited, y going down (top left, top right, bottom left, bottom
    // right), that picture's size, and the opacity to draw with.
    struct Quad {
        float x[4];
        float y[4];
        int targetWidth;
        int targetHeight;
        float alpha;
    };
    // The part of the layer a drawer's picture covers, in fractions of the layer's bounds.
    struct ContentRect {
        float left = 0, top = 0, right = 1, bottom = 1;
        bool isEmpty() const { return right <= left || bottom <= top; }
        bool operator==(const ContentRect&) const = default;
    };
    class Drawer {
      public:
        virtual ~Drawer() = default;
        // Called first in every pass that shows the layer: the drawer takes its newest
        // picture and sets the content rectangle for it.
        virtual void prepareToDraw(DrawableLayer& layer) = 0;
        // Draws the picture into `quad` of the framebuffer bound, with the compositor's
        // viewport and scissor. It may change the program, the texture bindings, the vertex
        // arrays and the blending; the compositor sets them again.
        virtual void drawInto(DrawableLayer& layer, const Quad& quad) = 0;
    };

    DrawableLayer() = default;
    ~DrawableLayer();  // deletes the layer's texture and its read-back framebuffer
    DrawableLayer(const DrawableLayer&) = delete;
    DrawableLayer& operator=(const DrawableLayer&) = delete;

    // Size in points and pixels per point (1 by default). The pixel size is
    // round(points × scale) on each axis; it takes effect at the next renderbufferStorage().
    void setBounds(float widthPoints, float heightPoints);
    void setContentsScale(float scale);
    float widthPoints() const { return widthPoints_; }
    float heightPoints() const { return heightPoints_; }
    float contentsScale() const { return contentsScale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // An opaque layer covers whatever lies under it; the compositor may draw it without
    // blending.
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool isOpaque() const { return opaque_; }
    void setDrawableProperties(const DrawableProperties& properties) { properties_ = properties; }
    const DrawableProperties& drawableProperties() const { return properties_; }

    // (Re)allocates the storage of the renderbuffer bound to GL_RENDERBUFFER for the layer's
    // current pixel size and colour format, and the layer's texture to match. RGBA8 falls back
    // to RGB565 when the implementation lacks GL_OES_rgb8_rgba8. Answers false (leaving the GL
    // error flag set) when GL refuses the storage; the drawer then reads the renderbuffer's
    // size from GL as usual. The texture's old picture is lost until the next present().
    bool renderbufferStorage();

    // Copies the picture of the renderbuffer that got its storage from this layer into the
    // layer's texture, counts it and calls the present handler. The renderbuffer must be the
    // colour attachment 0 of the framebuffer bound at the time (as it is right after drawing).
    // Answers false, after a log line, when it is not. Restores the texture binding of unit 0.
    bool present();

    // Draw straight into the compositor's pass (nullptr: present into the texture again).
    // The drawer must outlive its place here or take itself out.
    void setDrawer(Drawer* drawer) { drawer_ = drawer; }
    Drawer* drawer() const { return drawer_; }
    // The compositor's side of a drawer: the two steps of showing the layer in a pass.
    void prepareToDraw() {
        if (drawer_) drawer_->prepareToDraw(*this);
    }
    void drawInto(const Quad& quad) {
        if (drawer_) drawer_->drawInto(*this, quad);
    }
    void setContentRect(const ContentRect& rect) { contentRect_ = rect; }
    const ContentRect& contentRect() const { return contentRect_; }
    // A drawer's present(): the layer is to be drawn again, with a new picture when
    // `newPicture` (which counts as presented).
    void setNeedsDisplay(bool newPicture);
    // Lets the texture's storage go (a drawer that draws into the compositor's pass needs
    // none).
    void releaseTexture();

    // The compositor's hook: called after every successful present() and setNeedsDisplay().
    void setPresentHandler(std::function<void(DrawableLayer&)> handler) {
        presentHandler_ = std::move(handler);
    }

    // The layer's picture for the compositor: an RGBA (or RGB, see above) texture of
    // drawableWidth() × drawableHeight() pixels, in GL's orientation (its first row is the
    // bottom row of the picture), with linear filtering and clamp-to-edge wrapping. 0 before
    // the first renderbufferStorage().
    GLuint texture() const { return texture_; }
    int drawableWidth() const { return drawableWidth_; }
    int drawableHeight() const { return drawableHeight_; }
    // The renderbuffer whose storage the layer allocated last (0 if none).
    GLuint renderbuffer() const { return renderbuffer_; }
    // How many pictures have been presented.
    uint64_t presentedCount() const { return presentedCount_; }
    // Changes (to a value no layer of the process had before) whenever what the layer shows
    // may have changed: a picture presented, a redraw asked for, its storage made or let go.
    // The compositor compares it with the value of its last pass to tell what to draw again.
    uint64_t version() const { return version_; }
    // The compositor's note that it has shown the layer's current picture in the window; the
    // count of distinct pictures shown tells how many presented pictures reached the screen.
    void noteShown();
    uint64_t shownCount() const { return shownCount_; }

    // The last presented picture as RGBA bytes, top row first, drawableWidth() × 4 bytes a
    // row (for tests and screenshots). Empty when nothing has been presented since the storage
    // was last allocated, or when GL cannot read the texture.
    std::vector<uint8_t> readPixels();

  private:
    float widthPoints_ = 0;
    float heightPoints_ = 0;
    float contentsScale_ = 1;
    bool opaque_ = false;
    DrawableProperties properties_;

    GLuint renderbuffer_ = 0;
    GLuint texture_ = 0;
    GLenum textureFormat_ = GL_RGBA;
    GLuint readFramebuffer_ = 0;
    int drawableWidth_ = 0;
    int drawableHeight_ = 0;
    bool hasPicture_ = false;
    uint64_t presentedCount_ = 0;
    uint64_t version_ = 0;
    uint64_t shownPicture_ = 0;  // presentedCount_ when the compositor last showed the layer
    uint64_t shownCount_ = 0;
    std::function<void(DrawableLayer&)> presentHandler_;
    Drawer* drawer_ = nullptr;
    ContentRect contentRect_;
};

}  // namespace gl
