// The video surface in a real headless OpenGL ES 2.0 context: set-up and its log, the quad of
// every content mode, pictures drawn from YUV and RGB frames and read back, redrawing after a
// size change, refused frames and teardown.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "engine/RvMovieGLView.h"
#include "platform/foundation/log.h"
#include "platform/gl/context.h"
#include "tests/engine/decoder_media.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kFit = RvMovieGLView::kContentModeScaleAspectFit;
constexpr int kFill = RvMovieGLView::kContentModeScaleAspectFill;
constexpr int kToFill = RvMovieGLView::kContentModeScaleToFill;
constexpr int kTolerance = 2;  // per channel, against the shader's formula

// A decoder over a small generated file of the given picture size and pixel format. FFV1 keeps
// odd sizes and any pixel format exactly.
std::shared_ptr<RvMovieDecoder> decoderFor(int width, int height, const std::string& pixelFormat) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto path = rvtest::fixture("glview_" + size + "_" + pixelFormat + ".mkv",
                                      {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=5",
                                       "-frames:v", "2", "-c:v", "ffv1", "-pix_fmt", pixelFormat});
    // No audio stream in these files; the output format is never asked for.
    auto decoder = std::make_shared<RvMovieDecoder>([] { return RvAudioOutputFormat{44100, 2}; });
    EXPECT_TRUE(decoder->openFile(path.string())) << path;
    return decoder;
}

// Collects the log while alive.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        foundation::setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { foundation::setLogSink(nullptr); }
    bool contains(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
};

std::shared_ptr<RvMovieGLView> makeView(std::shared_ptr<RvMovieDecoder> decoder, float width,
                                        float height) {
    return RvMovieGLView::initWithFrame({0, 0, width, height}, std::move(decoder));
}

// Frames ----------------------------------------------------------------------------------

// A smooth picture that differs on every row and column and between planes, so that a wrong
// row length, a swapped plane or a flipped picture shows, while linear filtering between
// neighbouring texels stays well inside the tolerance.
void fillSmooth(std::vector<uint8_t>& out, uint32_t width, uint32_t height, int channels,
                int seed) {
    out.resize(static_cast<size_t>(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int k = seed + c;
                const double v = 128 + 60 * std::sin(0.05 * x * (1 + k % 3) + 0.031 * y + k) +
                                 50 * std::cos(0.043 * y * (1 + k % 2) - 0.02 * x + 2 * k);
                out[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(std::lround(v));
            }
        }
    }
}

void fillRandom(std::vector<uint8_t>& out, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    out.resize(size);
    for (auto& b : out) b = static_cast<uint8_t>(random() & 0xff);
}

// A YUV frame of the given planes, which may be of any size.
std::shared_ptr<RvVideoFrameYUV> yuvFrameOf(uint32_t width, uint32_t height,
                                            std::vector<uint8_t> luma, std::vector<uint8_t> chromaB,
                                            std::vector<uint8_t> chromaR) {
    auto frame = std::make_shared<RvVideoFrameYUV>();
    frame->width = width;
    frame->height = height;
    frame->luma = std::move(luma);
    frame->chromaB = std::move(chromaB);
    frame->chromaR = std::move(chromaR);
    return frame;
}

// The planes of `frame` as vectors, to be changed and made into a new frame.
struct Planes {
    std::vector<uint8_t> luma, chromaB, chromaR;
    explicit Planes(const RvVideoFrameYUV& frame)
        : luma(frame.luma.begin(), frame.luma.end()),
          chromaB(frame.chromaB.begin(), frame.chromaB.end()),
          chromaR(frame.chromaR.begin(), frame.chromaR.end()) {}
};

// With `exact`, the luma is random and the chroma comes in steps of 16, so that drawn one
// texel a pixel every filtered value is whole and the picture must match the formula to the
// rounding of the last step.
std::shared_ptr<RvVideoFrameYUV> yuvFrame(uint32_t width, uint32_t height, int seed,
                                          bool exact = false) {
    std::vector<uint8_t> luma, chromaB, chromaR;
    if (exact) {
        fillRandom(luma, static_cast<size_t>(width) * height, seed);
    } else {
        fillSmooth(luma, width, height, 1, seed);
    }
    fillSmooth(chromaB, width / 2, height / 2, 1, seed + 1);
    fillSmooth(chromaR, width / 2, height / 2, 1, seed + 2);
    if (exact) {
        for (auto* plane : {&chromaB, &chromaR}) {
            for (auto& b : *plane) b = static_cast<uint8_t>(std::min(240, (b + 8) / 16 * 16));
        }
    }
    return yuvFrameOf(width, height, std::move(luma), std::move(chromaB), std::move(chromaR));
}

std::shared_ptr<RvVideoFrameRGB> rgbFrame(uint32_t width, uint32_t height, int seed,
                                          bool random = false) {
    auto frame = std::make_shared<RvVideoFrameRGB>();
    frame->width = width;
    frame->height = height;
    frame->linesize = width * 3;
    if (random) {
        fillRandom(frame->rgb, static_cast<size_t>(width) * height * 3, seed);
    } else {
        fillSmooth(frame->rgb, width, height, 3, seed);
    }
    return frame;
}

// The reference picture ---------------------------------------------------------------------

// One channel of a texture as OpenGL ES samples it with GL_LINEAR and clamp-to-edge.
struct Channel {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 1;  // bytes between pixels
    int offset = 0;

    float at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[(static_cast<size_t>(y) * width + x) * stride + offset] / 255.0f;
    }
    // s, t in [0, 1]; t = 0 is the first row.
    float sample(float s, float t) const {
        if (width == 0 || height == 0) return 0;  // an empty texture samples as 0
        const float x = s * width - 0.5f, y = t * height - 0.5f;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - x0, fy = y - y0;
        const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

// The colour range the surface's shader may give at texture coordinate (s, t), per channel on
// the 0..255 scale. GL filters an 8-bit texture at the texture's own precision, so each
// filtered texel value may be either 8-bit neighbour of the exact one; the range covers the
// shader's formula over those. Where sampling hits whole values (one texel a pixel, or chroma
// in steps of 16 filtered with quarter weights) the range is a single value.
struct ColourRange {
    float lo[3];
    float hi[3];
};

ColourRange shaderColour(const RvVideoFrame& frame, float s, float t) {
    ColourRange out{};
    auto bounds = [](float v, float& lo, float& hi) {
        lo = std::floor(v * 255 + 1e-3f);
        hi = std::ceil(v * 255 - 1e-3f);
    };
    if (auto* yuv = dynamic_cast<const RvVideoFrameYUV*>(&frame)) {
        const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
        float yl, yh, ul, uh, vl, vh;
        bounds(Channel{yuv->luma.data(), w, h}.sample(s, t), yl, yh);
        bounds(Channel{yuv->chromaB.data(), w / 2, h / 2}.sample(s, t), ul, uh);
        bounds(Channel{yuv->chromaR.data(), w / 2, h / 2}.sample(s, t), vl, vh);
        // The frame's matrix and range: RGB = M × (YUV − offset), on the 0..255 scale. The
        // formula is linear: its extremes over the box lie at corners picked by the signs of
        // its coefficients.
        const auto t = RvMovieGLRenderer_YUV::colorTransform(yuv->colorMatrix, yuv->colorRange);
        const float lo[3] = {yl - t.offset[0] * 255, ul - t.offset[1] * 255,
                             vl - t.offset[2] * 255};
        const float hi[3] = {yh - t.offset[0] * 255, uh - t.offset[1] * 255,
                             vh - t.offset[2] * 255};
        for (int c = 0; c < 3; ++c) {
            out.lo[c] = out.hi[c] = 0;
            for (int j = 0; j < 3; ++j) {
                const float m = t.matrix[j * 3 + c];  // column j, row c
                out.lo[c] += m * (m >= 0 ? lo[j] : hi[j]);
                out.hi[c] += m * (m >= 0 ? hi[j] : lo[j]);
            }
        }
    } else {
        auto& rgb = dynamic_cast<const RvVideoFrameRGB&>(frame);
        for (int c = 0; c < 3; ++c) {
            bounds(Channel{rgb.rgb.data(), static_cast<int>(frame.width),
                           static_cast<int>(frame.height), 3, c}
                       .sample(s, t),
                   out.lo[c], out.hi[c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        out.lo[c] = std::round(std::clamp(out.lo[c], 0.0f, 255.0f));
        out.hi[c] = std::round(std::clamp(out.hi[c], 0.0f, 255.0f));
    }
    return out;
}

// Compares what the surface's layer shows with the picture `frame` drawn on the view's quad
// over black. Pixels within 1.5 pixels of the quad's edges are skipped (rasterisation decides
// them). Answers a description of the mismatches, empty when there are none.
std::string compareWithReference(RvMovieGLView& view, const RvVideoFrame* frame) {
    gl::DrawableLayer& layer = view.layer();
    const std::vector<uint8_t> pixels = layer.readPixels();
    const int bw = view.backingWidth(), bh = view.backingHeight();
    if (pixels.size() != static_cast<size_t>(bw) * bh * 4) return "no picture read back";
    const float qw = view.vertices()[6], qh = view.vertices()[7];  // top-right corner
    int mismatches = 0, compared = 0;
    std::string first;
    for (int py = 0; py < bh; ++py) {
        const float ndcY = ((bh - 1 - py) + 0.5f) / bh * 2 - 1;
        for (int px = 0; px < bw; ++px) {
            const float ndcX = (px + 0.5f) / bw * 2 - 1;
            const float edgeX = std::fabs(std::fabs(ndcX) - qw) * bw / 2;
            const float edgeY = std::fabs(std::fabs(ndcY) - qh) * bh / 2;
            if (edgeX < 1.5f || edgeY < 1.5f) continue;
            ColourRange want{};  // black outside the quad
            if (frame && std::fabs(ndcX) < qw && std::fabs(ndcY) < qh) {
                want = shaderColour(*frame, (ndcX + qw) / (2 * qw), 1 - (ndcY + qh) / (2 * qh));
            }
            const uint8_t* got = &pixels[(static_cast<size_t>(py) * bw + px) * 4];
            ++compared;
            bool bad = got[3] != 255;
            for (int c = 0; c < 3; ++c) {
                bad = bad || got[c] < want.lo[c] - kTolerance || got[c] > want.hi[c] + kTolerance;
            }
            if (bad && mismatches++ < 3) {
                first +=
                    foundation::format("(%d,%d) got %d,%d,%d,%d want %g-%g,%g-%g,%g-%g; ", px, py,
                                       got[0], got[1], got[2], got[3], want.lo[0], want.hi[0],
                                       want.lo[1], want.hi[1], want.lo[2], want.hi[2]);
            }
        }
    }
    if (compared == 0) return "nothing compared";
    if (mismatches == 0) return "";
    return std::to_string(mismatches) + " of " + std::to_string(compared) +
           " pixels differ: " + first;
}

class GLViewTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gl::Context::shared().makeCurrent()); }
    void TearDown() override {
        if (gl::Context::shared().makeCurrent()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
};

}  // namespace

// The quad ----------------------------------------------------------------------------------

TEST(GLViewQuad, ForEveryContentMode) {
    struct Case {
        float w, h, bw, bh;
        int mode;
        float x, y;  // the top-right corner; the others mirror it
    };
    const Case cases[] = {
        // A 1280 × 720 picture on a 480 × 320 backing.
        {1280, 720, 480, 320, kFit, 1.0f, 0.84375f},
        {1280, 720, 480, 320, kFill, 1.1851852f, 1.0f},
        {1280, 720, 480, 320, kToFill, 1.1851852f, 1.0f},
        {1280, 720, 480, 320, 4, 1.1851852f, 1.0f},  // any other mode fills, e.g. centre
        // Same aspect as the backing: the surface exactly, in both modes.
        {960, 640, 480, 320, kFit, 1.0f, 1.0f},
        {960, 640, 480, 320, kFill, 1.0f, 1.0f},
        {853, 480, 853, 480, kFit, 1.0f, 1.0f},
        // A portrait picture on a landscape backing, and the other way round.
        {480, 640, 640, 480, kFit, 0.5625f, 1.0f},
        {480, 640, 640, 480, kFill, 1.0f, 1.7777778f},
        {1280, 720, 320, 480, kFit, 1.0f, 0.375f},
        {1280, 720, 320, 480, kFill, 2.6666667f, 1.0f},
        // No picture size or no backing: the full quad instead of infinities.
        {0, 0, 480, 320, kFit, 1.0f, 1.0f},
        {1280, 720, 0, 0, kFill, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(foundation::format("%gx%g on %gx%g mode %d", c.w, c.h, c.bw, c.bh, c.mode));
        const auto q = RvMovieGLView::quadForContentMode(c.w, c.h, c.bw, c.bh, c.mode);
        const std::array<float, 8> want = {-c.x, -c.y, c.x, -c.y, -c.x, c.y, c.x, c.y};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(q[i], want[i]) << "entry " << i;
    }
}

// Set-up ------------------------------------------------------------------------------------

TEST_F(GLViewTest, PlainYUV420StreamGetsTheYUVRendererAndLogsItsSetUp) {
    auto decoder = decoderFor(1280, 720, "yuv420p");
    LogCapture log;
    auto view = makeView(decoder, 480, 320);
    ASSERT_TRUE(view);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"OK use YUV GL renderer", "OK setup GL programm",
                                                   "OK setup GL"}));
    EXPECT_NE(dynamic_cast<RvMovieGLRenderer_YUV*>(&view->renderer()), nullptr);
    EXPECT_EQ(decoder->videoFrameFormat(), RvVideoFrameFormatYUV);
    EXPECT_FALSE(view->renderer().isValid());
    EXPECT_EQ(view->backingWidth(), 480);
    EXPECT_EQ(view->backingHeight(), 320);
    EXPECT_EQ(view->contentScaleFactor(), 1.0f);
    EXPECT_TRUE(view->layer().isOpaque());
    EXPECT_FALSE(view->layer().drawableProperties().retainedBacking);
    EXPECT_EQ(view->layer().drawableProperties().colorFormat,
              gl::DrawableLayer::ColorFormat::RGBA8);
    // The full quad until the view system lays the surface out.
    EXPECT_EQ(view->vertices(), (std::array<GLfloat, 8>{-1, -1, 1, -1, -1, 1, 1, 1}));

    // The frames the decoder now delivers are YUV.
    auto frames = decoder->decodeFrames(0.1f);
    ASSERT_FALSE(frames.empty());
    auto video = std::dynamic_pointer_cast<RvVideoFrameYUV>(frames.front());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 1280u);
}

TEST_F(GLViewTest, StreamThatIsNotPlainYUV420GetsTheRGBRendererAndDeliversRGBFrames) {
    auto decoder = decoderFor(321, 241, "yuv444p");
    LogCapture log;
    auto view = makeView(decoder, 321, 241);
    ASSERT_TRUE(view);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"OK use RGB GL renderer", "OK setup GL programm",
                                                   "OK setup GL"}));
    EXPECT_NE(dynamic_cast<RvMovieGLRenderer_RGB*>(&view->renderer()), nullptr);
    EXPECT_EQ(decoder->videoFrameFormat(), RvVideoFrameFormatRGB);

    auto frames = decoder->decodeFrames(0.1f);
    ASSERT_FALSE(frames.empty());
    auto video = std::dynamic_pointer_cast<RvVideoFrameRGB>(frames.front());
    ASSERT_TRUE(video);
    // A decoded frame draws as the shader's formula says: exactly, one texel a pixel.
    view->layoutSubviews();
    view->render(video.get());
    EXPECT_EQ(compareWithReference(*view, video.get()), "");
}

TEST_F(GLViewTest, SurfaceWithoutPixelsIsNotMade) {
    auto decoder = decoderFor(1280, 720, "yuv420p");
    LogCapture log;
    EXPECT_FALSE(makeView(decoder, 0, 0));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("failed to make complete framebuffer object ", 0), 0u)
        << log.lines.back();
    // The context is left usable for everybody else.
    EXPECT_TRUE(gl::Context::shared().makeCurrent());
}

TEST_F(GLViewTest, ErrorsLeftInTheSharedContextAreNotTakenForTheSurfaces) {
    auto decoder = decoderFor(1280, 720, "yuv420p");
    glBindTexture(0x1234, 0);  // GL_INVALID_ENUM, as a careless compositor might leave
    auto view = makeView(decoder, 48, 32);
    EXPECT_TRUE(view);
}

// Drawing -----------------------------------------------------------------------------------

TEST_F(GLViewTest, BeforeAnyFrameTheSurfaceIsOpaqueBlack) {
    auto view = makeView(decoderFor(1280, 720, "yuv420p"), 480, 320);
    ASSERT_TRUE(view);
    int presented = 0;
    view->layer().setPresentHandler([&](gl::DrawableLayer&) { ++presented; });
    view->render(nullptr);
    EXPECT_EQ(presented, 1);
    const auto pixels = view->layer().readPixels();
    ASSERT_EQ(pixels.size(), 480u * 320u * 4u);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 3], 255) << "pixel " << i / 4;
    }
    // Layout redraws black too; a content-mode change before any frame does not draw.
    view->layoutSubviews();
    EXPECT_EQ(presented, 2);
    view->setContentMode(kFit);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(compareWithReference(*view, nullptr), "");
}

TEST_F(GLViewTest, YUVFramesDrawAsTheShaderFormulaSays) {
    auto view = makeView(decoderFor(853, 480, "yuv420p"), 853, 480);
    ASSERT_TRUE(view);
    view->setContentMode(kFit);
    view->layoutSubviews();
    ASSERT_EQ(view->vertices(), (std::array<GLfloat, 8>{-1, -1, 1, -1, -1, 1, 1, 1}));
    struct Case {
        uint32_t width, height;
        bool exact;
    };
    // The surface's own size with odd width (rows of 853 and 426 bytes need unpack alignment
    // 1), then frames of other sizes, each laid out for its own size.
    const Case cases[] = {
        {853, 480, true}, {853, 480, false}, {64, 36, false}, {17, 9, false}, {1280, 720, false}};
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(foundation::format("%ux%u", c.width, c.height));
        auto frame = yuvFrame(c.width, c.height, seed++, c.exact);
        view->render(frame.get());
        EXPECT_TRUE(view->renderer().isValid());
        EXPECT_EQ(compareWithReference(*view, frame.get()), "");
    }
}

TEST_F(GLViewTest, DecodedYUVFramesDraw) {
    struct Case {
        uint32_t width, height;
        bool shared;  // whether the planes are the decoded picture's own buffers
    };
    // An odd width, whose planes the decoder copies into packed rows, and a width whose decoded
    // rows are already packed, so that the textures come straight from the decoder's buffers.
    const Case cases[] = {{853, 480, false}, {256, 144, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(foundation::format("%ux%u", c.width, c.height));
        auto decoder = decoderFor(static_cast<int>(c.width), static_cast<int>(c.height), "yuv420p");
        auto view = makeView(decoder, static_cast<float>(c.width), static_cast<float>(c.height));
        ASSERT_TRUE(view);
        auto frames = decoder->decodeFrames(0.1f);
        ASSERT_FALSE(frames.empty());
        auto frame = std::dynamic_pointer_cast<RvVideoFrameYUV>(frames.front());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->chromaB.size(), size_t(c.width / 2) * (c.height / 2));
        EXPECT_EQ(frame->luma.isShared(), c.shared);
        EXPECT_EQ(frame->chromaR.isShared(), c.shared);
        view->layoutSubviews();
        view->render(frame.get());
        EXPECT_EQ(compareWithReference(*view, frame.get()), "");
    }
}

// Every matrix and range the shader knows, on the same planes.
TEST_F(GLViewTest, YUVFramesDrawByTheirOwnMatrixAndRange) {
    auto view = makeView(decoderFor(64, 36, "yuv420p"), 64, 36);
    ASSERT_TRUE(view);
    view->layoutSubviews();
    int seed = 40;
    for (auto matrix :
         {RvVideoColorMatrixBT601, RvVideoColorMatrixBT709, RvVideoColorMatrixBT2020}) {
        for (auto range : {RvVideoColorRangeLimited, RvVideoColorRangeFull}) {
            SCOPED_TRACE(foundation::format("matrix %d range %d", matrix, range));
            auto frame = yuvFrame(64, 36, seed++, true);
            frame->colorMatrix = matrix;
            frame->colorRange = range;
            view->render(frame.get());
            EXPECT_EQ(compareWithReference(*view, frame.get()), "");
        }
    }
    // A stream that switches back gets the form it had before.
    auto again = yuvFrame(64, 36, seed, true);
    again->colorMatrix = RvVideoColorMatrixBT709;
    again->colorRange = RvVideoColorRangeLimited;
    view->render(again.get());
    EXPECT_EQ(compareWithReference(*view, again.get()), "");
}

// Black, white and saturated colours drawn from YUV frames come out as ffmpeg's own conversion
// of the same clip gives them, for limited and full range and for BT.601 and BT.709.
TEST_F(GLViewTest, ColoursOfDecodedClipsDrawAsFfmpegConvertsThem) {
    const decodertest::ColourClip clips[] = {
        {"yuv420p", "bt601", "tv"}, {"yuv420p", "bt709", "tv"}, {"yuv420p", "bt601", "pc"}};
    for (const auto& c : clips) {
        const auto clip = decodertest::colourClip(c);
        SCOPED_TRACE(clip.filename().string());
        auto decoder = std::make_shared<RvMovieDecoder>([] {
            return RvAudioOutputFormat{44100, 2};
        });
        ASSERT_TRUE(decoder->openFile(clip.string()));
        auto view = makeView(decoder, 64, 48);
        ASSERT_TRUE(view);
        ASSERT_NE(dynamic_cast<RvMovieGLRenderer_YUV*>(&view->renderer()), nullptr);
        view->layoutSubviews();
        const auto reference = decodertest::ffmpegPictures(clip, "rgb24");
        ASSERT_EQ(reference.size(), 5u * 64 * 48 * 3);
        auto frames = decodertest::framesOf<RvVideoFrameYUV>(decodertest::decodeAll(*decoder));
        ASSERT_EQ(frames.size(), 5u);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(decodertest::kClipColours[i]);
            view->render(frames[i].get());
            const auto pixels = view->layer().readPixels();
            ASSERT_EQ(pixels.size(), 64u * 48 * 4);
            int worst = 0;
            for (size_t p = 0; p < 64 * 48; ++p) {
                for (int ch = 0; ch < 3; ++ch) {
                    worst = std::max(worst, std::abs(int(pixels[p * 4 + ch]) -
                                                     int(reference[(i * 64 * 48 + p) * 3 + ch])));
                }
            }
            EXPECT_LE(worst, 3);
        }
    }
}

// A stream may change its picture size and shape on the way: the quad follows the picture
// that is drawn, not the size the stream opened with.
TEST_F(GLViewTest, TheQuadFollowsThePictureSizeOfTheFrameDrawn) {
    const auto a = rvtest::fixture(
        "glview_shape_a.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.2",
                              "-c:v", "mpeg2video", "-pix_fmt", "yuv420p"});
    const auto b =
        rvtest::fixture("glview_shape_b.ts",
                        {"-f", "lavfi", "-i", "testsrc=size=320x120:rate=25:duration=0.2", "-c:v",
                         "mpeg2video", "-pix_fmt", "yuv420p", "-output_ts_offset", "0.2"});
    const auto clip = rvtest::fixture(
        "glview_shape_change.ts", {"-i", "concat:" + a.string() + "|" + b.string(), "-c", "copy"});
    auto decoder = std::make_shared<RvMovieDecoder>([] { return RvAudioOutputFormat{44100, 2}; });
    ASSERT_TRUE(decoder->openFile(clip.string()));
    for (int mode : {kFit, kFill}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(decoder->openFile(clip.string()));
        auto view = makeView(decoder, 240, 160);
        ASSERT_TRUE(view);
        view->setContentMode(mode);
        view->layoutSubviews();
        std::set<uint32_t> widths;
        for (const auto& frame :
             decodertest::framesOf<RvVideoFrame>(decodertest::decodeAll(*decoder))) {
            view->render(frame.get());
            widths.insert(frame->width);
            EXPECT_EQ(view->vertices(),
                      RvMovieGLView::quadForContentMode(float(frame->width), float(frame->height),
                                                        240, 160, mode))
                << frame->width << "x" << frame->height;
        }
        EXPECT_EQ(widths, (std::set<uint32_t>{160, 320}));
        // A rotation lays the picture drawn last out again.
        view->setFrame({0, 0, 160, 240});
        view->layoutSubviews();
        EXPECT_EQ(view->vertices(), RvMovieGLView::quadForContentMode(320, 120, 160, 240, mode));
    }
}

TEST_F(GLViewTest, RGBFramesDrawAsTheyAre) {
    auto view = makeView(decoderFor(321, 241, "yuv444p"), 321, 241);
    ASSERT_TRUE(view);
    view->layoutSubviews();
    struct Case {
        uint32_t width, height;
        bool random;
    };
    // One texel a pixel with rows of 963 bytes, then stretched frames.
    const Case cases[] = {{321, 241, true}, {160, 120, false}, {5, 3, false}, {642, 482, false}};
    int seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(foundation::format("%ux%u", c.width, c.height));
        auto frame = rgbFrame(c.width, c.height, seed++, c.random);
        view->render(frame.get());
        EXPECT_EQ(compareWithReference(*view, frame.get()), "");
    }
}

TEST_F(GLViewTest, AfterASizeChangeTheLastPictureIsDrawnAgainWithoutANewFrame) {
    auto view = makeView(decoderFor(853, 480, "yuv420p"), 853, 480);
    ASSERT_TRUE(view);
    view->setContentMode(kFit);
    view->layoutSubviews();
    auto frame = yuvFrame(853, 480, 42);
    view->render(frame.get());
    ASSERT_EQ(compareWithReference(*view, frame.get()), "");

    struct Step {
        float width, height, scale;
        int mode;
        float x, y;  // expected top-right corner of the quad
    };
    const Step steps[] = {
        {400, 400, 1, kFit, 1.0f, 0.5627198f},   // letterboxed
        {400, 400, 1, kFill, 1.7770833f, 1.0f},  // overflowing sideways
        {320, 480, 1, kFit, 1.0f, 0.3751465f},   // turned to portrait
        {240, 160, 2, kFit, 1.0f, 0.8440798f},   // 480 × 320 pixels
        {853, 480, 1, kToFill, 1.0f, 1.0f},      // back to the picture's own size
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(
            foundation::format("%gx%g at %g, mode %d", s.width, s.height, s.scale, s.mode));
        const uint64_t before = view->layer().presentedCount();
        LogCapture log;
        view->setFrame({0, 0, s.width, s.height});
        view->setContentScaleFactor(s.scale);
        view->setContentMode(s.mode);  // redraws at the old size: a picture is loaded
        view->layoutSubviews();
        EXPECT_EQ(view->layer().presentedCount(), before + 2);
        EXPECT_EQ(view->backingWidth(), std::lround(s.width * s.scale));
        EXPECT_EQ(view->backingHeight(), std::lround(s.height * s.scale));
        EXPECT_TRUE(log.contains(foundation::format("OK setup GL framebuffer %d:%d",
                                                    view->backingWidth(), view->backingHeight())));
        EXPECT_NEAR(view->vertices()[6], s.x, 1e-5);
        EXPECT_NEAR(view->vertices()[7], s.y, 1e-5);
        EXPECT_EQ(compareWithReference(*view, frame.get()), "");
    }
}

// Refused frames ----------------------------------------------------------------------------

TEST_F(GLViewTest, FramesWithoutTheRequiredBuffersAreRefusedAndTheLastPictureStays) {
    auto yuvView = makeView(decoderFor(853, 480, "yuv420p"), 64, 36);
    auto rgbView = makeView(decoderFor(321, 241, "yuv444p"), 64, 36);
    ASSERT_TRUE(yuvView && rgbView);
    yuvView->layoutSubviews();
    rgbView->layoutSubviews();

    auto goodYUV = yuvFrame(64, 36, 1);
    auto goodRGB = rgbFrame(64, 36, 2);
    // Nothing uploaded yet: a bad frame leaves the renderer without a texture.
    {
        LogCapture log;
        Planes planes(*yuvFrame(64, 36, 3));
        planes.luma.pop_back();
        auto shortLuma = yuvFrameOf(64, 36, std::move(planes.luma), std::move(planes.chromaB),
                                    std::move(planes.chromaR));
        yuvView->render(shortLuma.get());
        EXPECT_TRUE(log.contains("refused"));
        EXPECT_FALSE(yuvView->renderer().isValid());
        EXPECT_EQ(compareWithReference(*yuvView, nullptr), "");
    }
    yuvView->render(goodYUV.get());
    rgbView->render(goodRGB.get());

    struct Case {
        const char* name;
        bool yuvView;
        std::shared_ptr<RvVideoFrame> frame;
    };
    std::vector<Case> cases;
    {
        // Frames made of planes changed by `edit`.
        auto edited = [](int seed, const std::function<void(Planes&)>& edit) {
            Planes p(*yuvFrame(64, 36, seed));
            edit(p);
            return yuvFrameOf(64, 36, std::move(p.luma), std::move(p.chromaB),
                              std::move(p.chromaR));
        };
        cases.push_back({"luma too long", true, edited(4, [](Planes& p) {
                             p.luma.resize(p.luma.size() + 64);  // a row too many
                         })});
        cases.push_back({"chromaB short", true,
                         edited(5, [](Planes& p) { p.chromaB.resize(p.chromaB.size() - 1); })});
        cases.push_back({"chromaR empty", true, edited(6, [](Planes& p) { p.chromaR.clear(); })});
        auto f = yuvFrame(64, 36, 7);
        f->width = 66;  // claims more than its buffers hold
        cases.push_back({"width larger than the buffers", true, f});
        f = yuvFrame(0, 0, 8);
        cases.push_back({"no size", true, f});
        cases.push_back({"RGB frame to the YUV renderer", true, rgbFrame(64, 36, 9)});

        auto r = rgbFrame(64, 36, 10);
        r->rgb.pop_back();
        cases.push_back({"rgb short", false, r});
        r = rgbFrame(64, 36, 11);
        r->linesize = 64 * 3 + 4;  // padded rows GL could not skip
        r->rgb.resize(static_cast<size_t>(r->linesize) * 36);
        cases.push_back({"padded rows", false, r});
        r = rgbFrame(64, 36, 12);
        r->height = 1000000;
        cases.push_back({"height far beyond the buffer", false, r});
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        r = rgbFrame(64, 36, 13);
        r->width = static_cast<uint32_t>(maxSize) + 1;
        r->height = 1;
        r->linesize = r->width * 3;
        r->rgb.resize(r->linesize);
        cases.push_back({"wider than any texture", false, r});
        cases.push_back({"YUV frame to the RGB renderer", false, yuvFrame(64, 36, 14)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RvMovieGLView& view = c.yuvView ? *yuvView : *rgbView;
        LogCapture log;
        const uint64_t before = view.layer().presentedCount();
        view.render(static_cast<const RvVideoFrame*>(c.frame.get()));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("refused"), std::string::npos) << log.lines[0];
        // Drawing goes on with the picture loaded before.
        EXPECT_EQ(view.layer().presentedCount(), before + 1);
        EXPECT_EQ(compareWithReference(
                      view, c.yuvView ? static_cast<RvVideoFrame*>(goodYUV.get()) : goodRGB.get()),
                  "");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Teardown ----------------------------------------------------------------------------------

TEST_F(GLViewTest, TeardownDeletesEveryGLObjectAndLeavesNoContextCurrent) {
    auto view = makeView(decoderFor(853, 480, "yuv420p"), 64, 36);
    ASSERT_TRUE(view);
    // Two colour set-ups: the surface then holds a program for each.
    auto frame = yuvFrame(64, 36, 3);
    frame->colorMatrix = RvVideoColorMatrixBT709;
    view->render(frame.get());
    GLint otherProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &otherProgram);
    frame->colorMatrix = RvVideoColorMatrixBT601;
    view->render(frame.get());
    const GLuint* textures = dynamic_cast<RvMovieGLRenderer_YUV&>(view->renderer()).textures();
    const GLuint names[3] = {textures[0], textures[1], textures[2]};
    const GLuint layerTexture = view->layer().texture();
    GLint framebuffer = 0, renderbuffer = 0, program = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    for (GLuint t : names) EXPECT_TRUE(glIsTexture(t));
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    EXPECT_TRUE(glIsRenderbuffer(renderbuffer));
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_TRUE(glIsProgram(otherProgram));
    EXPECT_NE(program, otherProgram);

    view.reset();
    EXPECT_EQ(gl::Context::current(), nullptr);
    ASSERT_TRUE(gl::Context::shared().makeCurrent());
    for (GLuint t : names) EXPECT_FALSE(glIsTexture(t));
    EXPECT_FALSE(glIsTexture(layerTexture));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
    // The program was in use; GL deletes it once it is no longer current.
    glUseProgram(0);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsProgram(otherProgram));
}
