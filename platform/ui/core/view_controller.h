// Screens: a view controller owns a view tree (from a layout file or built in code), gets the
// appearance steps, presents and dismisses other screens modally, and answers whether it may
// turn with the device.
//
// Appearance order. Presenting B from A: A.viewWillDisappear, B.viewWillAppear, the
// transition, A.viewDidDisappear, B.viewDidAppear, then the completion. Dismissing B:
// B.viewWillDisappear, A.viewWillAppear, the transition, B.viewDidDisappear, A.viewDidAppear,
// then the completion. The root screen of a window gets viewWillAppear and viewDidAppear when
// the window is made visible. A screen's view is in the window only while it is shown (and
// during its transitions).
//
// Everything here runs on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/core/events.h"
#include "platform/ui/core/screen.h"
#include "platform/ui/core/view.h"

namespace ui {

class Window;

enum class ModalTransitionStyle {
    CoverVertical = 0,   // slides up from below; the dismissal slides it down
    FlipHorizontal = 1,  // turns over about the vertical axis
    CrossDissolve = 2,
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    using Ptr = std::shared_ptr<ViewController>;
    using Completion = std::function<void()>;

    // Transition lengths (seconds).
    static constexpr double kCoverVerticalDuration = 0.4;
    static constexpr double kFlipDuration = 0.5;
    static constexpr double kCrossDissolveDuration = 0.3;

    // With a layout name the default loadView() builds resources/layouts/<name>.json.
    explicit ViewController(std::string layoutName = std::string());
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // For logs and the automation dump.
    virtual std::string className() const { return "ViewController"; }
    const std::string& layoutName() const { return layoutName_; }

    // --- The view ---------------------------------------------------------------------------
    // Loads the view on first use: loadView(), then viewDidLoad().
    const View::Ptr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Screens that build their view in code call this from loadView().
    void setView(View::Ptr view);

    // The default builds the layout file (a layout that fails to load is logged and leaves a
    // plain empty view, so the application keeps running), or, without a layout name, a plain
    // view with the application frame. Either way the root view stretches with the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Whether the screen is shown (between viewDidAppear and viewWillDisappear).
    bool isVisible() const { return visible_; }

    // Whether the view covers the whole screen, status bar area included (else the
    // application frame).
    bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
    void setWantsFullScreenLayout(bool on) { wantsFullScreenLayout_ = on; }

    // --- Outlets and actions for layout files -------------------------------------------------
    // The loader calls these; screens declare theirs with bindOutlet/bindAction (usually in
    // their constructor). Unknown names answer false.
    bool setOutlet(const std::string& name, const View::Ptr& view);
    std::function<void(View&)> action(const std::string& name) const;
    bool hasOutlet(const std::string& name) const { return outlets_.count(name) != 0; }

    // --- Modal presentation --------------------------------------------------------------------
    // Shows `screen` over this one (which must be shown and present nothing yet; otherwise the
    // call is refused with a log line). The new screen's view takes the application frame
    // (or the whole screen, see wantsFullScreenLayout()).
    //
    // Orientation: when the new screen's supportedInterfaceOrientations() exclude the current
    // orientation, the interface first turns (this screen hears the rotation hooks) to the
    // nearest one it supports: a quarter turn clockwise, else counter-clockwise, else a half
    // turn. Dismissing it later turns the interface back to the orientation this screen had,
    // when this screen allows it; a presenter that cannot be shown in the orientation it comes
    // back to is turned to the nearest one it supports. Both turns happen outside the
    // transition animation: before a presentation starts and after a dismissal ends.
    void presentViewController(const Ptr& screen, bool animated, Completion completion = nullptr);
    // On a screen that presents another: dismisses the presented screen (and whatever it
    // presents). On a presented screen that presents nothing: asks its presenter to dismiss it.
    void dismissViewController(bool animated, Completion completion = nullptr);
    Ptr presentedViewController() const { return presented_; }
    Ptr presentingViewController() const { return presenting_.lock(); }
    // The presenter of a modal screen (there is no other containment here).
    Ptr parentViewController() const { return presentingViewController(); }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    // Whether a presentation or dismissal that involves this screen is running.
    bool isInTransition() const { return transitions_ > 0; }
    // Whether any presentation or dismissal is running.
    static bool anyTransitionRunning();

    // --- Rotation ------------------------------------------------------------------------------
    // Asked before the device turns when this is the top screen; the default answers from
    // supportedInterfaceOrientations().
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;
    // Portrait only, unless a screen says more.
    virtual unsigned supportedInterfaceOrientations() const { return kOrientationMaskPortrait; }
    // Sent to the top screen around a turn. Between the two, the screen's bounds swap and
    // its view is resized (autoresizing does the rest).
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/,
                                                  double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
    InterfaceOrientation interfaceOrientation() const;

    // The window this screen is shown in (nullptr when not shown).
    Window* window() const;

  protected:
    // Declares an outlet: the loader hands the view to `setter`.
    void bindOutlet(const std::string& name, std::function<void(const View::Ptr&)> setter);
    // Declares an outlet that fills a typed field; a view of the wrong class is a layout
    // error.
    template <typename T>
    void bindOutlet(const std::string& name, std::shared_ptr<T>& field) {
        bindOutlet(
            name, [&field](const View::Ptr& v) { field = std::dynamic_pointer_cast<T>(v); },
            [](const View::Ptr& v) { return std::dynamic_pointer_cast<T>(v) != nullptr; });
    }
    // Declares an action that layout files can connect to events of controls.
    void bindAction(const std::string& name, std::function<void(View& sender)> action);

  private:
    friend class Window;

    void bindOutlet(const std::string& name, std::function<void(const View::Ptr&)> setter,
                    std::function<bool(const View::Ptr&)> accepts);
    void setVisible(bool visible) { visible_ = visible; }
    Rect preferredFrame() const;
    void dismissPresented(bool animated, Completion completion);
    // After a dismissal: the orientation this screen had before its presentation turned the
    // interface, or one it supports.
    void restoreOrientation();

    struct Outlet {
        std::function<void(const View::Ptr&)> setter;
        std::function<bool(const View::Ptr&)> accepts;
    };

    std::string layoutName_;
    View::Ptr view_;
    bool loadingView_ = false;
    bool visible_ = false;
    bool wantsFullScreenLayout_ = false;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    Ptr presented_;
    std::weak_ptr<ViewController> presenting_;
    Window* window_ = nullptr;
    int transitions_ = 0;
    // The orientation this screen was shown in before presenting a screen turned the interface.
    std::optional<InterfaceOrientation> orientationBeforePresenting_;
    std::map<std::string, Outlet> outlets_;
    std::map<std::string, std::function<void(View&)>> actions_;
};

}  // namespace ui
