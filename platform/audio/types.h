// The plain records that the audio session and the output unit exchange with their callers:
// stream formats, sample buffers, the render callback, session categories and properties.
#pragma once

#include <cstdint>
#include <span>

#include "platform/audio/status.h"

namespace audio {

// Linear PCM, the only kind of stream the output unit plays.
constexpr uint32_t kFormatLinearPCM = fourCharCode("lpcm");

// Bits of StreamFormat::formatFlags.
constexpr uint32_t kFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kFormatFlagIsSignedInteger = 1u << 1;
constexpr uint32_t kFormatFlagIsPacked = 1u << 2;
// Each channel in a buffer of its own instead of one interleaved buffer.
constexpr uint32_t kFormatFlagIsNonInterleaved = 1u << 3;

// A stream's layout. For an interleaved stream a frame holds one sample of every channel; for
// a non-interleaved one bytesPerFrame counts a single channel's sample.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    bool operator==(const StreamFormat&) const = default;
};
static_assert(sizeof(StreamFormat) == 40, "a stream format is 40 bytes");

enum class SampleType : uint32_t {
    Int16,    // signed 16-bit integers
    Int24,    // signed 24-bit integers, packed in 3 bytes
    Float32,  // 32-bit floats
};

uint32_t bytesPerSample(SampleType type);

// A packed linear PCM format.
StreamFormat linearPCMFormat(double sampleRate, uint32_t channels, SampleType type,
                             bool interleaved = true);

// The sample-frame count whose duration at `sampleRate` is nearest `seconds` (at least 1).
uint32_t framesNearestDuration(double seconds, double sampleRate);

// One buffer of samples handed to a render callback.
struct AudioBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

using BufferList = std::span<AudioBuffer>;

// The output unit's render callback: fill `buffers` with `frames` sample frames. Called on the
// audio thread; it must not block and should answer kNoError.
struct RenderCallback {
    Status (*proc)(void* clientData, uint32_t frames, BufferList buffers) = nullptr;
    void* clientData = nullptr;
};

// How this application's sound behaves next to other sound. The desktop has no mixing
// policy, so the session only records it.
enum class Category : uint32_t {
    Ambient = fourCharCode("ambi"),
    MediaPlayback = fourCharCode("medi"),
};

// Session properties that listeners can follow.
enum class Property : uint32_t {
    // Data: a RouteChangeReason (4 bytes).
    AudioRouteChange = fourCharCode("roch"),
    // Data: the new volume as a 32-bit float (4 bytes).
    CurrentHardwareOutputVolume = fourCharCode("chov"),
};

enum class RouteChangeReason : uint32_t {
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2,
};

// The state handed to the interruption listener.
enum class InterruptionState : uint32_t {
    End = 0,
    Begin = 1,
};

// Which side of the output unit a property is about: Input is what the application hands to
// the unit, Output what the unit hands to the device.
enum class Scope : uint32_t {
    Global = 0,
    Input = 1,
    Output = 2,
};

// Picks an output unit.
struct ComponentDescription {
    uint32_t type = 0;
    uint32_t subType = 0;
    uint32_t manufacturer = 0;
    uint32_t flags = 0;
    uint32_t flagsMask = 0;
};

constexpr uint32_t kUnitTypeOutput = fourCharCode("auou");
// The unit that plays on the session's current output device.
constexpr uint32_t kUnitSubTypeDeviceOutput = fourCharCode("rioc");
constexpr uint32_t kUnitManufacturerSystem = fourCharCode("appl");

}  // namespace audio
