/*
 * Derives the layout fields of linear PCM formats from a sample type and channel count, and turns
 * durations into frame counts.
 */
#include "platform/audio/types.h"

#include <cmath>
#include <limits>

namespace audio {

uint32_t bytesPerSample(SampleType type) {
    switch (type) {
        case SampleType::Int16:
            return 2;
        case SampleType::Int24:
            return 3;
        case SampleType::Float32:
            return 4;
    }
    // A value outside the enumerators yields 0, which gives linearPCMFormat() zero-byte frames.
    return 0;
}

StreamFormat linearPCMFormat(double sampleRate, uint32_t channels, SampleType type,
                             bool interleaved) {
    const uint32_t bytes = bytesPerSample(type);
    StreamFormat f;
    f.sampleRate = sampleRate;
    f.formatID = kFormatLinearPCM;
    f.formatFlags =
        (type == SampleType::Float32 ? kFormatFlagIsFloat : kFormatFlagIsSignedInteger) |
        kFormatFlagIsPacked | (interleaved ? 0u : kFormatFlagIsNonInterleaved);
    // Stereo Int24 gives 3 * 2 = 6 bytes interleaved and 3 otherwise.
    f.bytesPerFrame = interleaved ? bytes * channels : bytes;
    f.bytesPerPacket = f.bytesPerFrame;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = bytes * 8;
    return f;
}

uint32_t framesNearestDuration(double seconds, double sampleRate) {
    const double frames = std::round(seconds * sampleRate);
    if (!(frames >= 1)) return 1;  // also catches NaN
    // Converting a double beyond the range of uint32_t is undefined, so larger results, infinity
    // included, stop at the maximum.
    if (frames >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(frames);
}

}  // namespace audio
