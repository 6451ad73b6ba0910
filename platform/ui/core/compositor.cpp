#include "platform/ui/core/compositor.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/gl/context.h"
#include "platform/gl/drawable_layer.h"
#include "platform/gl/program.h"
#include "platform/ui/core/animation_internal.h"
#include "platform/ui/core/screen.h"
#include "platform/ui/core/view.h"
#include "platform/ui/core/window.h"

namespace ui {

// The texture a view's drawn content is cached in.
struct View::ContentCache {
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    bool opaque = false;
    // Changes with every drawing into the texture (see Compositor::Item::content).
    uint64_t version = 0;
    ~ContentCache() {
        if (texture) Compositor::releaseTexture(texture);
    }
};

namespace {

constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kTexCoordAttribute = 1;
// How far (in pixels) a view may fall short of an edge of the screen and still count as
// covering it, for float noise in its transform.
constexpr double kCoverSlack = 0.01;
// Opacity at or above which a view hides what lies under it.
constexpr double kOpaqueAlpha = 0.999;
// A pass into the window redraws at most this many separate boxes of what changed; more are
// merged into the box around them all.
constexpr size_t kMaxDamageBoxes = 4;
// What changed covering more than this share of the screen is redrawn in one full pass.
constexpr double kFullPassShare = 0.75;

// Positions arrive in pixels of the target with y going down.
const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texcoord;
uniform vec2 u_size;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(a_position.x / u_size.x * 2.0 - 1.0, 1.0 - a_position.y / u_size.y * 2.0,
                       0.0, 1.0);
    v_texcoord = a_texcoord;
}
)";

// Colours and textures are premultiplied; alpha scales all four components.
const char* kColorShader = R"(
precision mediump float;
uniform vec4 u_color;
void main() { gl_FragColor = u_color; }
)";

const char* kTextureShader = R"(
precision mediump float;
uniform sampler2D u_texture;
uniform float u_alpha;
varying vec2 v_texcoord;
void main() { gl_FragColor = texture2D(u_texture, v_texcoord) * u_alpha; }
)";

// What the process's last pass cost (Compositor::lastPassScreens()).
double gLastPassScreens = 0;

// The source of content texture versions: one count for all views, so that a view made where
// another one was never takes over that one's value.
uint64_t gContentVersions = 0;

std::vector<GLuint>& garbage() {
    // Views can be released during exit, after function statics are destroyed; the list lives
    // for the whole process.
    static auto* g = new std::vector<GLuint>;
    return *g;
}

}  // namespace

Compositor::Affine Compositor::Affine::operator*(const Affine& o) const {
    Affine r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.tx = a * o.tx + c * o.ty + tx;
    r.ty = b * o.tx + d * o.ty + ty;
    return r;
}

Compositor::Extent Compositor::extentOf(const Point (&corners)[4]) {
    Extent e{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& c : corners) {
        e.x0 = std::min(e.x0, c.x);
        e.y0 = std::min(e.y0, c.y);
        e.x1 = std::max(e.x1, c.x);
        e.y1 = std::max(e.y1, c.y);
    }
    return e;
}

Compositor::ScissorBox Compositor::unite(const ScissorBox& a, const ScissorBox& b) {
    ScissorBox r;
    r.on = true;
    r.x = std::min(a.x, b.x);
    r.y = std::min(a.y, b.y);
    r.w = std::max(a.x + a.w, b.x + b.w) - r.x;
    r.h = std::max(a.y + a.h, b.y + b.h) - r.y;
    return r;
}

Compositor::ScissorBox Compositor::intersect(const ScissorBox& a, const ScissorBox& b) {
    if (!a.on) return b;
    if (!b.on) return a;
    ScissorBox r;
    r.on = true;
    r.x = std::max(a.x, b.x);
    r.y = std::max(a.y, b.y);
    r.w = std::max(0, std::min(a.x + a.w, b.x + b.w) - r.x);
    r.h = std::max(0, std::min(a.y + a.h, b.y + b.h) - r.y);
    return r;
}

bool Compositor::Item::looksLike(const Item& o) const {
    return view == o.view && std::equal(std::begin(corners), std::end(corners), o.corners) &&
           bounds == o.bounds && alpha == o.alpha && scissor == o.scissor &&
           background == o.background && content == o.content && hasLayer == o.hasLayer &&
           layerTexture == o.layerTexture && layerVersion == o.layerVersion && picture == o.picture;
}

double Compositor::lastPassScreens() {
    return gLastPassScreens;
}

void Compositor::releaseTexture(GLuint texture) {
    garbage().push_back(texture);
}

Compositor::Compositor() = default;

Compositor::~Compositor() {
    if (!ready_ || !gl::Context::shared().makeCurrent()) return;
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (target_) glDeleteTextures(1, &target_);
}

bool Compositor::setUp() {
    if (ready_) return true;
    if (failed_) return false;
    if (!gl::Context::shared().makeCurrent()) {
        failed_ = true;
        return false;
    }
    const std::initializer_list<gl::Program::Attribute> attributes = {
        {kPositionAttribute, "a_position"}, {kTexCoordAttribute, "a_texcoord"}};
    if (colorProgram_.build("compositor colour", kVertexShader, kColorShader, attributes) !=
            gl::Program::Status::Linked ||
        textureProgram_.build("compositor texture", kVertexShader, kTextureShader, attributes) !=
            gl::Program::Status::Linked) {
        failed_ = true;
        return false;
    }
    colorSize_ = colorProgram_.uniform("u_size");
    colorColor_ = colorProgram_.uniform("u_color");
    textureSize_ = textureProgram_.uniform("u_size");
    textureAlpha_ = textureProgram_.uniform("u_alpha");
    textureSampler_ = textureProgram_.uniform("u_texture");
    ready_ = true;
    return true;
}

bool Compositor::ensureTarget(int width, int height) {
    if (framebuffer_ && width == targetWidth_ && height == targetHeight_) return true;
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    if (!target_) glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        foundation::log("ui: the offscreen framebuffer (%dx%d) is incomplete", width, height);
        return false;
    }
    targetWidth_ = width;
    targetHeight_ = height;
    offscreenCurrent_ = false;
    return true;
}

bool Compositor::render(Window& window, bool presentToWindow) {
    if (!setUp()) return false;
    gl::Context::shared().makeCurrent();
    if (!garbage().empty()) {
        glDeleteTextures(static_cast<GLsizei>(garbage().size()), garbage().data());
        garbage().clear();
    }
    const Screen& screen = Screen::main();
    scale_ = screen.scale();
    width_ = screen.pixelWidth();
    height_ = screen.pixelHeight();
    window.layoutIfNeeded();

    Output output;
    presenting_ = presentToWindow && window.desktopWindow();
    if (presenting_) {
        int vx = 0, vy = 0, vw = 0, vh = 0;
        window.desktopViewport(vx, vy, vw, vh);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window.desktopWindow(), &dw, &dh);
        if (vw <= 0 || vh <= 0 || dw <= 0 || dh <= 0) return true;
        output.framebuffer = 0;
        output.x = vx;
        output.y = dh - (vy + vh);
        output.width = vw;
        output.height = vh;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (windowKeepsPicture_ < 0) {
            windowKeepsPicture_ = probeWindowKeepsPicture(dw, dh) ? 1 : 0;
            foundation::log("ui: the desktop window %s its picture between swaps",
                            windowKeepsPicture_ ? "keeps" : "does not keep");
        }
        // The last pass into the window is still there to be drawn over only where something
        // changed when the window keeps its picture and nothing about the window changed.
        const int windowShape[6] = {vx, vy, vw, vh, dw, dh};
        if (!std::equal(windowShape, windowShape + 6, windowShape_) || width_ != shownWidth_ ||
            height_ != shownHeight_) {
            shownValid_ = false;
        }
        std::copy(windowShape, windowShape + 6, windowShape_);
        shownWidth_ = width_;
        shownHeight_ = height_;
        setDrawingState();
        passPixels_ = 0;
        // The desktop window's bars around the screen's shape, when it has any.
        if (!(windowKeepsPicture_ && shownValid_) && (vw != dw || vh != dh)) {
            glViewport(0, 0, dw, dh);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            passPixels_ += static_cast<double>(dw) * dh * width_ / vw * height_ / vh;
        }
    } else {
        if (!ensureTarget(width_, height_)) return false;
        output.framebuffer = framebuffer_;
        output.width = width_;
        output.height = height_;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        setDrawingState();
        passPixels_ = 0;
    }
    bool drew = true;
    if (!pass(window, output, drew)) return false;
    ++renderCount_;
    gLastPassScreens = passPixels_ / (static_cast<double>(width_) * height_);
    if (!presenting_) offscreenCurrent_ = true;
    // A pass that found nothing changed leaves the window's picture as it is.
    if (presenting_ && drew) {
        offscreenCurrent_ = false;
        gl::Context::shared().swapWindow();
    }
    return true;
}

void Compositor::forgetWindowPicture() {
    shownValid_ = false;
}

bool Compositor::probeWindowKeepsPicture(int drawableWidth, int drawableHeight) {
    // Whether the window's back buffer still holds, after a swap, what was drawn into it: a
    // window system may hand over another buffer (or an undefined one) after each swap, and
    // SDL does not tell. Three marks, each cleared, shown and read back, must all come back.
    // The marks are all but black, so the window shows nothing to the eye before its first
    // picture.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (const GLubyte mark : {1, 2, 3}) {
        glClearColor(0, 0, static_cast<GLfloat>(mark) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl::Context::shared().swapWindow();
        GLubyte pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (glGetError() != GL_NO_ERROR || pixel[0] != 0 || pixel[1] != 0 || pixel[2] != mark)
            return false;
    }
    return true;
}

void Compositor::setDrawingState() {
    // Other drawers share the context; set every piece of state this drawing relies on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blending_ = true;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void Compositor::setBlending(bool on) {
    if (on == blending_) return;
    if (on) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    blending_ = on;
}

bool Compositor::pass(Window& window, const Output& output, bool& drew) {
    output_ = output;
    glViewport(output.x, output.y, output.width, output.height);
    currentScissor_ = ScissorBox();
    clip_ = ScissorBox();

    std::vector<Item> items;
    collect(window, Affine(), 1.0, ScissorBox(), items);
    // Whatever lies under the last view that covers the screen opaquely cannot be seen: it is
    // neither brought up to date nor drawn.
    size_t first = items.size();
    while (first > 0 && !coversScreen(items[first - 1])) --first;
    const size_t cover = first;
    const size_t start = cover == 0 ? 0 : cover - 1;
    for (size_t i = start; i < items.size(); ++i) prepare(items[i]);

    std::vector<ScissorBox> boxes;
    const bool partial = presenting_ && windowKeepsPicture_ == 1 && shownValid_ &&
                         start == shownStart_ && damage(items, shown_, start, boxes);
    if (!partial) boxes.assign(1, ScissorBox());
    drew = !boxes.empty();
    for (const ScissorBox& box : boxes) {
        clip_ = box;
        if (cover == 0) {
            currentScissor_ = clip_;
            applyScissor(clip_);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            passPixels_ += clip_.on ? static_cast<double>(clip_.w) * clip_.h
                                    : static_cast<double>(width_) * height_;
        }
        for (size_t i = start; i < items.size(); ++i) drawItem(items[i]);
    }
    clip_ = ScissorBox();
    glDisable(GL_SCISSOR_TEST);
    if (presenting_) {
        shown_ = std::move(items);
        shownStart_ = start;
        shownValid_ = true;
    }
    return true;
}

void Compositor::prepare(Item& item) {
    View& view = *item.view;
    item.background = view.backgroundColor();
    if (view.drawsContent()) item.content = updateContent(view, view.bounds());
    if (const auto& layer = view.drawableLayer()) {
        item.hasLayer = true;
        // A drawer takes its newest picture now, which also settles the part it covers.
        if (layer->drawer()) layer->prepareToDraw();
        item.layerTexture = layer->texture();
        item.layerVersion = layer->version();
        item.picture = layer->contentRect();
    }
}

Compositor::ScissorBox Compositor::pixelBox(const Item& item) const {
    const Extent e = extentOf(item.corners);
    ScissorBox box;
    box.on = true;
    box.x = std::max(0, static_cast<int>(std::floor(e.x0)));
    box.y = std::max(0, static_cast<int>(std::floor(e.y0)));
    box.w = std::max(0, std::min(width_, static_cast<int>(std::ceil(e.x1))) - box.x);
    box.h = std::max(0, std::min(height_, static_cast<int>(std::ceil(e.y1))) - box.y);
    return intersect(box, item.scissor);
}

bool Compositor::damage(const std::vector<Item>& items, const std::vector<Item>& before,
                        size_t start, std::vector<ScissorBox>& boxes) const {
    // Another set of views, or views in another order: everything is drawn again.
    if (items.size() != before.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].view != before[i].view) return false;
    }
    auto add = [&](ScissorBox box) {
        if (box.w <= 0 || box.h <= 0) return;
        // Boxes that touch or overlap become one; the merged box may now touch another.
        for (bool merged = true; merged;) {
            merged = false;
            for (auto it = boxes.begin(); it != boxes.end(); ++it) {
                if (box.x > it->x + it->w || it->x > box.x + box.w || box.y > it->y + it->h ||
                    it->y > box.y + box.h)
                    continue;
                box = unite(box, *it);
                boxes.erase(it);
                merged = true;
                break;
            }
        }
        boxes.push_back(box);
    };
    for (size_t i = start; i < items.size(); ++i) {
        const Item& now = items[i];
        const Item& then = before[i];
        if (now.looksLike(then)) continue;
        Item samePicture = then;
        samePicture.layerVersion = now.layerVersion;
        if (now.hasLayer && now.view->drawableLayer()->drawer() && now.looksLike(samePicture)) {
            // Only the drawer's picture is new: its part of the view, not the bars around it.
            Point picture[4];
            areaCorners(now, now.picture, picture);
            Item area = now;
            std::copy(std::begin(picture), std::end(picture), area.corners);
            add(pixelBox(area));
            continue;
        }
        add(pixelBox(then));
        add(pixelBox(now));
    }
    if (boxes.size() > kMaxDamageBoxes) {
        ScissorBox all = boxes.front();
        for (const ScissorBox& b : boxes) all = unite(all, b);
        boxes.assign(1, all);
    }
    double area = 0;
    for (const ScissorBox& b : boxes) area += static_cast<double>(b.w) * b.h;
    return area <= kFullPassShare * width_ * height_;
}

void Compositor::applyScissor(const ScissorBox& box) {
    if (!box.on) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // The boxes are in screen pixels counted from the top; GL counts the output's rows from
    // the bottom, and the output may show the screen larger or smaller.
    const double sx = static_cast<double>(output_.width) / width_;
    const double sy = static_cast<double>(output_.height) / height_;
    const long x0 = std::lround(box.x * sx), x1 = std::lround((box.x + box.w) * sx);
    const long y0 = std::lround((height_ - (box.y + box.h)) * sy);
    const long y1 = std::lround((height_ - box.y) * sy);
    glScissor(output_.x + static_cast<int>(x0), output_.y + static_cast<int>(y0),
              static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

void Compositor::countPixels(const Point (&corners)[4]) {
    const Extent e = extentOf(corners);
    const double x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
    double left = 0, top = 0, right = width_, bottom = height_;
    if (currentScissor_.on) {
        left = currentScissor_.x;
        top = currentScissor_.y;
        right = currentScissor_.x + currentScissor_.w;
        bottom = currentScissor_.y + currentScissor_.h;
    }
    const double w = std::min(x1, right) - std::max(x0, left);
    const double h = std::min(y1, bottom) - std::max(y0, top);
    if (w > 0 && h > 0) passPixels_ += w * h;
}

void Compositor::collect(View& view, const Affine& parent, double parentAlpha, ScissorBox scissor,
                         std::vector<Item>& items) {
    if (view.isHidden()) return;
    detail::Presentation p;
    detail::presentation(view, p);
    const double alpha = parentAlpha * (p.hasAlpha ? p.alpha : view.alpha());
    if (alpha <= 0.001) return;
    const Point center = p.hasCenter ? p.center : view.center();
    const Rect bounds = p.hasBounds ? p.bounds : view.bounds();
    const double rotation = p.hasRotation ? p.rotation : view.rotation();

    Affine local;
    local.tx = center.x;
    local.ty = center.y;
    if (rotation != 0) {
        const double c = std::cos(rotation), s = std::sin(rotation);
        Affine r;
        r.a = c;
        r.b = s;
        r.c = -s;
        r.d = c;
        local = local * r;
    }
    if (p.scaleX != 1.0) {
        Affine s;
        s.a = p.scaleX;
        local = local * s;
    }
    Affine shift;
    shift.tx = -bounds.midX();
    shift.ty = -bounds.midY();
    const Affine m = parent * local * shift;

    // Corners in screen pixels: top left, top right, bottom left, bottom right.
    auto toPixels = [&](Point q) {
        Point s = m.apply(q);
        return Point(s.x * scale_, s.y * scale_);
    };
    Item item{};
    item.view = &view;
    item.transform = m;
    item.bounds = bounds;
    item.corners[0] = toPixels(bounds.origin);
    item.corners[1] = toPixels({bounds.maxX(), bounds.minY()});
    item.corners[2] = toPixels({bounds.minX(), bounds.maxY()});
    item.corners[3] = toPixels({bounds.maxX(), bounds.maxY()});
    item.alpha = alpha;
    item.scissor = scissor;
    // A view wholly outside the screen, or outside what its ancestors clip to, shows nothing:
    // it is neither brought up to date nor drawn. Its subviews may still show.
    const ScissorBox inSight = pixelBox(item);
    if (inSight.w > 0 && inSight.h > 0) items.push_back(item);
    const Point(&corners)[4] = item.corners;

    if (view.clipsToBounds()) {
        const Extent e = extentOf(corners);
        ScissorBox box;
        box.on = true;
        box.x = static_cast<int>(std::floor(e.x0 + 0.5));
        box.y = static_cast<int>(std::floor(e.y0 + 0.5));
        box.w = std::max(0, static_cast<int>(std::floor(e.x1 + 0.5)) - box.x);
        box.h = std::max(0, static_cast<int>(std::floor(e.y1 + 0.5)) - box.y);
        box = intersect(box, scissor);
        if (box.w == 0 || box.h == 0) return;
        scissor = box;
    }
    auto subviews = view.subviews();
    for (auto& sub : subviews) collect(*sub, m, alpha, scissor, items);
}

bool Compositor::coversScreen(const Item& item) const {
    if (item.alpha < kOpaqueAlpha || item.view->backgroundColor().a < kOpaqueAlpha) return false;
    if (item.scissor.on &&
        (item.scissor.x > 0 || item.scissor.y > 0 || item.scissor.x + item.scissor.w < width_ ||
         item.scissor.y + item.scissor.h < height_))
        return false;
    // Upright (corners on a rectangle with the screen's axes) and over every edge.
    const Point(&c)[4] = item.corners;
    if (std::fabs(c[0].y - c[1].y) > kCoverSlack || std::fabs(c[0].x - c[2].x) > kCoverSlack)
        return false;
    const double left = std::min(c[0].x, c[3].x), right = std::max(c[0].x, c[3].x);
    const double top = std::min(c[0].y, c[3].y), bottom = std::max(c[0].y, c[3].y);
    return left <= kCoverSlack && top <= kCoverSlack && right >= width_ - kCoverSlack &&
           bottom >= height_ - kCoverSlack;
}

void Compositor::drawItem(const Item& item) {
    View& view = *item.view;
    if (clip_.on) {
        const ScissorBox inside = intersect(pixelBox(item), clip_);
        if (inside.w <= 0 || inside.h <= 0) return;
    }
    currentScissor_ = intersect(item.scissor, clip_);
    applyScissor(currentScissor_);
    const auto& layer = view.drawableLayer();
    if (layer && layer->drawer()) {
        drawLayer(item, *layer);
    } else {
        const Color bg = view.backgroundColor();
        if (!bg.isClear()) fillQuad(item.corners, bg, item.alpha);
    }
    if (view.drawsContent()) drawContent(view, item.corners, item.alpha);
    if (layer && !layer->drawer() && layer->texture() && layer->presentedCount() > 0) {
        textureQuad(layer->texture(), item.corners, true, item.alpha);
        if (presenting_) layer->noteShown();
    }
}

void Compositor::areaCorners(const Item& item, const gl::DrawableLayer::ContentRect& area,
                             Point (&out)[4]) const {
    const Rect& b = item.bounds;
    auto toPixels = [&](double fx, double fy) {
        Point s = item.transform.apply({b.x() + fx * b.width(), b.y() + fy * b.height()});
        return Point(s.x * scale_, s.y * scale_);
    };
    out[0] = toPixels(area.left, area.top);
    out[1] = toPixels(area.right, area.top);
    out[2] = toPixels(area.left, area.bottom);
    out[3] = toPixels(area.right, area.bottom);
}

void Compositor::drawLayer(const Item& item, gl::DrawableLayer& layer) {
    // The drawer took its picture and set the part it covers when the pass began (prepare()).
    const gl::DrawableLayer::ContentRect c = item.picture;
    // The view's background shows only where the picture does not: the bars around it.
    const Color bg = item.view->backgroundColor();
    if (!bg.isClear()) {
        Point bar[4];
        if (c.isEmpty()) {
            fillQuad(item.corners, bg, item.alpha);
        } else {
            const gl::DrawableLayer::ContentRect bands[4] = {{0, 0, 1, c.top},
                                                             {0, c.bottom, 1, 1},
                                                             {0, c.top, c.left, c.bottom},
                                                             {c.right, c.top, 1, c.bottom}};
            for (const auto& band : bands) {
                if (band.isEmpty()) continue;
                areaCorners(item, band, bar);
                fillQuad(bar, bg, item.alpha);
            }
        }
    }
    if (c.isEmpty()) return;
    Point picture[4];
    areaCorners(item, c, picture);
    gl::DrawableLayer::Quad target{};
    for (int i = 0; i < 4; ++i) {
        target.x[i] = static_cast<float>(picture[i].x);
        target.y[i] = static_cast<float>(picture[i].y);
    }
    target.targetWidth = width_;
    target.targetHeight = height_;
    target.alpha = static_cast<float>(item.alpha);
    layer.drawInto(target);
    countPixels(picture);
    if (presenting_) layer.noteShown();
    // The drawer may have changed what the compositor's own quads rely on.
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blending_ = true;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Compositor::drawContent(View& view, const Point (&corners)[4], double alpha) {
    const auto& cache = view.contentCache_;
    if (!cache || !cache->texture || cache->version == 0) return;
    textureQuad(cache->texture, corners, false, alpha);
}

uint64_t Compositor::updateContent(View& view, const Rect& bounds) {
    const double scale = view.contentScale();
    const int w = static_cast<int>(std::ceil(bounds.width() * scale - 1e-6));
    const int h = static_cast<int>(std::ceil(bounds.height() * scale - 1e-6));
    if (w <= 0 || h <= 0) {
        // Nothing to show; a texture of an earlier size must not show either.
        if (view.contentCache_) view.contentCache_->version = 0;
        return 0;
    }
    auto& cache = view.contentCache_;
    if (!cache) cache = std::make_shared<View::ContentCache>();
    if (view.needsDisplay_ || !cache->texture || cache->width != w || cache->height != h) {
        // Drawn into the compositor's own memory, kept from one drawing to the next, and turned
        // into GL's byte order where it lies (Cairo's rows of a 32-bit format are exactly w
        // pixels long, as GL ES wants them).
        const size_t pixels = static_cast<size_t>(w) * h;
        if (scratch_.size() < pixels) scratch_.resize(pixels);
        std::fill_n(scratch_.begin(), pixels, 0u);
        unsigned char* data = reinterpret_cast<unsigned char*>(scratch_.data());
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, w / bounds.width(), h / bounds.height());
        cairo_translate(cr, -bounds.x(), -bounds.y());
        view.draw(cr, bounds);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        // Cairo keeps 0xAARRGGBB words; GL ES takes bytes in R, G, B, A order.
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t v = scratch_[i];
            unsigned char* out = data + 4 * i;
            out[0] = static_cast<unsigned char>((v >> 16) & 0xff);
            out[1] = static_cast<unsigned char>((v >> 8) & 0xff);
            out[2] = static_cast<unsigned char>(v & 0xff);
            out[3] = static_cast<unsigned char>((v >> 24) & 0xff);
        }
        if (!cache->texture) {
            glGenTextures(1, &cache->texture);
            glBindTexture(GL_TEXTURE_2D, cache->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        } else {
            glBindTexture(GL_TEXTURE_2D, cache->texture);
        }
        if (cache->width == w && cache->height == h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        }
        // The memory stays for the next drawing, unless a view larger than the screen took
        // it: that one is not kept for the rest of the run.
        if (scratch_.size() > static_cast<size_t>(width_) * height_) {
            scratch_.clear();
            scratch_.shrink_to_fit();
        }
        cache->width = w;
        cache->height = h;
        cache->version = ++gContentVersions;
        view.needsDisplay_ = false;
    }
    return cache->version;
}

void Compositor::fillQuad(const Point (&corners)[4], const Color& color, double alpha) {
    const GLfloat positions[8] = {
        static_cast<GLfloat>(corners[0].x), static_cast<GLfloat>(corners[0].y),
        static_cast<GLfloat>(corners[1].x), static_cast<GLfloat>(corners[1].y),
        static_cast<GLfloat>(corners[2].x), static_cast<GLfloat>(corners[2].y),
        static_cast<GLfloat>(corners[3].x), static_cast<GLfloat>(corners[3].y)};
    const float a = static_cast<float>(color.a * alpha);
    // An opaque colour replaces what lies below: the same pixels as blending it, but the
    // rasteriser neither reads the target nor keeps what it covers (a software rasteriser
    // then shades whole tiles without loading them).
    setBlending(a < 1.0f);
    colorProgram_.use();
    glUniform2f(colorSize_, static_cast<GLfloat>(width_), static_cast<GLfloat>(height_));
    glUniform4f(colorColor_, color.r * a, color.g * a, color.b * a, a);
    glEnableVertexAttribArray(kPositionAttribute);
    glDisableVertexAttribArray(kTexCoordAttribute);
    glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    countPixels(corners);
}

void Compositor::textureQuad(GLuint texture, const Point (&corners)[4], bool flipped, double alpha,
                             float texRight, float texBottom) {
    const GLfloat positions[8] = {
        static_cast<GLfloat>(corners[0].x), static_cast<GLfloat>(corners[0].y),
        static_cast<GLfloat>(corners[1].x), static_cast<GLfloat>(corners[1].y),
        static_cast<GLfloat>(corners[2].x), static_cast<GLfloat>(corners[2].y),
        static_cast<GLfloat>(corners[3].x), static_cast<GLfloat>(corners[3].y)};
    const GLfloat top = flipped ? texBottom : 0.0f, bottom = flipped ? 0.0f : texBottom;
    const GLfloat texcoords[8] = {0, top, texRight, top, 0, bottom, texRight, bottom};
    setBlending(true);
    textureProgram_.use();
    glUniform2f(textureSize_, static_cast<GLfloat>(width_), static_cast<GLfloat>(height_));
    glUniform1f(textureAlpha_, static_cast<GLfloat>(alpha));
    glUniform1i(textureSampler_, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnableVertexAttribArray(kPositionAttribute);
    glEnableVertexAttribArray(kTexCoordAttribute);
    glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    countPixels(corners);
}

Image::Ptr Compositor::readPixels() {
    if (!ready_ || !offscreenCurrent_ || !gl::Context::shared().makeCurrent()) return nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return nullptr;
    // GL's first row is the bottom one.
    std::vector<uint8_t> flipped(rgba.size());
    const size_t row = static_cast<size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(flipped.data() + static_cast<size_t>(y) * row,
                    rgba.data() + static_cast<size_t>(height_ - 1 - y) * row, row);
    // The offscreen picture is opaque (cleared to black, drawn over with premultiplied
    // colours), so straight and premultiplied colours are the same.
    return Image::fromRGBA(flipped.data(), width_, height_, static_cast<int>(row), true, scale_);
}

}  // namespace ui
