// Input events as the views see them, and the responder base that views and screens share.
//
// The mouse is one finger: pressing the left button begins a touch, moving with the button
// held moves it, releasing ends it. The wheel scrolls the view under the pointer. Keys go to
// the key window's overlays (alerts, sheets), then the first responder and its chain, then
// the top screen.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ui/core/geometry.h"

namespace ui {

class View;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// The one finger. Positions are in screen points (the window's coordinates); views convert
// them with locationIn().
struct Touch {
    using Clock = std::chrono::steady_clock;

    TouchPhase phase = TouchPhase::Began;
    Point location;          // now, in screen points
    Point previousLocation;  // at the previous event of this touch
    Point startLocation;     // where it began
    // Number of quick taps at about the same place this touch belongs to: 1 for a single tap,
    // 2 for the second press of a double tap, ...
    int tapCount = 1;
    Clock::time_point timestamp;
    // The view the touch began in (hit testing happens once, at Began).
    std::weak_ptr<View> view;

    Point locationIn(const View* view) const;
    Point previousLocationIn(const View* view) const;
};

// Keys the application cares about. Other keys arrive as Other with the SDL key name.
enum class Key {
    Escape,
    Space,
    Return,
    Left,
    Right,
    Up,
    Down,
    Tab,
    Backspace,
    PlayPause,
    NextTrack,
    PreviousTrack,
    Stop,
    Other
};

struct KeyEvent {
    Key key = Key::Other;
    std::string name;  // "Escape", "Space", "Left", "Return", "AudioPlay", ... or the SDL name
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool repeat = false;
};

// Answers the key named as automation and key events name it ("Escape", "Space", "Left",
// "Right", "Up", "Down", "Return", "Tab", "Backspace", "AudioPlay", "AudioNext", "AudioPrev",
// "AudioStop"; case-insensitive); Other for any other name.
Key keyFromName(const std::string& name);

// A wheel turn over a view: dx, dy in points to scroll the content by (positive dy scrolls
// the content up, showing what lies below, as a wheel turned towards the user does).
struct WheelEvent {
    double dx = 0;
    double dy = 0;
    Point location;  // pointer position in screen points
};

// Remote-control events (desktop media keys, MPRIS, headset buttons). The subtype values are
// the ones the screens compare with.
enum class RemoteControl {
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
};

struct RemoteControlEvent {
    RemoteControl subtype = RemoteControl::TogglePlayPause;
};

// Views and screens are responders: they can be the first responder, which receives keys and
// remote-control events before anybody else.
class Responder {
  public:
    virtual ~Responder();

    virtual bool canBecomeFirstResponder() const { return false; }
    // Answers whether this is now the first responder (a responder that cannot become one is
    // refused). The previous first responder is resigned.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* firstResponder();

    // Where keys and remote events that this responder does not take go next: a view's
    // screen when it is the screen's root view, else its superview; nothing for a screen.
    virtual Responder* nextResponder() const { return nullptr; }

    // Answers whether the key was used; an unused key goes to nextResponder().
    virtual bool keyPressed(const KeyEvent&) { return false; }
    // Delivered to the first responder (and its chain), and only while the application
    // receives remote-control events (Application::beginReceivingRemoteControlEvents()).
    // Answers whether the event was used.
    virtual bool remoteControlReceived(const RemoteControlEvent&) { return false; }
};

}  // namespace ui
