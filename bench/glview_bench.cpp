// The video surface's cost per 1080p frame: uploading the frame's texture(s) and drawing the
// quad into a phone-sized backing, YUV (1.5 bytes a pixel, colour converted in the shader)
// against RGB (3 bytes a pixel). Each renderer draws a real decoded frame of its form; GL work
// is finished before the clock stops. Prints both times and their ratio.
//
// Run: build-dir/bench/glview_bench [frames]   (headless settings are filled in when unset)
#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/RvMovieDecoder.h"
#include "engine/RvMovieGLView.h"
#include "platform/gl/context.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kDefaultFrames = 60;  // per renderer, over kRounds rounds
constexpr int kRounds = 3;
constexpr int kWarmUpFrames = 5;
// A phone in landscape: 480 × 320 points at 2 pixels a point.
constexpr float kViewWidth = 480;
constexpr float kViewHeight = 320;
constexpr float kViewScale = 2;

struct Subject {
    std::shared_ptr<RvMovieDecoder> decoder;
    std::shared_ptr<RvMovieGLView> view;
    std::shared_ptr<RvVideoFrame> frame;
};

bool makeSubject(const std::string& pixelFormat, Subject& subject) {
    const auto path = rvtest::fixture("glview_bench_1920x1080_" + pixelFormat + ".mkv",
                                      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5",
                                       "-frames:v", "1", "-c:v", "ffv1", "-pix_fmt", pixelFormat});
    subject.decoder = std::make_shared<RvMovieDecoder>([] {
        return RvAudioOutputFormat{44100, 2};
    });
    if (!subject.decoder->openFile(path.string())) return false;
    subject.view = RvMovieGLView::initWithFrame({0, 0, kViewWidth, kViewHeight}, subject.decoder);
    if (!subject.view) return false;
    subject.view->setContentScaleFactor(kViewScale);
    subject.view->setContentMode(RvMovieGLView::kContentModeScaleAspectFit);
    subject.view->layoutSubviews();
    for (const auto& frame : subject.decoder->decodeFrames(0.1f)) {
        if (auto video = std::dynamic_pointer_cast<RvVideoFrame>(frame)) {
            subject.frame = video;
            return true;
        }
    }
    return false;
}

// Seconds for `frames` uploads and draws of the subject's frame.
double timeFrames(Subject& subject, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) subject.view->render(subject.frame.get());
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    const int frames = argc > 1 ? std::max(kRounds, std::atoi(argv[1])) : kDefaultFrames;

    Subject yuv, rgb;
    if (!makeSubject("yuv420p", yuv) || !makeSubject("yuv444p", rgb)) {
        std::fprintf(stderr, "glview_bench: could not set up the surfaces\n");
        return 1;
    }
    if (!dynamic_cast<RvMovieGLRenderer_YUV*>(&yuv.view->renderer()) ||
        !dynamic_cast<RvMovieGLRenderer_RGB*>(&rgb.view->renderer())) {
        std::fprintf(stderr, "glview_bench: the surfaces did not pick the expected renderers\n");
        return 1;
    }
    timeFrames(yuv, kWarmUpFrames);
    timeFrames(rgb, kWarmUpFrames);

    // Alternate the two in rounds so that a slow spell of the machine hits both alike.
    double yuvSeconds = 0, rgbSeconds = 0;
    const int perRound = frames / kRounds;
    for (int round = 0; round < kRounds; ++round) {
        yuvSeconds += timeFrames(yuv, perRound);
        rgbSeconds += timeFrames(rgb, perRound);
    }
    const int measured = perRound * kRounds;
    const double yuvMs = yuvSeconds * 1000 / measured;
    const double rgbMs = rgbSeconds * 1000 / measured;
    std::printf("glview_bench: 1920x1080 frames on a %gx%g backing, %d frames each (%s)\n",
                kViewWidth * kViewScale, kViewHeight * kViewScale, measured,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("  YUV upload+draw: %8.3f ms/frame\n", yuvMs);
    std::printf("  RGB upload+draw: %8.3f ms/frame (reference)\n", rgbMs);
    std::printf("  ratio YUV/RGB:   %8.3f\n", yuvMs / rgbMs);
    return 0;
}
