/*
 * Keeps the last I420 picture as three luminance textures and paints it, letterboxed, through a
 * YUV-to-RGB shader into the layer's renderbuffer. A sample enters through showSample, which sets
 * GL up on first need, works out the colour matrix, uploads the planes and draws. Resizing, moving
 * into a window and clearing draw again without a new sample, from the textures and the values
 * kept in members. Drawing needs glReady_, and hasPicture_ decides between the picture and plain
 * black.
 */
#include "platform/media/movie_picture_view.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/context.h"
#include "platform/gl/drawable_layer.h"
#include "platform/gl/program.h"

namespace media::detail {

namespace {

// Fixed attribute locations, handed to the program when it is built, so draw() can set the vertex
// arrays without looking them up.
constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kTexCoordAttribute = 1;

const char* const kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texcoord;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texcoord = a_texcoord;
}
)";

// Each plane's texture is as wide as its rows in memory; u_scale keeps the lookup inside the
// picture. The matrix takes video-range or full-range YUV to RGB for the picture's colour
// matrix.
const char* const kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D u_y;
uniform sampler2D u_u;
uniform sampler2D u_v;
uniform vec2 u_scale0;
uniform vec2 u_scale1;
uniform vec2 u_scale2;
uniform mat3 u_matrix;
uniform vec3 u_offset;
void main() {
    vec3 yuv = vec3(texture2D(u_y, v_texcoord * u_scale0).r,
                    texture2D(u_u, v_texcoord * u_scale1).r,
                    texture2D(u_v, v_texcoord * u_scale2).r);
    gl_FragColor = vec4(clamp(u_matrix * (yuv - u_offset), 0.0, 1.0), 1.0);
}
)";

}  // namespace

MoviePictureView::MoviePictureView(const ui::Rect& frame)
    : ui::View(frame), layer_(std::make_shared<gl::DrawableLayer>()) {
    setBackgroundColor(ui::Color::black());
    setName("moviePictureView");
    layer_->setOpaque(true);
    setDrawableLayer(layer_);
}

MoviePictureView::~MoviePictureView() {
    releaseGL();
}

// Tries once: after a failure glTried_ stays true and glReady_ false, so later calls answer false
// at once and pictures are still counted but not drawn.
bool MoviePictureView::setUpGL() {
    if (glTried_) return glReady_;
    glTried_ = true;
    if (!gl::Context::shared().makeCurrent()) return false;
    if (program_.build("movie picture", kVertexShader, kFragmentShader,
                       {{kPositionAttribute, "a_position"}, {kTexCoordAttribute, "a_texcoord"}}) !=
        gl::Program::Status::Linked) {
        return false;
    }
    program_.use();
    // A sampler uniform holds a texture unit's number, not a texture's name. Plane n stays on unit
    // n in upload() and draw(), so this is set once, while the program is in use.
    glUniform1i(program_.uniform("u_y"), 0);
    glUniform1i(program_.uniform("u_u"), 1);
    glUniform1i(program_.uniform("u_v"), 2);
    uniformScale_[0] = program_.uniform("u_scale0");
    uniformScale_[1] = program_.uniform("u_scale1");
    uniformScale_[2] = program_.uniform("u_scale2");
    uniformMatrix_ = program_.uniform("u_matrix");
    uniformOffset_ = program_.uniform("u_offset");

    glGenTextures(3, textures_.data());
    for (GLuint texture : textures_) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // OpenGL ES 2 samples a texture whose sides are not powers of two only with clamped edges
        // and a filter without mipmaps; plane sizes are seldom powers of two.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &renderbuffer_);
    glReady_ = true;
    return true;
}

void MoviePictureView::releaseGL() {
    if (!glReady_ || !gl::Context::shared().makeCurrent()) return;
    glDeleteTextures(3, textures_.data());
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    program_.reset();
    glReady_ = false;
}

void MoviePictureView::setColorMatrix(const GstVideoInfo& info) {
    gdouble kr = 0, kb = 0;
    if (!gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb)) {
        // Unlabelled pictures: high definition is BT.709, the rest BT.601.
        const bool hd = GST_VIDEO_INFO_HEIGHT(&info) > 576;
        kr = hd ? 0.2126 : 0.299;
        kb = hd ? 0.0722 : 0.114;
    }
    gint offsets[GST_VIDEO_MAX_COMPONENTS] = {0};
    gint scales[GST_VIDEO_MAX_COMPONENTS] = {0};
    // For 8-bit video range this gives offsets 16, 128, 128 and scales 219, 224, 224; for full
    // range 0, 128, 128 and 255 for each.
    gst_video_color_range_offsets(info.colorimetry.range, info.finfo, offsets, scales);
    // The three weights add up to 1: for BT.709, 1 - 0.2126 - 0.0722 = 0.7152.
    const double kg = 1.0 - kr - kb;
    // Rows of the YUV → RGB matrix for Y in 0..1 and U, V in -0.5..0.5.
    const double rows[3][3] = {{1.0, 0.0, 2.0 * (1.0 - kr)},
                               {1.0, -2.0 * kb * (1.0 - kb) / kg, -2.0 * kr * (1.0 - kr) / kg},
                               {1.0, 2.0 * (1.0 - kb), 0.0}};
    // The shader gets the matrix with each column scaled from the stored range to the
    // nominal one, column major, and the offsets in texture units.
    for (int c = 0; c < 3; ++c) {
        // Video-range luma is stretched by 255 / 219: a stored 235 becomes (235 - 16) / 255 * 255
        // / 219 = 1, full white. A scale of 0 would divide by zero, so it counts as 1.
        const double scale = scales[c] > 0 ? 255.0 / scales[c] : 1.0;
        // Column c fills three neighbouring places. The BT.709 red share of V, rows[0][2] =
        // 1.5748, lands in matrix_[6], as OpenGL ES 2 cannot transpose the matrix on upload.
        for (int r = 0; r < 3; ++r) matrix_[c * 3 + r] = static_cast<float>(rows[r][c] * scale);
        offset_[c] = static_cast<float>(offsets[c] / 255.0);
    }
}

// Caps and buffer are borrowed from the sample and not released here. A null sample, or one in
// another format than I420, changes nothing, not even the count.
void MoviePictureView::showSample(GstSample* sample) {
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
        return;
    }
    ++received_;
    // A ratio part of 0 is raised to 1, which keeps the division below defined. For example, 720 ×
    // 576 pixels with a ratio of 16/15 display as 768 × 576.
    const double parN = std::max(1, GST_VIDEO_INFO_PAR_N(&info));
    const double parD = std::max(1, GST_VIDEO_INFO_PAR_D(&info));
    pictureSize_ = ui::Size(std::round(GST_VIDEO_INFO_WIDTH(&info) * parN / parD),
                            GST_VIDEO_INFO_HEIGHT(&info));
    // The count and the size are already updated here, so they also follow pictures that arrive
    // without a window or without GL.
    if (!window() || !setUpGL() || !gl::Context::shared().makeCurrent()) return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
    setColorMatrix(info);
    upload(frame);
    gst_video_frame_unmap(&frame);
    // Set only after an upload, so draw() never samples textures without storage. The frame can be
    // unmapped before drawing because GL has copied its bytes by then.
    hasPicture_ = true;
    draw();
}

void MoviePictureView::upload(const GstVideoFrame& frame) {
    // Each texture is exactly one stride wide, so rows follow each other without padding. With the
    // default alignment of 4, a stride that is no multiple of 4 would shear the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int plane = 0; plane < 3; ++plane) {
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane);
        const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        const void* data = GST_VIDEO_FRAME_PLANE_DATA(&frame, plane);
        glActiveTexture(GL_TEXTURE0 + plane);
        glBindTexture(GL_TEXTURE_2D, textures_[plane]);
        // Storage is made anew only when the stride or height changes. The remembered sizes start
        // at 0, so the first picture takes this path; later ones of the same size only replace the
        // pixels.
        if (stride != textureWidths_[plane] || height != textureHeights_[plane]) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, stride, height, 0, GL_LUMINANCE,
                         GL_UNSIGNED_BYTE, data);
            textureWidths_[plane] = stride;
            textureHeights_[plane] = height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, stride, height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            data);
        }
        // A row of 1918 pixels in a stride of 1920 gives about 0.999, which keeps the padding
        // bytes at the row's end out of the picture.
        planeScales_[plane] = stride > 0 ? static_cast<float>(width) / stride : 1.0f;
    }
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void MoviePictureView::draw() {
    if (!glReady_ || !gl::Context::shared().makeCurrent()) return;
    layer_->setContentsScale(static_cast<float>(contentScale()));
    layer_->setBounds(static_cast<float>(bounds().width()), static_cast<float>(bounds().height()));
    const int width = layer_->pixelWidth();
    const int height = layer_->pixelHeight();
    // Storage without pixels cannot make a complete framebuffer.
    if (width <= 0 || height <= 0) return;

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Bound ahead of renderbufferStorage(), which is not told which renderbuffer to use.
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    // New storage is needed when the layer's pixel size has changed or when the layer does not yet
    // use this view's renderbuffer.
    if (layer_->drawableWidth() != width || layer_->drawableHeight() != height ||
        layer_->renderbuffer() != renderbuffer_) {
        layer_->renderbufferStorage();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer_);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    const int backingWidth = layer_->drawableWidth();
    const int backingHeight = layer_->drawableHeight();

    glViewport(0, 0, backingWidth, backingHeight);
    // The context is shared, so blending or a scissor left on by other drawing must be switched
    // off; a scissor would also limit glClear.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (hasPicture_ && pictureSize_.width > 0 && pictureSize_.height > 0) {
        // Letterboxed at the display aspect.
        const double pictureAspect = pictureSize_.width / pictureSize_.height;
        const double viewAspect = static_cast<double>(backingWidth) / backingHeight;
        float qx = 1, qy = 1;
        // A 16:9 picture in a 4:3 view: 1.778 > 1.333, so qy = 0.75 and an eighth of the height
        // stays black above and below. A narrower picture gets its bars at the sides.
        if (pictureAspect > viewAspect) {
            qy = static_cast<float>(viewAspect / pictureAspect);
        } else {
            qx = static_cast<float>(pictureAspect / viewAspect);
        }
        // Bottom left, bottom right, top left, top right; the picture's first row at the top.
        const GLfloat positions[8] = {-qx, -qy, qx, -qy, -qx, qy, qx, qy};
        const GLfloat texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
        program_.use();
        for (int plane = 0; plane < 3; ++plane) {
            glUniform2f(uniformScale_[plane], planeScales_[plane], 1.0f);
            glActiveTexture(GL_TEXTURE0 + plane);
            glBindTexture(GL_TEXTURE_2D, textures_[plane]);
        }
        glUniformMatrix3fv(uniformMatrix_, 1, GL_FALSE, matrix_.data());
        glUniform3f(uniformOffset_, offset_[0], offset_[1], offset_[2]);
        // With no buffer bound, the pointers below are read as client memory; with one bound, they
        // would be taken as offsets into it. Both arrays live until glDrawArrays has read them.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(kPositionAttribute);
        glEnableVertexAttribArray(kTexCoordAttribute);
        glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glActiveTexture(GL_TEXTURE0);
    }
    // Counts presentations, so drawing the same picture again at a new size adds one, while plain
    // black adds none.
    if (layer_->present()) {
        if (hasPicture_) ++drawn_;
        setNeedsComposite();
    }
}

void MoviePictureView::clear() {
    // The textures keep their pixels and storage; this flag alone stops draw() from showing them,
    // and a next picture of the same size reuses the storage.
    hasPicture_ = false;
    pictureSize_ = ui::Size();
    if (glReady_) draw();
}

void MoviePictureView::boundsSizeChanged(ui::Size oldSize) {
    ui::View::boundsSizeChanged(oldSize);
    // The textures keep the last picture; it is drawn again at the new size.
    if (hasPicture_ && window()) draw();
}

void MoviePictureView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    if (hasPicture_ && window()) draw();
}

void MoviePictureView::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    // After clear() the size is 0 × 0 again, while the count of drawings runs on.
    out["picture"] = {pictureSize_.width, pictureSize_.height};
    out["picturesDrawn"] = drawn_;
}

}  // namespace media::detail
