// End to end: a 1 kHz tone from the fill callback through the manager, the SDL session and
// SDL's disk driver, which writes what the device plays to a file in the device's format.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/RvAudioManagerImpl.h"
#include "platform/audio/sdl_session.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr double kToneHz = 1000.0;
constexpr float kAmplitude = 0.5f;
// Seconds of tone to capture and analyse.
constexpr double kCaptureSeconds = 0.3;
constexpr double kAnalyseSeconds = 0.2;

// A sine generator for the fill callback; runs on the audio thread.
struct Tone {
    double rate = 0;
    double phase = 0;
    void fill(float* data, uint32_t frames, uint32_t channels) {
        const double step = 2 * std::numbers::pi * kToneHz / rate;
        for (uint32_t k = 0; k < frames; ++k) {
            const float v = kAmplitude * static_cast<float>(std::sin(phase));
            phase = std::fmod(phase + step, 2 * std::numbers::pi);
            for (uint32_t c = 0; c < channels; ++c) data[k * channels + c] = v;
        }
    }
};

// Waits until the file holds at least `bytes`, polling its size; answers whether it did.
bool awaitFileSize(const fs::path& file, uintmax_t bytes, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::file_size(file, ec) >= bytes && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Reads the capture as floats in [-1, 1], interleaved.
std::vector<float> readCapture(const fs::path& file, uint32_t bytesPerSample) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (bytesPerSample == 4) {
        out.resize(raw.size() / 4);
        std::memcpy(out.data(), raw.data(), out.size() * 4);
    } else {
        std::vector<int16_t> s(raw.size() / 2);
        std::memcpy(s.data(), raw.data(), s.size() * 2);
        for (int16_t v : s) out.push_back(static_cast<float>(v) / 32767.0f);
    }
    return out;
}

struct Case {
    const char* name;
    audio::SampleType deviceSamples;
    float sessionVolume;  // applied by the session as a gain
};

class ToneThroughTheDiskDriver : public testing::TestWithParam<Case> {};

TEST_P(ToneThroughTheDiskDriver, IsCapturedAtItsFrequencyAndLevel) {
    const Case c = GetParam();
    const fs::path folder = rvtest::scratchDirectory(std::string("audio-tone-") + c.name);
    const fs::path capture = folder / "out.raw";
    // Read by SDL when the audio subsystem starts and when a device opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

    audio::SdlSessionOptions options;
    options.fallbackSampleType = c.deviceSamples;
    auto session = audio::SdlSession::create(options);
    auto manager = RvAudioManagerImpl::create(session);
    ASSERT_TRUE(manager->activateAudioSession());
    const uint32_t bytes = manager->numBytesPerSample();
    const uint32_t channels = manager->numOutputChannels();
    const double rate = manager->samplingRate();
    ASSERT_EQ(bytes, audio::bytesPerSample(c.deviceSamples));
    ASSERT_EQ(channels, 2u);
    ASSERT_EQ(rate, 44100.0);
    ASSERT_EQ(session->setOutputVolume(c.sessionVolume), audio::kNoError);

    auto tone = std::make_shared<Tone>();
    tone->rate = rate;
    manager->setOutputBlock(
        [tone](float* data, uint32_t frames, uint32_t ch) { tone->fill(data, frames, ch); });
    std::error_code ec;
    const uintmax_t before = fs::exists(capture) ? fs::file_size(capture, ec) : 0;
    ASSERT_TRUE(manager->play());
    const uintmax_t wanted =
        before + static_cast<uintmax_t>(kCaptureSeconds * rate) * channels * bytes;
    ASSERT_TRUE(awaitFileSize(capture, wanted, std::chrono::seconds(10)))
        << "captured " << fs::file_size(capture, ec) << " of " << wanted << " bytes";
    manager->pause();
    manager->setOutputBlock(nullptr);
    manager->deactivateAudioSession();  // closes the device and so the file

    std::vector<float> samples = readCapture(capture, bytes);
    // The device plays silence until the unit starts; the tone begins at the first sound.
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    first -= first % channels;
    const size_t frames = static_cast<size_t>(kAnalyseSeconds * rate);
    // Skip a few milliseconds so the window starts inside the tone.
    const size_t start = first + static_cast<size_t>(0.005 * rate) * channels;
    ASSERT_GE(samples.size(), start + frames * channels) << "too little tone captured";

    for (uint32_t ch = 0; ch < channels; ++ch) {
        double sumSquares = 0;
        int crossings = 0;
        float previous = samples[start + ch];
        for (size_t k = 0; k < frames; ++k) {
            const float v = samples[start + k * channels + ch];
            sumSquares += double(v) * v;
            if ((previous < 0) != (v < 0)) ++crossings;
            previous = v;
            if (ch > 0) {
                ASSERT_EQ(v, samples[start + k * channels]) << "channels differ at " << k;
            }
        }
        const double seconds = frames / rate;
        const double hz = crossings / 2.0 / seconds;
        const double rms = std::sqrt(sumSquares / frames);
        const double expectedRms = kAmplitude * c.sessionVolume / std::sqrt(2.0);
        EXPECT_NEAR(hz, kToneHz, 10.0) << "channel " << ch;
        EXPECT_NEAR(rms, expectedRms, expectedRms * 0.02) << "channel " << ch;
    }
    // A failed run keeps its capture for a look.
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToneThroughTheDiskDriver,
                         testing::Values(Case{"Float32", audio::SampleType::Float32, 1.0f},
                                         Case{"Int16", audio::SampleType::Int16, 1.0f},
                                         Case{"Float32HalfVolume", audio::SampleType::Float32,
                                              0.5f}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
