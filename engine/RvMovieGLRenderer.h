// The two ways the video surface turns a decoded frame into textures: planar YUV 4:2:0 in
// three single-channel textures with the colour conversion in the fragment shader (by the
// frame's own matrix and range), or packed RGB in one texture. The surface picks one when it
// is made and keeps it for the whole playback. Every call needs the surface's GL context
// current (main thread).
#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "engine/RvMovieFrame.h"

class RvMovieGLRenderer {
  public:
    virtual ~RvMovieGLRenderer() = default;

    // Whether a texture exists, i.e. a frame has been uploaded.
    virtual bool isValid() const = 0;
    // The fragment shader source of this renderer (GLSL ES), for the picture uploaded last.
    virtual const char* fragmentShader() const = 0;
    // Which form of its fragment shader the renderer needs for the picture uploaded last; a
    // renderer with one form always answers 0. The surface builds a program for each form it
    // meets and switches to it before drawing.
    virtual int shaderVariant() const { return 0; }
    // Looks up the sampler uniforms by name in the linked program (again after every switch of
    // program).
    virtual void resolveUniforms(GLuint program) = 0;
    // Uploads one frame of this renderer's form into its texture(s), replacing the whole
    // image(s), and answers true. Storage is allocated when the picture size changes; every
    // other frame is copied into it with glTexSubImage2D. A frame of the other form, or one whose
    // buffers do not have exactly the sizes its width and height call for, is refused with a log
    // line and leaves the textures as they were (false); no byte outside the frame's buffers is
    // ever read.
    virtual bool setFrame(const RvVideoFrame& frame) = 0;
    // Binds the texture(s) to texture units and sets the sampler uniforms; false when nothing
    // has been uploaded yet.
    virtual bool prepareRender() = 0;
};

class RvMovieGLRenderer_RGB final : public RvMovieGLRenderer {
  public:
    RvMovieGLRenderer_RGB() = default;
    ~RvMovieGLRenderer_RGB() override;  // deletes the texture
    RvMovieGLRenderer_RGB(const RvMovieGLRenderer_RGB&) = delete;
    RvMovieGLRenderer_RGB& operator=(const RvMovieGLRenderer_RGB&) = delete;

    bool isValid() const override { return _texture != 0; }
    const char* fragmentShader() const override;
    void resolveUniforms(GLuint program) override;
    bool setFrame(const RvVideoFrame& frame) override;
    bool prepareRender() override;

    GLuint texture() const { return _texture; }

  private:
    GLint _uniformSampler = -1;        // "s_texture"
    GLuint _texture = 0;               // 0 until the first upload
    GLsizei _allocated[2] = {-1, -1};  // the size of the texture's storage
};

class RvMovieGLRenderer_YUV final : public RvMovieGLRenderer {
  public:
    RvMovieGLRenderer_YUV();
    ~RvMovieGLRenderer_YUV() override;  // deletes the three textures
    RvMovieGLRenderer_YUV(const RvMovieGLRenderer_YUV&) = delete;
    RvMovieGLRenderer_YUV& operator=(const RvMovieGLRenderer_YUV&) = delete;

    bool isValid() const override { return _textures[0] != 0; }
    // The colour conversion is written into the shader as constants, one form per matrix and
    // range: a rasteriser without a GPU runs constants faster than uniforms.
    const char* fragmentShader() const override { return _fragmentShader.c_str(); }
    int shaderVariant() const override;
    void resolveUniforms(GLuint program) override;
    bool setFrame(const RvVideoFrame& frame) override;
    bool prepareRender() override;

    // Y, U (chromaB) and V (chromaR) texture names.
    const GLuint* textures() const { return _textures; }

    // What the shader does with a texel (y, u, v), each 0 to 1: subtracts `offset`, then
    // multiplies by `matrix` (column-major, as GL takes it) to give R, G, B from 0 to 1. Of the
    // matrix, U never adds to red and V never to blue.
    struct ColorTransform {
        GLfloat matrix[9];
        GLfloat offset[3];
    };
    static ColorTransform colorTransform(RvVideoColorMatrix matrix, RvVideoColorRange range);

  private:
    GLint _uniformSamplers[3] = {-1, -1, -1};  // "s_texture_y", "s_texture_u", "s_texture_v"
    GLuint _textures[3] = {0, 0, 0};           // all 0 until the first upload
    GLsizei _allocated[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};  // each texture's storage size
    // The colour details of the picture uploaded last.
    RvVideoColorMatrix _colorMatrix = RvVideoColorMatrixBT601;
    RvVideoColorRange _colorRange = RvVideoColorRangeLimited;
    std::string _fragmentShader;  // the shader for those details
};
