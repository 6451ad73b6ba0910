// RvAudioResampler: turns decoded sound blocks into interleaved signed 16-bit samples at the
// audio output's sampling rate and channel count. It is made for one input format (sample
// format, rate, channel count) and one output format and makes itself again when a block or
// the output has changed since; sound that already is what the output takes passes through
// without a converter. The decoder owns one per open audio stream and calls it under its
// monitor: it is not safe for use from two threads at once.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/RvAVHandles.h"

struct AVFrame;

// The sound format the decoded audio frames are made for: the audio output's sampling rate and
// channel count at the moment of asking.
struct RvAudioOutputFormat {
    double samplingRate = 0;
    uint32_t numOutputChannels = 0;
};

class RvAudioResampler {
  public:
    // Samples converted from one block: `count` sample frames of interleaved 16-bit samples in
    // the output's channel count. They stay valid until the next conversion.
    struct Samples {
        const int16_t* data = nullptr;
        int count = 0;
    };

    // Whether sound in this format must be converted for `out`: anything but 16-bit samples at
    // the output's rate and channel count.
    static bool needed(int sampleFormat, int sampleRate, uint32_t channels,
                       const RvAudioOutputFormat& out);
    // Capacity factor of the output buffer over a block's sample count: the rate and channel
    // growth (never below 1), doubled for the converter's delay.
    static uint32_t bufferRatio(double outputRate, int inputRate, uint32_t outputChannels,
                                uint32_t inputChannels);

    // Makes the converter for sound of `inputFormat` (an AVSampleFormat), or none when none is
    // needed. False when FFmpeg cannot make it; the resampler then passes nothing.
    bool setup(int inputFormat, int inputRate, uint32_t inputChannels,
               const RvAudioOutputFormat& out);
    // Whether a converter is in use (false: blocks pass through as they are).
    bool active() const { return _context != nullptr; }

    // Converts one decoded block for `out`, first making the converter again when the block's
    // format or the output differs from what it was made for. Nothing (nullopt) when that or
    // the conversion fails. Samples without data when the block is not 16-bit sound and no
    // converter is in use: a remake for its format failed before and was answered then.
    std::optional<Samples> convert(const AVFrame* block, const RvAudioOutputFormat& out);

  private:
    bool follow(const AVFrame* block, const RvAudioOutputFormat& out);
    bool reserve(uint32_t bytes);

    RvAVPtr<SwrContext> _context;
    // What the converter was made for.
    RvAudioOutputFormat _output;
    int _inputFormat = -1, _inputRate = 0, _inputChannels = 0;
    RvAVBytes _buffer;
    uint32_t _bufferSize = 0;
};
