/*
 * Turns decoded audio frames into interleaved 16-bit samples at the output's rate and channel
 * count. convert() is the per-frame path: follow() compares the frame and the output with the
 * formats last recorded and calls setup() on a change, and setup() makes a swresample converter
 * where needed() asks for one. Without a converter, 16-bit frames are handed out in place; with
 * one, the samples go into a buffer that is kept and grown between calls. Either way the result is
 * borrowed: it points into the frame or into that buffer, which the next conversion may overwrite
 * or move.
 */
#include "engine/RvAudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <utility>

// Planar 16-bit input is a different format value, so it counts as needing conversion even when
// rate and channels match.
bool RvAudioResampler::needed(int sampleFormat, int sampleRate, uint32_t channels,
                              const RvAudioOutputFormat& out) {
    return !(sampleFormat == AV_SAMPLE_FMT_S16 &&
             static_cast<int>(out.samplingRate) == sampleRate && out.numOutputChannels == channels);
}

// Output samples per channel to allow for each input sample, with a factor of two as headroom.
// From 44100 to 48000 Hz in stereo, 1.088 × 1 × 2 = 2.18 is cut to 2; a mono source for stereo
// output gives 4.
uint32_t RvAudioResampler::bufferRatio(double outputRate, int inputRate, uint32_t outputChannels,
                                       uint32_t inputChannels) {
    const double rateFactor = inputRate > 0 ? outputRate / static_cast<double>(inputRate) : 1.0;
    const uint32_t channelFactor = inputChannels ? outputChannels / inputChannels : 1;
    const double ratio = std::max(rateFactor, 1.0) * std::max(channelFactor, 1u) * 2.0;
    return static_cast<uint32_t>(ratio);
}

bool RvAudioResampler::setup(int inputFormat, int inputRate, uint32_t inputChannels,
                             const RvAudioOutputFormat& out) {
    // A null converter is what convert() takes as pass-through, so the old one must go even when
    // no new one is made.
    _context.reset();
    _output = out;
    _inputFormat = inputFormat;
    _inputRate = inputRate;
    _inputChannels = static_cast<int>(inputChannels);
    if (!needed(inputFormat, inputRate, inputChannels, out)) return true;

    AVChannelLayout outLayout, inLayout;
    av_channel_layout_default(&outLayout, static_cast<int>(out.numOutputChannels));
    av_channel_layout_default(&inLayout, static_cast<int>(inputChannels));
    SwrContext* made = nullptr;
    const int rc = swr_alloc_set_opts2(
        &made, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(out.samplingRate), &inLayout,
        static_cast<AVSampleFormat>(inputFormat), inputRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    // Owned before the checks, so that a failed return does not leak it.
    RvAVPtr<SwrContext> context(made);
    if (rc < 0 || !context || swr_init(context.get()) < 0) return false;
    _context = std::move(context);
    return true;
}

bool RvAudioResampler::follow(const AVFrame* block, const RvAudioOutputFormat& out) {
    const int channels = block->ch_layout.nb_channels;
    const bool outputSame =
        static_cast<int>(_output.samplingRate) == static_cast<int>(out.samplingRate) &&
        _output.numOutputChannels == out.numOutputChannels;
    const bool inputSame = _inputFormat == block->format && _inputRate == block->sample_rate &&
                           _inputChannels == channels;
    if (outputSame && inputSame) return true;
    // The output device or the stream changed format since the stream was opened; the converter
    // must follow, or it would write more samples than the buffer is sized for.
    return setup(block->format, block->sample_rate, static_cast<uint32_t>(channels), out);
}

// Grows only; on failure the old buffer is freed and the size zeroed, keeping the two in step.
bool RvAudioResampler::reserve(uint32_t bytes) {
    if (_buffer && _bufferSize >= bytes) return true;
    void* grown = av_realloc(_buffer.get(), bytes);
    if (!grown) {
        _buffer.reset();
        _bufferSize = 0;
        return false;
    }
    // av_realloc() has taken the old bytes over (or freed them).
    (void)_buffer.release();
    _buffer.reset(static_cast<uint8_t*>(grown));
    _bufferSize = bytes;
    return true;
}

std::optional<RvAudioResampler::Samples> RvAudioResampler::convert(const AVFrame* block,
                                                                   const RvAudioOutputFormat& out) {
    if (!follow(block, out)) return std::nullopt;
    if (!_context) {
        if (block->format != AV_SAMPLE_FMT_S16) return Samples{};
        return Samples{reinterpret_cast<const int16_t*>(block->data[0]), block->nb_samples};
    }
    const uint32_t ratio = bufferRatio(out.samplingRate, block->sample_rate, out.numOutputChannels,
                                       static_cast<uint32_t>(block->ch_layout.nb_channels));
    // Counted per channel: 1024 frames at ratio 2 give 2048, which in stereo takes 8192 bytes.
    const int capacity = block->nb_samples * static_cast<int>(ratio);
    const int required = av_samples_get_buffer_size(
        nullptr, static_cast<int>(out.numOutputChannels), capacity, AV_SAMPLE_FMT_S16, 1);
    if (required < 0 || !reserve(static_cast<uint32_t>(required))) return std::nullopt;
    uint8_t* outPlanes[2] = {_buffer.get(), nullptr};
    const int count =
        swr_convert(_context.get(), outPlanes, capacity,
                    const_cast<const uint8_t**>(block->extended_data), block->nb_samples);
    if (count < 0) return std::nullopt;
    return Samples{reinterpret_cast<const int16_t*>(_buffer.get()), count};
}
