/*
 * Keeps a session's listeners in one table and calls them from the main queue. Posting an event
 * only queues a task; the table is read when that task runs, so a listener added in the meantime
 * is called and one removed is not. Tasks hold the table weakly, so events still queued when its
 * owner is destroyed are dropped. A single mutex guards the table and is released before a
 * listener runs, because the listener may call back in here.
 */
#include "platform/audio/session_listeners.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/dispatch.h"

namespace audio {

struct SessionListeners::State {
    struct Entry {
        Property property;
        // Only compared, never dereferenced: an object later made at the same address counts as
        // the same owner.
        const void* owner;
        Session::PropertyListener listener;
    };

    mutable std::mutex mutex;
    Session::InterruptionListener interruption;
    // At most one entry per property and owner, in the order first added, which is also the
    // calling order.
    std::vector<Entry> entries;
};

SessionListeners::SessionListeners() : state_(std::make_shared<State>()) {}

SessionListeners::~SessionListeners() = default;

bool SessionListeners::isListenable(Property property) {
    return property == Property::AudioRouteChange ||
           property == Property::CurrentHardwareOutputVolume;
}

void SessionListeners::setInterruptionListener(Session::InterruptionListener listener) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->interruption = std::move(listener);
}

Status SessionListeners::add(Property property, const void* owner,
                             Session::PropertyListener listener) {
    if (!isListenable(property)) return kErrorUnknownProperty;
    // Refused here because postProperty calls the stored function without testing it, and calling
    // an empty one throws.
    if (!listener) return kErrorBadParameter;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& e : state_->entries) {
        if (e.property == property && e.owner == owner) {
            // Replacing in place keeps the owner's turn: after A, B, adding A again still calls A
            // first.
            e.listener = std::move(listener);
            return kNoError;
        }
    }
    state_->entries.push_back({property, owner, std::move(listener)});
    return kNoError;
}

Status SessionListeners::remove(Property property, const void* owner) {
    if (!isListenable(property)) return kErrorUnknownProperty;
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::erase_if(state_->entries, [&](const State::Entry& e) {
        return e.property == property && e.owner == owner;
    });
    return kNoError;
}

bool SessionListeners::has(Property property, const void* owner) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::any_of(state_->entries.begin(), state_->entries.end(),
                       [&](const auto& e) { return e.property == property && e.owner == owner; });
}

void SessionListeners::postProperty(Property property, std::vector<uint8_t> data) {
    std::weak_ptr<State> weak = state_;
    dispatch::Queue::main().async([weak, property, data = std::move(data)] {
        // Holding the state until the task ends keeps the mutex and table alive even if a listener
        // destroys the SessionListeners.
        auto state = weak.lock();
        if (!state) return;
        // Copy the listeners out so that one may add or remove listeners while it runs.
        std::vector<std::pair<const void*, Session::PropertyListener>> targets;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            for (const auto& e : state->entries) {
                if (e.property == property) targets.emplace_back(e.owner, e.listener);
            }
        }
        for (auto& [owner, listener] : targets) {
            // An earlier listener may have removed this one.
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Matches by key, so a listener replaced during this round still runs in its old
                // form, and one newly added waits for the next event.
                bool still = std::any_of(state->entries.begin(), state->entries.end(),
                                         [&, o = owner](const auto& e) {
                                             return e.property == property && e.owner == o;
                                         });
                if (!still) continue;
            }
            // The pointer leads into the task's own bytes, so a listener must copy what it wants
            // to keep.
            listener(property, static_cast<uint32_t>(data.size()),
                     data.empty() ? nullptr : data.data());
        }
    });
}

void SessionListeners::postInterruption(InterruptionState interruptionState) {
    std::weak_ptr<State> weak = state_;
    dispatch::Queue::main().async([weak, interruptionState] {
        auto state = weak.lock();
        if (!state) return;
        Session::InterruptionListener listener;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            listener = state->interruption;
        }
        // Empty if none was set; the event is then dropped.
        if (listener) listener(interruptionState);
    });
}

}  // namespace audio
