// The application's audio session: how its sound behaves (category), the output device it plays
// on (route, hardware rate and channel count, output volume), the preferred I/O buffer, and the
// notifications about them (route changes, volume changes, interruptions). It also makes the
// output units.
//
// Every call answers a status (0 for success). Listeners are always called on the main run
// loop (through dispatch::Queue::main()), whatever thread the event came from; a listener
// removed before its notification is delivered is not called.
//
// Session is the seam between the player and the sound system: Session::shared() is the SDL
// one, and tests put a scripted session (audio::fake::FakeSession) in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio/output_unit.h"
#include "platform/audio/types.h"

namespace audio {

class Session {
  public:
    using InterruptionListener = std::function<void(InterruptionState state)>;
    // Gets the property, the size of its data in bytes and the data (which may be null).
    using PropertyListener =
        std::function<void(Property property, uint32_t dataSize, const void* data)>;

    virtual ~Session() = default;

    // The process-wide session over SDL audio, made on the first call.
    static std::shared_ptr<Session> shared();

    // Once per session, before anything else: starts the sound system and remembers the
    // interruption listener. A second call answers kErrorSessionAlreadyInitialized.
    virtual Status initialize(InterruptionListener listener) = 0;

    virtual Status setCategory(Category category) = 0;
    // The I/O buffer duration asked for; units opened afterwards get a device buffer of the
    // sample-frame count nearest it.
    virtual Status setPreferredIOBufferDuration(float seconds) = 0;
    // Making the session active takes hold of the output device and learns its format; units
    // start only while it is active. It cannot be made inactive while a unit runs.
    virtual Status setActive(bool active) = 0;

    // The name of the current output route.
    virtual Status audioRoute(std::string* route) = 0;
    virtual Status currentHardwareOutputChannels(uint32_t* channels) = 0;
    virtual Status currentHardwareSampleRate(double* rate) = 0;
    // The output volume from 0 to 1.
    virtual Status currentHardwareOutputVolume(float* volume) = 0;
    // Changes the output volume (clamped to 0...1) and notifies the volume listeners.
    virtual Status setOutputVolume(float volume) = 0;

    // One listener per property and owner: adding again replaces it.
    virtual Status addPropertyListener(Property property, const void* owner,
                                       PropertyListener listener) = 0;
    // Removes the owner's listener for the property (nothing to remove is not an error).
    virtual Status removePropertyListener(Property property, const void* owner) = 0;

    // Finds the first output unit matching the description and makes an instance of it.
    virtual Status newOutputUnit(const ComponentDescription& description,
                                 std::unique_ptr<OutputUnit>* unit) = 0;
};

}  // namespace audio
