/*
 * Turns touches into highlight changes and control events, and runs the actions registered for
 * those events. touchesBegan() decides whether a touch is passed to the superview, refused or
 * tracked; the later touch methods follow that choice through passingTouch_ and tracking_. Changes
 * of state go through stateDidChange(), which asks for a redraw.
 */
#include "platform/ui/controls/control.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

struct NamedValue {
    const char* name;
    unsigned value;
};

// An event needs a row here to be reachable by name; connectAction() hands other names to View.
constexpr NamedValue kEventNames[] = {
    {"touchDown", ControlEventTouchDown},
    {"touchDownRepeat", ControlEventTouchDownRepeat},
    {"touchDragInside", ControlEventTouchDragInside},
    {"touchDragOutside", ControlEventTouchDragOutside},
    {"touchDragEnter", ControlEventTouchDragEnter},
    {"touchDragExit", ControlEventTouchDragExit},
    {"touchUpInside", ControlEventTouchUpInside},
    {"touchUpOutside", ControlEventTouchUpOutside},
    {"touchCancel", ControlEventTouchCancel},
    {"valueChanged", ControlEventValueChanged},
};

constexpr NamedValue kStateNames[] = {
    {"normal", ControlStateNormal},
    {"highlighted", ControlStateHighlighted},
    {"disabled", ControlStateDisabled},
    {"selected", ControlStateSelected},
};

}  // namespace

// The match is exact, including case. When it fails, the output argument keeps its old value.
bool parseControlEvent(const std::string& name, unsigned& event) {
    for (const auto& e : kEventNames) {
        if (name == e.name) {
            event = e.value;
            return true;
        }
    }
    return false;
}

bool parseControlState(const std::string& name, unsigned& state) {
    for (const auto& s : kStateNames) {
        if (name == s.name) {
            state = s.value;
            return true;
        }
    }
    return false;
}

Control::Control(const Rect& frame) : View(frame) {}

// One entry can serve several events, since events is a mask. Actions run in the order they were
// added, and the returned id is what removeAction() needs; an id that is no longer present removes
// nothing.
Control::ActionId Control::addAction(unsigned events, Action action) {
    ActionId id = nextId_++;
    actions_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeAction(ActionId id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [id](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

void Control::removeAllActions() {
    actions_.clear();
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(),
                       [events](const Entry& e) { return (e.events & events) != 0; });
}

// Because a copy is run, an action removed by an earlier one in the same send still runs, and one
// added meanwhile waits for the next send. shared_from_this() needs the control to be owned by a
// shared_ptr.
void Control::sendActions(unsigned event) {
    // An action may add or remove actions, or drop the last reference to this control (a
    // button that dismisses its screen); run a copy and keep the control alive meanwhile.
    auto self = shared_from_this();
    std::vector<Action> toRun;
    for (const auto& e : actions_) {
        if (e.events & event) toRun.push_back(e.action);
    }
    for (auto& action : toRun) {
        if (action) action(*this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Disabling during a touch drops it: the highlight goes, and with tracking_ false later moves
    // and the lift send no events.
    if (!enabled && tracking_) cancelTracking();
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// States combine, so a disabled and selected control returns both bits; normal is the result when
// none is set.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::stateDidChange() {
    setNeedsDisplay();
}

bool Control::isInsideWithSlop(Point p) const {
    Rect b = bounds();
    // Negative insets grow the bounds by kTouchSlop on each side, so a finger slightly past the
    // edge still counts as inside.
    return b.insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

bool Control::beginTracking(const Touch&, Point) {
    return true;
}

bool Control::continueTracking(const Touch&, Point) {
    return true;
}

void Control::endTracking(const Touch&, Point) {}

// Clears the tracking state without sending an event; touchesCancelled() adds the event itself.
void Control::cancelTracking() {
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
}

void Control::touchesBegan(const Touch& touch) {
    ignoringTouch_ = false;
    passingTouch_ = false;
    if (!enabled_) {
        // A disabled control is transparent to the finger: its superview gets the touch.
        passingTouch_ = true;
        View::touchesBegan(touch);
        return;
    }
    auto self = shared_from_this();
    Point p = touch.locationIn(this);
    touchInside_ = true;
    // Asked before the highlight and the first event, so a refused touch causes neither.
    tracking_ = beginTracking(touch, p);
    if (!tracking_) {
        touchInside_ = false;
        ignoringTouch_ = true;
        return;
    }
    setHighlighted(true);
    sendActions(touch.tapCount > 1 ? ControlEventTouchDownRepeat : ControlEventTouchDown);
    // A second tap sends the repeat event and then the plain one, so listeners for touchDown hear
    // every tap. An action registered for both runs twice.
    if (touch.tapCount > 1) sendActions(ControlEventTouchDown);
}

void Control::touchesMoved(const Touch& touch) {
    if (passingTouch_) {
        View::touchesMoved(touch);
        return;
    }
    if (!tracking_) return;
    // The actions sent below may release the control, and members are still read between the
    // sends.
    auto self = shared_from_this();
    Point p = touch.locationIn(this);
    bool wasInside = touchInside_;
    touchInside_ = isInsideWithSlop(p);
    if (!staysHighlightedWhileTracking_) setHighlighted(touchInside_);
    // Refusing to continue ends the touch silently: no drag event now and no up event at the lift.
    if (!continueTracking(touch, p)) {
        tracking_ = false;
        ignoringTouch_ = true;
        touchInside_ = false;
        setHighlighted(false);
        return;
    }
    // Crossing the edge sends two events in one move: on the way out, drag exit and then drag
    // outside.
    if (touchInside_ != wasInside) {
        sendActions(touchInside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit);
    }
    sendActions(touchInside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const Touch& touch) {
    if (passingTouch_) {
        passingTouch_ = false;
        View::touchesEnded(touch);
        return;
    }
    if (!tracking_) {
        ignoringTouch_ = false;
        return;
    }
    auto self = shared_from_this();
    Point p = touch.locationIn(this);
    touchInside_ = isInsideWithSlop(p);
    // Runs while tracking_ and touchInside_ still describe the touch; they are cleared just after.
    endTracking(touch, p);
    tracking_ = false;
    // The result is saved because the control is put back to rest before its actions run, so they
    // see it neither tracking nor highlighted.
    bool inside = touchInside_;
    touchInside_ = false;
    setHighlighted(false);
    sendActions(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touch& touch) {
    if (passingTouch_) {
        passingTouch_ = false;
        View::touchesCancelled(touch);
        return;
    }
    if (!tracking_) {
        ignoringTouch_ = false;
        return;
    }
    auto self = shared_from_this();
    cancelTracking();
    tracking_ = false;
    sendActions(ControlEventTouchCancel);
}

bool Control::connectAction(const std::string& event, std::function<void(View& sender)> action) {
    unsigned e = 0;
    if (!parseControlEvent(event, e)) return View::connectAction(event, std::move(action));
    // The wrapper passes the control on as a View. Its id is not returned, so the action can be
    // taken off again only with removeAllActions().
    addAction(e, [action = std::move(action)](Control& sender) { action(sender); });
    return true;
}

void Control::describe(nlohmann::json& out) const {
    View::describe(out);
    out["selected"] = selected_;
    out["enabled"] = enabled_;
    out["highlighted"] = highlighted_;
}

}  // namespace ui
