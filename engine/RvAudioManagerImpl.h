// The only implementation of RvAudioManager: owns the application's audio session and one
// output unit whose render callback pulls interleaved floats from the installed fill callback
// and converts them to the device's sample format.
//
// Threads: activation, play, pause and the listeners run on the main thread (the listeners are
// delivered on the main run loop); the render callback runs on the audio thread and takes no
// lock. Every property can be read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/RvAudioManager.h"
#include "platform/audio/session.h"

class RvAudioManagerImpl final : public RvAudioManager,
                                 public std::enable_shared_from_this<RvAudioManagerImpl> {
  public:
    // Floats in the scratch buffer that the fill callback writes into: 4096 stereo frames.
    static constexpr uint32_t kMaxOutputValues = 8192;
    // The I/O buffer asked of the session: about 1024 frames at 44.1 kHz.
    static constexpr float kPreferredIOBufferDuration = 0.0232f;
    // Full scale of 16-bit output.
    static constexpr float kInt16Scale = 32767.0f;

    // A manager over the given session. audioManager() makes the process-wide one over the SDL
    // session; tests make their own over a scripted session.
    static std::shared_ptr<RvAudioManagerImpl> create(std::shared_ptr<audio::Session> session);
    ~RvAudioManagerImpl() override;

    RvAudioManagerImpl(const RvAudioManagerImpl&) = delete;
    RvAudioManagerImpl& operator=(const RvAudioManagerImpl&) = delete;

    bool activateAudioSession() override;
    void deactivateAudioSession() override;
    bool play() override;
    void pause() override;

    uint32_t numOutputChannels() const override;
    double samplingRate() const override;
    uint32_t numBytesPerSample() const override;
    float outputVolume() const override;
    bool playing() const override;
    std::string audioRoute() const override;

    // The fill callback is copied. Setting a new one (or none) returns only when the render
    // thread no longer uses the old one, which is then destroyed on the calling thread (so a
    // player that the callback keeps alive is never released on the audio thread). It must not
    // be called from inside the fill callback, which would wait for itself.
    RvAudioManagerOutputBlock outputBlock() const override;
    void setOutputBlock(RvAudioManagerOutputBlock block) override;

    void setOutputVolume(float volume);
    bool playAfterSessionEndInterruption() const;
    void setPlayAfterSessionEndInterruption(bool value);

    // The unit's stream format as read at activation (with the rate written back).
    audio::StreamFormat outputFormat() const;

    // The work of the render callback: silence, then (while playing with a fill callback) the
    // fill callback's samples converted to the output format. Always answers success. A request
    // larger than the scratch buffer is rendered in slices, one fill call per slice.
    audio::Status renderFrames(uint32_t numFrames, audio::BufferList ioData);

  private:
    explicit RvAudioManagerImpl(std::shared_ptr<audio::Session> session);

    bool setupAudio();
    bool setupOutputUnit();
    void rebuildOutputUnit();
    bool checkAudioRoute();
    bool checkSessionProperties();
    void sessionPropertyChanged(audio::Property property, uint32_t dataSize, const void* data);
    void sessionInterrupted(audio::InterruptionState state);
    void renderSlice(float* outData, uint32_t frames, uint32_t frameOffset, uint32_t channels,
                     uint32_t bytesPerSample, audio::BufferList ioData);
    void disposeLeftoverUnit();
    void removeListeners();
    static audio::Status renderCallback(void* clientData, uint32_t frames,
                                        audio::BufferList buffers);

    const std::shared_ptr<audio::Session> _session;

    std::atomic<bool> _initialized{false};
    std::atomic<bool> _activated{false};
    const std::unique_ptr<float[]> _outData;
    std::unique_ptr<audio::OutputUnit> _audioUnit;
    audio::StreamFormat _outputFormat;
    std::atomic<uint32_t> _numOutputChannels{0};
    // Owned; swapped whole so that the render thread sees either the old or the new callback.
    std::atomic<RvAudioManagerOutputBlock*> _outputBlock{nullptr};
    std::string _audioRoute;
    std::atomic<bool> _playing{false};
    std::atomic<float> _outputVolume{0.5f};
    std::atomic<uint32_t> _numBytesPerSample{0};
    std::atomic<bool> _playAfterSessionEndInterruption{false};
    std::atomic<double> _samplingRate{0};
    // Held by activation, deactivation, play, pause and the session's listeners: a player may
    // activate the session on a worker (the audio player does, the device open being slow)
    // while the main thread plays, pauses or hears a route change. Never by the render thread.
    std::recursive_mutex _sessionMutex;

    // Odd while the render callback runs; lets setOutputBlock() wait for the render thread to
    // leave the old fill callback without the render thread ever waiting for anyone.
    std::atomic<uint64_t> _renderSequence{0};
    // Serialises setOutputBlock() and outputBlock() among themselves (never the render thread).
    mutable std::mutex _outputBlockMutex;
    // Guards the texts and records that cannot be atomic: _audioRoute and _outputFormat.
    mutable std::mutex _propertyMutex;
};
