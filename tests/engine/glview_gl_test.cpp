// The shared GL context and the drawable layer that the video surface and the compositor meet
// at, in a real headless OpenGL ES 2.0 context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/foundation/log.h"
#include "platform/gl/context.h"
#include "platform/gl/drawable_layer.h"
#include "platform/gl/program.h"
#include "tests/support/log_capture.h"

namespace {

// A framebuffer with one colour renderbuffer, as a drawer keeps them.
struct Drawer {
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    Drawer() {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    }
    void attach() {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
    }
    ~Drawer() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
};

// Fills the bottom half of the bound framebuffer with one colour and the top half with
// another, so that orientation mistakes show.
void paintHalves(int width, int height, const float bottom[3], const float top[3]) {
    glViewport(0, 0, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height / 2);
    glClearColor(bottom[0], bottom[1], bottom[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, height / 2, width, height - height / 2);
    glClearColor(top[0], top[1], top[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

TEST(GLContext, IsAnOpenGLES2ContextCurrentOnTheMainThread) {
    gl::Context& context = gl::Context::shared();
    ASSERT_TRUE(context.makeCurrent());
    EXPECT_TRUE(context.isValid());
    EXPECT_TRUE(context.isCurrent());
    EXPECT_EQ(gl::Context::current(), &context);
    EXPECT_NE(context.window(), nullptr);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(version.rfind("OpenGL ES 2.0", 0), 0u) << version;

    gl::Context::clearCurrent();
    EXPECT_FALSE(context.isCurrent());
    EXPECT_EQ(gl::Context::current(), nullptr);
    ASSERT_TRUE(context.makeCurrent());
    EXPECT_TRUE(context.isCurrent());
}

TEST(GLContext, DrawsIntoAWindowHandedInAndBackIntoItsOwn) {
    gl::Context& context = gl::Context::shared();
    ASSERT_TRUE(context.makeCurrent());
    SDL_Window* own = context.window();
    ASSERT_TRUE(gl::Context::prepareWindowAttributes());
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    context.useWindow(window);
    EXPECT_EQ(context.window(), window);
    EXPECT_TRUE(context.isCurrent());
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), window);
    // Drawing into the window's default framebuffer works and reads back.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 48);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context.swapWindow();

    context.useWindow(nullptr);
    EXPECT_EQ(context.window(), own);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), own);
    SDL_DestroyWindow(window);
    EXPECT_TRUE(context.makeCurrent());
}

TEST(DrawableLayer, PixelSizeIsPointsTimesScaleRounded) {
    gl::DrawableLayer layer;
    EXPECT_EQ(layer.pixelWidth(), 0);
    layer.setBounds(320, 480);
    EXPECT_EQ(layer.pixelWidth(), 320);
    EXPECT_EQ(layer.pixelHeight(), 480);
    layer.setContentsScale(2);
    EXPECT_EQ(layer.pixelWidth(), 640);
    EXPECT_EQ(layer.pixelHeight(), 960);
    layer.setBounds(100.4f, 50.5f);
    layer.setContentsScale(1.5f);
    EXPECT_EQ(layer.pixelWidth(), 151);  // 150.6
    EXPECT_EQ(layer.pixelHeight(), 76);  // 75.75
    layer.setBounds(-3, 2);
    EXPECT_EQ(layer.pixelWidth(), 0);
}

TEST(DrawableLayer, StoragePresentAndReadBackKeepTheLastPictureTopRowFirst) {
    ASSERT_TRUE(gl::Context::shared().makeCurrent());
    gl::DrawableLayer layer;
    layer.setBounds(30, 20);
    layer.setContentsScale(2);
    int presented = 0;
    layer.setPresentHandler([&](gl::DrawableLayer& l) {
        EXPECT_EQ(&l, &layer);
        ++presented;
    });
    EXPECT_TRUE(layer.readPixels().empty());

    Drawer drawer;
    ASSERT_TRUE(layer.renderbufferStorage());
    drawer.attach();
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(layer.drawableWidth(), 60);
    EXPECT_EQ(layer.drawableHeight(), 40);
    EXPECT_EQ(layer.renderbuffer(), drawer.renderbuffer);
    EXPECT_NE(layer.texture(), 0u);

    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    paintHalves(60, 40, red, blue);
    ASSERT_TRUE(layer.present());
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(layer.presentedCount(), 1u);

    // The renderbuffer is drawn over at once; the layer still shows the presented picture.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> pixels = layer.readPixels();
    ASSERT_EQ(pixels.size(), 60u * 40u * 4u);
    auto at = [&](int x, int y) { return pixels.data() + (y * 60 + x) * 4; };
    EXPECT_EQ(at(0, 0)[2], 255);  // top row: blue
    EXPECT_EQ(at(0, 0)[0], 0);
    EXPECT_EQ(at(59, 39)[0], 255);  // bottom row: red
    EXPECT_EQ(at(59, 39)[3], 255);
    // Reading back leaves the drawer's framebuffer bound.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), drawer.framebuffer);

    // A new size: new storage, no picture until the next present.
    layer.setBounds(10, 10);
    glBindRenderbuffer(GL_RENDERBUFFER, drawer.renderbuffer);
    ASSERT_TRUE(layer.renderbufferStorage());
    EXPECT_EQ(layer.drawableWidth(), 20);
    EXPECT_TRUE(layer.readPixels().empty());
    paintHalves(20, 20, blue, red);
    ASSERT_TRUE(layer.present());
    pixels = layer.readPixels();
    ASSERT_EQ(pixels.size(), 20u * 20u * 4u);
    EXPECT_EQ(pixels[0], 255);  // top-left now red
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(DrawableLayer, RefusesStorageAndPresentItCannotServe) {
    ASSERT_TRUE(gl::Context::shared().makeCurrent());
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
    gl::DrawableLayer layer;
    layer.setBounds(8, 8);

    // Nothing bound to GL_RENDERBUFFER.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_FALSE(layer.renderbufferStorage());
    // Present before any storage.
    EXPECT_FALSE(layer.present());

    Drawer drawer;
    ASSERT_TRUE(layer.renderbufferStorage());
    // The renderbuffer is not attached to the bound framebuffer: nothing to copy from.
    EXPECT_FALSE(layer.present());
    drawer.attach();
    EXPECT_TRUE(layer.present());

    // Larger than GL allows: refused before GL is asked, the error flag stays clear.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    layer.setBounds(static_cast<float>(maxSize) + 1, 8);
    EXPECT_FALSE(layer.renderbufferStorage());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    foundation::setLogSink(nullptr);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(layer.presentedCount(), 1u);
}

// A program the driver refuses is reported once, with the driver's own words, and stays
// empty; a good one links with its attributes where the drawer put them.
TEST(GLProgram, BuildsOrReportsTheDriversInfoLog) {
    ASSERT_TRUE(gl::Context::shared().makeCurrent());
    const char* vertex = R"(
attribute vec2 a_position;
attribute vec2 a_texcoord;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texcoord = a_texcoord;
})";
    const char* fragment = R"(
precision mediump float;
varying vec2 v_texcoord;
void main() { gl_FragColor = vec4(v_texcoord, 0.0, 1.0); })";
    // Reads a varying the vertex shader does not write: compiles, does not link.
    const char* unmatched = R"(
precision mediump float;
varying vec3 v_other;
void main() { gl_FragColor = vec4(v_other, 1.0); })";
    const char* broken = "void main() { gl_FragColor = undeclared; }";
    struct Case {
        const char* name;
        const char* fragment;
        gl::Program::Status status;
        const char* line;
    };
    const Case cases[] = {
        {"good", fragment, gl::Program::Status::Linked, nullptr},
        {"compile", broken, gl::Program::Status::CompileFailed,
         "gl: test: the fragment shader does not compile: "},
        {"link", unmatched, gl::Program::Status::LinkFailed,
         "gl: test: the program does not link: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rvtest::LogCapture log;
        gl::Program program;
        EXPECT_EQ(program.build("test", vertex, c.fragment, {{0, "a_position"}, {1, "a_texcoord"}}),
                  c.status);
        EXPECT_EQ(program.isValid(), c.status == gl::Program::Status::Linked);
        if (!c.line) {
            EXPECT_TRUE(log.lines().empty()) << log.text();
            EXPECT_EQ(glGetAttribLocation(program.id(), "a_texcoord"), 1);
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1u) << log.text();
        const std::string line = log.lines()[0];
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        // The driver's log follows: something beyond the fixed words.
        EXPECT_GT(line.size(), std::strlen(c.line) + 4) << line;
        EXPECT_EQ(line.find("(the driver gave no log)"), std::string::npos) << line;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
