// One-shot and repeating timers on the main run loop, on a steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>

namespace foundation {

class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Callback = std::function<void(Timer&)>;

    // Schedules a timer on the main run loop; may be called from any thread. A repeating
    // timer is rescheduled from its previous deadline, not from when it ran. The run loop
    // keeps the timer alive until it is invalidated (or, one-shot, until it has fired).
    // `where` (the caller, by default) names the timer in the run loop's stall report.
    static std::shared_ptr<Timer> scheduled(
        double intervalSeconds, bool repeats, Callback cb,
        std::source_location where = std::source_location::current());

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }

    ~Timer();

  private:
    Timer(double interval, bool repeats, Callback cb, std::source_location where);
    void arm(std::chrono::steady_clock::time_point deadline);
    void fire();

    double interval_;
    bool repeats_;
    Callback callback_;
    std::source_location where_;
    std::atomic<bool> valid_{true};
    std::atomic<uint64_t> id_{0};
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace foundation
