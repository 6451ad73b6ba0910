// The application: the device screen, the key window, orientation and rotation, the status
// bar, the idle timer, activity (focus) notifications, remote-control delivery, and the
// desktop event handling that turns SDL's mouse, wheel, keyboard and window events into the
// views' input.
//
// Command line: --device phone|phone-tall|tablet (320×480, 320×568, 768×1024 points),
// --scale N (pixels per point; 2 for phones and 1 for the tablet by default),
// --automation FILE|- (drive the application from a command script, see automation.h).
//
// Keyboard shortcuts of the desktop window: Ctrl+Left and Ctrl+Right turn the device a
// quarter turn counter-clockwise / clockwise. Closing the window quits. A file dropped on the
// window goes to the delegate (didDropFile).
#pragma once

#include <SDL2/SDL_events.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/events.h"
#include "platform/ui/core/screen.h"
#include "platform/ui/core/window.h"

namespace ui {

class Application;
class Automation;

// What the application's own delegate hears. Every step has an empty default.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    // Called once, on the main thread, from run(): build the window and its root screen here.
    virtual bool didFinishLaunching(Application&) { return true; }
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void willTerminate(Application&) {}
    // A file (or folder) was dropped on the window: its path as the desktop gave it.
    virtual void didDropFile(Application&, const std::filesystem::path&) {}
};

struct ApplicationOptions {
    DeviceClass device = DeviceClass::Phone;
    double scale = 0;              // 0: the device's default
    std::string automationScript;  // a path, "-" for standard input, empty for none
};

class Application {
  public:
    // Names of the notifications posted on foundation::NotificationCenter::defaultCenter()
    // with the application as sender.
    static constexpr const char* kWillResignActiveNotification =
        "ApplicationWillResignActiveNotification";
    static constexpr const char* kDidBecomeActiveNotification =
        "ApplicationDidBecomeActiveNotification";
    // Posted after the interface orientation changed; userInfo {"from": name, "to": name}.
    static constexpr const char* kDidChangeOrientationNotification =
        "ApplicationDidChangeStatusBarOrientationNotification";
    // Length of the (instant) rotation as the hooks are told.
    static constexpr double kRotationDuration = 0.3;

    static Application& shared();

    // Takes --device, --scale and --automation (with their values) out of `args`; leaves the
    // rest. Answers false with a message for a bad value.
    static bool parseOptions(std::vector<std::string>& args, ApplicationOptions& options,
                             std::string* error);
    // The names of those options ("--device", "--scale", "--automation").
    static const std::vector<std::string>& optionNames();
    // Checks one of them with its value and keeps it in `options`; answers why a value is
    // refused, or nothing.
    static std::optional<std::string> applyOption(const std::string& name, const std::string& value,
                                                  ApplicationOptions& options);

    // Sets the device class and scale; resets the orientation to portrait (dropping a waiting
    // turn) and the status bar to shown. Call before the window exists (tests may call it again
    // between cases, after dropping their window).
    void configure(const ApplicationOptions& options);
    const ApplicationOptions& options() const { return options_; }

    // Initialises SDL video, installs the event and idle handlers on the main run loop, calls
    // the delegate's didFinishLaunching, starts the automation script if one was given, and
    // runs the main run loop until quit(). Answers the exit status.
    int run(std::shared_ptr<ApplicationDelegate> delegate);
    // Installs the event and idle handlers without running the loop (tests and in-process
    // automation run the loop themselves). Idempotent.
    bool startEventHandling();
    void quit(int status = 0);
    bool isRunning() const { return running_; }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // run() sets the delegate; tests that launch a delegate in-process set it here.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // --- Desktop ------------------------------------------------------------------------------
    // Brings the desktop window to the front (restoring it when minimised), as far as the
    // window manager lets a program do so.
    void raiseWindow();
    // A file dropped on the window (the desktop's drop event and the automation's drop):
    // handed to the delegate.
    void dropFile(const std::filesystem::path& path);

    // --- Device -----------------------------------------------------------------------------
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Idiom idiom() const { return screen_.idiom(); }

    // --- Windows ------------------------------------------------------------------------------
    // The key window (set by Window::makeKeyAndVisible; the application holds it strongly).
    std::shared_ptr<Window> keyWindow() const { return keyWindow_; }
    void setKeyWindow(const std::shared_ptr<Window>& window);

    // --- Status bar -------------------------------------------------------------------------
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    // The screen's bounds less the status bar (when shown).
    Rect applicationFrame() const;

    // --- Orientation ------------------------------------------------------------------------
    InterfaceOrientation interfaceOrientation() const { return screen_.orientation(); }
    // The way the device is held. The interface follows it when the top screen allows; a
    // screen that refuses leaves the interface where it was while the device turns on, so
    // that a landscape-only screen goes from one landscape to the other in two quarter turns.
    InterfaceOrientation deviceOrientation() const { return deviceOrientation_; }
    // Turns the device a quarter turn from where it is held. The top screen is asked first;
    // answers whether the interface is in the device's orientation afterwards.
    bool rotate(bool clockwise);
    // Turns the device to `o`; the interface follows if the top screen allows it. Answers
    // whether the interface is in `o` afterwards. While a screen transition runs the turn
    // waits: it is made (the top screen asked then) when the last transition ends, and the
    // call answers false. A later request replaces a waiting one.
    bool setInterfaceOrientation(InterfaceOrientation o);
    // The turn waiting for the running transitions, if any.
    std::optional<InterfaceOrientation> pendingInterfaceOrientation() const {
        return pendingOrientation_;
    }
    // Turns the interface (and the device with it: on the desktop the window is the device)
    // to `o` without asking the top screen (which still hears the rotation hooks). Screen
    // presentation uses it: a screen that cannot be shown in the current orientation turns the
    // window when it is presented, and its presenter's orientation comes back when it is dismissed.
    void forceInterfaceOrientation(InterfaceOrientation o);
    // The screens call this when the last running transition has ended: makes the waiting
    // turn, if any.
    void transitionsDidEnd();

    // --- Idle timer -------------------------------------------------------------------------
    // While disabled the desktop's screen saver and display sleep are held off.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);

    // --- Activity ---------------------------------------------------------------------------
    bool isActive() const { return active_; }
    // Focus changes of the desktop window call this; posts the notifications and tells the
    // delegate. Changing to the current state does nothing.
    void setActive(bool active);

    // --- Remote control ---------------------------------------------------------------------
    void beginReceivingRemoteControlEvents();
    void endReceivingRemoteControlEvents();
    bool isReceivingRemoteControlEvents() const { return receivingRemoteEvents_; }
    // Delivers to the first responder and its chain, only while receiving; answers whether
    // a responder used it. Main thread (other threads post to the main queue first).
    bool sendRemoteControlEvent(const RemoteControlEvent& event);

    // --- Keys ---------------------------------------------------------------------------------
    // A key of the desktop window (or of the automation): Ctrl+Left / Ctrl+Right turn the
    // device; media keys become remote-control events while the application receives them;
    // everything else goes to the key window (overlays, first responder, top screen).
    // Answers whether somebody used the key.
    bool pressKey(const KeyEvent& event);

    // --- Automation -------------------------------------------------------------------------
    // The driver of the --automation script (nullptr when there is none).
    Automation* automation() const { return automation_.get(); }

    // The SDL event handler (installed by startEventHandling()); public for tests.
    void handleEvent(const SDL_Event& event);

  private:
    Application();
    ~Application();
    std::chrono::steady_clock::time_point displayStep();
    void turn(InterfaceOrientation o, const ViewController::Ptr& top);

    ApplicationOptions options_;
    Screen screen_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<Window> keyWindow_;
    std::unique_ptr<Automation> automation_;
    InterfaceOrientation deviceOrientation_ = InterfaceOrientation::Portrait;
    std::optional<InterfaceOrientation> pendingOrientation_;
    bool statusBarHidden_ = false;
    bool idleTimerDisabled_ = false;
    bool active_ = true;
    bool receivingRemoteEvents_ = false;
    bool running_ = false;
    bool handlersInstalled_ = false;
    int exitStatus_ = 0;
    bool mouseDown_ = false;
    double frameInterval_ = 1.0 / 60.0;
    std::chrono::steady_clock::time_point lastFrame_{};
};

}  // namespace ui
