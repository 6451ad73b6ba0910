#include "engine/RvAudioManagerImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/audio/vector.h"
#include "platform/foundation/log.h"

using audio::Property;
using audio::Scope;
using audio::Status;

namespace {

// Reports a failed platform call on standard error as one line, "Error: <operation> (<code>)",
// and answers whether the call succeeded.
bool checkStatus(Status status, const char* operation) {
    if (status == audio::kNoError) return true;
    const std::string line =
        foundation::format("Error: %s (%s)\n", operation, audio::statusText(status).c_str());
    // One write keeps the line whole among other threads' output.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    return false;
}

}  // namespace

std::shared_ptr<RvAudioManagerImpl> RvAudioManagerImpl::create(
    std::shared_ptr<audio::Session> session) {
    return std::shared_ptr<RvAudioManagerImpl>(new RvAudioManagerImpl(std::move(session)));
}

RvAudioManagerImpl::RvAudioManagerImpl(std::shared_ptr<audio::Session> session)
    : _session(std::move(session)), _outData(new float[kMaxOutputValues]()) {}

RvAudioManagerImpl::~RvAudioManagerImpl() {
    // The shared manager is never destroyed; managers made for tests are, and must leave the
    // session as they found it so that no render or listener reaches a dead object.
    if (_activated) {
        deactivateAudioSession();
    } else {
        if (_audioUnit) {
            _audioUnit->dispose();
            _audioUnit.reset();
        }
        if (_initialized) removeListeners();
    }
    delete _outputBlock.exchange(nullptr);
}

// --- Activation -------------------------------------------------------------------------------

bool RvAudioManagerImpl::activateAudioSession() {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    if (_activated) return true;

    if (!_initialized) {
        std::weak_ptr<RvAudioManagerImpl> weak = weak_from_this();
        auto listener = [weak](audio::InterruptionState state) {
            if (auto self = weak.lock()) self->sessionInterrupted(state);
        };
        if (!checkStatus(_session->initialize(listener), "Couldn't initialize audio session")) {
            return false;
        }
        _initialized = true;
    }

    if (checkAudioRoute() && setupAudio()) _activated = true;
    return _activated;
}

bool RvAudioManagerImpl::setupAudio() {
    if (!checkStatus(_session->setCategory(audio::Category::MediaPlayback),
                     "Couldn't set audio category")) {
        return false;
    }

    std::weak_ptr<RvAudioManagerImpl> weak = weak_from_this();
    auto listener = [weak](Property property, uint32_t dataSize, const void* data) {
        if (auto self = weak.lock()) self->sessionPropertyChanged(property, dataSize, data);
    };
    checkStatus(_session->addPropertyListener(Property::AudioRouteChange, this, listener),
                "Couldn't add audio session property listener");
    checkStatus(
        _session->addPropertyListener(Property::CurrentHardwareOutputVolume, this, listener),
        "Couldn't add audio session property listener");

    checkStatus(_session->setPreferredIOBufferDuration(kPreferredIOBufferDuration),
                "Couldn't set the preferred buffer duration");

    if (!checkStatus(_session->setActive(true), "Couldn't activate the audio session")) {
        return false;
    }

    checkSessionProperties();
    return setupOutputUnit();
}

bool RvAudioManagerImpl::setupOutputUnit() {
    // A unit left by an earlier set-up that failed half-way, or the unit of the output device
    // before a route change, would otherwise be lost (and with SDL keep its device open) when
    // the new one takes its place.
    disposeLeftoverUnit();
    const audio::ComponentDescription description{audio::kUnitTypeOutput,
                                                  audio::kUnitSubTypeDeviceOutput,
                                                  audio::kUnitManufacturerSystem, 0, 0};
    if (!checkStatus(_session->newOutputUnit(description, &_audioUnit),
                     "Couldn't create the output audio unit")) {
        return false;
    }

    audio::StreamFormat format;
    if (!checkStatus(_audioUnit->streamFormat(Scope::Input, 0, &format),
                     "Couldn't get the hardware output stream format")) {
        return false;
    }

    // When the session could not tell its rate, the unit's own rate is the best knowledge of
    // it; writing a rate of 0 would be refused and leave the decoder without a rate.
    const audio::StreamFormat unitFormat = format;
    if (_samplingRate.load() > 0) {
        format.sampleRate = _samplingRate.load();
    } else {
        _samplingRate = format.sampleRate;
    }
    if (!checkStatus(_audioUnit->setStreamFormat(Scope::Input, 0, format),
                     "Couldn't set the hardware output stream format")) {
        // The unit plays at its own rate, and the decoder must make sound for that rate.
        format = unitFormat;
        _samplingRate = format.sampleRate;
    }
    {
        std::lock_guard<std::mutex> lock(_propertyMutex);
        _outputFormat = format;
    }

    _numBytesPerSample = format.bitsPerChannel / 8;
    _numOutputChannels = format.channelsPerFrame;
    foundation::log("Current output bytes per sample: %ld",
                    static_cast<long>(_numBytesPerSample.load()));
    foundation::log("Current output num channels: %ld",
                    static_cast<long>(_numOutputChannels.load()));

    if (!checkStatus(_audioUnit->setRenderCallback(Scope::Input, 0,
                                                   {&RvAudioManagerImpl::renderCallback, this}),
                     "Couldn't set the render callback on the audio unit")) {
        return false;
    }

    if (!checkStatus(_audioUnit->initialize(), "Couldn't initialize the audio unit")) {
        return false;
    }
    return true;
}

bool RvAudioManagerImpl::checkAudioRoute() {
    std::string route;
    if (!checkStatus(_session->audioRoute(&route), "Couldn't check the audio route")) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(_propertyMutex);
        _audioRoute = route;
    }
    foundation::log("AudioRoute: %s", route.c_str());
    return true;
}

bool RvAudioManagerImpl::checkSessionProperties() {
    checkAudioRoute();

    // Only logged: the channel count that matters is the unit's stream format's.
    uint32_t channels = 0;
    if (!checkStatus(_session->currentHardwareOutputChannels(&channels),
                     "Checking number of output channels")) {
        return false;
    }
    foundation::log("We've got %lu output channels", static_cast<unsigned long>(channels));

    double rate = 0;
    if (!checkStatus(_session->currentHardwareSampleRate(&rate),
                     "Checking hardware sampling rate")) {
        return false;
    }
    _samplingRate = rate;
    foundation::log("Current sampling rate: %f", rate);

    float volume = 0;
    if (!checkStatus(_session->currentHardwareOutputVolume(&volume),
                     "Checking current hardware output volume")) {
        return false;
    }
    _outputVolume = volume;
    foundation::log("Current output volume: %f", volume);
    return true;
}

void RvAudioManagerImpl::disposeLeftoverUnit() {
    if (!_audioUnit) return;
    checkStatus(_audioUnit->dispose(), "Couldn't dispose the output audio unit");
    _audioUnit.reset();
}

void RvAudioManagerImpl::removeListeners() {
    checkStatus(_session->removePropertyListener(Property::AudioRouteChange, this),
                "Couldn't remove audio session property listener");
    checkStatus(_session->removePropertyListener(Property::CurrentHardwareOutputVolume, this),
                "Couldn't remove audio session property listener");
}

void RvAudioManagerImpl::deactivateAudioSession() {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    if (!_activated) return;
    pause();
    checkStatus(_audioUnit->uninitialize(), "Couldn't uninitialize the audio unit");
    checkStatus(_audioUnit->dispose(), "Couldn't dispose the output audio unit");
    _audioUnit.reset();
    // Whatever the stop said, nothing can run once the unit is gone; a manager left "playing"
    // without a unit would answer true from play() and crash in pause().
    _playing = false;
    checkStatus(_session->setActive(false), "Couldn't deactivate the audio session");
    removeListeners();
    _activated = false;
}

// --- Playing and pausing ----------------------------------------------------------------------

bool RvAudioManagerImpl::play() {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    if (!_playing) {
        if (activateAudioSession()) {
            _playing = checkStatus(_audioUnit->start(), "Couldn't start the output unit");
        }
    }
    return _playing;
}

void RvAudioManagerImpl::pause() {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    if (_playing && _audioUnit) {
        if (checkStatus(_audioUnit->stop(), "Couldn't stop the output unit")) _playing = false;
    }
}

// --- Listeners (main run loop) ----------------------------------------------------------------

void RvAudioManagerImpl::sessionPropertyChanged(Property property, uint32_t dataSize,
                                                const void* data) {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    switch (property) {
        case Property::CurrentHardwareOutputVolume:
            if (data && dataSize == sizeof(float)) {
                float volume;
                std::memcpy(&volume, data, sizeof volume);
                setOutputVolume(volume);
            }
            break;
        case Property::AudioRouteChange:
            if (checkAudioRoute()) {
                checkSessionProperties();
                if (_activated) rebuildOutputUnit();
            }
            break;
    }
}

void RvAudioManagerImpl::rebuildOutputUnit() {
    // The output is another device now, perhaps of another rate, channel count or sample
    // width. The decoder makes its sound for samplingRate() and numOutputChannels(), and reads
    // the new rate at once; a unit left at the old device's format would play that sound at
    // the wrong speed. So the unit is made again for the new device, and plays on if it was
    // playing.
    const bool wasPlaying = _playing;
    if (wasPlaying) {
        if (!checkStatus(_audioUnit->stop(), "Couldn't stop the output unit")) return;
        _playing = false;
    }
    checkStatus(_audioUnit->uninitialize(), "Couldn't uninitialize the audio unit");
    if (!setupOutputUnit()) {
        // Without a unit the next play() sets everything up again.
        _activated = false;
        return;
    }
    if (wasPlaying) play();
}

void RvAudioManagerImpl::sessionInterrupted(audio::InterruptionState state) {
    std::lock_guard<std::recursive_mutex> lock(_sessionMutex);
    switch (state) {
        case audio::InterruptionState::Begin:
            foundation::log("Begin interuption");
            _playAfterSessionEndInterruption = _playing.load();
            pause();
            break;
        case audio::InterruptionState::End:
            foundation::log("End interuption");
            if (_playAfterSessionEndInterruption) {
                _playAfterSessionEndInterruption = false;
                play();
            }
            break;
    }
}

// --- Rendering (audio thread) -----------------------------------------------------------------

Status RvAudioManagerImpl::renderCallback(void* clientData, uint32_t frames,
                                          audio::BufferList buffers) {
    return static_cast<RvAudioManagerImpl*>(clientData)->renderFrames(frames, buffers);
}

Status RvAudioManagerImpl::renderFrames(uint32_t numFrames, audio::BufferList ioData) {
    for (audio::AudioBuffer& buffer : ioData) {
        if (buffer.data) std::memset(buffer.data, 0, buffer.dataByteSize);
    }
    if (!_playing.load(std::memory_order_acquire)) return audio::kNoError;

    // Enter: from here on setOutputBlock() waits before destroying the callback we may use.
    _renderSequence.fetch_add(1, std::memory_order_seq_cst);
    const RvAudioManagerOutputBlock* block = _outputBlock.load(std::memory_order_seq_cst);
    if (block && *block) {
        const uint32_t channels = _numOutputChannels.load(std::memory_order_relaxed);
        const uint32_t bytesPerSample = _numBytesPerSample.load(std::memory_order_relaxed);
        // The scratch buffer holds kMaxOutputValues floats. A larger request is rendered in
        // slices that fit, each with its own fill call, so that no sample is left silent.
        const uint32_t framesPerSlice = channels ? kMaxOutputValues / channels : 0;
        float* outData = _outData.get();
        for (uint32_t done = 0; framesPerSlice && done < numFrames;) {
            const uint32_t frames = std::min(framesPerSlice, numFrames - done);
            (*block)(outData, frames, channels);
            renderSlice(outData, frames, done, channels, bytesPerSample, ioData);
            done += frames;
        }
    }
    // Leave.
    _renderSequence.fetch_add(1, std::memory_order_release);
    return audio::kNoError;
}

void RvAudioManagerImpl::renderSlice(float* outData, uint32_t frames, uint32_t frameOffset,
                                     uint32_t channels, uint32_t bytesPerSample,
                                     audio::BufferList ioData) {
    if (bytesPerSample == 2) {
        audio::scale(outData, 1, kInt16Scale, outData, 1, static_cast<size_t>(frames) * channels);
    } else if (bytesPerSample != 4) {
        return;  // a width we cannot write: the silence stays
    }

    // The output's channels are spread over the buffers in order: one interleaved buffer holds
    // them all; with one buffer per channel, buffer k holds channel k.
    uint32_t firstChannel = 0;
    for (audio::AudioBuffer& buffer : ioData) {
        const uint32_t stride = buffer.numberChannels;
        const uint32_t bufferFirstChannel = firstChannel;
        firstChannel += stride;
        if (stride == 0 || !buffer.data) continue;
        // Never write past the buffer, whatever frame count was asked for.
        const uint32_t capacity = buffer.dataByteSize / (stride * bytesPerSample);
        if (frameOffset >= capacity) continue;
        const size_t count = std::min(frames, capacity - frameOffset);
        for (uint32_t c = 0; c < stride; ++c) {
            const uint32_t source = bufferFirstChannel + c;
            if (source >= channels) break;  // no such channel in the fill: left silent
            const size_t start = static_cast<size_t>(frameOffset) * stride + c;
            if (bytesPerSample == 4) {
                audio::copyStrided(outData + source, channels,
                                   static_cast<float*>(buffer.data) + start, stride, count);
            } else {
                audio::floatToInt16(outData + source, channels,
                                    static_cast<int16_t*>(buffer.data) + start, stride, count);
            }
        }
    }
}

// --- Properties -------------------------------------------------------------------------------

uint32_t RvAudioManagerImpl::numOutputChannels() const {
    return _numOutputChannels.load();
}
double RvAudioManagerImpl::samplingRate() const {
    return _samplingRate.load();
}
uint32_t RvAudioManagerImpl::numBytesPerSample() const {
    return _numBytesPerSample.load();
}
float RvAudioManagerImpl::outputVolume() const {
    return _outputVolume.load();
}
bool RvAudioManagerImpl::playing() const {
    return _playing.load();
}

std::string RvAudioManagerImpl::audioRoute() const {
    std::lock_guard<std::mutex> lock(_propertyMutex);
    return _audioRoute;
}

audio::StreamFormat RvAudioManagerImpl::outputFormat() const {
    std::lock_guard<std::mutex> lock(_propertyMutex);
    return _outputFormat;
}

void RvAudioManagerImpl::setOutputVolume(float volume) {
    _outputVolume = volume;
}

bool RvAudioManagerImpl::playAfterSessionEndInterruption() const {
    return _playAfterSessionEndInterruption.load();
}

void RvAudioManagerImpl::setPlayAfterSessionEndInterruption(bool value) {
    _playAfterSessionEndInterruption = value;
}

RvAudioManagerOutputBlock RvAudioManagerImpl::outputBlock() const {
    std::lock_guard<std::mutex> lock(_outputBlockMutex);
    const RvAudioManagerOutputBlock* block = _outputBlock.load();
    return block ? *block : RvAudioManagerOutputBlock();
}

void RvAudioManagerImpl::setOutputBlock(RvAudioManagerOutputBlock block) {
    auto* fresh = block ? new RvAudioManagerOutputBlock(std::move(block)) : nullptr;
    RvAudioManagerOutputBlock* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(_outputBlockMutex);
        old = _outputBlock.exchange(fresh, std::memory_order_seq_cst);
        // A render that entered before the exchange may hold the old callback: wait for it to
        // leave. Any render that enters later loads the new one. The render thread itself
        // never waits.
        const uint64_t sequence = _renderSequence.load(std::memory_order_seq_cst);
        if (sequence & 1) {
            while (_renderSequence.load(std::memory_order_acquire) == sequence) {
                std::this_thread::yield();
            }
        }
    }
    delete old;
}
