// The one finger, gestures, the wheel, keys, remote-control events and desktop events, on a
// key window of the offscreen driver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "tests/platform/ui_core_support.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Writes down each touch callback in order, so a test can compare the whole sequence. Only the
// beginning of a touch carries its tap count: a double tap reads began1, ended, began2, ended.
class TouchLog : public View {
  public:
    using View::View;
    std::vector<std::string> events;
    void touchesBegan(const Touch& t) override {
        events.push_back("began" + std::to_string(t.tapCount));
    }
    void touchesMoved(const Touch&) override { events.push_back("moved"); }
    void touchesEnded(const Touch&) override { events.push_back("ended"); }
    void touchesCancelled(const Touch&) override { events.push_back("cancelled"); }
    std::vector<WheelEvent> wheels;
    // Returning true takes the event, so it does not travel on to the superview.
    bool scrollWheel(const WheelEvent& e) override {
        wheels.push_back(e);
        return true;
    }
};

// Gives each test a phone-sized screen with one touch-logging area in it. Scripts use screen
// coordinates: "tap 100 200" lands in the area, at (100, 100) of its own coordinates, while "tap
// 100 400" falls below it.
class InputTest : public UiTest {
  protected:
    void SetUp() override {
        // The device is configured first, since the screen and the window are built for it.
        configure(DeviceClass::Phone);
        screen_ = std::make_shared<uitest::RecordingScreen>("S", nullptr);
        show(screen_);
        area_ = std::make_shared<TouchLog>(Rect(0, 100, 320, 200));  // screen y 120..320
        area_->setName("area");
        screen_->view()->addSubview(area_);
    }

    std::shared_ptr<uitest::RecordingScreen> screen_;
    std::shared_ptr<TouchLog> area_;
    Automation automation_;
};

}  // namespace

TEST_F(InputTest, DoubleTapNeverAlsoFiresTheSingleTap) {
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        // Counts completed taps only, so a call in any other state would not spoil the numbers.
        if (r.state() == GestureRecognizer::State::Ended) ++singles;
    });
    auto twice = std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& r) {
            if (r.state() == GestureRecognizer::State::Ended) ++doubles;
        },
        2);
    // This is the rule under test: the single tap must wait until the double tap has failed.
    single->requireToFail(twice);
    area_->addGestureRecognizer(twice);
    area_->addGestureRecognizer(single);

    std::string error;
    ASSERT_TRUE(automation_.execute("double-tap 100 200", &error)) << error;
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 0);
    // Well after the double tap: still no single.
    automation_.wait(2 * TapGestureRecognizer::kMaxTapInterval * 1000);
    // The wait was twice the longest gap allowed between taps, so a single tap still pending would
    // have fired by now.
    EXPECT_EQ(singles, 0);

    ASSERT_TRUE(automation_.execute("tap 100 200", &error)) << error;
    // The count is already 1 when the command returns, so the tap command itself lasts until the
    // double tap has been given up.
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 1);

    // Several double taps in a row, then a tap again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(automation_.execute("double-tap 150 150", &error));
    ASSERT_TRUE(automation_.execute("tap 150 150", &error));
    // One double tap from before and three from the loop make 4; the two lone taps make 2.
    EXPECT_EQ(doubles, 4);
    EXPECT_EQ(singles, 2);
    // Both recognizers must be back at their starting state, ready for the next gesture, and not
    // stuck waiting for each other.
    EXPECT_EQ(single->state(), GestureRecognizer::State::Possible);
    EXPECT_EQ(twice->state(), GestureRecognizer::State::Possible);
    // The view under the recognizers saw the touches begin and then lose them.
    EXPECT_EQ(area_->events.front(), "began1");
    EXPECT_EQ(area_->events[1], "cancelled");
}

// The counterpart of the test above, with the same two recognizers but no requireToFail(). Each of
// the two taps fires the single recognizer, and the second one also completes the double tap,
// hence 2 and 1.
TEST_F(InputTest, WithoutWaitingBothTapsFire) {
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; }, 2);
    area_->addGestureRecognizer(single);
    area_->addGestureRecognizer(twice);
    ASSERT_TRUE(automation_.execute("double-tap 100 200"));
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(doubles, 1);
}

TEST_F(InputTest, TapFailsWhenTheFingerMovesAndDisabledRecognizersSeeNothing) {
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    area_->addGestureRecognizer(tap);
    // The finger travels 30 points in 0.1 s. That is short enough in time for a tap, so it is the
    // distance that makes it fail.
    ASSERT_TRUE(automation_.execute("pan 100 200 30 0 300"));
    EXPECT_EQ(taps, 0);
    // Disabling leaves the recognizer attached to the view, so enabling it again is enough to make
    // the next tap count.
    tap->setEnabled(false);
    ASSERT_TRUE(automation_.execute("tap 100 200"));
    EXPECT_EQ(taps, 0);
    tap->setEnabled(true);
    ASSERT_TRUE(automation_.execute("tap 100 200"));
    EXPECT_EQ(taps, 1);
    // A tap elsewhere (outside the recognizer's view) is not seen.
    ASSERT_TRUE(automation_.execute("tap 100 400"));
    EXPECT_EQ(taps, 1);
}

TEST_F(InputTest, PanReportsStatesTranslationAndVelocity) {
    std::vector<GestureRecognizer::State> states;
    Point translation, velocity;
    // Declared before it is assigned because the action captures it by reference. The action runs
    // only when a gesture arrives, and by then the pointer is set.
    std::shared_ptr<PanGestureRecognizer> pan;
    pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        states.push_back(r.state());
        // Translation and velocity are read inside the action, while the gesture is ending. After
        // the command the recognizer is already back at Possible.
        if (r.state() == GestureRecognizer::State::Ended) {
            translation = pan->translationIn(screen_->view().get());
            velocity = pan->velocityIn(screen_->view().get());
        }
    });
    area_->addGestureRecognizer(pan);
    std::string error;
    // 100 points to the right at 1000 points per second (and 20 down in the same 0.1 s).
    ASSERT_TRUE(automation_.execute("pan 50 200 100 20 1000", &error)) << error;
    // The shortest useful sequence is Began, Changed, Ended. This is an assertion because the
    // lines below index into the list.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureRecognizer::State::Began);
    EXPECT_EQ(states[1], GestureRecognizer::State::Changed);
    EXPECT_EQ(states.back(), GestureRecognizer::State::Ended);
    EXPECT_NEAR(translation.x, 100, 1e-6);
    EXPECT_NEAR(translation.y, 20, 1e-6);
    // The speed in the command is that of the horizontal part here: 100 points at 1000 per second
    // take 0.1 s, so the 20 points down give 200. Were it measured along the diagonal of about 102
    // points, x would come out near 981.
    EXPECT_NEAR(velocity.x, 1000, 1);
    EXPECT_NEAR(velocity.y, 200, 1);
    EXPECT_EQ(pan->state(), GestureRecognizer::State::Possible);
    // Once the pan is recognized the view loses the touch, so its log ends with a cancellation and
    // not with "ended".
    EXPECT_EQ(area_->events.back(), "cancelled");

    // Leftwards and slowly: the sign and the speed follow.
    ASSERT_TRUE(automation_.execute("pan 300 200 -60 0 120", &error)) << error;
    EXPECT_NEAR(translation.x, -60, 1e-6);
    // The script gives the speed without a sign; the minus comes from the direction of the drag.
    // The 60 points take half a second.
    EXPECT_NEAR(velocity.x, -120, 0.5);

    // Disabled: nothing.
    states.clear();
    // The list was emptied first, so any state recorded from here on would come from the disabled
    // recognizer.
    pan->setEnabled(false);
    ASSERT_TRUE(automation_.execute("pan 50 200 100 0 1000"));
    EXPECT_TRUE(states.empty());
}

// Translation and velocity are given in the coordinates of the view asked about, not in those of
// the screen. After a quarter turn clockwise the view's x axis points down the screen and its y
// axis points left, so a drag of (40, 0) reads as (0, -40).
TEST_F(InputTest, PanTranslationFollowsTheViewsRotation) {
    auto turned = View::create({100, 100, 100, 100});
    turned->setRotation(M_PI / 2);
    // Added after the area, so it lies on top where the two overlap and gets the touch.
    screen_->view()->addSubview(turned);
    Point t, v;
    std::shared_ptr<PanGestureRecognizer> pan;
    pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizer::State::Ended) {
            t = pan->translationIn(turned.get());
            v = pan->velocityIn(turned.get());
        }
    });
    turned->addGestureRecognizer(pan);
    // The view's centre is at (150, 170) on screen; dragging right on screen is dragging
    // towards the view's top (its negative y) once it is turned clockwise.
    ASSERT_TRUE(automation_.execute("pan 150 170 40 0 400"));
    EXPECT_NEAR(t.x, 0, 1e-6);
    EXPECT_NEAR(t.y, -40, 1e-6);
    EXPECT_NEAR(v.y, -400, 1);
}

// The outer recognizer sits on the superview of the area, so both could claim the same swipe. The
// inner one must take it alone: the outer action may not run in any state, not even once.
TEST_F(InputTest, NestedPansLetTheInnerOneWin) {
    int outer = 0, inner = 0;
    auto outerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++outer; });
    auto innerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++inner; });
    screen_->view()->addGestureRecognizer(outerPan);
    area_->addGestureRecognizer(innerPan);
    ASSERT_TRUE(automation_.execute("swipe-left 200 200"));
    // The action runs for several states of one swipe, so only "more than none" is checked.
    EXPECT_GT(inner, 0);
    EXPECT_EQ(outer, 0);
}

// No recognizer is attached here, so nothing takes the touch away: the view receives each one to
// its end, and no cancellation appears in the log.
TEST_F(InputTest, ViewsGetTouchesWithTapCounts) {
    ASSERT_TRUE(automation_.execute("double-tap 10 200"));
    EXPECT_EQ(area_->events, (std::vector<std::string>{"began1", "ended", "began2", "ended"}));
    area_->events.clear();
    ASSERT_TRUE(automation_.execute("pan 10 200 50 0 500"));
    ASSERT_GE(area_->events.size(), 3u);
    // The drag starts exactly where the double tap was, yet it counts as a first tap: the count
    // does not go on to 3.
    EXPECT_EQ(area_->events.front(), "began1");
    EXPECT_EQ(area_->events[1], "moved");
    EXPECT_EQ(area_->events.back(), "ended");
}

// The name is the one given to the area in SetUp(). The two failures must be told apart by their
// messages: a name that no view has, and a view that exists but is hidden.
TEST_F(InputTest, TapViewFindsTheVisibleViewByName) {
    int taps = 0;
    area_->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    std::string error;
    ASSERT_TRUE(automation_.execute("tap-view area", &error)) << error;
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(automation_.execute("tap-view nobody", &error));
    EXPECT_NE(error.find("no view is named"), std::string::npos);
    area_->setHidden(true);
    EXPECT_FALSE(automation_.execute("tap-view area", &error));
    EXPECT_NE(error.find("not visible"), std::string::npos);
}

// A script waits for the application instead of for a guessed time: until the named view's
// value passes the threshold, or it fails when the time is up.
TEST_F(InputTest, WaitValueLastsUntilTheValueIsAboveOrFails) {
    // A view whose description carries a number, which is what the wait-value command compares.
    // The base class writes its part first and "value" is added to it.
    class Gauge : public View {
      public:
        using View::View;
        double value = 0;
        void describe(nlohmann::json& out) const override {
            View::describe(out);
            out["value"] = value;
        }
    };
    auto gauge = std::make_shared<Gauge>(Rect(0, 0, 10, 10));
    gauge->setName("gauge");
    screen_->view()->addSubview(gauge);
    // Each tick adds 0.1, so the value goes 0.1, 0.2, 0.3 and passes 0.25 on the third tick, after
    // about 0.15 s. The limit of 10000 ms is there only for a slow machine. The timer can fire
    // because the command keeps the run loop turning while it waits.
    auto timer =
        foundation::Timer::scheduled(0.05, true, [&](foundation::Timer&) { gauge->value += 0.1; });
    std::string error;
    ASSERT_TRUE(automation_.execute("wait-value gauge 0.25 10000", &error)) << error;
    EXPECT_GT(gauge->value, 0.25);
    // Stops the growth, so the checks below work on a fixed value.
    timer->invalidate();
    EXPECT_FALSE(automation_.execute("wait-value gauge 1000 100", &error));
    EXPECT_NE(error.find("in vain"), std::string::npos) << error;
    gauge->setHidden(true);  // a hidden view's value does not count
    // The value is already above 0, so a visible gauge would pass at once; only its being hidden
    // makes this fail.
    EXPECT_FALSE(automation_.execute("wait-value gauge 0 100", &error));
    // The threshold and the time limit are missing, which gives a usage message instead of a wait.
    EXPECT_FALSE(automation_.execute("wait-value gauge", &error));
    EXPECT_NE(error.find("usage"), std::string::npos) << error;
}

// The event goes straight to the window, in screen coordinates. The result tells whether some view
// on the way up from the pointer took it.
TEST_F(InputTest, WheelGoesToTheViewUnderThePointer) {
    WheelEvent e;
    e.dy = 40;
    e.location = {100, 200};
    EXPECT_TRUE(window_->wheel(e));
    ASSERT_EQ(area_->wheels.size(), 1u);
    EXPECT_EQ(area_->wheels[0].dy, 40);
    // Elsewhere nobody takes it.
    e.location = {100, 400};
    // The area ends at y 320, so this point lies below it, and neither the screen's view nor the
    // window takes the event.
    EXPECT_FALSE(window_->wheel(e));
    // A view that does not scroll passes it to its superview.
    auto label = View::create({10, 10, 50, 50});
    area_->addSubview(label);
    // The label covers x 10..60 and y 130..180 on screen, so it is the view hit first. The second
    // entry in the log shows that the event climbed to the area.
    e.location = {20, 140};
    EXPECT_TRUE(window_->wheel(e));
    EXPECT_EQ(area_->wheels.size(), 2u);
}

namespace {

// A screen that logs the keys and remote-control events reaching it. It can become first
// responder, which remote control needs.
class KeyScreen : public uitest::RecordingScreen {
  public:
    KeyScreen() : RecordingScreen("K", nullptr) {}
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<std::string> keys;
    std::vector<RemoteControl> remote;
    bool keyPressed(const KeyEvent& e) override {
        keys.push_back(e.name);
        // The result says whether the key was handled: every key but Tab stops here.
        return e.key != Key::Tab;
    }
    bool remoteControlReceived(const RemoteControlEvent& e) override {
        remote.push_back(e.subtype);
        return true;
    }
};

// Logs every key but handles only Space, so any other key should be passed on to the next
// responder.
class KeyView : public View {
  public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<std::string> keys;
    bool keyPressed(const KeyEvent& e) override {
        keys.push_back(e.name);
        return e.key == Key::Space;
    }
};

}  // namespace

TEST_F(InputTest, KeysGoToOverlaysThenFirstResponderChainThenTopScreen) {
    auto screen = std::make_shared<KeyScreen>();
    show(screen);
    auto field = std::make_shared<KeyView>(Rect(0, 0, 10, 10));
    screen->view()->addSubview(field);
    std::string error;
    ASSERT_TRUE(automation_.execute("key Escape", &error)) << error;
    // The field is in the window but nobody is first responder yet, so the key goes to the top
    // screen.
    EXPECT_EQ(screen->keys, std::vector<std::string>{"Escape"});

    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(automation_.execute("key Space"));
    ASSERT_TRUE(automation_.execute("key Return"));  // the field passes it up to its screen
    // The field handles Space, so the screen never sees it. Return is logged by both, first by the
    // field and then by its screen.
    EXPECT_EQ(field->keys, (std::vector<std::string>{"Space", "Return"}));
    EXPECT_EQ(screen->keys, (std::vector<std::string>{"Escape", "Return"}));

    // An overlay (an alert) takes every key while it is shown.
    auto overlay = std::make_shared<KeyView>();
    window_->addOverlay(overlay);
    ASSERT_TRUE(automation_.execute("key Left"));
    // The overlay does not handle Left, yet the field's count stays at 2: an overlay shuts off
    // what lies below it even for keys it has no use for.
    EXPECT_EQ(overlay->keys, std::vector<std::string>{"Left"});
    EXPECT_EQ(field->keys.size(), 2u);
    // The overlay was created without a frame; adding it stretched it over the whole window.
    EXPECT_EQ(overlay->frame(), window_->bounds());
    window_->removeOverlay(overlay);
    ASSERT_TRUE(automation_.execute("key Left"));
    // The field stayed first responder all the while, so keys reach it again as soon as the
    // overlay is gone.
    EXPECT_EQ(field->keys.size(), 3u);

    // A view that leaves the window stops being first responder.
    field->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(automation_.execute("key NoSuchKey", &error));
}

// Two conditions must both hold: the application is receiving, and there is a first responder to
// take the event. The test adds them one at a time and then takes the first away again, checking
// the result at each step.
TEST_F(InputTest, RemoteControlReachesTheFirstResponderOnlyWhileReceiving) {
    auto screen = std::make_shared<KeyScreen>();
    show(screen);
    Application& app = Application::shared();
    RemoteControlEvent toggle{RemoteControl::TogglePlayPause};
    EXPECT_FALSE(app.sendRemoteControlEvent(toggle));  // not receiving
    app.beginReceivingRemoteControlEvents();
    EXPECT_FALSE(app.sendRemoteControlEvent(toggle));  // nobody is first responder
    ASSERT_TRUE(screen->becomeFirstResponder());
    EXPECT_TRUE(app.sendRemoteControlEvent(toggle));
    // Media keys become remote-control events while receiving.
    ASSERT_TRUE(automation_.execute("key AudioNext"));
    ASSERT_TRUE(automation_.execute("key AudioPrev"));
    EXPECT_EQ(screen->remote,
              (std::vector<RemoteControl>{RemoteControl::TogglePlayPause, RemoteControl::NextTrack,
                                          RemoteControl::PreviousTrack}));
    app.endReceivingRemoteControlEvents();
    // The screen is still first responder here, so the refusal comes only from having stopped
    // receiving.
    EXPECT_FALSE(app.sendRemoteControlEvent(toggle));
    EXPECT_EQ(screen->remote.size(), 3u);
    screen->resignFirstResponder();
}

// The desktop side: SDL events of the window become touches, keys and activity changes.
TEST_F(InputTest, DesktopEventsDriveTheWindow) {
    ASSERT_NE(window_->desktopWindow(), nullptr);
    int taps = 0;
    area_->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    // Every event below carries this number, which ties it to this window.
    const Uint32 id = SDL_GetWindowID(window_->desktopWindow());
    int ww = 0, wh = 0;
    // The window's size need not equal the 320 by 480 points of the screen, so positions are
    // worked out from the real size.
    SDL_GetWindowSize(window_->desktopWindow(), &ww, &wh);
    // The middle of the window is the middle of the screen (160, 240), inside the area.
    auto mouse = [&](Uint32 type, int x, int y) {
        // Zeroed first, so that fields not set below have a defined value. SDL copies the event
        // into its queue, so this local may go away after the push.
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    };
    mouse(SDL_MOUSEBUTTONDOWN, ww / 2, wh / 2);
    mouse(SDL_MOUSEBUTTONUP, ww / 2, wh / 2);
    // Pushing only queues the events; the run loop has to turn before they become a tap.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return taps == 1; }));
    const Point middle = window_->screenPointForDesktop(ww / 2, wh / 2);
    // Halving the size in whole pixels can lose a fraction, so one point of difference is allowed.
    EXPECT_NEAR(middle.x, 160, 1);
    EXPECT_NEAR(middle.y, 240, 1);
    EXPECT_EQ(window_->screenPointForDesktop(0, 0), Point(0, 0));

    // Working in another window is not resigning active; the window being minimised or
    // hidden is, and its coming back is becoming active again.
    int resigned = 0;
    // Listens only to the shared application. The block refers to a local counter, so the observer
    // has to be removed before the test ends.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        Application::kWillResignActiveNotification,
        [&](const foundation::Notification&) { ++resigned; }, &Application::shared());
    auto windowEvent = [&](Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = event;
        SDL_PushEvent(&e);
    };
    // Events are handled in order: once the tap after the focus loss has arrived, the loss has
    // been handled too.
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    mouse(SDL_MOUSEBUTTONDOWN, ww / 2, wh / 2);
    mouse(SDL_MOUSEBUTTONUP, ww / 2, wh / 2);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return taps == 2; }));
    EXPECT_EQ(resigned, 0);
    EXPECT_TRUE(Application::shared().isActive());
    // Each row pairs the event that takes the window away with the one that brings it back.
    const struct {
        Uint8 away, back;
    } visibility[] = {{SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
                      {SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN}};
    for (const auto& v : visibility) {
        // The count runs on through both rows, from 0 to 1 and then from 1 to 2, so each round
        // compares with its own start.
        const int before = resigned;
        windowEvent(v.away);
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return resigned == before + 1; }));
        EXPECT_FALSE(Application::shared().isActive());
        windowEvent(v.back);
        ASSERT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return Application::shared().isActive(); }));
        // Coming back must not announce another resignation.
        EXPECT_EQ(resigned, before + 1);
    }
    foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // Ctrl+Right turns the device (the screen allows every orientation).
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.scancode = SDL_SCANCODE_RIGHT;
    key.key.keysym.sym = SDLK_RIGHT;
    key.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&key);
    // The turn comes last, so all the mouse positions above are worked out for the upright screen.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] {
        return Application::shared().interfaceOrientation() == InterfaceOrientation::LandscapeLeft;
    }));
}

// The desktop's media keys as SDL reports them (play/pause, next, previous, stop) become the
// remote-control events of the first responder; a held play/pause key toggles once.
TEST_F(InputTest, MediaKeysOfTheDesktopBecomeRemoteControlEvents) {
    auto screen = std::make_shared<KeyScreen>();
    show(screen);
    ASSERT_TRUE(screen->becomeFirstResponder());
    Application& app = Application::shared();
    app.beginReceivingRemoteControlEvents();
    const Uint32 id = SDL_GetWindowID(window_->desktopWindow());
    // Six presses that should give five events: the repeated play/pause is dropped, while the
    // repeated next counts again.
    const struct {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        bool repeat;
    } presses[] = {
        {SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, false},
        {SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, true},  // held: no second toggle
        {SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT, false},
        {SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT, true},  // held: skips on
        {SDL_SCANCODE_AUDIOPREV, SDLK_AUDIOPREV, false},
        {SDL_SCANCODE_AUDIOSTOP, SDLK_AUDIOSTOP, false},
    };
    for (const auto& p : presses) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = id;
        key.key.keysym.scancode = p.scancode;
        key.key.keysym.sym = p.sym;
        key.key.repeat = p.repeat ? 1 : 0;
        SDL_PushEvent(&key);
    }
    const std::vector<RemoteControl> expected = {RemoteControl::TogglePlayPause,
                                                 RemoteControl::NextTrack, RemoteControl::NextTrack,
                                                 RemoteControl::PreviousTrack, RemoteControl::Stop};
    // Waits for the number of events only; their order is compared afterwards. If the held
    // play/pause key toggled twice, the fifth event would arrive before the stop and the
    // comparison would fail.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return screen->remote.size() >= expected.size(); }));
    EXPECT_EQ(screen->remote, expected);
    EXPECT_TRUE(screen->keys.empty());  // taken as remote control, not as keys
    app.endReceivingRemoteControlEvents();
    screen->resignFirstResponder();
}

// The setting must reach SDL's own screen-saver switch, not just be remembered by the application.
// It is turned back at the end, because that switch belongs to the whole process.
TEST_F(InputTest, IdleTimerHoldsOffTheScreenSaver) {
    Application& app = Application::shared();
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    app.setIdleTimerDisabled(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}
