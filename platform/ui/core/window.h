// The window: the root of the view tree, as large as the screen. It holds the root screen's
// view, the views of the screens presented over it, the status bar and the overlays (alerts,
// action sheets) above everything; it routes the one finger, the wheel and the keys; and it
// owns the compositor that draws it into the desktop window.
#pragma once

#include <SDL2/SDL_video.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/events.h"
#include "platform/ui/core/view.h"
#include "platform/ui/core/view_controller.h"

namespace ui {

class Compositor;

class Window : public View {
  public:
    // A window with the screen's bounds. The application keeps the key window.
    static std::shared_ptr<Window> create();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string className() const override { return "Window"; }

    void setRootViewController(const ViewController::Ptr& screen);
    ViewController::Ptr rootViewController() const { return root_; }
    // The screen on top of the modal stack (the root screen when nothing is presented).
    ViewController::Ptr topViewController() const;

    // Opens the desktop window (or uses the offscreen driver's), makes this the key window,
    // puts the root screen's view in and runs its appearance steps. Answers false (after a
    // log line) when no window or GL context can be had; the view tree still works then,
    // without pictures.
    bool makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_; }

    // --- Overlays: alerts and action sheets ----------------------------------------------------
    // An overlay covers the screen (status bar included), takes the keys before the screens
    // do (through its keyPressed()) and stays above presented screens until removed.
    void addOverlay(const View::Ptr& overlay);
    void removeOverlay(const View::Ptr& overlay);
    const std::vector<View::Ptr>& overlays() const { return overlays_; }

    // --- Input, in screen points (the desktop event handler and automation call these) ----
    // `time` orders the events of a gesture and gives pan velocities; the automation passes
    // times of its own so that a drag has an exact speed.
    void touchDown(Point p, Touch::Clock::time_point time);
    void touchMove(Point p, Touch::Clock::time_point time);
    void touchUp(Point p, Touch::Clock::time_point time);
    void touchCancel();
    bool isTouching() const { return touching_; }
    // Delivers the wheel to the view under the point; answers whether a view used it.
    bool wheel(const WheelEvent& event);
    // Overlays (top first), then the first responder and its chain, then the top screen.
    // Answers whether somebody used the key.
    bool keyPress(const KeyEvent& event);
    // Whether a gesture recognizer is still waiting to decide (a single tap waiting for a
    // double tap to fail).
    bool gesturesPending() const;

    // --- Pictures ------------------------------------------------------------------------------
    // Draws the view tree now if anything changed (the run loop's idle handler calls this at
    // most once per display frame). Answers whether a picture was drawn.
    bool displayIfNeeded();
    // The composited screen (screen pixel size), drawn now if needed; nullptr when there is
    // no GL context.
    Image::Ptr snapshot();
    bool writeScreenshot(const std::filesystem::path& path, std::string* error = nullptr);
    // How many pictures have been composited (tests check that nothing redraws needlessly).
    uint64_t compositeCount() const;

    SDL_Window* desktopWindow() const { return sdlWindow_; }
    // The part of the desktop window (in its pixels) where the screen is shown: the largest
    // rectangle of the screen's shape, centred.
    void desktopViewport(int& x, int& y, int& w, int& h) const;
    // Screen points for a position in the desktop window's coordinates (SDL's), for the
    // mouse.
    Point screenPointForDesktop(int x, int y) const;

    // --- Used by the application ---------------------------------------------------------------
    // The screen changed size (rotation, configuration): resizes the window view and the
    // shown screens' views, and the desktop window to the new shape.
    void screenDidChange();
    // The status bar's visibility changed.
    void statusBarDidChange();
    // Keeps the status bar's time as it is while held; a minute that turned meanwhile shows
    // once released. For tests that count the pictures of an idle window, which the clock
    // would otherwise redraw when the minute turns.
    void holdStatusBarClock(bool held);
    // The window system did something to the desktop window (showed, exposed or resized it):
    // the next picture is drawn in full, not only where views changed.
    void desktopWindowChanged();
    // Re-lays out the shown screens' views after the screen or status bar changed.
    void layoutScreens();

    // Responder: the window ends every chain.
    Responder* nextResponder() const override { return nullptr; }

  private:
    friend class ViewController;

    void openDesktopWindow();
    // Puts the root screen's view under everything else and runs its appearance steps.
    void showRootView();
    void deliverTouch(TouchPhase phase, Point p, Touch::Clock::time_point time);
    void orderSubviews();

    ViewController::Ptr root_;
    std::vector<View::Ptr> overlays_;
    View::Ptr statusBar_;
    bool visible_ = false;

    SDL_Window* sdlWindow_ = nullptr;
    std::unique_ptr<Compositor> compositor_;

    // The finger.
    bool touching_ = false;
    Touch touch_;
    std::weak_ptr<View> touchView_;
    bool touchCancelledForViews_ = false;
    Point lastTapLocation_;
    Touch::Clock::time_point lastTapTime_;
    Touch::Clock::time_point lastEventTime_;
    int tapCount_ = 0;
};

}  // namespace ui
