// The control: a view that turns the finger into events (touch down, touch up inside, value
// changed, ...) and sends them to the actions registered for them, and that has the states
// highlighted (a finger is on it), selected and enabled.
//
// Tracking: a touch that begins in an enabled control is tracked by it until the finger
// lifts. While the finger is inside the control (or within kTouchSlop points of it) the
// control is highlighted; lifting it there sends TouchUpInside, elsewhere TouchUpOutside.
// Subclasses that follow the finger differently (the slider) override the tracking hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/view.h"

namespace ui {

// Events a control sends; combine with | to register one action for several.
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,  // a touch down that is the second of a double tap
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventAllTouchEvents = 0x1ff,
    ControlEventAll = 0xffffffffu,
};

// A control's state is a mask of these; Normal is the empty mask.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

// Names used by layout files ("touchUpInside", "valueChanged", ...) and state names
// ("normal", "highlighted", "selected", "disabled"). The parsers answer false for an unknown
// name.
bool parseControlEvent(const std::string& name, unsigned& event);
bool parseControlState(const std::string& name, unsigned& state);

class Control : public View {
  public:
    using Ptr = std::shared_ptr<Control>;
    using Action = std::function<void(Control& sender)>;
    using ActionId = uint64_t;

    // How far outside its bounds a finger may stray and still count as inside.
    static constexpr double kTouchSlop = 30.0;

    explicit Control(const Rect& frame = Rect());
    std::string className() const override { return "Control"; }

    // Registers `action` for every event in the `events` mask; answers an id for
    // removeAction(). Actions run in the order they were added.
    ActionId addAction(unsigned events, Action action);
    void removeAction(ActionId id);
    void removeAllActions();
    // Whether any action listens for one of the events.
    bool hasActions(unsigned events) const;
    // Runs the actions registered for `event` (one event, not a mask). Public so that a screen
    // can fire a control's actions as if the user had.
    void sendActions(unsigned event);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The mask of ControlState values that hold now.
    unsigned state() const;

    // Whether a finger is being tracked, and whether it is inside now.
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

    bool connectAction(const std::string& event, std::function<void(View& sender)> action) override;
    void describe(nlohmann::json& out) const override;

  protected:
    // Tracking hooks, in this control's coordinates. beginTracking answers whether to track
    // the touch at all; continueTracking whether to keep tracking it.
    virtual bool beginTracking(const Touch& touch, Point location);
    virtual bool continueTracking(const Touch& touch, Point location);
    virtual void endTracking(const Touch& touch, Point location);
    virtual void cancelTracking();
    // Called after the state mask changed (the default redraws).
    virtual void stateDidChange();

    // Whether `location` (own coordinates) counts as inside for the touch-up events.
    bool isInsideWithSlop(Point location) const;

    // A control that follows the finger wherever it goes (the slider) stays highlighted for
    // the whole touch instead of only while the finger is inside.
    bool staysHighlightedWhileTracking_ = false;

  private:
    struct Entry {
        ActionId id;
        unsigned events;
        Action action;
    };
    std::vector<Entry> actions_;
    ActionId nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    // Set when the touch that is being tracked was refused or ended early by the subclass,
    // so that the rest of that touch is ignored.
    bool ignoringTouch_ = false;
    // Set when the touch began while disabled and goes to the superview instead.
    bool passingTouch_ = false;
};

}  // namespace ui
