// The listener bookkeeping that every Session implementation shares: property listeners keyed by
// property and owner, the interruption listener, and delivery on the main run loop.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/session.h"

namespace audio {

class SessionListeners {
  public:
    SessionListeners();
    ~SessionListeners();

    void setInterruptionListener(Session::InterruptionListener listener);
    Status add(Property property, const void* owner, Session::PropertyListener listener);
    Status remove(Property property, const void* owner);
    bool has(Property property, const void* owner) const;

    // Thread-safe. Each delivers on the main run loop; listeners are looked up when the block
    // runs, so one removed in between (or this object destroyed) is not called.
    void postProperty(Property property, std::vector<uint8_t> data);
    void postInterruption(InterruptionState state);

    static bool isListenable(Property property);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace audio
