/*
 * Drives one animation at a time from a repeating timer, passing each step the seconds since the
 * previous one until it answers false. A non-null timer_ means running and counts once in
 * gRunning, so each path that clears it also decrements the count.
 */
#include "platform/ui/core/motion.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/timer.h"

namespace ui {

namespace {

int gRunning = 0;

// Fast at first, slow at the end: t = 0.5 already gives 1 - 0.125 = 0.875.
double easeOut(double t) {
    return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
}

}  // namespace

int Motion::runningCount() {
    return gRunning;
}

Motion::~Motion() {
    // Destruction does not call the done callback, whereas stop() reports false.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
        --gRunning;
    }
}

void Motion::run(double from, double to, double seconds, std::function<void(double)> apply,
                 Done done) {
    // Without a duration, everything happens before run() returns.
    if (seconds <= 0) {
        stop();
        apply(to);
        if (done) done(true);
        return;
    }
    double elapsed = 0;
    start(
        [=](double dt) mutable {
            elapsed += dt;
            double t = std::min(1.0, elapsed / seconds);
            apply(from + (to - from) * easeOut(t));
            return t < 1.0;
        },
        std::move(done));
}

void Motion::runSteps(Step step, Done done) {
    start(std::move(step), std::move(done));
}

void Motion::start(Step step, Done done) {
    stop();
    done_ = std::move(done);
    ++gRunning;
    auto last =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // The timer's block must not outlive this object's knowledge of it: stop() and the
    // destructor invalidate it before the object goes away.
    timer_ = foundation::Timer::scheduled(
        1.0 / kFrameRate, true, [this, step = std::move(step), last](foundation::Timer&) {
            auto now = std::chrono::steady_clock::now();
            double dt = std::chrono::duration<double>(now - *last).count();
            *last = now;
            // A step may stop or restart this motion; keep the step alive meanwhile.
            auto keep = timer_;
            // If the step stopped or restarted the motion, timer_ has changed and finish() must
            // not end the new run.
            if (!step(dt) && timer_ == keep) finish(true);
        });
}

void Motion::stop() {
    if (timer_) finish(false);
}

void Motion::finish(bool finished) {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
    --gRunning;
    // Taken out before the call, so the callback can start another motion without its new done_
    // being lost.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(finished);
}

}  // namespace ui
