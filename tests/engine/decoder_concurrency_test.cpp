// The decoder shared the way the players share it: batches decoded on one thread, seeks from
// another, and the facts read meanwhile by a third, all through the decoder's monitor; and its
// frames read and released on another thread than the one that decodes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/engine/decoder_media.h"

using namespace decodertest;

TEST(DecoderConcurrency, BatchesSeeksAndFactsFromSeveralThreads) {
    auto decoder = open(h264Clip());
    ASSERT_TRUE(decoder->validVideo());
    const float duration = decoder->duration();

    std::atomic<bool> done = false;
    std::atomic<int> batches = 0, seeks = 0;
    std::thread decoding([&] {
        while (batches < 60) {
            std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
            for (const auto& f : decoder->decodeFrames(0.1f)) {
                EXPECT_GE(f->position, -0.1f);
                EXPECT_LE(f->position, duration + 0.1f);
            }
            ++batches;
        }
        done = true;
    });
    std::thread seeking([&] {
        for (int i = 0; !done; ++i) {
            {
                std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
                decoder->setPosition(static_cast<float>(i % 4) * 0.4f);
                EXPECT_FALSE(decoder->isEOF());
            }
            ++seeks;
            // Let the decoding thread take the monitor between seeks.
            const int seen = batches;
            while (!done && batches == seen) std::this_thread::yield();
        }
    });
    // The screens read the facts without the monitor.
    while (!done) {
        EXPECT_TRUE(decoder->validVideo());
        EXPECT_EQ(decoder->frameWidth(), 320u);
        EXPECT_EQ(decoder->duration(), duration);
        const float p = decoder->position();
        EXPECT_GE(p, -0.1f);
        EXPECT_LE(p, duration + 0.1f);
        (void)decoder->isEOF();
        std::this_thread::yield();
    }
    decoding.join();
    seeking.join();
    EXPECT_EQ(batches, 60);
    EXPECT_GT(seeks, 0);
}

TEST(DecoderConcurrency, SharedPlanesHeldOnAnotherThreadStayAsDecoded) {
    // The playback engine decodes on its queue and presents on the main thread, which keeps a
    // buffer of pictures and drops each after showing it. Planes that are the decoder's own
    // buffers are read and released there while the decoder goes on.
    constexpr size_t kBuffered = 30;
    // The pictures' checksums as one thread alone decodes them.
    std::vector<uint64_t> expected;
    {
        auto alone = open(packedClip("libx264"));
        ASSERT_TRUE(alone->setupVideoFrameFormat(RvVideoFrameFormatYUV));
        for (const auto& f : framesOf<RvVideoFrameYUV>(decodeAll(*alone, 0.1f))) {
            expected.push_back(planesChecksum(*f));
        }
    }

    auto decoder = open(packedClip("libx264"));
    ASSERT_TRUE(decoder->setupVideoFrameFormat(RvVideoFrameFormatYUV));

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<RvVideoFrameYUV>> handedOver;
    bool finished = false;
    std::thread decoding([&] {
        while (true) {
            std::vector<std::shared_ptr<RvVideoFrameYUV>> frames;
            {
                std::lock_guard<std::recursive_mutex> lock(decoder->monitor());
                if (decoder->isEOF()) break;
                frames = framesOf<RvVideoFrameYUV>(decoder->decodeFrames(0.1f));
            }
            std::lock_guard<std::mutex> lock(mutex);
            handedOver.insert(handedOver.end(), frames.begin(), frames.end());
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    });

    // Each frame's checksum is taken when it arrives and again when it leaves the buffer.
    std::deque<std::pair<std::shared_ptr<RvVideoFrameYUV>, uint64_t>> buffered;
    std::vector<uint64_t> arrived;
    size_t shared = 0, changedFrames = 0;
    auto drop = [&] {
        if (planesChecksum(*buffered.front().first) != buffered.front().second) ++changedFrames;
        buffered.pop_front();
    };
    while (true) {
        std::shared_ptr<RvVideoFrameYUV> frame;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !handedOver.empty() || finished; });
            if (handedOver.empty()) break;
            frame = handedOver.front();
            handedOver.pop_front();
        }
        if (frame->luma.isShared()) ++shared;
        arrived.push_back(planesChecksum(*frame));
        buffered.emplace_back(frame, arrived.back());
        if (buffered.size() > kBuffered) drop();
    }
    decoding.join();
    while (!buffered.empty()) drop();
    EXPECT_EQ(arrived.size(), 100u);
    EXPECT_EQ(shared, arrived.size());
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(changedFrames, 0u);
}
