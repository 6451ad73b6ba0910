// A/V sync of the playback engine, measured end to end.
//
// A generated clip flashes its picture white for one frame and starts a beep at the same
// moments (every 2 s). It is played through the real engine headless: pictures through the
// OpenGL surface on the offscreen driver, sound through the audio output manager on SDL's disk
// driver. For every flash the benchmark takes the moment the surface presented the white
// picture; for every beep the moment its first sample is played on the output's sample clock
// (samples counted through the fill callback, turned into time with the device's rate from
// the moment the first buffer was handed over). It prints the mean and worst |A - V| over the
// clip, the same on the hand-over clock (the wall time at which each buffer left the fill
// callback, which shows whether the device keeps its rate), the device's pace against the
// wall clock and the time from the decoder's arrival to the first presented picture.
//
//   build/bench/avsync [--seconds N]     (N: clip length, 60 by default, at least 4)
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/RvAudioManager.h"
#include "engine/RvMovieGLView.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/gl/context.h"
#include "playback/RvMovieEngine.h"
#include "tests/support/fixtures.h"

namespace {

// The clip: flashes and beeps every kPeriod seconds, from 0 on.
constexpr double kPeriod = 2.0;
constexpr int kFps = 25;
constexpr double kBeepLength = 0.05;
constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 120;

// A beep starts with a sample louder than this after at least kQuietBeforeBeep of quiet.
constexpr float kLoud = 0.25f;
constexpr double kQuietBeforeBeep = 0.5;
// A presented picture is a flash when its centre pixel is this bright on every channel.
constexpr int kWhite = 200;

// Targets of the engine.
constexpr double kTargetMeanMs = 20.0;
constexpr double kTargetWorstMs = 45.0;

constexpr size_t kMaxBeeps = 1024;

class BenchScreen : public RvMovieEngine {
  public:
    struct Flash {
        double presented;  // presentation clock, seconds
        float position;    // the picture's position in the clip
    };
    struct Beep {
        uint64_t sample;       // index among all samples handed to the output
        double handedOver;     // wall time at which its buffer left the fill callback
        uint64_t bufferStart;  // index of the first sample of that buffer
    };

    double arrival = -1;
    double firstPresented = -1;
    double surfaceSetup = 0;
    bool finished = false;
    std::vector<Flash> flashes;

    // Written by the render thread, read after the run.
    std::array<Beep, kMaxBeeps> beeps{};
    std::atomic<size_t> beepCount{0};
    std::atomic<uint64_t> samplesHanded{0};
    std::atomic<double> firstHandOver{-1};
    std::atomic<double> lastHandOver{-1};
    std::atomic<uint32_t> bufferFrames{0};

    void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) override {
        arrival = now();
        RvMovieEngine::setMovieDecoder(std::move(decoder), error);
    }

    void audioCallbackFillData(float* outData, uint32_t numFrames, uint32_t numChannels) override {
        RvMovieEngine::audioCallbackFillData(outData, numFrames, numChannels);
        const double handedOver = now();
        const uint64_t start = samplesHanded.load(std::memory_order_relaxed);
        const double rate = RvAudioManager::audioManager()->samplingRate();
        const uint64_t quiet = static_cast<uint64_t>(kQuietBeforeBeep * rate);
        for (uint32_t i = 0; i < numFrames; ++i) {
            const uint64_t k = start + i;
            if (std::fabs(outData[size_t(i) * numChannels]) <= kLoud) continue;
            const bool onset = !heardAny_ || k - lastLoud_ > quiet;
            heardAny_ = true;
            lastLoud_ = k;
            const size_t n = beepCount.load(std::memory_order_relaxed);
            if (onset && n < kMaxBeeps) {
                beeps[n] = Beep{k, handedOver, start};
                beepCount.store(n + 1, std::memory_order_release);
            }
        }
        if (start == 0) {
            firstHandOver = handedOver;
            bufferFrames = numFrames;
        }
        lastHandOver = handedOver;
        samplesHanded.store(start + numFrames, std::memory_order_release);
    }

  protected:
    void setupPresentView() override {
        const double start = now();
        glView_ = RvMovieGLView::initWithFrame({0, 0, float(kPictureWidth), float(kPictureHeight)},
                                               decoder());
        if (!glView_) {
            std::fprintf(stderr, "avsync: no OpenGL surface; the benchmark needs one\n");
            std::exit(2);
        }
        glView_->setContentMode(RvMovieGLView::kContentModeScaleAspectFit);
        glView_->layer().setPresentHandler([this](gl::DrawableLayer& layer) {
            // Only the engine's pictures count, not the surface's own redraws.
            if (!presentingFrame_) return;
            presentingFrame_ = false;
            const double t = now();
            if (firstPresented < 0) firstPresented = t;
            auto pixels = layer.readPixels();
            if (pixels.empty()) return;
            const size_t centre = (size_t(layer.drawableHeight() / 2) * layer.drawableWidth() +
                                   layer.drawableWidth() / 2) *
                                  4;
            const bool white = pixels[centre] > kWhite && pixels[centre + 1] > kWhite &&
                               pixels[centre + 2] > kWhite;
            if (white && !lastWhite_) pendingFlash_ = t;
            lastWhite_ = white;
        });
        surfaceSetup = now() - start;
    }
    // The engine asks for the surface right before it renders a picture on it.
    RvMovieGLView* glView() override {
        presentingFrame_ = true;
        return glView_.get();
    }
    // The picture's position is known once presentation is done: the tick refreshes the HUD
    // right after.
    void refreshHUD() override {
        if (pendingFlash_ < 0) return;
        flashes.push_back({pendingFlash_, moviePosition()});
        pendingFlash_ = -1;
    }
    bool screenViewLoaded() const override { return true; }
    bool screenViewInWindow() const override { return true; }
    bool busyIndicatorAnimating() const override { return !started_; }
    void stopBusyIndicator() override { started_ = true; }
    void handleDecoderMovieError(const foundation::Error& error) override {
        std::fprintf(stderr, "avsync: cannot open the clip: %s\n",
                     error.localizedDescription.c_str());
        std::exit(2);
    }
    void didStopAtEndOfFile() override { finished = true; }
    std::string resumeTableName() const override { return "AVSyncBench"; }

  private:
    std::shared_ptr<RvMovieGLView> glView_;
    bool started_ = false;
    bool presentingFrame_ = false;
    bool lastWhite_ = false;
    double pendingFlash_ = -1;
    // Render thread only.
    bool heardAny_ = false;
    uint64_t lastLoud_ = 0;
};

struct Stats {
    int matched = 0;
    double meanAbs = 0, worstAbs = 0, meanSigned = 0;
};

// Pairs every flash with the beep nearest to it (flashes are kPeriod apart, so the right beep
// is within half a period) and measures audio time minus video time.
template <class AudioTime>
Stats measure(const std::vector<BenchScreen::Flash>& flashes, size_t beeps, AudioTime audioTime) {
    Stats s;
    for (const auto& f : flashes) {
        double best = 1e9;
        for (size_t i = 0; i < beeps; ++i) {
            const double d = audioTime(i) - f.presented;
            if (std::fabs(d) < std::fabs(best)) best = d;
        }
        if (std::fabs(best) > kPeriod / 2) continue;
        ++s.matched;
        s.meanAbs += std::fabs(best);
        s.meanSigned += best;
        s.worstAbs = std::max(s.worstAbs, std::fabs(best));
    }
    if (s.matched) {
        s.meanAbs /= s.matched;
        s.meanSigned /= s.matched;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(4, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }

    // Headless: offscreen pictures, sound captured to a file in the build folder.
    const std::filesystem::path benchDir = std::filesystem::path(RV_BINARY_DIR) / "bench";
    std::filesystem::create_directories(benchDir);
    const std::string diskFile = (benchDir / "avsync-audio.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);

    foundation::RunLoop::main();  // this thread is the main thread
    RvAudioManager* manager = RvAudioManager::audioManager();
    if (!manager->activateAudioSession()) {
        std::fprintf(stderr, "avsync: the audio output cannot be activated\n");
        return 2;
    }
    const int rate = static_cast<int>(manager->samplingRate());

    // The clip's sound is made at the output's rate, so no resampling filter smears the onsets.
    const std::string flash = foundation::format(
        "color=c=black:size=%dx%d:rate=%d:duration=%d,"
        "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n,%d),0)'",
        kPictureWidth, kPictureHeight, kFps, seconds, int(kPeriod * kFps));
    const std::string beep = foundation::format(
        "aevalsrc=exprs='if(lt(mod(t,%g),%g),0.8*if(lt(mod(t*1000,1),0.5),1,-1),0)':s=%d:d=%d",
        kPeriod, kBeepLength, rate, seconds);
    const std::string clip =
        rvtest::fixture(foundation::format("avsync-%ds-%d.mkv", seconds, rate),
                        {"-f", "lavfi", "-i", flash, "-f", "lavfi", "-i", beep, "-c:v", "libx264",
                         "-preset", "ultrafast", "-g", std::to_string(kFps * 2), "-pix_fmt",
                         "yuv420p", "-c:a", "pcm_s16le"})
            .string();

    // The application makes its drawing context at launch, long before a movie opens; so does
    // the benchmark, to time the engine's own way from the decoder to the first picture.
    if (!gl::Context::shared().makeCurrent()) {
        std::fprintf(stderr, "avsync: no OpenGL ES 2.0 context\n");
        return 2;
    }

    auto screen = RvMovieEngine::create<BenchScreen>(clip);
    const bool done = foundation::RunLoop::main().runUntil([&] { return screen->finished; },
                                                           std::chrono::seconds(seconds + 30));
    screen->pause();
    if (!done) {
        std::fprintf(stderr, "avsync: the clip did not play to its end\n");
        return 2;
    }

    const size_t beeps = screen->beepCount.load(std::memory_order_acquire);
    const double t0 = screen->firstHandOver;
    const uint64_t handed = screen->samplesHanded;
    // Sample clock: the first buffer starts playing when it is handed over; the device then
    // plays `rate` samples a second.
    Stats sampleClock = measure(screen->flashes, beeps, [&](size_t i) {
        return t0 + double(screen->beeps[i].sample) / rate;
    });
    // Hand-over clock: the buffer's own hand-over time plus the beep's place in it.
    Stats handOver = measure(screen->flashes, beeps, [&](size_t i) {
        const auto& b = screen->beeps[i];
        return b.handedOver + double(b.sample - b.bufferStart) / rate;
    });
    const double pace = (double(handed) / rate) / (screen->lastHandOver - t0);
    const double frameMs = 1000.0 / kFps;
    const double bufferMs = 1000.0 * screen->bufferFrames / rate;

    std::printf("avsync: %d s clip, flash + beep every %.0f s\n", seconds, kPeriod);
    std::printf(
        "  audio output   %d Hz, %u ch, buffer %u frames (%.1f ms), pace %.4f x wall "
        "clock\n",
        rate, manager->numOutputChannels(), screen->bufferFrames.load(), bufferMs, pace);
    std::printf("  flashes %zu, beeps %zu, pairs %d\n", screen->flashes.size(), beeps,
                sampleClock.matched);
    std::printf("  sample clock   |A-V| mean %6.1f ms  worst %6.1f ms  (A-V mean %+.1f ms)\n",
                sampleClock.meanAbs * 1000, sampleClock.worstAbs * 1000,
                sampleClock.meanSigned * 1000);
    std::printf("  hand-over      |A-V| mean %6.1f ms  worst %6.1f ms  (A-V mean %+.1f ms)\n",
                handOver.meanAbs * 1000, handOver.worstAbs * 1000, handOver.meanSigned * 1000);
    std::printf("  ratios         mean / frame %.2f  worst / frame %.2f  worst / buffer %.2f\n",
                sampleClock.meanAbs * 1000 / frameMs, sampleClock.worstAbs * 1000 / frameMs,
                sampleClock.worstAbs * 1000 / bufferMs);
    if (beeps > 0) {
        std::printf(
            "  first buffer handed over %.1f ms after the first picture; first beep at "
            "sample %llu\n",
            (t0 - screen->firstPresented) * 1000,
            static_cast<unsigned long long>(screen->beeps[0].sample));
    }
    std::printf("  decoder arrival -> first presented frame  %.1f ms (surface set-up %.1f ms)\n",
                (screen->firstPresented - screen->arrival) * 1000, screen->surfaceSetup * 1000);
    const bool expectedPairs = sampleClock.matched >= int(seconds / kPeriod) - 1;
    const bool pass = expectedPairs && sampleClock.meanAbs * 1000 <= kTargetMeanMs &&
                      sampleClock.worstAbs * 1000 <= kTargetWorstMs;
    std::printf("  target: mean <= %.0f ms, worst <= %.0f ms (sample clock): %s\n", kTargetMeanMs,
                kTargetWorstMs, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
