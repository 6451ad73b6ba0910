#include "platform/audio/sdl_session.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/vector.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace audio {
namespace {

// The I/O buffer until someone asks for another: about 1024 frames at 44.1 kHz.
constexpr float kDefaultIOBufferDuration = 0.0232f;
// SDL keeps the device buffer's frame count in 16 bits; stay within a sane range.
constexpr uint32_t kMinDeviceFrames = 16;
constexpr uint32_t kMaxDeviceFrames = 32768;
// SDL2 plays at most eight channels.
constexpr uint32_t kMaxChannels = 8;
constexpr double kMinSampleRate = 1000;
// The buffer of the device opened only to learn the output's format.
constexpr Uint16 kProbeFrames = 1024;
constexpr double kMaxSampleRate = 384000;

SampleType sampleTypeFromSdl(SDL_AudioFormat format) {
    // Whatever the device prefers, the unit hands it 16-bit integers or 32-bit floats; SDL
    // converts the rest.
    if (SDL_AUDIO_ISFLOAT(format) || SDL_AUDIO_BITSIZE(format) > 16) return SampleType::Float32;
    return SampleType::Int16;
}

// Reports an SDL failure with SDL's own reason; the caller answers a status.
void logSdlFailure(const char* what) {
    foundation::log("SDL audio: %s: %s", what, SDL_GetError());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The output unit.

class SdlOutputUnit final : public OutputUnit {
  public:
    SdlOutputUnit(std::shared_ptr<SdlSession> session, StreamFormat format)
        : session_(std::move(session)), format_(format) {}

    ~SdlOutputUnit() override { dispose(); }

    Status streamFormat(Scope scope, uint32_t element, StreamFormat* format) override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        if (Status s = checkAddress(scope, element)) return s;
        if (!format) return kErrorBadParameter;
        *format = format_;
        return kNoError;
    }

    Status setStreamFormat(Scope scope, uint32_t element, const StreamFormat& format) override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        if (Status s = checkAddress(scope, element)) return s;
        if (Status s = checkFormat(format)) return s;
        if (format == format_) return kNoError;
        if (initialized_) return kErrorUnitInitialized;
        format_ = format;
        return kNoError;
    }

    Status setRenderCallback(Scope scope, uint32_t element, RenderCallback callback) override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        if (scope != Scope::Input) return kErrorBadScope;
        if (element != 0) return kErrorBadElement;
        // The audio thread holds the device lock while it renders.
        if (device_) SDL_LockAudioDevice(device_);
        callback_ = callback;
        if (device_) SDL_UnlockAudioDevice(device_);
        return kNoError;
    }

    Status initialize() override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        if (initialized_) return kNoError;
        // The device is opened only while the unit plays (see start()), but a machine that
        // cannot play this format should hear of it now rather than at the first start.
        if (Status s = openDevice()) return s;
        closeDevice();
        initialized_ = true;
        return kNoError;
    }

    Status uninitialize() override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        closeDevice();
        initialized_ = false;
        return kNoError;
    }

    Status start() override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        if (!initialized_) return kErrorUnitNotInitialized;
        if (!session_->active_) return kErrorSessionNotActive;
        if (session_->interrupted_) return kErrorInterrupted;
        // A close planned by an earlier stop() must leave the device to this run.
        idleCloseToken_ = 0;
        if (!device_) {
            if (Status s = openDevice()) return s;
        }
        running_ = true;
        SDL_PauseAudioDevice(device_, 0);
        return kNoError;
    }

    Status stop() override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        running_ = false;
        if (!device_) return kNoError;
        // Pausing takes the device lock, so no render is running when this returns.
        SDL_PauseAudioDevice(device_, 1);
        scheduleIdleClose();
        return kNoError;
    }

    Status dispose() override {
        std::lock_guard<std::recursive_mutex> lock(session_->mutex_);
        if (disposed_) return kErrorUnitDisposed;
        closeDevice();
        initialized_ = false;
        std::erase(session_->units_, this);
        disposed_ = true;
        return kNoError;
    }

    // With the session's mutex held.
    bool running() const { return running_; }
    bool deviceOpen() const { return device_ != 0; }
    const StreamFormat& deviceFormat() const { return format_; }
    void setSilenced(bool silenced) {
        if (device_) SDL_PauseAudioDevice(device_, silenced || !running_ ? 1 : 0);
    }
    // On the main thread, when the grace period of the stop() that handed out `token` ends:
    // closes the device unless the unit has been started (or stopped again) since.
    void idleCloseDue(uint64_t token) {
        if (token == 0 || token != idleCloseToken_ || running_) return;
        closeDevice();
    }

  private:
    static Status checkAddress(Scope scope, uint32_t element) {
        if (scope != Scope::Input && scope != Scope::Output) return kErrorBadScope;
        if (element != 0) return kErrorBadElement;
        return kNoError;
    }

    static Status checkFormat(const StreamFormat& f) {
        if (f.formatID != kFormatLinearPCM) return kErrorFormatNotSupported;
        if (f.formatFlags & kFormatFlagIsNonInterleaved) return kErrorFormatNotSupported;
        const bool isFloat32 = (f.formatFlags & kFormatFlagIsFloat) && f.bitsPerChannel == 32;
        const bool isInt16 = (f.formatFlags & kFormatFlagIsSignedInteger) &&
                             !(f.formatFlags & kFormatFlagIsFloat) && f.bitsPerChannel == 16;
        if (!isFloat32 && !isInt16) return kErrorFormatNotSupported;
        if (f.channelsPerFrame == 0 || f.channelsPerFrame > kMaxChannels) {
            return kErrorFormatNotSupported;
        }
        const uint32_t frameBytes = f.bitsPerChannel / 8 * f.channelsPerFrame;
        if (f.bytesPerFrame != frameBytes || f.framesPerPacket != 1 ||
            f.bytesPerPacket != frameBytes) {
            return kErrorFormatNotSupported;
        }
        if (!(f.sampleRate >= kMinSampleRate && f.sampleRate <= kMaxSampleRate)) {
            return kErrorBadParameter;
        }
        return kNoError;
    }

    // Opens the device, paused, with exactly the unit's stream format.
    Status openDevice() {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(std::lround(format_.sampleRate));
        want.format = format_.bitsPerChannel == 16 ? AUDIO_S16SYS : AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(format_.channelsPerFrame);
        want.samples = static_cast<Uint16>(
            std::clamp(framesNearestDuration(session_->preferredIOBufferDuration_, want.freq),
                       kMinDeviceFrames, kMaxDeviceFrames));
        want.callback = &SdlOutputUnit::feed;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No change allowed: the render callback gets exactly this format and frame count, and
        // SDL converts to whatever the hardware really plays.
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            logSdlFailure("cannot open the output device");
            return kErrorNoDevice;
        }
        device_ = device;
        return kNoError;
    }

    void closeDevice() {
        idleCloseToken_ = 0;
        if (!device_) return;
        // Closing waits for the audio thread to finish.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        running_ = false;
    }

    // A paused SDL device still runs its audio thread, which wakes every buffer to write
    // silence (and keeps a sound server's stream, and so the sound card, busy). The device is
    // kept for a short while after a stop, so that pause and resume, seeks and track changes
    // do not pay for reopening it, and then closed on the main run loop. The block holds only
    // a weak reference to the session and finds the unit through the session's list: the
    // unit may be gone by then. Tokens come from one session-wide counter, so a unit made
    // later at the same address does not take an older unit's close for its own.
    void scheduleIdleClose() {
        idleCloseToken_ = ++session_->lastIdleCloseToken_;
        std::weak_ptr<SdlSession> weak = session_;
        const uint64_t token = idleCloseToken_;
        dispatch::Queue::main().after(session_->options_.idleCloseSeconds, [weak, token] {
            if (auto session = weak.lock()) session->idleCloseDue(token);
        });
    }

    // SDL's audio thread, with the device lock held.
    static void SDLCALL feed(void* userdata, Uint8* stream, int length) {
        auto* unit = static_cast<SdlOutputUnit*>(userdata);
        const uint32_t bytes = static_cast<uint32_t>(length);
        const uint32_t frameBytes = unit->format_.bytesPerFrame;
        AudioBuffer buffer{unit->format_.channelsPerFrame, bytes, stream};
        Status status = kErrorBadParameter;
        if (unit->callback_.proc && frameBytes) {
            status = unit->callback_.proc(unit->callback_.clientData, bytes / frameBytes,
                                          BufferList(&buffer, 1));
        }
        if (status != kNoError) {
            std::memset(stream, 0, bytes);  // signed and float silence are all zero bits
            return;
        }
        const float gain = unit->session_->gain();
        if (gain >= 1.0f) return;
        if (unit->format_.bitsPerChannel == 16) {
            scaleInt16(reinterpret_cast<int16_t*>(stream), bytes / 2, gain);
        } else {
            float* samples = reinterpret_cast<float*>(stream);
            scale(samples, 1, gain, samples, 1, bytes / 4);
        }
    }

    const std::shared_ptr<SdlSession> session_;
    StreamFormat format_;
    RenderCallback callback_;
    SDL_AudioDeviceID device_ = 0;
    // The token of the close planned by the last stop(); 0 when none is planned.
    uint64_t idleCloseToken_ = 0;
    bool initialized_ = false;
    bool running_ = false;
    bool disposed_ = false;
};

// ---------------------------------------------------------------------------------------------
// The session.

std::shared_ptr<Session> Session::shared() {
    // Lives for the whole process, like the sound system it stands for.
    static auto* const instance = new std::shared_ptr<SdlSession>(SdlSession::create());
    return *instance;
}

std::shared_ptr<SdlSession> SdlSession::create(SdlSessionOptions options) {
    return std::shared_ptr<SdlSession>(new SdlSession(options));
}

SdlSession::SdlSession(SdlSessionOptions options)
    : options_(options), preferredIOBufferDuration_(kDefaultIOBufferDuration) {}

SdlSession::~SdlSession() {
    // Units hold the session, so none is left here.
    if (watching_) SDL_DelEventWatch(&SdlSession::eventWatch, this);
    if (initialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Status SdlSession::initialize(InterruptionListener listener) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (initialized_) return kErrorSessionAlreadyInitialized;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logSdlFailure("cannot start the audio subsystem");
        return kErrorNoDevice;
    }
    initialized_ = true;
    listeners_.setInterruptionListener(std::move(listener));
    lastRoute_ = currentRouteName();
    SDL_AddEventWatch(&SdlSession::eventWatch, this);
    watching_ = true;
    return kNoError;
}

Status SdlSession::setCategory(Category category) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (category != Category::Ambient && category != Category::MediaPlayback) {
        return kErrorBadParameter;
    }
    category_ = category;
    return kNoError;
}

Status SdlSession::setPreferredIOBufferDuration(float seconds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) return kErrorBadParameter;
    preferredIOBufferDuration_ = seconds;
    return kNoError;
}

Status SdlSession::setActive(bool active) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (active) {
        // The device may have changed since the last activation: learn it afresh.
        hardware_.known = false;
        if (Status s = learnHardware()) return s;
        active_ = true;
        return kNoError;
    }
    for (SdlOutputUnit* unit : units_) {
        if (unit->running()) return kErrorSessionBusy;
    }
    active_ = false;
    return kNoError;
}

Status SdlSession::audioRoute(std::string* route) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!route) return kErrorBadParameter;
    std::string name = currentRouteName();
    if (name.empty()) return kErrorNoDevice;
    *route = std::move(name);
    return kNoError;
}

Status SdlSession::currentHardwareOutputChannels(uint32_t* channels) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!channels) return kErrorBadParameter;
    if (Status s = learnHardware()) return s;
    *channels = hardware_.channels;
    return kNoError;
}

Status SdlSession::currentHardwareSampleRate(double* rate) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!rate) return kErrorBadParameter;
    if (Status s = learnHardware()) return s;
    *rate = hardware_.sampleRate;
    return kNoError;
}

Status SdlSession::currentHardwareOutputVolume(float* volume) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!volume) return kErrorBadParameter;
    *volume = volume_.load();
    return kNoError;
}

Status SdlSession::setOutputVolume(float volume) {
    if (!std::isfinite(volume)) return kErrorBadParameter;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume_.exchange(volume) == volume) return kNoError;
    std::vector<uint8_t> data(sizeof volume);
    std::memcpy(data.data(), &volume, sizeof volume);
    listeners_.postProperty(Property::CurrentHardwareOutputVolume, std::move(data));
    return kNoError;
}

Status SdlSession::addPropertyListener(Property property, const void* owner,
                                       PropertyListener listener) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    return listeners_.add(property, owner, std::move(listener));
}

Status SdlSession::removePropertyListener(Property property, const void* owner) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    return listeners_.remove(property, owner);
}

Status SdlSession::newOutputUnit(const ComponentDescription& description,
                                 std::unique_ptr<OutputUnit>* unit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!unit) return kErrorBadParameter;
    // One kind of unit exists; a zero field matches anything.
    auto matches = [](uint32_t want, uint32_t have) { return want == 0 || want == have; };
    if (!matches(description.type, kUnitTypeOutput) ||
        !matches(description.subType, kUnitSubTypeDeviceOutput) ||
        !matches(description.manufacturer, kUnitManufacturerSystem)) {
        return kErrorNoComponent;
    }
    if (Status s = learnHardware()) return s;
    auto made = std::make_unique<SdlOutputUnit>(shared_from_this(), hardwareFormat());
    units_.push_back(made.get());
    *unit = std::move(made);
    return kNoError;
}

void SdlSession::idleCloseDue(uint64_t token) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (SdlOutputUnit* unit : units_) unit->idleCloseDue(token);
}

void SdlSession::postInterruption(InterruptionState state) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        interrupted_ = state == InterruptionState::Begin;
        for (SdlOutputUnit* unit : units_) unit->setSilenced(interrupted_);
    }
    listeners_.postInterruption(state);
}

Category SdlSession::category() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return category_;
}

float SdlSession::preferredIOBufferDuration() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return preferredIOBufferDuration_;
}

bool SdlSession::active() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return active_;
}

bool SdlSession::interrupted() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return interrupted_;
}

Status SdlSession::learnHardware() {
    if (hardware_.known) return kNoError;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0 && spec.channels > 0) {
        SDL_free(name);
        hardware_.sampleRate = spec.freq;
        hardware_.channels = std::min<uint32_t>(spec.channels, kMaxChannels);
        hardware_.sampleType = sampleTypeFromSdl(spec.format);
        hardware_.known = true;
        return kNoError;
    }
    SDL_free(name);
    // A unit already holds the device (drivers like the dummy and disk ones allow only one
    // open device): what it plays is the output's format.
    for (const SdlOutputUnit* unit : units_) {
        if (unit->deviceOpen()) {
            const StreamFormat f = unit->deviceFormat();
            hardware_.sampleRate = f.sampleRate;
            hardware_.channels = f.channelsPerFrame;
            hardware_.sampleType = f.bitsPerChannel == 16 ? SampleType::Int16 : SampleType::Float32;
            hardware_.known = true;
            return kNoError;
        }
    }
    // The driver cannot tell: open the default device with every change of format allowed, see
    // what it gives and close it again. The probe never plays; a silent callback keeps SDL out
    // of its queueing mode, and a power-of-two buffer that SDL keeps as it is avoids SDL 2.26's
    // dummy driver writing past a buffer it resized.
    SDL_AudioSpec want{};
    want.freq = options_.fallbackSampleRate;
    want.format = options_.fallbackSampleType == SampleType::Int16 ? AUDIO_S16SYS : AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(options_.fallbackChannels);
    want.samples = kProbeFrames;
    want.callback = [](void*, Uint8* stream, int length) { std::memset(stream, 0, length); };
    SDL_AudioSpec have{};
    SDL_AudioDeviceID probe =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (probe == 0) {
        logSdlFailure("cannot open the output device");
        return kErrorNoDevice;
    }
    SDL_CloseAudioDevice(probe);
    hardware_.sampleRate = have.freq;
    hardware_.channels = std::min<uint32_t>(have.channels, kMaxChannels);
    hardware_.sampleType = sampleTypeFromSdl(have.format);
    hardware_.known = true;
    return kNoError;
}

StreamFormat SdlSession::hardwareFormat() const {
    return linearPCMFormat(hardware_.sampleRate, hardware_.channels, hardware_.sampleType, true);
}

std::string SdlSession::currentRouteName() const {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
        std::string route = name;
        SDL_free(name);
        return route;
    }
    SDL_free(name);
    if (SDL_GetNumAudioDevices(0) > 0) {
        if (const char* device = SDL_GetAudioDeviceName(0, 0)) return device;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "";
}

void SdlSession::deviceListChanged(bool added) {
    std::string route;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!initialized_) return;
        hardware_.known = false;
        route = currentRouteName();
        if (route == lastRoute_) return;
        lastRoute_ = route;
    }
    const uint32_t reason = static_cast<uint32_t>(added ? RouteChangeReason::NewDeviceAvailable
                                                        : RouteChangeReason::OldDeviceUnavailable);
    std::vector<uint8_t> data(sizeof reason);
    std::memcpy(data.data(), &reason, sizeof reason);
    listeners_.postProperty(Property::AudioRouteChange, std::move(data));
}

int SDLCALL SdlSession::eventWatch(void* userdata, SDL_Event* event) {
    // Called on whatever thread pushed the event: look at the devices on the main thread.
    if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) return 0;
    if (event->adevice.iscapture) return 0;
    auto* self = static_cast<SdlSession*>(userdata);
    std::weak_ptr<SdlSession> weak = self->weak_from_this();
    const bool added = event->type == SDL_AUDIODEVICEADDED;
    dispatch::Queue::main().async([weak, added] {
        if (auto session = weak.lock()) session->deviceListChanged(added);
    });
    return 0;
}

}  // namespace audio
