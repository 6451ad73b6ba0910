/*
 * Joins the screen stack to the desktop: a root view that keeps the root screen, the status bar
 * and the overlays in order, turns pointer and key input into touches and key calls, and decides
 * when the compositor draws. makeKeyAndVisible() opens the SDL window and shows the root screen;
 * until then displayIfNeeded() draws nothing. A touch runs from touchDown() through moves to
 * touchUp() or touchCancel(), going first to the shared gesture arena and then to the view hit at
 * the start, unless the arena has taken it. Screen and desktop sizes are independent, and
 * desktopViewport() maps one onto the other for input.
 */
#include "platform/ui/core/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/gl/context.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/compositor.h"
#include "platform/ui/core/gesture_arena.h"
#include "platform/ui/core/gesture_recognizer.h"

namespace ui {

namespace detail {
bool takeNeedsComposite();
}

namespace {

// The desktop window never starts larger than this share of the display's usable area.
constexpr double kMaxDesktopShare = 0.9;
// Presses closer together than this (time and place) count as one multiple tap.
constexpr double kMultiTapSeconds = TapGestureRecognizer::kMaxTapInterval;
constexpr double kMultiTapDistance = 2 * TapGestureRecognizer::kMaxMovement;
constexpr double kStatusBarFontSize = 12.0;

// The status bar: black, with the time of day in the middle, as a phone shows it.
class StatusBar : public View {
  public:
    explicit StatusBar(const Rect& frame) : View(frame) {
        setBackgroundColor(Color::black());
        setUserInteractionEnabled(false);
        setName("statusBar");
    }
    ~StatusBar() override {
        // The timer is stopped with the bar instead of staying scheduled for a view that is gone.
        if (timer_) timer_->invalidate();
    }
    std::string className() const override { return "StatusBar"; }
    bool drawsContent() const override { return true; }

    void draw(cairo_t* cr, const Rect& bounds) override {
        TextStyle style;
        style.font = Font::boldSystem(kStatusBarFontSize);
        style.color = Color::whiteColor();
        style.alignment = TextAlignment::Center;
        // The time is read while drawing, so setNeedsDisplay() alone is enough to bring the clock
        // up to date.
        drawText(cr, clockText(), bounds, style);
    }

    void describe(nlohmann::json& out) const override { out["text"] = clockText(); }

    // Redraws at every change of the minute; a hidden bar (the video player's) or a held clock
    // only notes that its time is stale, so that the screen under it is not composited again
    // for nothing, and redraws when it is shown or released.
    void startClock() {
        // A second call while a timer waits does nothing, so makeKeyAndVisible() can call this
        // every time. The bar must already be owned by a shared_ptr, because the callback uses
        // weak_from_this().
        if (timer_) return;
        std::weak_ptr<View> weak = weak_from_this();
        const auto now = std::chrono::system_clock::now();
        const auto seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
        // At 45 seconds past the minute this gives 15.05 s. The extra 0.05 s makes the timer fire
        // just after the change, so clockText() reads the new minute.
        const double untilNextMinute = 60.0 - std::fmod(seconds, 60.0) + 0.05;
        timer_ = foundation::Timer::scheduled(untilNextMinute, false, [weak](foundation::Timer&) {
            if (auto self = std::static_pointer_cast<StatusBar>(weak.lock())) {
                // Must be cleared before startClock() below, whose guard would otherwise return at
                // once and stop the clock. Each wait is computed afresh, so delays do not add up.
                self->timer_.reset();
                if (self->isHidden() || self->held_) {
                    self->stale_ = true;
                } else {
                    self->setNeedsDisplay();
                }
                self->startClock();
            }
        });
    }

    void setShown(bool shown) {
        setHidden(!shown);
        showIfStale();
    }

    void setHeld(bool held) {
        held_ = held;
        showIfStale();
    }

  private:
    void showIfStale() {
        // Both conditions must be gone: releasing a bar that is still hidden leaves `stale_` set,
        // and the later setShown(true) does the redraw.
        if (!stale_ || isHidden() || held_) return;
        stale_ = false;
        setNeedsDisplay();
    }

    static std::string clockText() {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M", &local);
        return text;
    }

    std::shared_ptr<foundation::Timer> timer_;
    bool stale_ = false;  // the minute changed while the bar was hidden or held
    bool held_ = false;
};

double seconds(Touch::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

// The status bar is added here and not in the constructor, where shared_from_this() does not work
// yet. A window built without this function gets its bar in makeKeyAndVisible().
std::shared_ptr<Window> Window::create() {
    auto window = std::make_shared<Window>(Screen::main().bounds());
    window->statusBar_ = std::make_shared<StatusBar>(
        Rect(0, 0, Screen::main().bounds().width(), Screen::kStatusBarHeight));
    window->addSubview(window->statusBar_);
    static_cast<StatusBar*>(window->statusBar_.get())
        ->setShown(!Application::shared().isStatusBarHidden());
    return window;
}

Window::Window(const Rect& frame) : View(frame) {
    window_ = this;
    // The window gives its children their frames itself, in screenDidChange() and layoutScreens(),
    // so automatic resizing is off.
    setAutoresizesSubviews(false);
    setBackgroundColor(Color::black());
}

Window::~Window() {
    if (root_) root_->window_ = nullptr;
    // The compositor goes first, while the desktop window still exists. The shared GL context is
    // then detached from that window before SDL destroys it, but only if it has not moved to
    // another window.
    compositor_.reset();
    if (sdlWindow_) {
        if (gl::Context::shared().window() == sdlWindow_) gl::Context::shared().useWindow(nullptr);
        SDL_DestroyWindow(sdlWindow_);
    }
}

// --- Screens ----------------------------------------------------------------------------------

void Window::setRootViewController(const ViewController::Ptr& screen) {
    if (screen == root_) return;
    if (root_) {
        if (root_->isVisible()) {
            root_->viewWillDisappear(false);
            root_->setVisible(false);
        }
        // Asking isViewLoaded() first avoids loading a view merely to remove it.
        if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
        root_->viewDidDisappear(false);
        root_->window_ = nullptr;
    }
    root_ = screen;
    if (!root_) return;
    root_->window_ = this;
    // Before the window is visible the screen is only stored, and makeKeyAndVisible() shows it
    // later.
    if (visible_) {
        showRootView();
    }
}

ViewController::Ptr Window::topViewController() const {
    ViewController::Ptr top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

// Needs a root screen. The view is loaded and placed before viewWillAppear(), so that hook sees
// the final frame. Index 0 puts it behind everything else, and without an animation both
// appearance steps follow at once.
void Window::showRootView() {
    const View::Ptr& v = root_->view();
    v->setFrame(root_->preferredFrame());
    insertSubviewAt(v, 0);
    orderSubviews();
    root_->viewWillAppear(false);
    root_->setVisible(true);
    root_->viewDidAppear(false);
}

void Window::openDesktopWindow() {
    if (sdlWindow_) return;
    if (!gl::Context::prepareWindowAttributes()) return;
    // SDL unloads the GL library (and with EGL, the display the shared context belongs to)
    // when its last GL window is destroyed; one extra reference keeps the context valid while
    // windows come and go.
    static const bool glLibraryPinned = SDL_GL_LoadLibrary(nullptr) == 0;
    if (!glLibraryPinned) foundation::log("ui: cannot load the GL library: %s", SDL_GetError());
    const Screen& screen = Screen::main();
    // The screen's pixel size is used as it is when the display's usable area is unknown.
    int w = screen.pixelWidth(), h = screen.pixelHeight();
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // Shrinks but never enlarges, keeping the proportions. For a 640x960 screen on a 1440x900
        // area the limits are 1, 2.025 and 0.84375, so the window opens at 540x810.
        const double fit =
            std::min({1.0, kMaxDesktopShare * usable.w / w, kMaxDesktopShare * usable.h / h});
        w = std::max(1, static_cast<int>(std::lround(w * fit)));
        h = std::max(1, static_cast<int>(std::lround(h * fit)));
    }
    sdlWindow_ =
        SDL_CreateWindow("rvplayer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdlWindow_) {
        foundation::log("ui: cannot open the window: %s", SDL_GetError());
        return;
    }
    gl::Context::shared().useWindow(sdlWindow_);
    // The swap interval belongs to the current context, so it can only be set once makeCurrent()
    // has succeeded.
    if (gl::Context::shared().makeCurrent()) {
        // The display link paces the pictures; waiting for the display in the swap would stall
        // the main thread's timers.
        SDL_GL_SetSwapInterval(0);
    }
}

bool Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application& app = Application::shared();
    app.setKeyWindow(self);
    app.startEventHandling();
    // Covers a window that was not made by create().
    if (!statusBar_) {
        statusBar_ =
            std::make_shared<StatusBar>(Rect(0, 0, bounds().width(), Screen::kStatusBarHeight));
        addSubview(statusBar_);
    }
    static_cast<StatusBar*>(statusBar_.get())->setShown(!app.isStatusBarHidden());
    static_cast<StatusBar*>(statusBar_.get())->startClock();
    openDesktopWindow();
    // Again, now that the desktop window exists: the application paces pictures by its
    // display's refresh rate.
    app.setKeyWindow(self);
    if (!compositor_) compositor_ = std::make_unique<Compositor>();
    // A repeated call must not show the root screen again and send its appearance steps twice.
    const bool wasVisible = visible_;
    visible_ = true;
    if (!wasVisible && root_ && !root_->isVisible()) {
        showRootView();
    }
    setNeedsComposite();
    // False means that nothing can be drawn on the desktop. The window still counts as visible,
    // and its root screen has been shown.
    return sdlWindow_ != nullptr && gl::Context::shared().isValid();
}

// Must follow every insertion of a screen's view. Each call of bringSubviewToFront() goes above
// the one before, so the bar ends over the screens and the newest overlay over everything.
void Window::orderSubviews() {
    if (statusBar_ && statusBar_->superview().get() == this) bringSubviewToFront(statusBar_);
    for (auto& o : overlays_) bringSubviewToFront(o);
}

void Window::addOverlay(const View::Ptr& overlay) {
    if (!overlay) return;
    // Removing first keeps an overlay in the list once; adding it again moves it to the top.
    removeOverlay(overlay);
    overlays_.push_back(overlay);
    overlay->setFrame(bounds());
    addSubview(overlay);
    orderSubviews();
}

void Window::removeOverlay(const View::Ptr& overlay) {
    auto it = std::find(overlays_.begin(), overlays_.end(), overlay);
    if (it == overlays_.end()) return;
    overlays_.erase(it);
    if (overlay->superview().get() == this) overlay->removeFromSuperview();
}

void Window::screenDidChange() {
    const Rect screenBounds = Screen::main().bounds();
    // The window's own frame comes first because the overlays below take their size from bounds().
    setFrame(screenBounds);
    if (statusBar_)
        statusBar_->setFrame(Rect(0, 0, screenBounds.width(), Screen::kStatusBarHeight));
    for (auto& o : overlays_) o->setFrame(bounds());
    layoutScreens();
    if (sdlWindow_) {
        int w = 0, h = 0;
        SDL_GetWindowSize(sdlWindow_, &w, &h);
        const bool landscape = screenBounds.width() > screenBounds.height();
        // Swaps the desktop window's sides when its shape disagrees with the screen's: a 540x810
        // window becomes 810x540 for a landscape screen. The size the user chose is kept, and a
        // square window is left alone.
        if ((w > h) != landscape && w != h) SDL_SetWindowSize(sdlWindow_, h, w);
    }
    setNeedsComposite();
}

void Window::holdStatusBarClock(bool held) {
    if (statusBar_) static_cast<StatusBar*>(statusBar_.get())->setHeld(held);
}

void Window::desktopWindowChanged() {
    if (compositor_) compositor_->forgetWindowPicture();
    setNeedsComposite();
}

void Window::statusBarDidChange() {
    if (statusBar_) {
        static_cast<StatusBar*>(statusBar_.get())
            ->setShown(!Application::shared().isStatusBarHidden());
    }
    // The bar's visibility changes preferredFrame(), so the screens need new frames.
    layoutScreens();
}

void Window::layoutScreens() {
    // Covers the whole stack, but only views that are in the window get a frame. A covered screen
    // gets its own when it is brought back by a dismissal.
    for (ViewController::Ptr vc = root_; vc; vc = vc->presentedViewController()) {
        if (!vc->isViewLoaded()) continue;
        const View::Ptr& v = vc->view();
        // Screens in the middle of a transition keep their animated frames.
        if (v->superview().get() == this && !vc->isInTransition())
            v->setFrame(vc->preferredFrame());
    }
}

// --- Input ------------------------------------------------------------------------------------

void Window::touchDown(Point p, Touch::Clock::time_point time) {
    // One touch is tracked at a time, so a new press first cancels one still under way.
    if (touching_) touchCancel();
    // Time runs from the last release to this press, while distance is measured between the two
    // presses. Both limits are inclusive. A count of zero, at the start or after a cancelled
    // touch, makes this press number 1.
    const bool sameTap =
        tapCount_ > 0 && seconds(time - lastTapTime_) <= kMultiTapSeconds &&
        std::hypot(p.x - lastTapLocation_.x, p.y - lastTapLocation_.y) <= kMultiTapDistance;
    tapCount_ = sameTap ? tapCount_ + 1 : 1;
    lastTapLocation_ = p;
    lastEventTime_ = time;

    View::Ptr hit = hitTest(p);
    touch_ = Touch();
    touch_.phase = TouchPhase::Began;
    touch_.location = touch_.previousLocation = touch_.startLocation = p;
    touch_.tapCount = tapCount_;
    touch_.timestamp = time;
    touch_.view = hit;
    touchView_ = hit;
    touching_ = true;
    touchCancelledForViews_ = false;

    // Gathered from the hit view upwards, so the recognizers of the deepest view come first.
    std::vector<std::shared_ptr<GestureRecognizer>> candidates;
    for (View* v = hit.get(); v; v = v->superview().get())
        for (auto& r : v->gestureRecognizers())
            if (r->isEnabled()) candidates.push_back(r);
    GestureArena& arena = GestureArena::shared();
    arena.began(touch_, candidates);
    // The arena hears of the touch before the view does. If it takes the touch at once, the view
    // gets no touchesBegan() and later no other touch call either.
    if (arena.viewsCancelled()) {
        touchCancelledForViews_ = true;
    } else if (hit) {
        hit->touchesBegan(touch_);
    }
}

void Window::deliverTouch(TouchPhase phase, Point p, Touch::Clock::time_point time) {
    // A timestamp older than the last one is raised to it, so time within a touch does not run
    // backwards.
    if (time < lastEventTime_) time = lastEventTime_;
    lastEventTime_ = time;
    touch_.phase = phase;
    // Must come before the location is overwritten: moving from (10, 10) to (14, 10) leaves (10,
    // 10) as the previous place.
    touch_.previousLocation = touch_.location;
    touch_.location = p;
    touch_.timestamp = time;
    // The view hit at the press keeps the touch even when the finger leaves it. If it has been
    // destroyed, only the arena hears the rest.
    View::Ptr view = touchView_.lock();
    GestureArena& arena = GestureArena::shared();
    if (phase == TouchPhase::Moved) {
        arena.moved(touch_);
    } else if (phase == TouchPhase::Ended) {
        arena.ended(touch_);
    } else {
        arena.cancelled(touch_);
    }
    if (touchCancelledForViews_ || !view) return;
    if (arena.viewsCancelled() || phase == TouchPhase::Cancelled) {
        // Set before the call, so the view gets touchesCancelled() once and nothing afterwards.
        // The copy below changes the phase for the view alone, leaving `touch_` as the arena saw
        // it.
        touchCancelledForViews_ = true;
        Touch cancelled = touch_;
        cancelled.phase = TouchPhase::Cancelled;
        view->touchesCancelled(cancelled);
        return;
    }
    if (phase == TouchPhase::Moved) {
        view->touchesMoved(touch_);
    } else {
        view->touchesEnded(touch_);
    }
}

void Window::touchMove(Point p, Touch::Clock::time_point time) {
    if (!touching_) return;
    deliverTouch(TouchPhase::Moved, p, time);
}

void Window::touchUp(Point p, Touch::Clock::time_point time) {
    if (!touching_) return;
    // Cleared before delivery, so a handler that calls touchCancel() does not end the same touch
    // twice.
    touching_ = false;
    deliverTouch(TouchPhase::Ended, p, time);
    // Uses the corrected time from deliverTouch(), not the raw argument. The next press is
    // measured against it.
    lastTapTime_ = lastEventTime_;
    touchView_.reset();
}

void Window::touchCancel() {
    if (!touching_) return;
    touching_ = false;
    deliverTouch(TouchPhase::Cancelled, touch_.location, lastEventTime_);
    // An interrupted touch does not count towards a multiple tap, so the next press starts again
    // at 1.
    tapCount_ = 0;
    touchView_.reset();
}

bool Window::gesturesPending() const {
    return GestureArena::shared().pending();
}

bool Window::wheel(const WheelEvent& event) {
    View::Ptr view = hitTest(event.location);
    // Only the view under the pointer is asked. False means that there was no view or that it did
    // not use the event.
    return view && view->scrollWheel(event);
}

bool Window::keyPress(const KeyEvent& event) {
    // An alert or sheet is modal: the keys are its own while it is shown.
    if (!overlays_.empty()) {
        View::Ptr top = overlays_.back();
        for (Responder* r = top.get(); r; r = r->nextResponder()) {
            // The walk stops at the window, so a key that the overlay leaves unused does not reach
            // the screens underneath.
            if (r == this) break;
            if (r->keyPressed(event)) return true;
        }
        return false;
    }
    // The key goes up the chain from the first responder, then to the top screen if that chain did
    // not pass through it. `topVisited` keeps the screen from being offered the same key twice.
    ViewController::Ptr top = topViewController();
    bool topVisited = false;
    for (Responder* r = Responder::firstResponder(); r; r = r->nextResponder()) {
        if (r == top.get()) topVisited = true;
        if (r->keyPressed(event)) return true;
    }
    return top && !topVisited && top->keyPressed(event);
}

// --- Pictures ---------------------------------------------------------------------------------

bool Window::displayIfNeeded() {
    if (!visible_) return false;
    foundation::RunLoop& loop = foundation::RunLoop::main();
    loop.markWork("layout");
    // Layout comes before the question whether a picture is needed, so that changes made by layout
    // go into this picture.
    layoutIfNeeded();
    const bool needed = detail::takeNeedsComposite();
    // With nothing changed the old picture stays, except that a compositor which has not rendered
    // yet must draw its first one.
    if (!needed && compositor_ && compositor_->renderCount() > 0) return false;
    if (!compositor_) compositor_ = std::make_unique<Compositor>();
    loop.markWork("draw");
    return compositor_->render(*this, true);
}

Image::Ptr Window::snapshot() {
    if (!compositor_) compositor_ = std::make_unique<Compositor>();
    layoutIfNeeded();
    // takeNeedsComposite() stands first in the condition so that it is called in either case.
    const bool changed = detail::takeNeedsComposite() || compositor_->renderCount() == 0;
    // The window shows what changed, as displayIfNeeded() would have; the picture asked for
    // comes from the offscreen framebuffer, drawn only now that somebody wants one.
    if (changed && visible_ && sdlWindow_ && !compositor_->render(*this, true)) return nullptr;
    // An offscreen picture that is still current is read again without drawing.
    if (changed || !compositor_->offscreenIsCurrent()) {
        if (!compositor_->render(*this, false)) return nullptr;
    }
    return compositor_->readPixels();
}

bool Window::writeScreenshot(const std::filesystem::path& path, std::string* error) {
    Image::Ptr picture = snapshot();
    if (!picture) {
        if (error) *error = "no picture: OpenGL ES 2.0 is not available";
        return false;
    }
    if (!picture->writePNG(path)) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

uint64_t Window::compositeCount() const {
    return compositor_ ? compositor_->renderCount() : 0;
}

void Window::desktopViewport(int& x, int& y, int& w, int& h) const {
    x = y = w = h = 0;
    if (!sdlWindow_) return;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sdlWindow_, &dw, &dh);
    const Rect screen = Screen::main().bounds();
    if (dw <= 0 || dh <= 0 || screen.isEmpty()) return;
    // The smaller ratio makes the whole screen fit, and the rest becomes equal margins. A 320x480
    // screen in a 1000x960 drawable gets scale 2, size 640x960 and offset (180, 0). All four
    // values stay zero when there is no usable area.
    const double s = std::min(dw / screen.width(), dh / screen.height());
    w = static_cast<int>(std::lround(screen.width() * s));
    h = static_cast<int>(std::lround(screen.height() * s));
    x = (dw - w) / 2;
    y = (dh - h) / 2;
}

Point Window::screenPointForDesktop(int x, int y) const {
    // Without a desktop window the coordinates are taken as screen points already.
    if (!sdlWindow_) return {static_cast<double>(x), static_cast<double>(y)};
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(sdlWindow_, &ww, &wh);
    SDL_GL_GetDrawableSize(sdlWindow_, &dw, &dh);
    // Window coordinates may be coarser than pixels on a high-density display, so they are first
    // scaled to drawable pixels, the unit of the viewport.
    const double fx = ww > 0 ? static_cast<double>(dw) / ww : 1.0;
    const double fy = wh > 0 ? static_cast<double>(dh) / wh : 1.0;
    int vx, vy, vw, vh;
    desktopViewport(vx, vy, vw, vh);
    if (vw <= 0 || vh <= 0) return {};
    const Rect screen = Screen::main().bounds();
    // With a 500x480 window, a 1000x960 drawable and a 320x480 screen, (250, 240) becomes pixel
    // (500, 480), then (500 - 180) / 640 * 320 = 160 across and 240 down. A point in the margin
    // falls outside the screen: x = 0 gives -90.
    return {(x * fx - vx) / vw * screen.width(), (y * fy - vy) / vh * screen.height()};
}

}  // namespace ui
