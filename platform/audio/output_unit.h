// The output unit: pulls samples from its render callback on the audio thread and plays them on
// the session's output device. Made by Session::newOutputUnit. Every call answers a status.
//
// Life of a unit: made -> stream format and render callback set -> initialize() (checks that the
// device opens) -> start()/stop() any number of times -> uninitialize() -> dispose().
// Its calls are made on one thread (the main thread); only the render callback runs elsewhere.
#pragma once

#include "platform/audio/types.h"

namespace audio {

class OutputUnit {
  public:
    virtual ~OutputUnit() = default;

    // The stream format of a scope's element. Only element 0 of the Input and Output scopes
    // exists. Before any is set it is the device's: interleaved, 16-bit integer or 32-bit
    // float as the device gives, at its rate and channel count.
    virtual Status streamFormat(Scope scope, uint32_t element, StreamFormat* format) = 0;
    // Changes the format the application hands over; only while not initialised.
    virtual Status setStreamFormat(Scope scope, uint32_t element, const StreamFormat& format) = 0;
    // Installs the render callback (input scope, element 0). Safe while running: after the call
    // returns the old callback is not running and will not be called again.
    virtual Status setRenderCallback(Scope scope, uint32_t element, RenderCallback callback) = 0;

    virtual Status initialize() = 0;
    virtual Status uninitialize() = 0;
    // After start() the render callback is called on the audio thread; after stop() returns it
    // is not running and will not be called until the next start().
    virtual Status start() = 0;
    virtual Status stop() = 0;
    // Stops and releases everything; afterwards every call answers kErrorUnitDisposed.
    virtual Status dispose() = 0;
};

}  // namespace audio
