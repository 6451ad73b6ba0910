/*
 * Keeps the volume in an atomic and passes each actual change first to the audio session, then to
 * the listeners. Changes made on the main thread notify directly; others are posted to its run
 * loop. The mutex guards the listener list alone, so reading the volume takes no lock.
 */
#include "platform/ui/controls/volume.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/session.h"
#include "platform/foundation/run_loop.h"

namespace ui {

const std::shared_ptr<ApplicationVolume>& ApplicationVolume::shared() {
    static const std::shared_ptr<ApplicationVolume> instance =
        std::make_shared<ApplicationVolume>();
    return instance;
}

void ApplicationVolume::setVolume(float volume) {
    // std::clamp() would let a NaN through, as its comparisons are all false.
    if (std::isnan(volume)) volume = 0;
    volume = std::clamp(volume, 0.0f, 1.0f);
    float old = volume_.exchange(volume, std::memory_order_relaxed);
    if (old == volume) return;
    // The audio session applies its output volume as a gain to everything the application
    // plays; the application's volume is that gain.
    if (auto session = audio::Session::shared()) session->setOutputVolume(volume);
    auto& loop = foundation::RunLoop::main();
    if (loop.isMainThread()) {
        notify(volume);
    } else {
        std::weak_ptr<ApplicationVolume> weak = shared();
        loop.post([weak, volume] {
            if (auto self = weak.lock()) self->notify(volume);
        });
    }
}

// Copies the listeners under the lock and calls them outside it, so that a listener may add or
// remove listeners without deadlock. One removed during the round may still be called.
void ApplicationVolume::notify(float volume) {
    std::vector<std::shared_ptr<Listener>> toCall;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, listener] : listeners_) toCall.push_back(listener);
    }
    for (auto& listener : toCall) (*listener)(volume);
}

VolumeSource::ListenerId ApplicationVolume::addListener(Listener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void ApplicationVolume::removeListener(ListenerId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [id](const auto& e) { return e.first == id; }),
                     listeners_.end());
}

float applicationOutputVolume() {
    return ApplicationVolume::shared()->volume();
}

}  // namespace ui
