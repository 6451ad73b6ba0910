// Motion for the controls' own moving parts that the view animation does not cover (a
// scroll view's content offset, a table row sliding open to show Delete): a value driven
// from one number to another over a duration, or by a per-frame step function, on a
// main-run-loop timer at the display rate.
#pragma once

#include <functional>
#include <memory>

namespace foundation {
class Timer;
}

namespace ui {

class Motion {
  public:
    // Frames per second of the motion timer.
    static constexpr double kFrameRate = 60.0;

    // Called each frame with the elapsed seconds since the previous frame; answers whether
    // the motion goes on.
    using Step = std::function<bool(double dt)>;
    using Done = std::function<void(bool finished)>;

    Motion() = default;
    ~Motion();
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;

    // Moves from `from` to `to` over `seconds` with ease-out, calling `apply` each frame (and
    // with `to` at the end); `done(true)` after the last frame. A running motion is stopped
    // first (its done runs with false).
    void run(double from, double to, double seconds, std::function<void(double)> apply,
             Done done = nullptr);
    // Runs `step` every frame until it answers false.
    void runSteps(Step step, Done done = nullptr);
    // Stops without the final value; done(false).
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    // How many motions run in the process (automation waits for 0 before it looks).
    static int runningCount();

  private:
    void start(Step step, Done done);
    void finish(bool finished);

    std::shared_ptr<foundation::Timer> timer_;
    Done done_;
};

}  // namespace ui
