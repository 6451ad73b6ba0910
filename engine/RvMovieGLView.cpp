#include "engine/RvMovieGLView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/foundation/log.h"
#include "platform/gl/context.h"

namespace {

const char* const kVertexShader = R"(
attribute vec4 position;
attribute vec2 texcoord;
uniform mat4 modelViewProjectionMatrix;
varying vec2 v_texcoord;
void main() {
    gl_Position = modelViewProjectionMatrix * position;
    v_texcoord = texcoord.xy;
}
)";

constexpr GLuint kAttributeVertex = 0;
constexpr GLuint kAttributeTexCoord = 1;

// Bottom-left, bottom-right, top-left, top-right: the picture's first row is drawn at the top.
constexpr GLfloat kTexCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// The orthographic projection for left -1, right 1, bottom -1, top 1, near -1, far 1, column
// major. Its translation entries come out as negative zero from the usual formula
// -(right + left) / (right - left); they are written so here to be the same matrix.
constexpr GLfloat kProjection[16] = {
    1.0f,  0.0f,  0.0f,  0.0f,  //
    0.0f,  1.0f,  0.0f,  0.0f,  //
    0.0f,  0.0f,  -1.0f, 0.0f,  //
    -0.0f, -0.0f, -0.0f, 1.0f   //
};

// Drains GL's error flags. The context is shared with the compositor, so errors it left behind
// must not be taken for the surface's own.
void clearGLErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

std::shared_ptr<RvMovieGLView> RvMovieGLView::initWithFrame(
    const Rect& frame, std::shared_ptr<RvMovieDecoder> decoder) {
    std::shared_ptr<RvMovieGLView> view(new RvMovieGLView(frame, std::move(decoder)));
    if (!view->setup()) return nullptr;
    return view;
}

RvMovieGLView::RvMovieGLView(const Rect& frame, std::shared_ptr<RvMovieDecoder> decoder)
    : _decoder(std::move(decoder)), _layer(std::make_shared<gl::DrawableLayer>()) {
    setFrame(frame);
}

bool RvMovieGLView::setup() {
    if (_decoder && _decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV)) {
        _renderer = std::make_unique<RvMovieGLRenderer_YUV>();
        foundation::log("OK use YUV GL renderer");
    } else {
        _renderer = std::make_unique<RvMovieGLRenderer_RGB>();
        foundation::log("OK use RGB GL renderer");
    }

    _layer->setOpaque(true);
    _layer->setDrawableProperties(
        {.retainedBacking = false, .colorFormat = gl::DrawableLayer::ColorFormat::RGBA8});

    gl::Context& context = gl::Context::shared();
    if (!context.makeCurrent()) {
        foundation::log("failed to setup EAGLContext");
        return false;
    }
    _context = &context;
    clearGLErrors();

    glGenFramebuffers(1, &_framebuffer);
    glGenRenderbuffers(1, &_renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _renderbuffer);
    _layer->renderbufferStorage();
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &_backingWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &_backingHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _renderbuffer);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        foundation::log("failed to make complete framebuffer object %x", status);
        return false;
    }

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        foundation::log("failed to setup GL %x", error);
        return false;
    }

    if (!loadShaders()) return false;

    _vertices = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    foundation::log("OK setup GL");
    return true;
}

RvMovieGLView::~RvMovieGLView() {
    // GL names can only be deleted in their context. It is the process-wide one and is made
    // current here in case the compositor or another drawer cleared it; when set-up never got
    // a context there is nothing of ours in GL to delete.
    const bool current = _context && _context->makeCurrent();
    _renderer.reset();
    // The view system may keep the layer a little longer; it must not call back into here.
    if (_drawnByCompositor) _layer->setDrawer(nullptr);
    if (!current) return;
    if (_framebuffer) glDeleteFramebuffers(1, &_framebuffer);
    if (_renderbuffer) glDeleteRenderbuffers(1, &_renderbuffer);
    _program.reset();
    _sparePrograms.clear();
    _framebuffer = _renderbuffer = 0;
    // The layer's texture goes too, while the context is still current (unless the view
    // system still holds the layer; it then goes with the view system's last reference).
    _layer.reset();
    if (_context->isCurrent()) gl::Context::clearCurrent();
    _context = nullptr;
}

bool RvMovieGLView::loadShaders() {
    if (!useProgram()) return false;
    foundation::log("OK setup GL programm");
    return true;
}

bool RvMovieGLView::buildProgram() {
    switch (_program.build("video surface", kVertexShader, _renderer->fragmentShader(),
                           {{kAttributeVertex, "position"}, {kAttributeTexCoord, "texcoord"}})) {
        case gl::Program::Status::CompileFailed:
            foundation::log("Failed to compile shader:\n");
            return false;
        case gl::Program::Status::LinkFailed:
            foundation::log("Failed to link program");
            return false;
        case gl::Program::Status::Linked:
            break;
    }

    glValidateProgram(_program.id());
    GLint status = 0;
    glGetProgramiv(_program.id(), GL_VALIDATE_STATUS, &status);
    if (status == GL_FALSE) {
        foundation::log("Failed to validate program %d", static_cast<int>(_program.id()));
        _program.reset();
        return false;
    }
    return true;
}

bool RvMovieGLView::useProgram() {
    const int variant = _renderer->shaderVariant();
    if (variant != _programVariant || !_program.isValid()) {
        if (_program.isValid()) _sparePrograms[_programVariant] = std::move(_program);
        auto spare = _sparePrograms.extract(variant);
        if (!spare.empty()) {
            _program = std::move(spare.mapped());
        } else if (!buildProgram()) {
            return false;
        }
        _programVariant = variant;
        _uniformMatrix = _program.uniform("modelViewProjectionMatrix");
        _renderer->resolveUniforms(_program.id());
    }
    _program.use();
    return true;
}

std::array<GLfloat, 8> RvMovieGLView::quadForContentMode(float frameWidth, float frameHeight,
                                                         float backingWidth, float backingHeight,
                                                         int contentMode) {
    // The surface is only made for pictures with a size; should one of the sizes be zero the
    // division below would give infinities or NaNs, so the picture then simply covers the
    // surface.
    if (!(frameWidth > 0) || !(frameHeight > 0) || !(backingWidth > 0) || !(backingHeight > 0)) {
        return {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    }
    const float dW = backingWidth / frameWidth;
    const float dH = backingHeight / frameHeight;
    const float d = contentMode == kContentModeScaleAspectFit ? std::min(dH, dW) : std::max(dH, dW);
    const float w = frameWidth * d / backingWidth;
    const float h = frameHeight * d / backingHeight;
    return {-w, -h, w, -h, -w, h, w, h};
}

void RvMovieGLView::updateVertices() {
    uint32_t pictureWidth = _pictureWidth, pictureHeight = _pictureHeight;
    if ((pictureWidth == 0 || pictureHeight == 0) && _decoder) {
        pictureWidth = _decoder->frameWidth();
        pictureHeight = _decoder->frameHeight();
    }
    const auto width = static_cast<float>(pictureWidth);
    const auto height = static_cast<float>(pictureHeight);
    _vertices = quadForContentMode(width, height, static_cast<float>(_backingWidth),
                                   static_cast<float>(_backingHeight), _contentMode);
}

void RvMovieGLView::loadFrame(const RvVideoFrame& frame) {
    // A stream may change its picture size on the way; the quad is laid out for the picture
    // that is drawn, not for the size the stream opened with.
    if (_renderer->setFrame(frame) &&
        (frame.width != _pictureWidth || frame.height != _pictureHeight)) {
        _pictureWidth = frame.width;
        _pictureHeight = frame.height;
        updateVertices();
    }
}

void RvMovieGLView::render(const std::shared_ptr<RvVideoFrame>& frame) {
    if (!_drawnByCompositor || !frame) {
        render(frame.get());
        return;
    }
    ++_framesReceived;
    _pendingFrame = frame;
    _layer->setNeedsDisplay(true);
}

void RvMovieGLView::render(const RvVideoFrame* frame) {
    if (frame) ++_framesReceived;
    if (!_context || !_context->makeCurrent()) return;
    if (_drawnByCompositor) {
        if (frame) {
            _pendingFrame.reset();
            loadFrame(*frame);
        }
        _layer->setNeedsDisplay(frame != nullptr);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glViewport(0, 0, _backingWidth, _backingHeight);
    // The context is shared with the compositor: switch off whatever of its state would change
    // how the quad is drawn, and draw from client memory rather than from its vertex buffer.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    if (frame) loadFrame(*frame);

    if (useProgram() && _renderer->prepareRender()) {
        glUniformMatrix4fv(_uniformMatrix, 1, GL_FALSE, kProjection);
        glVertexAttribPointer(kAttributeVertex, 2, GL_FLOAT, GL_FALSE, 0, _vertices.data());
        glEnableVertexAttribArray(kAttributeVertex);
        glVertexAttribPointer(kAttributeTexCoord, 2, GL_FLOAT, GL_FALSE, 0, kTexCoords);
        glEnableVertexAttribArray(kAttributeTexCoord);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The arrays point into this object's memory; leaving them enabled would let a later
        // draw by another user of the shared context read it after the surface is gone.
        glDisableVertexAttribArray(kAttributeVertex);
        glDisableVertexAttribArray(kAttributeTexCoord);
    }

    glBindRenderbuffer(GL_RENDERBUFFER, _renderbuffer);
    _layer->present();
}

void RvMovieGLView::layoutSubviews() {
    if (!_context || !_context->makeCurrent()) return;
    if (_drawnByCompositor) {
        // No storage of its own: the backing is the part of the screen the layer covers.
        _backingWidth = _layer->pixelWidth();
        _backingHeight = _layer->pixelHeight();
        foundation::log("OK setup GL framebuffer %d:%d", _backingWidth, _backingHeight);
        updateVertices();
        _layer->setNeedsDisplay(false);
        return;
    }
    // The completeness check below asks about the bound framebuffer, which the compositor may
    // have changed since the last render.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _renderbuffer);
    _layer->renderbufferStorage();
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &_backingWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &_backingHeight);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        foundation::log("OK setup GL framebuffer %d:%d", _backingWidth, _backingHeight);
    } else {
        foundation::log("failed to make complete framebuffer object %x", status);
    }

    updateVertices();
    render(nullptr);
}

void RvMovieGLView::setContentMode(int contentMode) {
    _contentMode = contentMode;
    updateVertices();
    if (_drawnByCompositor) {
        _layer->setNeedsDisplay(false);
    } else if (_renderer->isValid()) {
        render(nullptr);
    }
}

void RvMovieGLView::setDrawnByCompositor() {
    if (_drawnByCompositor || !_context || !_context->makeCurrent()) return;
    _drawnByCompositor = true;
    if (_framebuffer) glDeleteFramebuffers(1, &_framebuffer);
    if (_renderbuffer) glDeleteRenderbuffers(1, &_renderbuffer);
    _framebuffer = _renderbuffer = 0;
    _layer->releaseTexture();
    _layer->setDrawer(this);
    _layer->setNeedsDisplay(false);
}

void RvMovieGLView::prepareToDraw(gl::DrawableLayer& layer) {
    if (_pendingFrame) {
        const std::shared_ptr<RvVideoFrame> frame = std::move(_pendingFrame);
        loadFrame(*frame);
    }
    if (!_renderer->isValid() || _backingWidth <= 0 || _backingHeight <= 0) {
        layer.setContentRect({0, 0, 0, 0});
        return;
    }
    // The part of the surface the picture covers, on whole pixels of the backing so that it
    // meets the bars the compositor fills around it without a seam. The quad may reach past
    // the surface (aspect fill); what lies beyond is cropped off by the texture coordinates.
    const float w = _vertices[6], h = _vertices[7];
    auto snap = [](float fraction, int pixels) {
        return std::round(fraction * static_cast<float>(pixels)) / static_cast<float>(pixels);
    };
    gl::DrawableLayer::ContentRect rect;
    rect.left = snap((1.0f - std::min(w, 1.0f)) / 2.0f, _backingWidth);
    rect.right = snap((1.0f + std::min(w, 1.0f)) / 2.0f, _backingWidth);
    rect.top = snap((1.0f - std::min(h, 1.0f)) / 2.0f, _backingHeight);
    rect.bottom = snap((1.0f + std::min(h, 1.0f)) / 2.0f, _backingHeight);
    layer.setContentRect(rect);
}

void RvMovieGLView::drawInto(gl::DrawableLayer& layer, const gl::DrawableLayer::Quad& quad) {
    const gl::DrawableLayer::ContentRect& rect = layer.contentRect();
    const float w = _vertices[6], h = _vertices[7];
    if (rect.isEmpty() || !(w > 0) || !(h > 0)) return;
    if (!useProgram() || !_renderer->prepareRender()) return;
    // Texture coordinates where the picture meets the content rectangle's edges: the picture
    // spans (1 - w) / 2 .. (1 + w) / 2 of the surface across, its first row at the top.
    const GLfloat s0 = (rect.left - (1.0f - w) / 2.0f) / w;
    const GLfloat s1 = (rect.right - (1.0f - w) / 2.0f) / w;
    const GLfloat t0 = (rect.top - (1.0f - h) / 2.0f) / h;
    const GLfloat t1 = (rect.bottom - (1.0f - h) / 2.0f) / h;
    const GLfloat texcoords[8] = {s0, t0, s1, t0, s0, t1, s1, t1};
    // The quad's corners arrive in pixels of the compositor's picture, y going down.
    GLfloat positions[8];
    for (int i = 0; i < 4; ++i) {
        positions[2 * i] = quad.x[i] / static_cast<GLfloat>(quad.targetWidth) * 2.0f - 1.0f;
        positions[2 * i + 1] = 1.0f - quad.y[i] / static_cast<GLfloat>(quad.targetHeight) * 2.0f;
    }
    // The picture is opaque; a fading view mixes it with what lies below by a constant.
    if (quad.alpha >= 1.0f) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendColor(0, 0, 0, quad.alpha);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    }
    glUniformMatrix4fv(_uniformMatrix, 1, GL_FALSE, kProjection);
    glVertexAttribPointer(kAttributeVertex, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(kAttributeVertex);
    glVertexAttribPointer(kAttributeTexCoord, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
    glEnableVertexAttribArray(kAttributeTexCoord);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(kAttributeVertex);
    glDisableVertexAttribArray(kAttributeTexCoord);
}

void RvMovieGLView::setFrame(const Rect& frame) {
    _frame = frame;
    _layer->setBounds(frame.width, frame.height);
}

void RvMovieGLView::setContentScaleFactor(float scale) {
    _layer->setContentsScale(scale);
}
