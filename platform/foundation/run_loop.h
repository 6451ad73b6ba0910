// The main run loop: SDL events, blocks queued to the main queue and main-thread timers, all
// on the thread that runs it. Other threads wake it by pushing an SDL user event.
//
// Stall report: with RVPLAYER_STALL_REPORT_MS=N in the environment the loop times each of its
// turns (events, main-queue blocks, timers, and the idle handler's animation, layout and
// drawing) once beginStallReport() has been called (the application calls it when its first
// screen is up), and logs "stall <ms> ms <what>" for every turn longer than N ms. <what> names
// the longest piece of work in the turn: "block FILE:LINE FUNCTION" for a main-queue block (the
// place that queued it), "after FILE:LINE FUNCTION" for a delayed one, "timer FILE:LINE
// FUNCTION" for a timer (the place that made it), "event NAME" for an SDL event, or a phase
// named with markWork() ("layout", "draw", "automation tap-view ..."); other pieces of at least
// a tenth of the turn follow in brackets. endStallReport() logs "stall longest <ms> ms <what>".
// Unset, a turn costs nothing more than before.
#pragma once

#include <SDL2/SDL_events.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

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

    // Thread-safe: queues a block for the main thread and wakes the loop. `where` names the
    // block in the stall report.
    void post(std::function<void()> block,
              std::source_location where = std::source_location::current());

    // SDL events other than the loop's own wake-up go to this handler (the UI layer installs
    // it). Without a handler SDL_QUIT stops the loop and everything else is dropped.
    void setEventHandler(std::function<void(const SDL_Event&)> handler);

    // The loop calls this once per turn, after events, blocks and timers; the UI layer
    // draws from it. It answers the time by which it wants to be called again (or
    // Clock::time_point::max()).
    void setIdleHandler(std::function<Clock::time_point()> handler);

    // Timer plumbing for foundation::Timer: schedule a callback at a deadline on the main
    // thread; answers an id for cancel(). Thread-safe. `where` and `kind` ("timer", "after")
    // name the callback in the stall report.
    uint64_t schedule(Clock::time_point deadline, std::function<void()> callback,
                      std::source_location where = std::source_location::current(),
                      const char* kind = "timer");
    void cancel(uint64_t id);

    // --- Stall report ---------------------------------------------------------------------------
    // The threshold in milliseconds: RVPLAYER_STALL_REPORT_MS when the loop was made, or what
    // setStallReportThreshold() set; nothing when the report is off. Main thread.
    std::optional<double> stallReportThreshold() const;
    // Turns the report on with a threshold (tests and benchmarks), or off with nothing.
    void setStallReportThreshold(std::optional<double> milliseconds);
    // Starts timing turns (from the next turn on) and forgets the longest one seen so far.
    // Does nothing while the report is off.
    void beginStallReport();
    // Logs "stall longest <ms> ms <what>" when a turn has been timed, and stops timing.
    void endStallReport();
    struct Stall {
        double milliseconds = 0;
        std::string what;
    };
    // The longest turn timed since beginStallReport() (nothing before the first).
    std::optional<Stall> longestStall() const;
    // Names the main thread's work from here on, until the next mark or the end of the block,
    // timer, event or idle step it is part of (the first part keeps the name it had), so that
    // a long step is told apart from the rest. `what` and `detail` are joined by a space.
    // Costs one test while the report is not timing.
    void markWork(std::string_view what, std::string_view detail = {});

    struct Impl;

  private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
