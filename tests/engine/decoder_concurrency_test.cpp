// The decoder shared the way the players share it: batches decoded on one thread, seeks from
// another, and the facts read meanwhile by a third, all through the decoder's monitor.
#include <gtest/gtest.h>

#include <atomic>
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
