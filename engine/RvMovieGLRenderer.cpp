#include "engine/RvMovieGLRenderer.h"

#include <charconv>
#include <cstddef>

#include "platform/foundation/log.h"

namespace {

const char* const kFragmentShaderRGB = R"(
varying highp vec2 v_texcoord;
uniform sampler2D s_texture;
void main() {
    gl_FragColor = texture2D(s_texture, v_texcoord);
}
)";

// The luma weights of red and blue of each matrix (green takes the rest).
struct LumaWeights {
    double red, blue;
};
constexpr LumaWeights kBT601Weights{0.299, 0.114};
constexpr LumaWeights kBT709Weights{0.2126, 0.0722};
constexpr LumaWeights kBT2020Weights{0.2627, 0.0593};

// Code values on the 0..255 scale: black and the span of luma, the centre and the span of the
// colour differences, in limited range; full range spans all 255 steps.
constexpr double kLimitedBlack = 16.0;
constexpr double kLimitedLumaSpan = 219.0;
constexpr double kLimitedChromaSpan = 224.0;
constexpr double kChromaCentre = 128.0;
constexpr double kFullSpan = 255.0;

// Linear filtering without mipmaps and clamp-to-edge wrapping make a texture of any size
// complete in OpenGL ES 2.0, not only one whose sides are powers of two.
void setTextureParameters() {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Replaces the image of the bound texture with `pixels` of width × height. The texture's
// storage is (re)allocated only when the size differs from the one it holds (`allocated`),
// so that a stream of pictures of one size is only ever copied into existing storage.
void uploadImage(GLenum format, GLsizei width, GLsizei height, const void* pixels,
                 GLsizei (&allocated)[2]) {
    if (allocated[0] != width || allocated[1] != height) {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                     GL_UNSIGNED_BYTE, nullptr);
        setTextureParameters();
        allocated[0] = width;
        allocated[1] = height;
    }
    if (width > 0 && height > 0) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    }
}

// A picture GL cannot hold as one texture would only set the GL error flag and leave the old
// picture; it is refused with a line instead, like any other frame that cannot be shown.
bool fitsTexture(const char* renderer, const RvVideoFrame& frame) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (frame.width == 0 || frame.height == 0 || frame.width > static_cast<uint32_t>(maxSize) ||
        frame.height > static_cast<uint32_t>(maxSize)) {
        foundation::log("%s: refused a frame of %ux%u (texture sides 1 to %d)", renderer,
                        frame.width, frame.height, maxSize);
        return false;
    }
    return true;
}

// A GLSL ES float literal that reads back as `value` (never an integer literal, which GLSL ES
// would not mix with floats; not through the C locale, whose decimal mark may be a comma).
std::string glslFloat(GLfloat value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string literal(text, error == std::errc() ? end : text);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

// The YUV shader with `t` written in as constants: luma scaled once and shared by the three
// colours, and only the terms of the matrix that are not zero.
std::string fragmentShaderYUV(const RvMovieGLRenderer_YUV::ColorTransform& t) {
    return foundation::format(R"(
varying highp vec2 v_texcoord;
uniform sampler2D s_texture_y;
uniform sampler2D s_texture_u;
uniform sampler2D s_texture_v;
void main() {
    highp float y = (texture2D(s_texture_y, v_texcoord).r - %s) * %s;
    highp float u = texture2D(s_texture_u, v_texcoord).r - %s;
    highp float v = texture2D(s_texture_v, v_texcoord).r - %s;
    gl_FragColor = vec4(y + %s * v, y + %s * u + %s * v, y + %s * u, 1.0);
}
)",
                              glslFloat(t.offset[0]).c_str(), glslFloat(t.matrix[0]).c_str(),
                              glslFloat(t.offset[1]).c_str(), glslFloat(t.offset[2]).c_str(),
                              glslFloat(t.matrix[6]).c_str(), glslFloat(t.matrix[4]).c_str(),
                              glslFloat(t.matrix[7]).c_str(), glslFloat(t.matrix[5]).c_str());
}

}  // namespace

// RGB

RvMovieGLRenderer_RGB::~RvMovieGLRenderer_RGB() {
    if (_texture) glDeleteTextures(1, &_texture);
}

const char* RvMovieGLRenderer_RGB::fragmentShader() const {
    return kFragmentShaderRGB;
}

void RvMovieGLRenderer_RGB::resolveUniforms(GLuint program) {
    _uniformSampler = glGetUniformLocation(program, "s_texture");
}

bool RvMovieGLRenderer_RGB::setFrame(const RvVideoFrame& frame) {
    const auto* rgbFrame = dynamic_cast<const RvVideoFrameRGB*>(&frame);
    if (!rgbFrame) {
        foundation::log("RvMovieGLRenderer_RGB: refused a frame that is not RGB");
        return false;
    }
    if (!fitsTexture("RvMovieGLRenderer_RGB", frame)) return false;
    // The texture is specified straight from the frame's buffer, so the buffer must be exactly
    // the rows GL will read: width × 3 bytes each, no gaps, height rows. OpenGL ES 2.0 has no
    // way to skip padding at the end of a row, so a frame with gaps is refused as well.
    const size_t row = static_cast<size_t>(frame.width) * 3;
    const size_t needed = row * frame.height;
    if (rgbFrame->rgb.size() != needed || rgbFrame->linesize != row) {
        foundation::log(
            "RvMovieGLRenderer_RGB: refused a frame of %ux%u with %zu bytes in rows of %u "
            "(needs %zu in rows of %zu)",
            frame.width, frame.height, rgbFrame->rgb.size(), rgbFrame->linesize, needed, row);
        return false;
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (_texture == 0) glGenTextures(1, &_texture);
    glBindTexture(GL_TEXTURE_2D, _texture);
    uploadImage(GL_RGB, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height),
                rgbFrame->rgb.data(), _allocated);
    return true;
}

bool RvMovieGLRenderer_RGB::prepareRender() {
    if (_texture == 0) return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _texture);
    glUniform1i(_uniformSampler, 0);
    return true;
}

// YUV

RvMovieGLRenderer_YUV::RvMovieGLRenderer_YUV()
    : _fragmentShader(fragmentShaderYUV(colorTransform(_colorMatrix, _colorRange))) {}

RvMovieGLRenderer_YUV::~RvMovieGLRenderer_YUV() {
    if (_textures[0]) glDeleteTextures(3, _textures);
}

int RvMovieGLRenderer_YUV::shaderVariant() const {
    return static_cast<int>(_colorMatrix) * 2 + static_cast<int>(_colorRange);
}

void RvMovieGLRenderer_YUV::resolveUniforms(GLuint program) {
    _uniformSamplers[0] = glGetUniformLocation(program, "s_texture_y");
    _uniformSamplers[1] = glGetUniformLocation(program, "s_texture_u");
    _uniformSamplers[2] = glGetUniformLocation(program, "s_texture_v");
}

RvMovieGLRenderer_YUV::ColorTransform RvMovieGLRenderer_YUV::colorTransform(
    RvVideoColorMatrix matrix, RvVideoColorRange range) {
    const LumaWeights k = matrix == RvVideoColorMatrixBT709    ? kBT709Weights
                          : matrix == RvVideoColorMatrixBT2020 ? kBT2020Weights
                                                               : kBT601Weights;
    const double kg = 1.0 - k.red - k.blue;
    const bool full = range == RvVideoColorRangeFull;
    // Texel values (code / 255) to luma 0..1 and colour differences -0.5..0.5.
    const double lumaScale = full ? 1.0 : kFullSpan / kLimitedLumaSpan;
    const double chromaScale = full ? 1.0 : kFullSpan / kLimitedChromaSpan;
    // R = Y + 2(1 - Kr) V;  G = Y - 2Kb(1 - Kb)/Kg U - 2Kr(1 - Kr)/Kg V;  B = Y + 2(1 - Kb) U.
    const double m[3][3] = {
        // rows R, G, B; columns Y, U, V
        {lumaScale, 0.0, chromaScale * 2.0 * (1.0 - k.red)},
        {lumaScale, -chromaScale * 2.0 * k.blue * (1.0 - k.blue) / kg,
         -chromaScale * 2.0 * k.red * (1.0 - k.red) / kg},
        {lumaScale, chromaScale * 2.0 * (1.0 - k.blue), 0.0},
    };
    ColorTransform t{};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            t.matrix[column * 3 + row] = static_cast<GLfloat>(m[row][column]);
        }
    }
    t.offset[0] = static_cast<GLfloat>((full ? 0.0 : kLimitedBlack) / kFullSpan);
    t.offset[1] = t.offset[2] = static_cast<GLfloat>(kChromaCentre / kFullSpan);
    return t;
}

bool RvMovieGLRenderer_YUV::setFrame(const RvVideoFrame& frame) {
    const auto* yuvFrame = dynamic_cast<const RvVideoFrameYUV*>(&frame);
    if (!yuvFrame) {
        foundation::log("RvMovieGLRenderer_YUV: refused a frame that is not YUV");
        return false;
    }
    if (!fitsTexture("RvMovieGLRenderer_YUV", frame)) return false;
    const size_t widths[3] = {frame.width, frame.width / 2, frame.width / 2};
    const size_t heights[3] = {frame.height, frame.height / 2, frame.height / 2};
    const RvFrameBytes* planes[3] = {&yuvFrame->luma, &yuvFrame->chromaB, &yuvFrame->chromaR};
    // Each plane is specified straight from its buffer, which must therefore hold exactly the
    // packed rows GL reads. A picture one pixel wide or high has empty chroma planes; GL takes
    // a zero-sized image without reading anything, and the shader then samples 0 for them.
    for (int i = 0; i < 3; ++i) {
        if (planes[i]->size() != widths[i] * heights[i]) {
            foundation::log(
                "RvMovieGLRenderer_YUV: refused a frame of %ux%u with planes of %zu, %zu and %zu "
                "bytes (needs %zu, %zu and %zu)",
                frame.width, frame.height, planes[0]->size(), planes[1]->size(), planes[2]->size(),
                widths[0] * heights[0], widths[1] * heights[1], widths[2] * heights[2]);
            return false;
        }
    }
    if (yuvFrame->colorMatrix != _colorMatrix || yuvFrame->colorRange != _colorRange) {
        _colorMatrix = yuvFrame->colorMatrix;
        _colorRange = yuvFrame->colorRange;
        _fragmentShader = fragmentShaderYUV(colorTransform(_colorMatrix, _colorRange));
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (_textures[0] == 0) glGenTextures(3, _textures);
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, _textures[i]);
        uploadImage(GL_LUMINANCE, static_cast<GLsizei>(widths[i]), static_cast<GLsizei>(heights[i]),
                    planes[i]->data(), _allocated[i]);
    }
    return true;
}

bool RvMovieGLRenderer_YUV::prepareRender() {
    if (_textures[0] == 0) return false;
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, _textures[i]);
        glUniform1i(_uniformSamplers[i], i);
    }
    return true;
}
