// The application's output volume as the volume slider sees it.
//
// A VolumeSource holds a volume from 0 (silent) to 1 (full) and tells listeners when it
// changes. ApplicationVolume::shared() is the process-wide one: the volume slider changes it,
// and every change is handed to the audio session (audio::Session::shared()->
// setOutputVolume), which applies it as a gain to everything the output units play and tells
// its volume listeners (the audio output manager). applicationOutputVolume() may be read from
// any thread without locking.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {

class VolumeSource {
  public:
    using Listener = std::function<void(float volume)>;
    using ListenerId = uint64_t;

    virtual ~VolumeSource() = default;
    // 0..1.
    virtual float volume() const = 0;
    // Clamped to 0..1.
    virtual void setVolume(float volume) = 0;
    // Listeners run on the main thread after the volume changed (posted there when the
    // change came from another thread).
    virtual ListenerId addListener(Listener listener) = 0;
    virtual void removeListener(ListenerId id) = 0;
};

class ApplicationVolume : public VolumeSource {
  public:
    // The process-wide volume; starts at 1.
    static const std::shared_ptr<ApplicationVolume>& shared();

    float volume() const override { return volume_.load(std::memory_order_relaxed); }
    void setVolume(float volume) override;
    ListenerId addListener(Listener listener) override;
    void removeListener(ListenerId id) override;

  private:
    void notify(float volume);

    std::atomic<float> volume_{1.0f};
    std::mutex mutex_;
    std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> listeners_;
    ListenerId nextId_ = 1;
};

// ApplicationVolume::shared()->volume(): the gain the audio output applies. Lock-free.
float applicationOutputVolume();

}  // namespace ui
