/*
 * Turns the touches of one finger into taps and pans. The arena admits recognizers when a touch
 * begins and passes later events to those undecided or in progress; they judge the touch and
 * report through setState(), which runs actions, wakes waiting recognizers and informs the arena.
 * A recognizer that has seen its gesture but needs another to fail first is parked: it stays
 * Possible and gets no touches until the other decides. Finished recognizers return to Possible
 * between touches, once none is parked, so a parked one can still read the outcome it waits for.
 */
#include "platform/ui/core/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/timer.h"
#include "platform/ui/core/gesture_arena.h"
#include "platform/ui/core/view.h"

namespace ui {

namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool isTerminal(GestureRecognizer::State s) {
    using S = GestureRecognizer::State;
    return s == S::Ended || s == S::Failed || s == S::Cancelled;
}

// Ended counts both as terminal and as recognized. Cancelled is terminal but not recognized, so a
// cancelled gesture does not block those that required it to fail.
bool hasRecognized(GestureRecognizer::State s) {
    using S = GestureRecognizer::State;
    return s == S::Began || s == S::Changed || s == S::Ended;
}

}  // namespace

// --- GestureRecognizer ------------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(Action action) {
    // Empty actions are dropped on entry, so fireActions() can call each one without a check.
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addAction(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) return;
    // A gesture in progress ends as Cancelled, which its actions hear about; an undecided one
    // fails silently. Both wake the recognizers waiting for this one.
    if (state_ == State::Began || state_ == State::Changed) {
        setState(State::Cancelled);
    } else if (state_ == State::Possible && GestureArena::shared().isActive(this)) {
        parked_ = false;
        setState(State::Failed);
    }
    GestureArena::shared().remove(this);
}

// Both directions are weak links, so two recognizers never keep each other alive. This one must
// already be owned by a shared_ptr, or the link stored in `other` is empty and cannot wake it.
void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    mustFail_.push_back(other);
    other->waiters_.push_back(weak_from_this());
}

Point GestureRecognizer::locationIn(const View* v) const {
    return v ? v->convertPointFrom(location_, nullptr) : location_;
}

void GestureRecognizer::touchCancelled(const Touch&) {
    if (state_ == State::Began || state_ == State::Changed) {
        setState(State::Cancelled);
    } else if (state_ == State::Possible) {
        setState(State::Failed);
    }
}

// Writes the state directly and not through setState(), so going back to Possible runs no action
// and wakes nobody.
void GestureRecognizer::reset() {
    state_ = State::Possible;
    parked_ = false;
}

bool GestureRecognizer::waitingForOthers() const {
    for (const auto& weak : mustFail_) {
        auto other = weak.lock();
        // A recognizer that is gone, disabled or without a view can no longer decide, so waiting
        // for it would never end.
        if (!other || !other->enabled_ || !other->view_) continue;
        // An undecided recognizer outside the current sequence does not block either: a double tap
        // on some other view must not hold up this one.
        if (other->state_ == State::Possible && GestureArena::shared().isActive(other.get()))
            return true;
    }
    return false;
}

static bool dependencyRecognized(const std::vector<std::weak_ptr<GestureRecognizer>>& mustFail) {
    for (const auto& weak : mustFail) {
        auto other = weak.lock();
        if (other && hasRecognized(other->state())) return true;
    }
    return false;
}

void GestureRecognizer::setState(State state) {
    if (state == State::Ended || state == State::Began) {
        // A required recognizer has already won, so this gesture turns into a failure before any
        // action can run.
        if (dependencyRecognized(mustFail_)) state = State::Failed;
    }
    // Parking is possible only from Possible. A pan that has begun is not held back when it ends.
    if ((state == State::Ended || state == State::Began) && state_ == State::Possible &&
        waitingForOthers()) {
        // Seen the whole gesture, but one that must fail first has not decided yet.
        parked_ = true;
        GestureArena::shared().stateChanged(*this);
        return;
    }
    parked_ = false;
    state_ = state;
    auto keep = shared_from_this();  // an action may detach the recognizer
    // Failure is silent; Began, Changed, Ended and Cancelled reach the actions, which tell them
    // apart by the recognizer's state.
    if (state != State::Possible && state != State::Failed) fireActions();
    // Changed settles nothing new for the waiters. The list is copied because a woken recognizer
    // runs actions, which may add to it.
    if (state != State::Changed && state != State::Possible) {
        auto waiters = waiters_;
        for (auto& weak : waiters)
            if (auto w = weak.lock()) w->othersDecided();
    }
    // The arena comes last: between touches it may reset this recognizer to Possible, and the
    // waiters must read the outcome before that.
    GestureArena::shared().stateChanged(*this);
}

void GestureRecognizer::fireActions() {
    // A copy lets an action add further actions without upsetting the loop.
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}

// Take a single tap that requires a double tap to fail. It parks at the first release. A second
// tap in time ends the double tap, so the single tap fails here; if the double tap times out
// instead, nothing is left to wait for and the single tap ends now, running its actions.
void GestureRecognizer::othersDecided() {
    if (!parked_) return;
    if (dependencyRecognized(mustFail_)) {
        parked_ = false;
        setState(State::Failed);
    } else if (!waitingForOthers()) {
        parked_ = false;
        setState(State::Ended);
    }
}

// --- Tap --------------------------------------------------------------------------------------

TapGestureRecognizer::TapGestureRecognizer(Action action, int taps)
    : GestureRecognizer(std::move(action)) {
    setNumberOfTapsRequired(taps);
}

void TapGestureRecognizer::touchBegan(const Touch& touch) {
    if (counted_ > 0) {
        // The next press of a multiple tap: it must come soon and near the first.
        if (timeout_) {
            // Stopped while the finger is down, so a slow second press is not failed by the time
            // limit between taps.
            timeout_->invalidate();
            timeout_.reset();
        }
        // downAt_ stays at the first press, so small shifts between the presses of a multiple tap
        // cannot add up.
        if (distance(touch.location, downAt_) > 2 * kMaxMovement) {
            fail();
            return;
        }
    } else {
        downAt_ = touch.location;
    }
    location_ = touch.location;
}

void TapGestureRecognizer::touchMoved(const Touch& touch) {
    location_ = touch.location;
    // Measured from the start of this press, not from the first press of the series.
    if (distance(touch.location, touch.startLocation) > kMaxMovement) fail();
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
    location_ = touch.location;
    // Checked again because the release can bring a new position with no move before it.
    if (distance(touch.location, touch.startLocation) > kMaxMovement) {
        fail();
        return;
    }
    // With two taps required, the first release makes counted_ 1 and starts the timer; the second
    // makes it 2 and ends the gesture.
    if (++counted_ >= taps_) {
        setState(State::Ended);
        return;
    }
    // The timer holds a weak reference, so a waiting tap can be destroyed before it fires.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timeout_ = foundation::Timer::scheduled(kMaxTapInterval, false, [weak](foundation::Timer&) {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (self && self->state() == State::Possible && self->counted_ > 0) {
            // Let go of first, so fail() does not invalidate the timer that is firing.
            self->timeout_.reset();
            self->fail();
        }
    });
}

void TapGestureRecognizer::fail() {
    if (timeout_) {
        timeout_->invalidate();
        timeout_.reset();
    }
    // A tap that has already been decided keeps its outcome.
    if (state() == State::Possible) setState(State::Failed);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    counted_ = 0;
    if (timeout_) {
        timeout_->invalidate();
        timeout_.reset();
    }
}

// --- Pan --------------------------------------------------------------------------------------

PanGestureRecognizer::PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

void PanGestureRecognizer::addSample(const Touch& touch) {
    samples_.push_back({touch.timestamp, touch.location});
    // Keep a little more than the velocity window.
    const auto horizon =
        touch.timestamp - std::chrono::duration_cast<Touch::Clock::duration>(
                              std::chrono::duration<double>(2 * kVelocityWindowSeconds));
    while (samples_.size() > 2 && samples_.front().time < horizon) samples_.erase(samples_.begin());
}

void PanGestureRecognizer::touchBegan(const Touch& touch) {
    start_ = current_ = location_ = touch.location;
    samples_.clear();
    addSample(touch);
}

void PanGestureRecognizer::touchMoved(const Touch& touch) {
    current_ = location_ = touch.location;
    addSample(touch);
    if (state() == State::Possible) {
        // Compared with the touch's own start, because setTranslation() can move start_. The first
        // reported translation already includes the distance moved to get here.
        if (distance(touch.location, touch.startLocation) >= kMinMovement) setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchEnded(const Touch& touch) {
    current_ = location_ = touch.location;
    // The release adds a sample too, so a finger that rested before lifting gives a velocity near
    // zero.
    addSample(touch);
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Ended);
    } else if (state() == State::Possible) {
        setState(State::Failed);
    }
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    samples_.clear();
}

Point PanGestureRecognizer::translationIn(const View* v) const {
    if (!v) return current_ - start_;
    // Both points are converted before subtracting, which cancels the view's own offset and leaves
    // a pure distance.
    return v->convertPointFrom(current_, nullptr) - v->convertPointFrom(start_, nullptr);
}

// Moves start_ so that translationIn() answers `t` from now on. With the finger at x 150 and t
// zero, start_ becomes 150, and a move to 160 then reads as 10, not the whole distance since the
// press.
void PanGestureRecognizer::setTranslation(Point t, const View* v) {
    if (!v) {
        start_ = current_ - t;
        return;
    }
    Point currentInView = v->convertPointFrom(current_, nullptr);
    start_ = v->convertPointTo(currentInView - t, nullptr);
}

Point PanGestureRecognizer::velocityIn(const View* v) const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    const auto windowStart = last.time - std::chrono::duration_cast<Touch::Clock::duration>(
                                             std::chrono::duration<double>(kVelocityWindowSeconds));
    // The oldest sample inside the window (at least the one before the last).
    size_t first = samples_.size() - 2;
    while (first > 0 && samples_[first - 1].time >= windowStart) --first;
    const Sample& from = samples_[first];
    const double dt = std::chrono::duration<double>(last.time - from.time).count();
    // Samples with the same timestamp give no usable speed and would divide by zero.
    if (dt <= 0) return {};
    Point velocity = (last.location - from.location) * (1.0 / dt);
    if (!v) return velocity;
    // Velocity is a direction, not a place, so the converted origin is subtracted to remove the
    // view's offset.
    return v->convertPointFrom(velocity, nullptr) - v->convertPointFrom(Point(), nullptr);
}

// --- Arena ------------------------------------------------------------------------------------

GestureArena& GestureArena::shared() {
    // Allocated once and never deleted, so it can still be reached while other static objects are
    // being destroyed at exit.
    static GestureArena* arena = new GestureArena;
    return *arena;
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureArena::live() const {
    // Returns a copy: the loops over it call recognizers whose actions can remove participants,
    // and the copy also keeps these alive meanwhile.
    return participants_;
}

bool GestureArena::isActive(const GestureRecognizer* r) const {
    for (auto& p : participants_)
        if (p.get() == r) return true;
    return false;
}

bool GestureArena::pending() const {
    for (auto& p : participants_)
        if (p->parked_ || p->awaitsMoreTouches()) return true;
    return false;
}

static bool takesTouches(const GestureRecognizer& r) {
    using S = GestureRecognizer::State;
    return r.isEnabled() && r.view() && !isTerminal(r.state()) &&
           (r.state() == S::Possible || r.state() == S::Began || r.state() == S::Changed);
}

void GestureArena::began(const Touch& touch,
                         const std::vector<std::shared_ptr<GestureRecognizer>>& candidates) {
    // Recognizers waiting for a further tap that this touch does not reach give up.
    for (auto& p : live()) {
        // Failing a double tap here wakes a single tap parked on it, so that tap's actions run
        // before the new touch is handed out. Parked recognizers are spared, as their gesture is
        // already complete.
        bool isCandidate = std::find(candidates.begin(), candidates.end(), p) != candidates.end();
        if (!isCandidate && p->awaitsMoreTouches() && !p->parked_)
            p->setState(GestureRecognizer::State::Failed);
    }
    // Must come before touchActive_ is set, since cleanup() does nothing during a touch.
    // Recognizers finished earlier are reset here and can join again.
    cleanup();
    for (auto& c : candidates)
        if (!isActive(c.get()) && c->isEnabled() &&
            c->state() == GestureRecognizer::State::Possible)
            participants_.push_back(c);
    // Delivery starts after all candidates have joined, so one that decides at once already sees
    // the others it has to wait for.
    touchActive_ = true;
    cancelViews_ = false;
    for (auto& p : live())
        if (!p->parked_ && takesTouches(*p)) p->touchBegan(touch);
}

void GestureArena::moved(const Touch& touch) {
    // The conditions are tested just before each call, because an earlier recognizer in the same
    // loop may have failed or woken a later one.
    for (auto& p : live())
        if (!p->parked_ && takesTouches(*p)) p->touchMoved(touch);
}

void GestureArena::ended(const Touch& touch) {
    for (auto& p : live())
        if (!p->parked_ && takesTouches(*p)) p->touchEnded(touch);
    // Whoever has not recognized and does not wait for more has failed.
    for (auto& p : live()) {
        if (p->state() == GestureRecognizer::State::Possible && !p->parked_ &&
            !p->awaitsMoreTouches())
            p->setState(GestureRecognizer::State::Failed);
    }
    // Cleared first, or cleanup() would return without resetting anybody.
    touchActive_ = false;
    cleanup();
}

void GestureArena::cancelled(const Touch& touch) {
    for (auto& p : live())
        if (!p->parked_ && takesTouches(*p)) p->touchCancelled(touch);
    // Parked recognizers were skipped above, so they are failed here, along with those between
    // taps; otherwise they would go on waiting after the cancelled touch.
    for (auto& p : live())
        if (p->parked_ || p->awaitsMoreTouches()) p->setState(GestureRecognizer::State::Failed);
    touchActive_ = false;
    cleanup();
}

void GestureArena::stateChanged(GestureRecognizer& r) {
    using S = GestureRecognizer::State;
    // A decision made after the finger has lifted, such as one by the tap timer, does not mark the
    // views as cancelled.
    if (touchActive_ && r.cancelsTouchesInView() &&
        (r.parked_ || r.state() == S::Began || r.state() == S::Ended))
        cancelViews_ = true;
    // Only one pan may run at a time: the first to begin fails the other undecided ones, so nested
    // scrolling views do not move together. As candidates come nearest first, the inner pan wins
    // when both pass the threshold on the same move.
    if (r.state() == S::Began && dynamic_cast<PanGestureRecognizer*>(&r)) {
        for (auto& p : live()) {
            if (p.get() != &r && p->state() == S::Possible &&
                dynamic_cast<PanGestureRecognizer*>(p.get()))
                p->setState(S::Failed);
        }
    }
    // A decision between touches, by timer or by waking, has no later touch event to tidy up after
    // it.
    if (!touchActive_) cleanup();
}

void GestureArena::remove(GestureRecognizer* r) {
    auto it = std::find_if(participants_.begin(), participants_.end(),
                           [r](const auto& p) { return p.get() == r; });
    if (it == participants_.end()) return;
    // The arena may hold the last reference, so this keeps the recognizer alive until reset() is
    // done.
    auto keep = *it;
    participants_.erase(it);
    keep->reset();
}

void GestureArena::cleanup() {
    // Recognizers that have decided go back to Possible, unless a parked one still waits on
    // them (it reads their state when it wakes). Nothing is reset while the finger is down.
    if (touchActive_) return;
    // One parked recognizer holds back the reset of all the others, whichever of them it waits
    // for.
    bool anyParked = false;
    for (auto& p : participants_) anyParked = anyParked || p->parked_;
    // remove() erases from participants_, so the loop walks a copy.
    auto all = live();
    for (auto& p : all) {
        if (p->parked_ || p->awaitsMoreTouches()) continue;
        if (p->state() == GestureRecognizer::State::Possible && !anyParked) {
            remove(p.get());
        } else if (isTerminal(p->state()) && !anyParked) {
            remove(p.get());
        }
    }
}

}  // namespace ui
