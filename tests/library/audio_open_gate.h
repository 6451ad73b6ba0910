// Holds the audio player's track opens on their worker, as a busy worker pool would, until the
// test lets them go: every open of a path that ends with a given text waits at the gate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "playback/RvMovieEngine.h"

namespace audiotest {

class OpenGate {
  public:
    // A held open goes on by itself after this long, so that a failing test cannot hang.
    static constexpr std::chrono::seconds kLongestHold{20};

    explicit OpenGate(std::string suffix) : state_(std::make_shared<State>()) {
        state_->suffix = std::move(suffix);
        RvMovieEngine::setOpenHookForTesting([state = state_](const std::string& path) {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->open || path.size() < state->suffix.size() ||
                path.compare(path.size() - state->suffix.size(), std::string::npos,
                             state->suffix) != 0)
                return;
            ++state->held;
            // A main thread waiting for the hold looks again.
            dispatch::Queue::main().async([] {});
            state->cv.wait_for(lock, kLongestHold, [&] { return state->open; });
        });
    }
    ~OpenGate() {
        release();
        RvMovieEngine::setOpenHookForTesting(nullptr);
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    // Opens held so far.
    int held() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->held;
    }
    // Runs the main loop until an open is held.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
        return foundation::RunLoop::main().runUntil([&] { return held() > 0; }, timeout);
    }
    // Lets every held open (and every later one) go on.
    void release() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->open = true;
        }
        state_->cv.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::string suffix;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace audiotest
