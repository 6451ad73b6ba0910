// The audio session and output unit over SDL2 audio.
//
// Making the session active learns the output device's format: from SDL's default-device
// information where the driver has it, otherwise by opening the device with every change
// allowed and reading back what it gave (the dummy and disk drivers echo the request, so the
// options below choose what they play). An output unit plays through an SDL device of its own
// with exactly the unit's stream format (SDL converts if the hardware differs) and a buffer of
// the sample-frame count nearest the preferred I/O buffer duration; its render callback runs on
// SDL's audio thread. Initialising the unit only checks that such a device opens: the device is
// opened when the unit starts and closed once the unit has stayed stopped for a grace period
// (on the main run loop), because even a paused SDL device keeps its audio thread waking the
// process and a sound server's stream going.
//
// The output volume is the session's own (the desktop's mixer is not reachable through SDL):
// it is applied as a gain to everything the units play. Route changes come from SDL's device
// hot-plug events. Interruptions come from whoever calls postInterruption(); while one lasts
// every unit is silent and none can start.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/session.h"
#include "platform/audio/session_listeners.h"

union SDL_Event;

namespace audio {

struct SdlSessionOptions {
    // What to ask of a driver that cannot tell its default output's format.
    int fallbackSampleRate = 44100;
    uint32_t fallbackChannels = 2;
    SampleType fallbackSampleType = SampleType::Float32;
    // How long a stopped unit keeps its device open, so that a quick resume does not reopen it.
    double idleCloseSeconds = 3.0;
};

class SdlOutputUnit;

class SdlSession final : public Session, public std::enable_shared_from_this<SdlSession> {
  public:
    static std::shared_ptr<SdlSession> create(SdlSessionOptions options = {});
    ~SdlSession() override;

    Status initialize(InterruptionListener listener) override;
    Status setCategory(Category category) override;
    Status setPreferredIOBufferDuration(float seconds) override;
    Status setActive(bool active) override;
    Status audioRoute(std::string* route) override;
    Status currentHardwareOutputChannels(uint32_t* channels) override;
    Status currentHardwareSampleRate(double* rate) override;
    Status currentHardwareOutputVolume(float* volume) override;
    Status setOutputVolume(float volume) override;
    Status addPropertyListener(Property property, const void* owner,
                               PropertyListener listener) override;
    Status removePropertyListener(Property property, const void* owner) override;
    Status newOutputUnit(const ComponentDescription& description,
                         std::unique_ptr<OutputUnit>* unit) override;

    // Thread-safe: begins or ends an interruption. Beginning silences every unit; ending lets
    // units that are still started play again. The interruption listener hears of it on the
    // main run loop.
    void postInterruption(InterruptionState state);

    Category category() const;
    float preferredIOBufferDuration() const;
    bool active() const;
    bool interrupted() const;
    // The output volume as a gain; read on the audio thread.
    float gain() const { return volume_.load(std::memory_order_relaxed); }

  private:
    friend class SdlOutputUnit;

    struct Hardware {
        bool known = false;
        double sampleRate = 0;
        uint32_t channels = 0;
        SampleType sampleType = SampleType::Float32;
    };

    explicit SdlSession(SdlSessionOptions options);

    Status learnHardware();  // with mutex_ held
    StreamFormat hardwareFormat() const;
    std::string currentRouteName() const;
    void deviceListChanged(bool added);
    void idleCloseDue(uint64_t token);
    static int SDLCALL eventWatch(void* userdata, SDL_Event* event);

    const SdlSessionOptions options_;
    // Guards the session and all of its units; the audio thread never takes it.
    mutable std::recursive_mutex mutex_;
    bool initialized_ = false;
    bool active_ = false;
    bool interrupted_ = false;
    bool watching_ = false;
    Category category_ = Category::Ambient;
    float preferredIOBufferDuration_;
    Hardware hardware_;
    std::string lastRoute_;
    std::atomic<float> volume_{1.0f};
    std::vector<SdlOutputUnit*> units_;
    uint64_t lastIdleCloseToken_ = 0;
    SessionListeners listeners_;
};

}  // namespace audio
