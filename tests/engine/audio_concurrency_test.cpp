// The audio output manager between threads: the once-only shared instance, and the render
// thread running while the main thread swaps fill callbacks, plays, pauses and hears
// interruptions.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/RvAudioManagerImpl.h"
#include "platform/audio/testing/fake_session.h"
#include "platform/foundation/run_loop.h"

using audio::fake::FakeSession;
using foundation::RunLoop;

namespace {

// Must run first in this program: nothing else may have made the shared manager yet.
TEST(AudioManagerConcurrency, ConcurrentFirstCallsGetTheSameSharedManager) {
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<RvAudioManager*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = RvAudioManager::audioManager();
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (RvAudioManager* m : seen) EXPECT_EQ(m, seen[0]);
}

// Keeps track of where a fill callback's captured state is destroyed.
struct Owner {
    explicit Owner(std::atomic<int>* destroyedOffMain) : destroyedOffMain(destroyedOffMain) {}
    ~Owner() {
        if (std::this_thread::get_id() != mainThread) destroyedOffMain->fetch_add(1);
    }
    std::atomic<int>* destroyedOffMain;
    std::thread::id mainThread = std::this_thread::get_id();
};

class RenderThread {
  public:
    RenderThread(std::shared_ptr<FakeSession> session, uint32_t frames)
        : session_(std::move(session)), frames_(frames), samples_(size_t(frames) * 2) {
        thread_ = std::thread([this] { loop(); });
    }
    ~RenderThread() { stop(); }

    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

    // Renders so far, and renders whose buffer was neither all silent nor all one callback's
    // value (a torn callback swap or a half-applied pause would show as one).
    int renders() const { return renders_.load(); }

    // Waits until `more` further renders have been done; answers whether they were in time.
    bool awaitRenders(int more) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int target = renders_.load() + more;
        return cv_.wait_for(lock, std::chrono::seconds(10),
                            [&] { return renders_.load() >= target; });
    }
    int mixed() const { return mixed_.load(); }
    int silent() const { return silent_.load(); }

  private:
    void loop() {
        std::vector<audio::AudioBuffer> list = {
            {2, static_cast<uint32_t>(samples_.size() * sizeof(float)), samples_.data()}};
        while (running_) {
            session_->render(frames_, list);
            const float first = samples_[0];
            bool uniform = true;
            for (float s : samples_) uniform = uniform && s == first;
            if (!uniform) mixed_.fetch_add(1);
            if (uniform && first == 0.0f) silent_.fetch_add(1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                renders_.fetch_add(1);
            }
            cv_.notify_all();
        }
    }

    std::shared_ptr<FakeSession> session_;
    const uint32_t frames_;
    std::vector<float> samples_;
    std::atomic<bool> running_{true};
    std::atomic<int> renders_{0}, mixed_{0}, silent_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
};

void awaitRenders(RenderThread& r, int more) {
    ASSERT_TRUE(r.awaitRenders(more));
}

TEST(AudioManagerConcurrency,
     SwappingFillCallbacksWhileRenderingNeverTearsOrFreesOnTheRenderThread) {
    auto session = FakeSession::create();
    auto manager = RvAudioManagerImpl::create(session);
    ASSERT_TRUE(manager->play());
    std::atomic<int> destroyedOffMain{0};
    {
        RenderThread render(session, 1024);
        for (int i = 1; i <= 300; ++i) {
            auto owner = std::make_shared<Owner>(&destroyedOffMain);
            const float value = static_cast<float>(i) / 1000.0f;
            manager->setOutputBlock(
                [owner, value](float* data, uint32_t frames, uint32_t channels) {
                    for (size_t k = 0; k < size_t(frames) * channels; ++k) data[k] = value;
                });
            owner.reset();  // the manager's copy is now the only owner
            if (i % 50 == 0) awaitRenders(render, 2);
        }
        manager->setOutputBlock(nullptr);
        awaitRenders(render, 2);
        render.stop();
        EXPECT_EQ(render.mixed(), 0);
    }
    // Every replaced callback was destroyed by setOutputBlock() on this thread.
    EXPECT_EQ(destroyedOffMain.load(), 0);
}

TEST(AudioManagerConcurrency, PlayPauseAndInterruptionsWhileRenderingGiveWholeBuffers) {
    auto session = FakeSession::create();
    auto manager = RvAudioManagerImpl::create(session);
    ASSERT_TRUE(manager->activateAudioSession());
    manager->setOutputBlock([](float* data, uint32_t frames, uint32_t channels) {
        for (size_t k = 0; k < size_t(frames) * channels; ++k) data[k] = 0.5f;
    });
    RenderThread render(session, 512);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(manager->play());
        if (i % 10 == 0) awaitRenders(render, 1);
        manager->pause();
    }
    ASSERT_TRUE(manager->play());
    session->postInterruption(audio::InterruptionState::Begin);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !manager->playing(); }));
    // Once paused, every later render is silent.
    const int silentBefore = render.silent();
    const int rendersBefore = render.renders();
    awaitRenders(render, 3);
    // The render in progress at the pause may still carry sound; the counters are read one
    // after the other, which allows one more.
    EXPECT_GE(render.silent() - silentBefore, render.renders() - rendersBefore - 2);
    session->postInterruption(audio::InterruptionState::End);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return manager->playing(); }));
    awaitRenders(render, 2);
    manager->setOutputVolume(0.3f);  // property writes from the main thread race no reader
    render.stop();
    EXPECT_EQ(render.mixed(), 0);
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.3f);
}

TEST(AudioManagerConcurrency, PropertiesCanBeReadFromAnyThreadWhileTheMainThreadChangesThem) {
    auto session = FakeSession::create();
    auto manager = RvAudioManagerImpl::create(session);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            (void)manager->audioRoute();
            (void)manager->samplingRate();
            (void)manager->numOutputChannels();
            (void)manager->numBytesPerSample();
            (void)manager->outputVolume();
            (void)manager->playing();
            (void)manager->outputBlock();
            (void)manager->outputFormat();
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(manager->play());
        manager->setOutputBlock([](float*, uint32_t, uint32_t) {});
        session->setRoute(i % 2 ? "Speaker" : "Headphones");
        session->postPropertyChange(audio::Property::AudioRouteChange, {1, 0, 0, 0});
        RunLoop::main().runPending();
        manager->deactivateAudioSession();
    }
    // The reader must have overlapped some of that; give it a moment if it has not started yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GT(reads.load(), 0);
    stop = true;
    reader.join();
}

}  // namespace
