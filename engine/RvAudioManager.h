// The one process-wide sound output. Its samplingRate() and numOutputChannels() fix the format
// of every decoded audio frame; a player installs its fill callback as the outputBlock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Fill callback: write `frames` × `channels` interleaved floats at the start of `data`.
// Called on the audio render thread.
using RvAudioManagerOutputBlock =
    std::function<void(float* data, uint32_t frames, uint32_t channels)>;

class RvAudioManager {
  public:
    virtual ~RvAudioManager() = default;

    // The shared RvAudioManagerImpl, created on the first call (safe against concurrent
    // first calls).
    static RvAudioManager* audioManager();

    virtual bool activateAudioSession() = 0;
    virtual void deactivateAudioSession() = 0;
    virtual bool play() = 0;
    virtual void pause() = 0;

    virtual uint32_t numOutputChannels() const = 0;
    virtual double samplingRate() const = 0;
    virtual uint32_t numBytesPerSample() const = 0;
    virtual float outputVolume() const = 0;
    virtual bool playing() const = 0;
    virtual std::string audioRoute() const = 0;

    virtual RvAudioManagerOutputBlock outputBlock() const = 0;
    virtual void setOutputBlock(RvAudioManagerOutputBlock block) = 0;
};
