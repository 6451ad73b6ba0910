// The render callback's conversions: what the fill callback writes and what reaches the
// device's buffers for each output format, silence, large requests, and no allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/RvAudioManagerImpl.h"
#include "platform/audio/testing/fake_session.h"
#include "tests/engine/audio_alloc_counter.h"

using audio::SampleType;
using audio::fake::FakeSession;

namespace {

// The value the fill callback writes at element i of a request.
float fillValue(size_t i) {
    // Both signs, fractions that round differently toward zero than to nearest, and full scale.
    static const float pattern[] = {0.5f,      -0.5f,      0.25f,     -0.75f,    1.0f, -1.0f,
                                    0.999999f, -0.999999f, 0.0001f,   -0.0001f,  0.3f, -0.3f,
                                    0.00002f,  -0.00002f,  0.123456f, -0.654321f};
    // Indexes wrap after 16 values, so element 16 is 0.5 again. Even entries are positive and odd
    // ones negative, so in a stereo request the two channels of a frame always differ in sign and
    // a swap shows.
    return pattern[i % (sizeof pattern / sizeof pattern[0])];
}

// What a 16-bit output holds for a float: scaled by 32767 and rounded toward zero.
int16_t expectedInt16(float v) {
    // For 0.999999 the product is about 32766.97, which gives 32766 where rounding to nearest
    // would give 32767. There is no clipping here, so values beyond full scale need expectations
    // of their own.
    return static_cast<int16_t>(std::trunc(v * 32767.0f));
}

struct Rendered {
    // One byte vector for each output buffer, in the order of the channel counts passed to
    // render().
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::pair<uint32_t, uint32_t>> fills;  // (frames, channels) of each fill call
};

class Render : public testing::Test {
  protected:
    // Activates a manager whose unit has the given format.
    void activate(const audio::StreamFormat& format) {
        // The format and rate go to the session before activation. A failed ASSERT inside this
        // helper leaves only the helper, and the test body still runs on.
        session->setUnitFormat(format);
        session->setHardwareSampleRate(format.sampleRate);
        ASSERT_TRUE(manager->activateAudioSession());
    }

    // Installs a fill callback that writes fillValue(i) for element i of every request, counting
    // elements across calls, and records each call.
    void installPatternFill() {
        // The lambda captures the fixture and changes its fills and next, so it may run only while
        // the fixture is alive.
        manager->setOutputBlock([this](float* data, uint32_t frames, uint32_t channels) {
            fills.emplace_back(frames, channels);
            for (size_t i = 0; i < size_t(frames) * channels; ++i) data[i] = fillValue(next++);
        });
    }

    // Renders `frames` into buffers of the given channel counts (each byte first set to 0xAB so
    // that silence is seen to be written).
    Rendered render(uint32_t frames, const std::vector<uint32_t>& bufferChannels,
                    uint32_t bytesPerSample) {
        // Each buffer is sized to hold the request exactly: 512 frames of 2 channels at 2 bytes
        // take 2048 bytes.
        Rendered out;
        for (uint32_t ch : bufferChannels) {
            out.buffers.emplace_back(size_t(frames) * ch * bytesPerSample, 0xAB);
        }
        // The list holds raw pointers into out.buffers, so those vectors must not be resized until
        // the session has rendered.
        std::vector<audio::AudioBuffer> list;
        for (size_t b = 0; b < bufferChannels.size(); ++b) {
            list.push_back({bufferChannels[b], static_cast<uint32_t>(out.buffers[b].size()),
                            out.buffers[b].data()});
        }
        // Both resets must come before the render: fills then describes this request alone, and
        // element i of the request is fillValue(i) again.
        fills.clear();
        next = 0;
        // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(session->render(frames, list), audio::kNoError);
        out.fills = fills;
        return out;
    }

    // The session is declared before the manager because members are initialized in declaration
    // order and the manager is created from it.
    std::shared_ptr<FakeSession> session = FakeSession::create();
    std::shared_ptr<RvAudioManagerImpl> manager = RvAudioManagerImpl::create(session);
    std::vector<std::pair<uint32_t, uint32_t>> fills;
    // Index of the next element to write. It runs on across fill calls, so a request split into
    // several calls would still get one continuous pattern.
    size_t next = 0;
};

// True for an empty vector too, so the result means something only when the buffer has bytes.
bool allZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Reads the sample at an index counted in samples of T, not in bytes or frames. Copying the bytes
// avoids alignment and aliasing trouble with a cast pointer. The index is not checked against the
// size.
template <typename T>
T sampleAt(const std::vector<uint8_t>& bytes, size_t index) {
    T v;
    std::memcpy(&v, bytes.data() + index * sizeof(T), sizeof(T));
    return v;
}

// One row of the conversion table.
struct Conversion {
    // Becomes part of the gtest test name, so it must be unique in the table and free of spaces
    // and punctuation.
    const char* name;
    SampleType type;
    uint32_t channels;
    // True puts all channels in one buffer, frame by frame; false gives each channel a buffer of
    // its own.
    bool interleaved;
};

class RenderConversion : public Render, public testing::WithParamInterface<Conversion> {};

TEST_P(RenderConversion, EachOutputChannelGetsItsOwnFillChannel) {
    const Conversion c = GetParam();
    activate(audio::linearPCMFormat(44100, c.channels, c.type, c.interleaved));
    const uint32_t bytes = audio::bytesPerSample(c.type);
    // These two checks stop the test early if the manager did not take on the format, since the
    // layout and the expected slots below depend on it.
    ASSERT_EQ(manager->numBytesPerSample(), bytes);
    ASSERT_EQ(manager->numOutputChannels(), c.channels);
    installPatternFill();
    ASSERT_TRUE(manager->play());

    const uint32_t frames = 512;
    // Interleaved six channels give {6}, one buffer of six; separate stereo gives {1, 1}. The
    // braces make a one-element vector, while the parentheses mean a count and a value.
    std::vector<uint32_t> layout =
        c.interleaved ? std::vector<uint32_t>{c.channels} : std::vector<uint32_t>(c.channels, 1);
    Rendered out = render(frames, layout, bytes);
    // One fill call for the whole request, with the output's channel count.
    ASSERT_EQ(out.fills, (std::vector<std::pair<uint32_t, uint32_t>>{{frames, c.channels}}));

    for (uint32_t k = 0; k < frames; ++k) {
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            // For stereo frame 3, channel 1, the sample is slot 7 of buffer 0 when interleaved and
            // slot 3 of buffer 1 when not. Both must hold fillValue(7), because the fill side is
            // interleaved either way.
            const size_t buffer = c.interleaved ? 0 : ch;
            const size_t slot = c.interleaved ? size_t(k) * c.channels + ch : k;
            const float v = fillValue(size_t(k) * c.channels + ch);
            switch (c.type) {
                case SampleType::Float32:
                    // Exact equality is right here, as float output must carry the fill's values
                    // unchanged.
                    ASSERT_EQ(sampleAt<float>(out.buffers[buffer], slot), v)
                        << "frame " << k << " channel " << ch;
                    break;
                case SampleType::Int16:
                    ASSERT_EQ(sampleAt<int16_t>(out.buffers[buffer], slot), expectedInt16(v))
                        << "frame " << k << " channel " << ch << " value " << v;
                    break;
                // Nothing to compare sample by sample; the whole buffers are checked after the
                // loops.
                case SampleType::Int24:
                    break;
            }
        }
    }
    if (c.type == SampleType::Int24) {
        // A width the manager cannot write stays silent, though the fill was asked.
        for (const auto& b : out.buffers) EXPECT_TRUE(allZero(b));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderConversion,
    testing::Values(Conversion{"Float32InterleavedStereo", SampleType::Float32, 2, true},
                    Conversion{"Int16InterleavedStereo", SampleType::Int16, 2, true},
                    Conversion{"Int24InterleavedStereo", SampleType::Int24, 2, true},
                    Conversion{"Float32Mono", SampleType::Float32, 1, true},
                    Conversion{"Int16InterleavedSixChannels", SampleType::Int16, 6, true},
                    Conversion{"Float32SingleChannelBuffers", SampleType::Float32, 2, false},
                    Conversion{"Int16SingleChannelBuffers", SampleType::Int16, 2, false},
                    Conversion{"Int24SingleChannelBuffers", SampleType::Int24, 2, false}),
    [](const testing::TestParamInfo<Conversion>& info) { return info.param.name; });

TEST_F(Render, SixteenBitOutputRoundsTowardZeroAndClipsBeyondFullScale) {
    activate(audio::linearPCMFormat(44100, 2, SampleType::Int16));
    // Expected results are written out because expectedInt16() does not clip. The scale is 32767
    // for both signs, so -1.0 gives -32767, and only an overshoot such as -1.5 (-49150.5) reaches
    // -32768.
    const std::vector<std::pair<float, int16_t>> table = {
        {0.5f, 16383},                                        // 16383.5
        {-0.5f, -16383},                                      // -16383.5
        {0.99999f, 32766},                                    // 32766.67
        {-0.99999f, -32766},                                  // -32766.67
        {1.0f, 32767},       {-1.0f, -32767}, {0.00003f, 0},  // 0.98
        {-0.00003f, 0},                                       // -0.98
        {0.0f, 0},           {1.5f, 32767},  // overshoot clips rather than wrapping
        {-1.5f, -32768},
    };
    manager->setOutputBlock([&](float* data, uint32_t frames, uint32_t channels) {
        for (size_t i = 0; i < size_t(frames) * channels; ++i)
            data[i] = table[i % table.size()].first;
    });
    ASSERT_TRUE(manager->play());
    // Eleven frames of two channels make 22 elements, so the table is played twice. As its length
    // is odd, each value lands once in each channel: entry 0 is element 0 on the first and element
    // 11 on the second.
    Rendered out = render(static_cast<uint32_t>(table.size()), {2}, 2);
    for (size_t i = 0; i < table.size() * 2; ++i) {
        EXPECT_EQ(sampleAt<int16_t>(out.buffers[0], i), table[i % table.size()].second)
            << "value " << table[i % table.size()].first;
    }
}

TEST_F(Render, SilenceWhilePausedOrWithoutAFillCallback) {
    activate(audio::linearPCMFormat(44100, 2, SampleType::Float32));
    installPatternFill();

    // Activated, fill installed, not playing.
    Rendered paused = render(256, {2}, 4);
    // No recorded call means the fill is not even asked while paused, rather than asked and its
    // output dropped.
    EXPECT_TRUE(paused.fills.empty());
    EXPECT_TRUE(allZero(paused.buffers[0]));

    // Playing, no fill callback.
    manager->setOutputBlock(nullptr);
    // Playing must succeed with no fill callback set.
    ASSERT_TRUE(manager->play());
    Rendered empty = render(256, {2}, 4);
    EXPECT_TRUE(allZero(empty.buffers[0]));

    // Paused again after playing.
    installPatternFill();
    // Real output here shows that the silence checked next comes from pause() and not from a
    // missing callback.
    EXPECT_FALSE(allZero(render(256, {2}, 4).buffers[0]));
    manager->pause();
    Rendered again = render(256, {2}, 4);
    EXPECT_TRUE(again.fills.empty());
    EXPECT_TRUE(allZero(again.buffers[0]));
}

// Pins down a contract for fill callbacks: samples they leave unwritten repeat what the previous
// call left there. A callback with nothing to play must write zeros itself.
TEST_F(Render, TheScratchBufferIsNotClearedBetweenFillCalls) {
    activate(audio::linearPCMFormat(44100, 1, SampleType::Float32));
    ASSERT_TRUE(manager->play());
    bool first = true;
    manager->setOutputBlock([&](float* data, uint32_t frames, uint32_t) {
        if (first) {
            for (uint32_t i = 0; i < frames; ++i) data[i] = 0.25f;
            first = false;
        }
    });
    // The first render only loads the scratch buffer with 0.25; its output is not needed.
    render(64, {1}, 4);
    Rendered second = render(64, {1}, 4);  // the fill writes nothing this time
    EXPECT_EQ(sampleAt<float>(second.buffers[0], 63), 0.25f);
}

struct LargeRequest {
    const char* name;
    SampleType type;
    uint32_t channels;
    uint32_t frames;
    // Each slice is at most 8192 / channels whole frames, and the slices add up to the request:
    // stereo 10000 is 4096 + 4096 + 1808.
    std::vector<uint32_t> sliceFrames;  // the fill calls expected
};

class RenderLargeRequest : public Render, public testing::WithParamInterface<LargeRequest> {};

TEST_P(RenderLargeRequest, IsRenderedInSlicesThatFitTheScratchBuffer) {
    const LargeRequest r = GetParam();
    activate(audio::linearPCMFormat(44100, r.channels, r.type));
    // A ramp through all the frames, so that a missing, repeated or misplaced slice shows.
    size_t element = 0;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    // The 16-value pattern would not do here: 8192 is a multiple of 16, so every full stereo slice
    // would look the same. This ramp repeats after 1000 elements, so the second stereo slice
    // starts at 0.192 instead of 0.
    manager->setOutputBlock([&](float* data, uint32_t frames, uint32_t channels) {
        calls.emplace_back(frames, channels);
        for (size_t i = 0; i < size_t(frames) * channels; ++i, ++element) {
            data[i] = static_cast<float>(element % 1000) / 1000.0f;
        }
    });
    ASSERT_TRUE(manager->play());
    const uint32_t bytes = audio::bytesPerSample(r.type);
    Rendered out = render(r.frames, {r.channels}, bytes);

    // Compared with the calls recorded above, because the fixture's fills is written only by
    // installPatternFill().
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t f : r.sliceFrames) expected.emplace_back(f, r.channels);
    EXPECT_EQ(calls, expected);
    for (size_t i = 0; i < size_t(r.frames) * r.channels; ++i) {
        const float v = static_cast<float>(i % 1000) / 1000.0f;
        if (r.type == SampleType::Float32) {
            // The ramp stays between 0 and 0.999, so neither format has to clip.
            ASSERT_EQ(sampleAt<float>(out.buffers[0], i), v) << "element " << i;
        } else {
            ASSERT_EQ(sampleAt<int16_t>(out.buffers[0], i), expectedInt16(v)) << "element " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderLargeRequest,
    testing::Values(LargeRequest{"ExactlyFullStereo", SampleType::Float32, 2, 4096, {4096}},
                    LargeRequest{"StereoFloat", SampleType::Float32, 2, 10000, {4096, 4096, 1808}},
                    LargeRequest{"StereoInt16", SampleType::Int16, 2, 5000, {4096, 904}},
                    LargeRequest{"Mono", SampleType::Float32, 1, 8193, {8192, 1}},
                    // 8192 / 6 = 1365 frames a slice.
                    LargeRequest{"SixChannels", SampleType::Int16, 6, 3000, {1365, 1365, 270}}),
    [](const testing::TestParamInfo<LargeRequest>& info) { return info.param.name; });

TEST_F(Render, ABufferSmallerThanTheRequestIsFilledOnlyAsFarAsItGoes) {
    activate(audio::linearPCMFormat(44100, 2, SampleType::Float32));
    installPatternFill();
    ASSERT_TRUE(manager->play());
    // The guard value 7.0 is outside the fill pattern, so any write past the 100 frames shows.
    std::vector<float> small(100 * 2 + 8, 7.0f);  // 100 frames, then a guard area
    // The stated size leaves out the guard: 200 floats, although the vector holds 208. The list is
    // built by hand because render() always sizes buffers to fit the request.
    std::vector<audio::AudioBuffer> list = {{2, 100 * 2 * sizeof(float), small.data()}};
    EXPECT_EQ(session->render(300, list), audio::kNoError);
    // Element 199 is the second channel of frame 99, the last sample that fits.
    EXPECT_EQ(small[199], fillValue(199));
    for (size_t i = 200; i < small.size(); ++i) EXPECT_EQ(small[i], 7.0f);
}

TEST_F(Render, ABufferWithMoreChannelsThanTheFillLeavesTheExtraOnesSilent) {
    activate(audio::linearPCMFormat(44100, 2, SampleType::Float32));
    installPatternFill();
    ASSERT_TRUE(manager->play());
    // The buffer has four channels while the unit format, and so the fill, has two.
    Rendered out = render(16, {4}, 4);
    // Frame 5 takes fill elements 10 and 11 into slots 20 and 21, and slots 22 and 23 must be
    // zero. As render() presets the bytes to 0xAB, those zeros must have been written.
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(sampleAt<float>(out.buffers[0], k * 4 + 0), fillValue(k * 2 + 0));
        EXPECT_EQ(sampleAt<float>(out.buffers[0], k * 4 + 1), fillValue(k * 2 + 1));
        EXPECT_EQ(sampleAt<float>(out.buffers[0], k * 4 + 2), 0.0f);
        EXPECT_EQ(sampleAt<float>(out.buffers[0], k * 4 + 3), 0.0f);
    }
}

TEST_F(Render, RenderingAllocatesNothing) {
    for (SampleType type : {SampleType::Float32, SampleType::Int16, SampleType::Int24}) {
        // These locals hide the fixture's session and manager, so each sample type starts with a
        // fresh pair.
        auto session = FakeSession::create();
        auto manager = RvAudioManagerImpl::create(session);
        session->setUnitFormat(audio::linearPCMFormat(44100, 2, type));
        ASSERT_TRUE(manager->activateAudioSession());
        manager->setOutputBlock([](float* data, uint32_t frames, uint32_t channels) {
            for (size_t i = 0; i < size_t(frames) * channels; ++i) data[i] = 0.1f;
        });
        ASSERT_TRUE(manager->play());
        // Room for the larger request at the widest sample used: 6000 frames of 2 channels at 4
        // bytes.
        std::vector<uint8_t> bytes(6000 * 2 * 4);
        std::vector<audio::AudioBuffer> list = {
            {2, static_cast<uint32_t>(bytes.size()), bytes.data()}};
        // The raw pointers let the counted section call renderFrames() directly, keeping the fake
        // session's own work out of the count.
        audio::AudioBuffer* buffer = list.data();
        RvAudioManagerImpl* m = manager.get();

        // Everything the test itself has to allocate exists by now. The first request fits in one
        // slice; the second, 6000 stereo frames, needs 4096 + 1904, so the slicing path is counted
        // too.
        rvtest::startCountingAllocations();
        m->renderFrames(1024, audio::BufferList(buffer, 1));
        m->renderFrames(6000, audio::BufferList(buffer, 1));  // sliced
        EXPECT_EQ(rvtest::stopCountingAllocations(), 0u)
            << "sample type " << static_cast<int>(type);
    }
}

}  // namespace
