// Gesture recognizers: objects attached to a view that turn the touches in it (and in its
// subviews) into taps and pans.
//
// Every recognizer on the touched view and on its superviews sees each touch before the views
// do. A discrete recognizer (tap) goes Possible → Ended or Failed; a continuous one (pan) goes
// Possible → Began → Changed... → Ended or Cancelled. Actions run on Began, Changed, Ended and
// Cancelled. Recognizers of different kinds do not stop each other (a finger that moves fails
// the taps by itself); when a pan begins, the other pans that watch the same touch fail.
// requireToFail() makes one recognizer wait for another. When a recognizer recognizes (or
// waits to, having seen its whole gesture) and cancelsTouchesInView() is set, the views get
// touchesCancelled() instead of the rest of the touch. A recognizer returns to Possible when
// the touch sequence it took part in is over.
//
// Recognizers are owned by std::shared_ptr (make them with std::make_shared) and by the view
// they are attached to. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/core/events.h"
#include "platform/ui/core/geometry.h"

namespace foundation {
class Timer;
}

namespace ui {

class View;
class GestureArena;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addAction(Action action);
    State state() const { return state_; }
    // Ended is also called "recognized".
    bool isRecognized() const { return state_ == State::Ended; }

    bool isEnabled() const { return enabled_; }
    // Disabling a recognizer in the middle of a gesture cancels (or fails) it.
    void setEnabled(bool enabled);

    // The view the recognizer is attached to (nullptr when detached).
    View* view() const { return view_; }

    // This recognizer recognizes only after `other` has failed; if `other` recognizes, this
    // one fails. A single tap that requires a double tap to fail never fires for a double tap.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // Where the touch is now (for a tap: where it ended), in `view`'s coordinates (nullptr:
    // screen points).
    Point locationIn(const View* view) const;

    // Names for the automation dump and logs.
    virtual const char* kindName() const = 0;

  protected:
    friend class GestureArena;
    friend class View;

    // Touch input, in screen points; implementations move the state with setState().
    virtual void touchBegan(const Touch& touch) = 0;
    virtual void touchMoved(const Touch& touch) = 0;
    virtual void touchEnded(const Touch& touch) = 0;
    virtual void touchCancelled(const Touch& touch);
    // Back to Possible with no memory of earlier touches.
    virtual void reset();
    // Whether the recognizer is still waiting for more input after the touch ended (a double
    // tap between its taps).
    virtual bool awaitsMoreTouches() const { return false; }

    // Moves the state, runs the actions as the state requires and tells the arena. Moving
    // to Ended while a requireToFail() recognizer is undecided parks the recognizer until
    // that one decides.
    void setState(State state);

    Point location_;

  private:
    void fireActions();
    bool waitingForOthers() const;
    void othersDecided();

    State state_ = State::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool parked_ = false;  // wants Ended, waits for a required failure
    View* view_ = nullptr;
    std::vector<Action> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> waiters_;  // recognizers waiting for us
};

// Recognizes a number of quick taps at about the same place.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    // A finger that moves farther than this from where it went down is not tapping.
    static constexpr double kMaxMovement = 10.0;
    // The next press of a multiple tap must come within this time of the previous release.
    static constexpr double kMaxTapInterval = 0.35;

    explicit TapGestureRecognizer(Action action = nullptr, int numberOfTapsRequired = 1);
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps < 1 ? 1 : taps; }
    const char* kindName() const override { return "tap"; }

  protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;
    bool awaitsMoreTouches() const override { return counted_ > 0 && state() == State::Possible; }

  private:
    void fail();

    int taps_ = 1;
    int counted_ = 0;
    Point downAt_;
    std::shared_ptr<foundation::Timer> timeout_;
};

// Recognizes a dragging finger: begins once it has moved kMinMovement points.
class PanGestureRecognizer : public GestureRecognizer {
  public:
    static constexpr double kMinMovement = 10.0;
    // Velocity is measured over the touch positions of this last stretch of time.
    static constexpr double kVelocityWindowSeconds = 0.1;

    explicit PanGestureRecognizer(Action action = nullptr);
    const char* kindName() const override { return "pan"; }

    // Movement since the pan began (from where the finger went down), in `view`'s
    // coordinate system (nullptr: screen points); rotation of the views is taken into account.
    Point translationIn(const View* view) const;
    // Makes the current translation in `view` equal `translation` (usually zero), so that
    // later translations count from here.
    void setTranslation(Point translation, const View* view);
    // Points per second in `view`'s coordinate system over the last kVelocityWindowSeconds.
    Point velocityIn(const View* view) const;

  protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;

  private:
    struct Sample {
        Touch::Clock::time_point time;
        Point location;
    };
    void addSample(const Touch& touch);

    Point start_;  // screen points
    Point current_;
    std::vector<Sample> samples_;
};

}  // namespace ui
