/*
 * Simulates an audio session and its output units in memory. Session and unit operations take
 * mutex_ and pass through enter(), which logs the call and may answer a scripted failure ahead of
 * the state checks. A unit can be made only once the session is initialized, and started only once
 * it is itself initialized. Units share ownership of the session, while the session keeps plain
 * pointers to them in units_, whose last entry is the one that render() and the unit queries use.
 * Code that needs both mutexes takes renderMutex_ before mutex_; the reverse order could deadlock
 * against render().
 */
#include "platform/audio/testing/fake_session.h"

#include <algorithm>
#include <cstring>

namespace audio::fake {

const char* callName(Call call) {
    switch (call) {
        case Call::InitializeSession:
            return "initializeSession";
        case Call::SetCategory:
            return "setCategory";
        case Call::SetPreferredIOBufferDuration:
            return "setPreferredIOBufferDuration";
        case Call::SetActive:
            return "setActive(true)";
        case Call::SetInactive:
            return "setActive(false)";
        case Call::GetAudioRoute:
            return "audioRoute";
        case Call::GetOutputChannels:
            return "currentHardwareOutputChannels";
        case Call::GetSampleRate:
            return "currentHardwareSampleRate";
        case Call::GetOutputVolume:
            return "currentHardwareOutputVolume";
        case Call::SetOutputVolume:
            return "setOutputVolume";
        case Call::AddRouteChangeListener:
            return "addPropertyListener(roch)";
        case Call::AddVolumeListener:
            return "addPropertyListener(chov)";
        case Call::RemoveRouteChangeListener:
            return "removePropertyListener(roch)";
        case Call::RemoveVolumeListener:
            return "removePropertyListener(chov)";
        case Call::NewOutputUnit:
            return "newOutputUnit";
        case Call::GetStreamFormat:
            return "streamFormat";
        case Call::SetStreamFormat:
            return "setStreamFormat";
        case Call::SetRenderCallback:
            return "setRenderCallback";
        case Call::InitializeUnit:
            return "initializeUnit";
        case Call::UninitializeUnit:
            return "uninitializeUnit";
        case Call::StartUnit:
            return "startUnit";
        case Call::StopUnit:
            return "stopUnit";
        case Call::DisposeUnit:
            return "disposeUnit";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new Call has no name here.
    return "?";
}

// ---------------------------------------------------------------------------------------------

class FakeOutputUnit final : public OutputUnit {
  public:
    FakeOutputUnit(std::shared_ptr<FakeSession> session, StreamFormat format)
        : session_(std::move(session)), format_(format) {}

    // Waits for a running render callback, then removes the plain pointer that the session would
    // otherwise keep to a dead unit. After dispose() the erase simply finds nothing. Both guards
    // unlock at the end of this body, before the session_ member is destroyed; that order matters
    // when this unit holds the last reference, because the mutexes then go away with the session.
    ~FakeOutputUnit() override {
        std::lock_guard<std::mutex> render(session_->renderMutex_);
        std::lock_guard<std::mutex> lock(session_->mutex_);
        std::erase(session_->units_, this);
    }

    Status streamFormat(Scope scope, uint32_t element, StreamFormat* format) override {
        std::lock_guard<std::mutex> lock(session_->mutex_);
        if (Status s = session_->enter(Call::GetStreamFormat)) return s;
        if (disposed_) return kErrorUnitDisposed;
        // Input and Output both read the single format_, so the two sides cannot differ; Global is
        // refused.
        if (scope != Scope::Input && scope != Scope::Output) return kErrorBadScope;
        if (element != 0) return kErrorBadElement;
        *format = format_;
        return kNoError;
    }

    Status setStreamFormat(Scope scope, uint32_t element, const StreamFormat& format) override {
        std::lock_guard<std::mutex> lock(session_->mutex_);
        // Stored ahead of enter(), so that even a call with a scripted failure leaves the
        // requested format for lastWrittenFormat().
        session_->lastWrittenFormat_ = format;
        if (Status s = session_->enter(Call::SetStreamFormat)) return s;
        if (disposed_) return kErrorUnitDisposed;
        if (scope != Scope::Input && scope != Scope::Output) return kErrorBadScope;
        if (element != 0) return kErrorBadElement;
        // The negated comparison also refuses a NaN rate, which a test for sampleRate <= 0 would
        // let through. Since this comes before the initialized_ test, a zero-channel format on an
        // initialized unit answers kErrorBadParameter, not kErrorUnitInitialized.
        if (!(format.sampleRate > 0) || format.channelsPerFrame == 0) return kErrorBadParameter;
        if (initialized_) return kErrorUnitInitialized;
        format_ = format;
        return kNoError;
    }

    Status setRenderCallback(Scope scope, uint32_t element, RenderCallback callback) override {
        // Once this lock is held no render is using the old proc and clientData, so the caller may
        // free them after a successful return. A render callback must not call this method or
        // dispose(): its thread already holds renderMutex_, which is not recursive.
        std::lock_guard<std::mutex> render(session_->renderMutex_);
        std::lock_guard<std::mutex> lock(session_->mutex_);
        if (Status s = session_->enter(Call::SetRenderCallback)) return s;
        if (disposed_) return kErrorUnitDisposed;
        if (scope != Scope::Input) return kErrorBadScope;
        if (element != 0) return kErrorBadElement;
        callback_ = callback;
        return kNoError;
    }

    Status initialize() override {
        return simple(Call::InitializeUnit, [&] { initialized_ = true; });
    }
    Status uninitialize() override {
        // Clears running_ too, which keeps the rule that a running unit is an initialized one;
        // playing again takes initialize() and then start().
        return simple(Call::UninitializeUnit, [&] {
            initialized_ = false;
            running_ = false;
        });
    }

    Status start() override {
        // Written out instead of using simple(), because the initialized_ test has to fall between
        // the disposed check and the change. Starting a unit that already runs succeeds and
        // changes nothing.
        std::lock_guard<std::mutex> lock(session_->mutex_);
        if (Status s = session_->enter(Call::StartUnit)) return s;
        if (disposed_) return kErrorUnitDisposed;
        if (!initialized_) return kErrorUnitNotInitialized;
        running_ = true;
        return kNoError;
    }

    Status stop() override {
        return simple(Call::StopUnit, [&] { running_ = false; });
    }

    Status dispose() override {
        std::lock_guard<std::mutex> render(session_->renderMutex_);
        std::lock_guard<std::mutex> lock(session_->mutex_);
        if (Status s = session_->enter(Call::DisposeUnit)) return s;
        if (disposed_) return kErrorUnitDisposed;
        disposed_ = true;
        initialized_ = running_ = false;
        callback_ = {};
        // Leaving units_ makes the previous unit the newest again: with units A and B made in that
        // order, disposing B sends the next render() to A's callback.
        std::erase(session_->units_, this);
        return kNoError;
    }

    // With the session's mutexes held.
    bool initialized() const { return initialized_; }
    bool running() const { return running_; }
    const RenderCallback& callback() const { return callback_; }
    const StreamFormat& format() const { return format_; }

  private:
    // Shared path for operations that need nothing more than a unit not yet disposed. The effect
    // runs with mutex_ held, so it must not call anything that locks it again. renderMutex_ is not
    // taken, so stop() and uninitialize() may return while a callback is still running.
    template <typename F>
    Status simple(Call call, F&& effect) {
        std::lock_guard<std::mutex> lock(session_->mutex_);
        if (Status s = session_->enter(call)) return s;
        if (disposed_) return kErrorUnitDisposed;
        effect();
        return kNoError;
    }

    // Keeps the session, and with it the mutexes and units_, alive as long as the unit. The
    // session's pointers back do not own, so there is no ownership cycle.
    const std::shared_ptr<FakeSession> session_;
    StreamFormat format_;
    RenderCallback callback_;
    bool initialized_ = false;
    bool running_ = false;
    bool disposed_ = false;
};

// ---------------------------------------------------------------------------------------------

std::shared_ptr<FakeSession> FakeSession::create() {
    // The constructor is private, so std::make_shared cannot reach it. The session must be owned
    // by a shared_ptr because newOutputUnit() calls shared_from_this().
    return std::shared_ptr<FakeSession>(new FakeSession());
}

FakeSession::~FakeSession() = default;

// Skips are used up before failures. After failCall(Call::StartUnit, kErrorInterrupted, 2, 1), the
// first start lowers skip from 1 to 0 and passes, the second lowers times from 2 to 1 and fails,
// the third lowers it to 0, drops the entry and fails, and the fourth passes.
Status FakeSession::enter(Call call) {
    // Logged before any check, so calls() and count() include the calls that were refused.
    calls_.push_back(call);
    auto it = failures_.find(call);
    if (it == failures_.end()) return kNoError;
    Failure& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return kNoError;
    }
    // Copied out first, because erasing the entry below destroys what f refers to.
    const Status answer = f.status;
    // kAlways is tested before the decrement, so such an entry never counts down and stays until
    // it is replaced or cleared.
    if (f.times != kAlways && --f.times <= 0) failures_.erase(it);
    return answer;
}

void FakeSession::failCall(Call call, Status status, int times, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns before touching the map, so a failure scripted earlier for this call stays in force.
    if (times == 0) return;
    // One entry per kind of call: a new script replaces the old one with its remaining counts, and
    // skip counts from now, not from the first call logged.
    failures_[call] = {status, times, skip};
}

void FakeSession::clearFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.clear();
}

// Changes only what audioRoute() will report. Listeners hear nothing until the test calls
// postPropertyChange() itself; the other hardware setters below work the same way.
void FakeSession::setRoute(std::string route) {
    std::lock_guard<std::mutex> lock(mutex_);
    route_ = std::move(route);
}

void FakeSession::setHardwareChannels(uint32_t channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    channels_ = channels;
}

void FakeSession::setHardwareSampleRate(double rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampleRate_ = rate;
}

void FakeSession::setHardwareVolume(float volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
}

void FakeSession::setUnitFormat(const StreamFormat& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each unit copies this when it is made, so units that already exist keep their own format.
    unitFormat_ = format;
}

std::vector<Call> FakeSession::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeSession::callNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (Call c : calls_) names.emplace_back(callName(c));
    return names;
}

size_t FakeSession::count(Call call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeSession::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

bool FakeSession::initialized() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return initialized_;
}

bool FakeSession::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

bool FakeSession::hasListener(Property property, const void* owner) const {
    return listeners_.has(property, owner);
}

size_t FakeSession::liveUnits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.size();
}

bool FakeSession::unitInitialized() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The empty test must come first, since back() on an empty vector is undefined.
    return !units_.empty() && units_.back()->initialized();
}

bool FakeSession::unitRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !units_.empty() && units_.back()->running();
}

StreamFormat FakeSession::lastWrittenFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWrittenFormat_;
}

StreamFormat FakeSession::liveUnitFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.empty() ? StreamFormat() : units_.back()->format();
}

float FakeSession::preferredIOBufferDuration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preferredIOBufferDuration_;
}

Category FakeSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

void FakeSession::postInterruption(InterruptionState state) {
    listeners_.postInterruption(state);
}

void FakeSession::postPropertyChange(Property property, std::vector<uint8_t> data) {
    listeners_.postProperty(property, std::move(data));
}

Status FakeSession::render(uint32_t frames, BufferList buffers) {
    // Held until the callback has returned, which is what makes dispose(), setRenderCallback() and
    // the unit's destructor wait for it.
    std::lock_guard<std::mutex> render(renderMutex_);
    RenderCallback callback;
    {
        // Held only while the callback is copied. The callback then runs without mutex_, so it can
        // make calls that take that mutex alone.
        std::lock_guard<std::mutex> lock(mutex_);
        if (units_.empty()) return kErrorUnitNotInitialized;
        callback = units_.back()->callback();
    }
    if (!callback.proc) return kErrorUnitNotInitialized;
    return callback.proc(callback.clientData, frames, buffers);
}

Status FakeSession::initialize(InterruptionListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::InitializeSession)) return s;
    if (initialized_) return kErrorSessionAlreadyInitialized;
    initialized_ = true;
    // Reached only by the first successful call, so a refused second initialize() leaves the first
    // listener in place.
    listeners_.setInterruptionListener(std::move(listener));
    return kNoError;
}

Status FakeSession::setCategory(Category category) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::SetCategory)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    category_ = category;
    return kNoError;
}

Status FakeSession::setPreferredIOBufferDuration(float seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::SetPreferredIOBufferDuration)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    // Written as a negation so that NaN is refused along with zero and negative durations.
    if (!(seconds > 0)) return kErrorBadParameter;
    preferredIOBufferDuration_ = seconds;
    return kNoError;
}

Status FakeSession::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(active ? Call::SetActive : Call::SetInactive)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    if (!active) {
        // Every live unit is checked, not just the newest. One that runs refuses the change and
        // leaves active_ as it was; activating has no such condition.
        for (FakeOutputUnit* u : units_) {
            if (u->running()) return kErrorSessionBusy;
        }
    }
    active_ = active;
    return kNoError;
}

// Like the hardware getters below, writes the caller's variable only on success, so after a
// failure it still holds its earlier value.
Status FakeSession::audioRoute(std::string* route) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::GetAudioRoute)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    *route = route_;
    return kNoError;
}

Status FakeSession::currentHardwareOutputChannels(uint32_t* channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::GetOutputChannels)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    *channels = channels_;
    return kNoError;
}

Status FakeSession::currentHardwareSampleRate(double* rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::GetSampleRate)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    *rate = sampleRate_;
    return kNoError;
}

Status FakeSession::currentHardwareOutputVolume(float* volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::GetOutputVolume)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    *volume = volume_;
    return kNoError;
}

Status FakeSession::setOutputVolume(float volume) {
    {
        // This scope ends before the notification is posted, so mutex_ is not held during
        // postProperty().
        std::lock_guard<std::mutex> lock(mutex_);
        if (Status s = enter(Call::SetOutputVolume)) return s;
        volume_ = volume;
    }
    // The payload is the float's own bytes in the machine's order: 0.5f on a little-endian machine
    // is 00 00 00 3f. A listener has to copy them back into a float.
    std::vector<uint8_t> data(sizeof volume);
    std::memcpy(data.data(), &volume, sizeof volume);
    listeners_.postProperty(Property::CurrentHardwareOutputVolume, std::move(data));
    return kNoError;
}

Status FakeSession::addPropertyListener(Property property, const void* owner,
                                        PropertyListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The log knows two kinds of listener call: any property other than AudioRouteChange is
    // recorded, and can be made to fail, as the volume one.
    const Call call = property == Property::AudioRouteChange ? Call::AddRouteChangeListener
                                                             : Call::AddVolumeListener;
    if (Status s = enter(call)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    return listeners_.add(property, owner, std::move(listener));
}

Status FakeSession::removePropertyListener(Property property, const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Call call = property == Property::AudioRouteChange ? Call::RemoveRouteChangeListener
                                                             : Call::RemoveVolumeListener;
    if (Status s = enter(call)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    return listeners_.remove(property, owner);
}

Status FakeSession::newOutputUnit(const ComponentDescription& description,
                                  std::unique_ptr<OutputUnit>* unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = enter(Call::NewOutputUnit)) return s;
    if (!initialized_) return kErrorSessionNotInitialized;
    // Only these three fields choose the unit; flags and flagsMask are not looked at.
    if (description.type != kUnitTypeOutput || description.subType != kUnitSubTypeDeviceOutput ||
        description.manufacturer != kUnitManufacturerSystem) {
        return kErrorNoComponent;
    }
    auto made = std::make_unique<FakeOutputUnit>(shared_from_this(), unitFormat_);
    // The plain pointer has to be taken before the move below empties made. Appending at the back
    // is what makes this unit the newest.
    units_.push_back(made.get());
    *unit = std::move(made);
    return kNoError;
}

}  // namespace audio::fake
