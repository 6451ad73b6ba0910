/*
 * Each arming puts a single one-off entry in the main run loop; a repeating timer gets a fresh
 * entry after its callback returns. Firing checks the validity flag before the callback and, when
 * repeating, again after it, so a callback can end its own timer.
 */
#include "platform/foundation/timer.h"

#include "platform/foundation/run_loop.h"

namespace foundation {

std::shared_ptr<Timer> Timer::scheduled(double intervalSeconds, bool repeats, Callback cb,
                                        std::source_location where) {
    // The shared_ptr must own the timer before arm() calls shared_from_this().
    std::shared_ptr<Timer> timer(new Timer(intervalSeconds, repeats, std::move(cb), where));
    timer->arm(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(intervalSeconds)));
    return timer;
}

Timer::Timer(double interval, bool repeats, Callback cb, std::source_location where)
    : interval_(interval < 0 ? 0 : interval),
      repeats_(repeats),
      callback_(std::move(cb)),
      where_(where) {}

Timer::~Timer() = default;

void Timer::arm(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    // The run loop's entry keeps the timer alive until it fires or is cancelled.
    auto self = shared_from_this();
    id_ = RunLoop::main().schedule(
        deadline, [self] { self->fire(); }, where_);
}

void Timer::fire() {
    if (!valid_) return;
    // Cleared before the callback, which therefore already sees a one-shot timer as invalid.
    if (!repeats_) valid_ = false;
    auto self = shared_from_this();
    callback_(*this);
    if (repeats_ && valid_) {
        // A zero step would keep the catch-up loop below from ever ending.
        auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(interval_ > 0 ? interval_ : 1e-4));
        auto next = deadline_ + step;
        // With a 1 s step, deadline 10 and now 13.5, next goes from 11 to 13, which is already
        // due, then 14 follows.
        auto now = std::chrono::steady_clock::now();
        // A timer that fell far behind skips the ticks it missed instead of firing in a burst.
        while (next + step < now) next += step;
        arm(next);
    }
}

void Timer::invalidate() {
    // The exchange lets only the first call reach cancel().
    if (!valid_.exchange(false)) return;
    RunLoop::main().cancel(id_);
}

bool Timer::isValid() const {
    return valid_;
}

}  // namespace foundation
