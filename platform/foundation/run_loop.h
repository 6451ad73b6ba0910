// The main run loop: SDL events, blocks queued to the main queue and main-thread timers, all
// on the thread that runs it. Other threads wake it by pushing an SDL user event.
#pragma once

#include <SDL2/SDL_events.h>

#include <chrono>
#include <functional>
#include <memory>

namespace foundation {

class RunLoop {
  public:
    using Clock = std::chrono::steady_clock;

    // The process-wide main loop. The first call makes the calling thread the main thread
    // (and initialises SDL's event subsystem).
    static RunLoop& main();

    bool isMainThread() const;

    // Runs until stop() is called.
    void run();
    // Runs until `done` answers true (checked after every piece of work) or the timeout
    // passes; answers whether `done` became true. Tests use this to await events.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs whatever is due now without waiting.
    void runPending();
    void stop();

    // Thread-safe: queues a block for the main thread and wakes the loop.
    void post(std::function<void()> block);

    // SDL events other than the loop's own wake-up go to this handler (the UI layer installs
    // it). Without a handler SDL_QUIT stops the loop and everything else is dropped.
    void setEventHandler(std::function<void(const SDL_Event&)> handler);

    // The loop calls this once per turn, after events, blocks and timers; the UI layer
    // draws from it. It answers the time by which it wants to be called again (or
    // Clock::time_point::max()).
    void setIdleHandler(std::function<Clock::time_point()> handler);

    // Timer plumbing for foundation::Timer: schedule a callback at a deadline on the main
    // thread; answers an id for cancel(). Thread-safe.
    uint64_t schedule(Clock::time_point deadline, std::function<void()> callback);
    void cancel(uint64_t id);

    struct Impl;

  private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
