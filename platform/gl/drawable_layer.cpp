/*
 * Copies finished pictures from a drawer's renderbuffer into a texture for the compositor, and
 * keeps track of which picture is new and which has been shown. renderbufferStorage() sizes both
 * to match, and present() refuses to copy until that has happened. Both steps take a new version
 * number, while the separate count of presented pictures lets noteShown() tell a new picture from
 * a mere redraw. readPixels() reads the texture, not the renderbuffer, so it is unaffected by what
 * the drawer has drawn since.
 */
#include "platform/gl/drawable_layer.h"

#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/foundation/log.h"
#include "platform/gl/context.h"

namespace gl {

namespace {

// Compares whole space-separated names, because a plain substring search would also hit a longer
// name that merely begins with the wanted one. In "GL_A GL_AB" the search for "GL_AB" rejects
// characters 0 to 3, restarts at 5 and matches the last five.
bool hasExtension(std::string_view name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    std::string_view list(all);
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

// The source of DrawableLayer::version(): one count for all layers, so that a layer made
// where another one was never takes over that one's value.
uint64_t nextVersion() {
    // The first value handed out is 1, so the 0 of a layer that has done nothing yet is never
    // given to another.
    static uint64_t count = 0;
    return ++count;
}

// Keeps the caller's texture binding (of the active unit) across the layer's own work, so
// that a drawer that has its textures bound finds them bound afterwards.
class TextureBindingGuard {
  public:
    // Saving and restoring both act on the active texture unit, so code inside the guard's scope
    // must not switch units.
    TextureBindingGuard() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
    ~TextureBindingGuard() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }

  private:
    GLint saved_ = 0;
};

}  // namespace

DrawableLayer::~DrawableLayer() {
    // A layer that never made a GL object leaves here, so destroying it does not create a context.
    // The renderbuffer is not deleted below, because it belongs to the drawer.
    if (!texture_ && !readFramebuffer_) return;
    if (!Context::shared().makeCurrent()) return;
    if (readFramebuffer_) glDeleteFramebuffers(1, &readFramebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
}

void DrawableLayer::setBounds(float widthPoints, float heightPoints) {
    widthPoints_ = widthPoints;
    heightPoints_ = heightPoints;
}

void DrawableLayer::setContentsScale(float scale) {
    contentsScale_ = scale;
}

int DrawableLayer::pixelWidth() const {
    // Halves round away from zero: 33 points at scale 1.5 give 49.5, hence 50 pixels. A negative
    // result becomes 0.
    const long pixels = std::lround(widthPoints_ * contentsScale_);
    return pixels > 0 ? static_cast<int>(pixels) : 0;
}

int DrawableLayer::pixelHeight() const {
    const long pixels = std::lround(heightPoints_ * contentsScale_);
    return pixels > 0 ? static_cast<int>(pixels) : 0;
}

bool DrawableLayer::renderbufferStorage() {
    if (!Context::shared().makeCurrent()) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0) {
        foundation::log("gl: renderbufferStorage without a bound renderbuffer");
        return false;
    }
    const int width = pixelWidth();
    const int height = pixelHeight();
    // Sizes GL would refuse are refused here, before GL is asked, so the caller's GL error
    // flag keeps telling about the caller's own calls only.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        foundation::log("gl: layer of %dx%d pixels is larger than GL allows (%d)", width, height,
                        maxSize);
        return false;
    }

    // The texture format follows the storage format, because GL cannot copy into an RGBA texture
    // from a framebuffer without alpha. Starting from RGB565 and RGB covers both a layer that asks
    // for it and the fallback.
    GLenum storageFormat = GL_RGB565;
    textureFormat_ = GL_RGB;
    if (properties_.colorFormat == ColorFormat::RGBA8 && hasExtension("GL_OES_rgb8_rgba8")) {
        storageFormat = GL_RGBA8_OES;
        textureFormat_ = GL_RGBA;
    }
    glRenderbufferStorage(GL_RENDERBUFFER, storageFormat, width, height);
    // The size is read back instead of assumed, so the texture matches what GL really stored; the
    // comparison at the end turns a difference into false.
    GLint storedWidth = 0, storedHeight = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &storedWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &storedHeight);
    renderbuffer_ = static_cast<GLuint>(bound);
    drawableWidth_ = storedWidth;
    drawableHeight_ = storedHeight;
    hasPicture_ = false;
    version_ = nextVersion();

    TextureBindingGuard guard;
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(textureFormat_), drawableWidth_,
                 drawableHeight_, 0, textureFormat_, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, which this texture lacks, and ES 2.0 samples
    // sizes that are not powers of two only with clamp-to-edge wrapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return storedWidth == width && storedHeight == height;
}

bool DrawableLayer::present() {
    if (!Context::shared().makeCurrent()) return false;
    if (!renderbuffer_ || !texture_) {
        foundation::log("gl: present before renderbufferStorage");
        return false;
    }
    GLint type = GL_NONE, name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    // GL reports an error when asked for the name of an attachment that does not exist, so the
    // type is checked first. If that query itself fails, type keeps GL_NONE and the call is
    // refused below.
    if (type == GL_RENDERBUFFER) {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    }
    if (type != GL_RENDERBUFFER || static_cast<GLuint>(name) != renderbuffer_) {
        foundation::log(
            "gl: present while the bound framebuffer does not hold the layer's "
            "renderbuffer");
        return false;
    }
    // A framebuffer left incomplete by a failed resize has nothing to show; the layer keeps
    // showing its last picture.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    {
        // The inner scope ends the guard before the present handler runs, so the handler finds the
        // drawer's own texture binding.
        TextureBindingGuard guard;
        glBindTexture(GL_TEXTURE_2D, texture_);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, drawableWidth_, drawableHeight_);
    }
    // Flag, count and version are all updated before the handler is called, so it can already read
    // the new values from the layer.
    hasPicture_ = true;
    ++presentedCount_;
    version_ = nextVersion();
    if (presentHandler_) presentHandler_(*this);
    return true;
}

void DrawableLayer::setNeedsDisplay(bool newPicture) {
    if (newPicture) ++presentedCount_;
    version_ = nextVersion();
    if (presentHandler_) presentHandler_(*this);
}

// After this, present() answers false until renderbufferStorage() makes a texture again. If the
// context cannot be made current, everything stays as it was.
void DrawableLayer::releaseTexture() {
    if (!texture_ || !Context::shared().makeCurrent()) return;
    glDeleteTextures(1, &texture_);
    texture_ = 0;
    drawableWidth_ = drawableHeight_ = 0;
    hasPicture_ = false;
    version_ = nextVersion();
}

// If presentedCount_ goes from 3 to 5 between two passes, shownCount_ rises by one, not two, and
// another pass at 5 adds nothing.
void DrawableLayer::noteShown() {
    if (presentedCount_ == shownPicture_) return;
    shownPicture_ = presentedCount_;
    ++shownCount_;
}

std::vector<uint8_t> DrawableLayer::readPixels() {
    std::vector<uint8_t> pixels;
    if (!hasPicture_ || drawableWidth_ <= 0 || drawableHeight_ <= 0) return pixels;
    if (!Context::shared().makeCurrent()) return pixels;

    GLint savedFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    if (!readFramebuffer_) glGenFramebuffers(1, &readFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
    // Attached anew on each call, since releaseTexture() may have deleted the texture attached
    // last time.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        const size_t row = static_cast<size_t>(drawableWidth_) * 4;
        std::vector<uint8_t> bottomUp(row * static_cast<size_t>(drawableHeight_));
        GLint savedAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
        // With the caller's alignment at 8, a picture 3 pixels wide would have its 12-byte rows
        // padded to 16, and two rows would overrun the 24-byte buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, drawableWidth_, drawableHeight_, GL_RGBA, GL_UNSIGNED_BYTE,
                     bottomUp.data());
        glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
        if (glGetError() == GL_NO_ERROR) {
            pixels.resize(bottomUp.size());
            // GL delivers the bottom row first; with a height of 3, output row 0 comes from row 2.
            for (int y = 0; y < drawableHeight_; ++y) {
                std::memcpy(pixels.data() + static_cast<size_t>(y) * row,
                            bottomUp.data() + static_cast<size_t>(drawableHeight_ - 1 - y) * row,
                            row);
            }
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    return pixels;
}

}  // namespace gl
