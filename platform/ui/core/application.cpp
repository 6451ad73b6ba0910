/*
 * Ties SDL's desktop events, the main run loop and the views together around one shared object.
 * startEventHandling() gives the run loop two callbacks: handleEvent() turns SDL events into
 * touches, wheel moves, keys, activity changes or quitting, and displayStep() advances animations,
 * draws the key window and answers when it wants to be woken next. Turns of the device pass
 * through setInterfaceOrientation(), which may hold one back until the running transitions end and
 * transitionsDidEnd() makes it. Options are parsed first and handed to configure() before run()
 * launches the delegate, because the window is built against the screen configured there.
 */
#include "platform/ui/core/application.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation_internal.h"
#include "platform/ui/core/automation.h"

namespace ui {

namespace detail {
// displayStep() asks this before a picture, to decide whether to draw, and again after it, to
// decide whether to come back for another.
bool needsComposite();
}

namespace {

// Stands in when SDL cannot read the display mode or reports a rate of 0, which is its way of
// saying unspecified.
constexpr double kDefaultRefreshRate = 60.0;
// Wheel notches (and precise-scrolling units) in points.
constexpr double kWheelStep = 40.0;
constexpr double kMaxScale = 4.0;

using Clock = std::chrono::steady_clock;

// The cast truncates to whole clock ticks: on a nanosecond clock 1/60 s becomes 16666666 ns.
Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Named keys are matched by scancode, the physical key, so they work the same in every keyboard
// layout. Any other key takes its name from the keysym, which follows the layout. Both Enter keys
// arrive as Return, so receivers cannot tell them apart.
KeyEvent translateKey(const SDL_KeyboardEvent& k) {
    KeyEvent e;
    e.ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    e.shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    e.alt = (k.keysym.mod & KMOD_ALT) != 0;
    e.repeat = k.repeat != 0;
    switch (k.keysym.scancode) {
        case SDL_SCANCODE_ESCAPE:
            e.key = Key::Escape;
            e.name = "Escape";
            break;
        case SDL_SCANCODE_SPACE:
            e.key = Key::Space;
            e.name = "Space";
            break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            e.key = Key::Return;
            e.name = "Return";
            break;
        case SDL_SCANCODE_LEFT:
            e.key = Key::Left;
            e.name = "Left";
            break;
        case SDL_SCANCODE_RIGHT:
            e.key = Key::Right;
            e.name = "Right";
            break;
        case SDL_SCANCODE_UP:
            e.key = Key::Up;
            e.name = "Up";
            break;
        case SDL_SCANCODE_DOWN:
            e.key = Key::Down;
            e.name = "Down";
            break;
        case SDL_SCANCODE_TAB:
            e.key = Key::Tab;
            e.name = "Tab";
            break;
        case SDL_SCANCODE_BACKSPACE:
            e.key = Key::Backspace;
            e.name = "Backspace";
            break;
        case SDL_SCANCODE_AUDIOPLAY:
            e.key = Key::PlayPause;
            e.name = "AudioPlay";
            break;
        case SDL_SCANCODE_AUDIONEXT:
            e.key = Key::NextTrack;
            e.name = "AudioNext";
            break;
        case SDL_SCANCODE_AUDIOPREV:
            e.key = Key::PreviousTrack;
            e.name = "AudioPrev";
            break;
        case SDL_SCANCODE_AUDIOSTOP:
            e.key = Key::Stop;
            e.name = "AudioStop";
            break;
        default:
            e.key = Key::Other;
            e.name = SDL_GetKeyName(k.keysym.sym);
            break;
    }
    return e;
}

}  // namespace

Application& Application::shared() {
    // Never destroyed: views and screens it holds must not be torn down after the run loop
    // and SDL at process exit.
    static Application* app = new Application;
    return *app;
}

// Gives the screen a size from the default options, so that code asking for bounds before
// configure() finds a phone in its default scale.
Application::Application() {
    screen_.configure(options_.device, options_.scale);
}

Application::~Application() = default;

// parseOptions() takes out of the arguments just what is listed here, and applyOption() needs a
// branch for each name: a name added here alone would be refused as unknown.
const std::vector<std::string>& Application::optionNames() {
    static const std::vector<std::string> names = {"--device", "--scale", "--automation"};
    return names;
}

std::optional<std::string> Application::applyOption(const std::string& name,
                                                    const std::string& value,
                                                    ApplicationOptions& options) {
    if (name == "--device") {
        if (!parseDeviceClass(value, options.device))
            return "unknown device \"" + value + "\" (phone, phone-tall or tablet)";
    } else if (name == "--scale") {
        char* end = nullptr;
        double s = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so "2x" leaves `end` at the x and is
        // refused. An empty value leaves `end` at the terminator and needs its own test. Writing
        // !(s > 0) instead of s <= 0 also refuses NaN, and infinity fails the upper limit. 4
        // passes, 4.5 does not. A 0 is refused here although it means the device's default inside
        // ApplicationOptions.
        if (value.empty() || *end != '\0' || !(s > 0) || s > kMaxScale)
            return "--scale needs a number of pixels per point from 0 to 4";
        options.scale = s;
    } else if (name == "--automation") {
        if (value.empty()) return "--automation needs a file or -";
        options.automationScript = value;
    } else {
        return "unknown option " + name;
    }
    return std::nullopt;
}

// Works through the arguments from left to right and collects the ones it does not know in `rest`.
// On a refusal `args` keeps its full contents, but `options` already holds the values accepted
// before the bad one. When an option is given twice, the later value wins.
bool Application::parseOptions(std::vector<std::string>& args, ApplicationOptions& options,
                               std::string* error) {
    std::vector<std::string> rest;
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const auto& names = optionNames();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        const auto eq = arg.find('=');
        // Splits at the first '=', so "--automation=a=b" gives the value "a=b". An argument
        // without the leading dashes is left whole even if it contains '='.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (std::find(names.begin(), names.end(), arg) == names.end()) {
            // Keeps args[i] rather than `arg`, which has lost its "=value" part by now.
            rest.push_back(args[i]);
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(arg + " needs a value");
            // Takes the next argument as the value whatever it looks like, which lets
            // "--automation -" through, and steps over it so that it does not end up in `rest`.
            value = args[++i];
        }
        if (auto refusal = applyOption(arg, value, options)) return fail(*refusal);
    }
    args = std::move(rest);
    return true;
}

// The window is told last, so that its layout sees the new screen, the visible status bar and the
// portrait orientation together.
void Application::configure(const ApplicationOptions& options) {
    options_ = options;
    screen_.configure(options.device, options.scale);
    statusBarHidden_ = false;
    deviceOrientation_ = InterfaceOrientation::Portrait;
    pendingOrientation_.reset();
    if (keyWindow_) keyWindow_->screenDidChange();
}

// The flag keeps a second call, such as run() after a test's own call, from installing the
// handlers again. Both handlers capture `this`, which is sound because the shared application
// lives until the process ends.
bool Application::startEventHandling() {
    if (handlersInstalled_) return true;
    foundation::RunLoop& loop = foundation::RunLoop::main();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        foundation::log("ui: cannot start SDL video: %s", SDL_GetError());
    loop.setEventHandler([this](const SDL_Event& e) { handleEvent(e); });
    loop.setIdleHandler([this] { return displayStep(); });
    handlersInstalled_ = true;
    return true;
}

int Application::run(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
    startEventHandling();
    // Set before the delegate launches, so that a quit() from inside didFinishLaunching is not
    // overwritten. The loop is then skipped below, while willTerminate and the exit status follow
    // as usual. A refused launch or a script that cannot start answers 1 without willTerminate.
    running_ = true;
    exitStatus_ = 0;
    if (delegate_ && !delegate_->didFinishLaunching(*this)) {
        running_ = false;
        return 1;
    }
    if (!options_.automationScript.empty()) {
        automation_ = std::make_unique<Automation>();
        std::string error;
        if (!automation_->startScript(options_.automationScript, &error)) {
            foundation::log("automation: %s", error.c_str());
            running_ = false;
            return 1;
        }
    }
    if (running_) foundation::RunLoop::main().run();
    running_ = false;
    // Ends the report that displayStep() begins with the first picture, before the delegate's
    // closing work. If the application quits before any picture, this call has no matching begin.
    foundation::RunLoop::main().endStallReport();
    if (delegate_) delegate_->willTerminate(*this);
    return exitStatus_;
}

// Clearing running_ covers a quit before the loop has started, and stop() covers one while it
// runs. When called twice, the later status is the one run() answers.
void Application::quit(int status) {
    exitStatus_ = status;
    running_ = false;
    foundation::RunLoop::main().stop();
}

// The frame interval is worked out here, once for each window set: a 144 Hz display gives about
// 6.9 ms. A window without a desktop window, or none at all, leaves the previous interval in
// force.
void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    keyWindow_ = window;
    if (window && window->desktopWindow()) {
        SDL_DisplayMode mode;
        if (SDL_GetWindowDisplayMode(window->desktopWindow(), &mode) == 0 && mode.refresh_rate > 0)
            frameInterval_ = 1.0 / mode.refresh_rate;
        else
            frameInterval_ = 1.0 / kDefaultRefreshRate;
    }
    View::setNeedsComposite();
}

// --- Status bar -------------------------------------------------------------------------------

void Application::setStatusBarHidden(bool hidden) {
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    if (keyWindow_) keyWindow_->statusBarDidChange();
}

// The origin is at the top left: the bar's height moves the frame down and is taken off its
// height, so the bottom edge stays at the screen's bottom.
Rect Application::applicationFrame() const {
    Rect b = screen_.bounds();
    if (statusBarHidden_) return b;
    return {0, Screen::kStatusBarHeight, b.width(), b.height() - Screen::kStatusBarHeight};
}

// --- Orientation ------------------------------------------------------------------------------

bool Application::rotate(bool clockwise) {
    return setInterfaceOrientation(turned(deviceOrientation_, clockwise));
}

bool Application::setInterfaceOrientation(InterfaceOrientation o) {
    // Recorded before any check, so a refused or waiting turn still counts as the position the
    // next rotate() starts from.
    deviceOrientation_ = o;
    // A turn in the middle of a screen transition would leave the screens' frames to chance;
    // it waits for the transition instead of being lost.
    if (ViewController::anyTransitionRunning()) {
        pendingOrientation_ = o;
        return false;
    }
    // From here the request is settled, whether it is made, refused or already in effect, so an
    // older waiting turn must not come back later.
    pendingOrientation_.reset();
    if (o == screen_.orientation()) return true;
    // With no key window or no top screen there is nobody to ask, and the turn goes ahead.
    ViewController::Ptr top = keyWindow_ ? keyWindow_->topViewController() : nullptr;
    if (top && !top->shouldAutorotateToInterfaceOrientation(o)) return false;
    turn(o, top);
    return true;
}

// Does not look at running transitions and leaves a waiting turn in place, so transitionsDidEnd()
// may still make that one afterwards.
void Application::forceInterfaceOrientation(InterfaceOrientation o) {
    deviceOrientation_ = o;
    if (o == screen_.orientation()) return;
    turn(o, keyWindow_ ? keyWindow_->topViewController() : nullptr);
}

void Application::transitionsDidEnd() {
    // If another transition is still running, the turn keeps waiting for the next call. Otherwise
    // setInterfaceOrientation() gets past its own transition check and clears the waiting turn
    // itself.
    if (!pendingOrientation_ || ViewController::anyTransitionRunning()) return;
    const InterfaceOrientation o = *pendingOrientation_;
    setInterfaceOrientation(o);
}

// The order matters to the hooks: the top screen hears willRotate while the old orientation still
// stands, then the screen changes and the window adapts, and didRotate and the notification come
// when the new layout is in place. `from` is saved first because setOrientation() overwrites it.
void Application::turn(InterfaceOrientation o, const ViewController::Ptr& top) {
    const InterfaceOrientation from = screen_.orientation();
    if (top) top->willRotateToInterfaceOrientation(o, kRotationDuration);
    screen_.setOrientation(o);
    if (keyWindow_) keyWindow_->screenDidChange();
    if (top) top->didRotateFromInterfaceOrientation(from);
    foundation::NotificationCenter::defaultCenter().post(
        kDidChangeOrientationNotification, this,
        {{"from", orientationName(from)}, {"to", orientationName(o)}});
}

// --- Idle timer, activity, remote control -----------------------------------------------------

void Application::setIdleTimerDisabled(bool disabled) {
    idleTimerDisabled_ = disabled;
    // The screen saver calls belong to SDL's video subsystem, so without it just the flag changes.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (disabled) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

void Application::setActive(bool active) {
    if (active == active_) return;
    // Changed before anyone is told, so the delegate and the observers read the new state from
    // isActive(), and a nested call with the same state returns at once. The delegate hears of it
    // before the observers. As active_ starts true, the first focus gain announces nothing.
    active_ = active;
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (active) {
        if (delegate_) delegate_->didBecomeActive(*this);
        center.post(kDidBecomeActiveNotification, this);
    } else {
        if (delegate_) delegate_->willResignActive(*this);
        center.post(kWillResignActiveNotification, this);
    }
}

void Application::beginReceivingRemoteControlEvents() {
    receivingRemoteEvents_ = true;
}

void Application::endReceivingRemoteControlEvents() {
    receivingRemoteEvents_ = false;
}

bool Application::sendRemoteControlEvent(const RemoteControlEvent& event) {
    if (!receivingRemoteEvents_) return false;
    // Walks from the first responder up the chain and stops at the first one that uses the event.
    // Without a first responder the answer is false.
    for (Responder* r = Responder::firstResponder(); r; r = r->nextResponder())
        if (r->remoteControlReceived(event)) return true;
    return false;
}

// --- Keys and desktop events ------------------------------------------------------------------

bool Application::pressKey(const KeyEvent& event) {
    // Handled before everything else, so no view sees these two combinations. The key counts as
    // used even when the top screen refuses the turn or a transition delays it.
    if (event.ctrl && (event.key == Key::Left || event.key == Key::Right)) {
        rotate(event.key == Key::Right);
        return true;
    }
    if (receivingRemoteEvents_) {
        RemoteControlEvent remote;
        bool media = true;
        switch (event.key) {
            case Key::PlayPause:
                // A held key repeats: the toggle would flip play and pause at the repeat
                // rate and leave the player in either state. Only the press counts.
                if (event.repeat) return true;
                remote.subtype = RemoteControl::TogglePlayPause;
                break;
            case Key::NextTrack:
                remote.subtype = RemoteControl::NextTrack;
                break;
            case Key::PreviousTrack:
                remote.subtype = RemoteControl::PreviousTrack;
                break;
            case Key::Stop:
                remote.subtype = RemoteControl::Stop;
                break;
            default:
                media = false;
                break;
        }
        // While remote events are being received, a media key ends here even if no responder
        // wanted it. While they are not, it goes to the key window like any other key.
        if (media) return sendRemoteControlEvent(remote);
    }
    return keyWindow_ && keyWindow_->keyPress(event);
}

void Application::handleEvent(const SDL_Event& e) {
    Window* w = keyWindow_.get();
    // SDL answers window ID 0 for a window it does not know, so a stale handle is treated like no
    // window. Quit and dropped files are still taken care of in that case.
    const bool ours = w && w->desktopWindow() && SDL_GetWindowID(w->desktopWindow()) != 0;
    switch (e.type) {
        case SDL_QUIT:
            quit(0);
            break;
        case SDL_WINDOWEVENT:
            if (!ours || e.window.windowID != SDL_GetWindowID(w->desktopWindow())) break;
            // Runs for every event of this window, before the activity changes below, so their
            // callbacks find the window already updated.
            w->desktopWindowChanged();
            switch (e.window.event) {
                // On a desktop, working in another window beside this one leaves it in sight
                // and running; it stops being active only when it is minimised or hidden.
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    setActive(false);
                    View::setNeedsComposite();
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    setActive(true);
                    View::setNeedsComposite();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    quit(0);
                    break;
                default:
                    View::setNeedsComposite();
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (!ours || e.button.button != SDL_BUTTON_LEFT) break;
            // Moves and releases are passed on while this is set, so a touch begins with
            // touchDown. Capturing the mouse keeps its events coming when a drag leaves the
            // window, so the release outside is not lost.
            mouseDown_ = true;
            SDL_CaptureMouse(SDL_TRUE);
            w->touchDown(w->screenPointForDesktop(e.button.x, e.button.y), Clock::now());
            break;
        case SDL_MOUSEMOTION:
            if (!ours || !mouseDown_) break;
            w->touchMove(w->screenPointForDesktop(e.motion.x, e.motion.y), Clock::now());
            break;
        case SDL_MOUSEBUTTONUP:
            if (!ours || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            SDL_CaptureMouse(SDL_FALSE);
            w->touchUp(w->screenPointForDesktop(e.button.x, e.button.y), Clock::now());
            break;
        case SDL_MOUSEWHEEL: {
            if (!ours) break;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            // SDL marks wheels with reversed scrolling as flipped, and multiplying by -1 undoes
            // it. A preciseY of 1.5 gives a dy of -60 points normally and 60 when flipped.
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
            WheelEvent wheel;
            wheel.dx = flip * e.wheel.preciseX * kWheelStep;
            // Turning the wheel towards the user (negative y) shows what lies below.
            wheel.dy = -flip * e.wheel.preciseY * kWheelStep;
            wheel.location = w->screenPointForDesktop(mx, my);
            w->wheel(wheel);
            break;
        }
        case SDL_KEYDOWN:
            if (!ours) break;
            pressKey(translateKey(e.key));
            break;
        case SDL_DROPFILE: {
            // The receiver owns the event's copy of the path.
            const std::string path = e.drop.file ? e.drop.file : "";
            // Done after the string has copied the path, and also when no window takes the drop,
            // since the event's memory would leak otherwise.
            SDL_free(e.drop.file);
            if (ours && !path.empty()) dropFile(path);
            break;
        }
        default:
            break;
    }
}

void Application::raiseWindow() {
    Window* w = keyWindow_.get();
    SDL_Window* desktop = w ? w->desktopWindow() : nullptr;
    if (!desktop) return;
    // A minimised window is restored first, since raising alone does not bring it back.
    if (SDL_GetWindowFlags(desktop) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(desktop);
    SDL_RaiseWindow(desktop);
}

void Application::dropFile(const std::filesystem::path& path) {
    if (delegate_) delegate_->didDropFile(*this, path);
}

// The answer is the time of the next wanted wake-up, with the clock's maximum meaning that nothing
// is due. Animations are stepped before drawing so that the picture shows their values for `now`.
Clock::time_point Application::displayStep() {
    foundation::RunLoop& loop = foundation::RunLoop::main();
    loop.markWork("animation");
    const Clock::time_point now = Clock::now();
    const bool animating = detail::stepAnimations(now);
    const Clock::duration interval = toDuration(frameInterval_);
    Window* w = keyWindow_.get();
    // Animations advance even without a visible window, so their completions still come.
    if (!w || !w->isVisible()) return animating ? now + interval : Clock::time_point::max();
    if (detail::needsComposite() || animating) {
        // Never faster than the display: a change right after a picture waits for the next
        // frame time.
        if (now - lastFrame_ < interval) return lastFrame_ + interval;
        // The stall report times the turns from the first picture on: start-up's work before
        // the first screen is up is not what a person waits for in a screen.
        static bool firstPictureShown = false;
        // displayIfNeeded() must stay on the left of &&: with the operands swapped, nothing would
        // be drawn after the first picture.
        if (w->displayIfNeeded() && !firstPictureShown) {
            firstPictureShown = true;
            loop.beginStallReport();
        }
        // Uses the time from the start of the step, so the time spent drawing counts towards the
        // interval and does not slow the frame rate.
        lastFrame_ = now;
        // Layout during the picture may have asked for another one.
        if (animating || detail::needsComposite()) return now + interval;
        return Clock::time_point::max();
    }
    return Clock::time_point::max();
}

}  // namespace ui
