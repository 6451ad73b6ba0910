// A scripted audio session for tests: it stands where the SDL session stands, records every
// call in order, answers any call with a chosen failing status, reports the hardware the test
// describes (route, rate, channels, volume, the unit's stream format with any sample width and
// interleaved or not), and delivers interruptions, route changes and volume notifications on
// the main run loop as the real one does. The test plays the audio thread itself by calling
// render() from the thread it likes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/session.h"
#include "platform/audio/session_listeners.h"

namespace audio::fake {

enum class Call {
    InitializeSession,
    SetCategory,
    SetPreferredIOBufferDuration,
    SetActive,    // setActive(true)
    SetInactive,  // setActive(false)
    GetAudioRoute,
    GetOutputChannels,
    GetSampleRate,
    GetOutputVolume,
    SetOutputVolume,
    AddRouteChangeListener,
    AddVolumeListener,
    RemoveRouteChangeListener,
    RemoveVolumeListener,
    NewOutputUnit,
    GetStreamFormat,
    SetStreamFormat,
    SetRenderCallback,
    InitializeUnit,
    UninitializeUnit,
    StartUnit,
    StopUnit,
    DisposeUnit,
};

const char* callName(Call call);

class FakeOutputUnit;

class FakeSession final : public Session, public std::enable_shared_from_this<FakeSession> {
  public:
    static constexpr int kAlways = -1;

    static std::shared_ptr<FakeSession> create();
    ~FakeSession() override;

    // --- Scripting.
    // After `skip` calls of this kind have gone through, the next `times` ones (every one for
    // kAlways) answer `status` and do nothing else.
    void failCall(Call call, Status status, int times = kAlways, int skip = 0);
    void clearFailures();

    void setRoute(std::string route);
    void setHardwareChannels(uint32_t channels);
    void setHardwareSampleRate(double rate);
    void setHardwareVolume(float volume);
    // The stream format that new units report (by default 44100 Hz stereo interleaved floats).
    void setUnitFormat(const StreamFormat& format);

    // --- What happened.
    std::vector<Call> calls() const;
    std::vector<std::string> callNames() const;
    size_t count(Call call) const;
    void clearCalls();
    bool initialized() const;
    bool active() const;
    bool hasListener(Property property, const void* owner) const;
    // Units made and not yet disposed or destroyed.
    size_t liveUnits() const;
    bool unitInitialized() const;
    bool unitRunning() const;
    // The format last written with setStreamFormat (as asked, whether it was accepted or not).
    StreamFormat lastWrittenFormat() const;
    // The stream format of the newest live unit, as it plays: the format its render callback
    // is asked to fill (a default format when there is no unit).
    StreamFormat liveUnitFormat() const;
    float preferredIOBufferDuration() const;
    Category category() const;

    // --- Events, delivered on the main run loop.
    void postInterruption(InterruptionState state);
    void postPropertyChange(Property property, std::vector<uint8_t> data);

    // --- The audio thread. Calls the newest live unit's render callback with `frames` and the
    // buffers, whatever the unit's state, as a device would on its own thread; answers the
    // callback's status, or kErrorUnitNotInitialized when there is no unit or no callback.
    Status render(uint32_t frames, BufferList buffers);

    // Session.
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

  private:
    friend class FakeOutputUnit;

    FakeSession() = default;
    // Records the call and answers the scripted failure, if any. With mutex_ held.
    Status enter(Call call);

    mutable std::mutex mutex_;
    // Held while a render callback runs; dispose() and setRenderCallback() take it, so that no
    // render is running once they return, as with a real device.
    std::mutex renderMutex_;
    std::vector<Call> calls_;
    struct Failure {
        Status status;
        int times;
        int skip;
    };
    std::map<Call, Failure> failures_;
    bool initialized_ = false;
    bool active_ = false;
    Category category_ = Category::Ambient;
    float preferredIOBufferDuration_ = 0;
    std::string route_ = "Speaker";
    uint32_t channels_ = 2;
    double sampleRate_ = 44100;
    float volume_ = 0.75f;
    StreamFormat unitFormat_ = linearPCMFormat(44100, 2, SampleType::Float32, true);
    StreamFormat lastWrittenFormat_;
    std::vector<FakeOutputUnit*> units_;
    SessionListeners listeners_;
};

}  // namespace audio::fake
