/*
 * Runs the life of a screen: its view is loaded on first use, layout files reach it through named
 * outlets and actions, and other screens are stacked on it modally. Presenting and dismissing
 * follow one pattern: refuse when busy, raise the transition counters, send the "will" steps,
 * place the views in the window, then run a `finish` closure that lowers the counters and sends
 * the "did" steps. The closure is called directly when not animated and from the animation's
 * completion otherwise, so both routes end in the same state. The stack is a chain of strong
 * `presented_` pointers upwards and weak `presenting_` pointers back. Turns of the interface are
 * made before the counters rise or after they fall.
 */
#include "platform/ui/core/view_controller.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/animation_internal.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/layout.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

// Presentations and dismissals under way anywhere (the automation waits for them).
int gTransitionsRunning = 0;

double durationFor(ModalTransitionStyle style) {
    switch (style) {
        case ModalTransitionStyle::CoverVertical:
            return ViewController::kCoverVerticalDuration;
        case ModalTransitionStyle::FlipHorizontal:
            return ViewController::kFlipDuration;
        case ModalTransitionStyle::CrossDissolve:
            return ViewController::kCrossDissolveDuration;
    }
    return ViewController::kCoverVerticalDuration;
}

// The orientation a screen that supports `mask` is shown in when the interface is in
// `current`: the current one when it can, else the nearest one it supports (a quarter turn
// clockwise, counter-clockwise, then a half turn). A screen that supports nothing keeps the
// current one.
InterfaceOrientation nearestSupported(unsigned mask, InterfaceOrientation current) {
    // The current orientation comes first, so a supported one causes no turn. If the mask holds
    // only the opposite orientation, the first three candidates miss and the fourth, two quarter
    // turns the same way, matches.
    const InterfaceOrientation candidates[] = {current, turned(current, true),
                                               turned(current, false),
                                               turned(turned(current, true), true)};
    for (InterfaceOrientation o : candidates)
        if (mask & orientationMask(o)) return o;
    return current;
}

// Called last in a transition's finishing step (after the appearance steps and the
// completion, which may start another transition): when no transition runs any more, a turn
// asked for meanwhile is made now.
void afterTransition() {
    if (gTransitionsRunning == 0) Application::shared().transitionsDidEnd();
}

// Keeps screens alive until the run loop's next turn: a screen dismissed from inside one of
// its own actions must not be destroyed while that action is still running.
void releaseLater(std::vector<ViewController::Ptr> screens) {
    // The task does nothing when it runs. Its capture owns the screens, so they lose this
    // reference when the loop drops the task.
    foundation::RunLoop::main().post([screens = std::move(screens)] {});
}

}  // namespace

ViewController::ViewController(std::string layoutName) : layoutName_(std::move(layoutName)) {}

ViewController::~ViewController() {
    // The view may outlive the screen when someone else holds it, so its back pointer is cleared.
    // The comparison leaves the pointer alone when the view has since been given to another
    // screen.
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
}

bool ViewController::anyTransitionRunning() {
    return gTransitionsRunning > 0;
}

// --- The view ---------------------------------------------------------------------------------

const View::Ptr& ViewController::view() {
    // The flag stops recursion: loadView() may itself call view(), which then returns whatever is
    // set so far, possibly null, instead of loading again.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An override of loadView() that sets no view still gets a plain one, so viewDidLoad() can
        // count on having a view.
        if (!view_) setView(View::create(preferredFrame()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(View::Ptr view) {
    // The old view is unlinked before the new one is linked. Setting the same view again therefore
    // also ends with the link in place.
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->viewController_ = this;
}

void ViewController::loadView() {
    View::Ptr v;
    if (!layoutName_.empty()) {
        std::string error;
        // Outlets are bound while the file loads, before setView() below, so a setter that calls
        // view() during the first load gets null.
        v = LayoutLoader::load(layoutName_, this, &error);
        if (!v) {
            foundation::log("ui: %s: %s", className().c_str(), error.c_str());
            v = View::create(preferredFrame());
        }
    } else {
        v = View::create(preferredFrame());
    }
    // Set after loading, so this mask replaces one that the layout gave its root view.
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(v);
}

Rect ViewController::preferredFrame() const {
    const Application& app = Application::shared();
    // A hidden status bar gives the whole screen even to a screen that did not ask for full-screen
    // layout.
    if (wantsFullScreenLayout_ || app.isStatusBarHidden()) return app.screen().bounds();
    return app.applicationFrame();
}

// --- Outlets and actions ----------------------------------------------------------------------

void ViewController::bindOutlet(const std::string& name,
                                std::function<void(const View::Ptr&)> setter) {
    // Without an `accepts` test, setOutlet() takes a view of any class.
    bindOutlet(name, std::move(setter), nullptr);
}

void ViewController::bindOutlet(const std::string& name,
                                std::function<void(const View::Ptr&)> setter,
                                std::function<bool(const View::Ptr&)> accepts) {
    // Binding a name a second time replaces the earlier outlet.
    outlets_[name] = Outlet{std::move(setter), std::move(accepts)};
}

void ViewController::bindAction(const std::string& name, std::function<void(View&)> action) {
    actions_[name] = std::move(action);
}

bool ViewController::setOutlet(const std::string& name, const View::Ptr& view) {
    auto it = outlets_.find(name);
    if (it == outlets_.end()) return false;
    // The test runs before the setter, so a refused view leaves the field as it was. The caller
    // gets the same false as for an unknown name.
    if (it->second.accepts && !it->second.accepts(view)) return false;
    it->second.setter(view);
    return true;
}

std::function<void(View&)> ViewController::action(const std::string& name) const {
    auto it = actions_.find(name);
    // An unknown name gives an empty function, which must be tested before it is called.
    return it == actions_.end() ? nullptr : it->second;
}

// --- Modal presentation -----------------------------------------------------------------------

void ViewController::presentViewController(const Ptr& screen, bool animated,
                                           Completion completion) {
    Window* w = window_;
    // Ignored without a log line, and the completion is not called.
    if (!screen || screen.get() == this) return;
    // The incoming screen must be free as well: it may have neither a presenter nor a window,
    // which rules out a window's root screen. A refused call does not run the completion.
    if (!w || !visible_ || presented_ || transitions_ > 0 || screen->presenting_.lock() ||
        screen->window_) {
        foundation::log(
            "ui: %s cannot present %s: it is not shown, is busy or already "
            "presents a screen",
            className().c_str(), screen->className().c_str());
        return;
    }
    Ptr self = shared_from_this();
    // A screen that cannot be shown the way the interface is turned now turns it first, while
    // this screen is still on top; the incoming view is then made for the new shape.
    Application& app = Application::shared();
    const InterfaceOrientation current = app.interfaceOrientation();
    const InterfaceOrientation needed =
        nearestSupported(screen->supportedInterfaceOrientations(), current);
    // The old orientation is kept only when a turn is really made. Otherwise restoreOrientation()
    // starts from whatever orientation is current at the dismissal.
    if (needed != current) {
        orientationBeforePresenting_ = current;
        app.forceInterfaceOrientation(needed);
    }
    // The links are made before the first call of view(), so loadView() and viewDidLoad() already
    // see the presenter and the window.
    presented_ = screen;
    screen->presenting_ = self;
    screen->window_ = w;
    const View::Ptr& incoming = screen->view();
    incoming->setFrame(screen->preferredFrame());
    // Both screens count as busy until `finish`, which blocks another presentation or dismissal on
    // either and keeps Window::layoutScreens() from overwriting their animated frames.
    ++transitions_;
    ++screen->transitions_;
    ++gTransitionsRunning;

    viewWillDisappear(animated);
    visible_ = false;
    screen->viewWillAppear(animated);

    // The window may go away while the animation runs, so it is held weakly. The two screens are
    // held strongly by the closure.
    std::weak_ptr<View> weakWindow = w->weak_from_this();
    auto finish = [self, screen, weakWindow, animated, completion] {
        if (auto win = weakWindow.lock()) {
            if (self->view_ && self->view_->superview() == win) self->view_->removeFromSuperview();
        }
        // The counters fall before the "did" steps, so the new screen's viewDidAppear() and the
        // completion may start another transition. afterTransition() then finds the count above
        // zero and leaves the waiting turn to that one.
        --self->transitions_;
        --screen->transitions_;
        --gTransitionsRunning;
        self->viewDidDisappear(animated);
        screen->visible_ = true;
        screen->viewDidAppear(animated);
        if (completion) completion();
        afterTransition();
    };

    // Inserting directly above the old view could leave the new one over the status bar or an
    // overlay that was in front, so orderSubviews() must follow.
    w->insertSubviewAbove(incoming, view_);
    w->orderSubviews();
    if (!animated) {
        finish();
        return;
    }
    const ModalTransitionStyle style = screen->transitionStyle_;
    const double duration = durationFor(style);
    switch (style) {
        case ModalTransitionStyle::CoverVertical: {
            // Starts one screen height lower: a centre at y 240 on a 480-high screen starts at
            // 720, which puts the top edge of a 480-high view exactly at the bottom of the screen.
            const Point final = incoming->center();
            incoming->setCenter(
                {final.x, final.y + Application::shared().screen().bounds().height()});
            animate(
                duration, [&] { incoming->setCenter(final); }, [finish](bool) { finish(); });
            break;
        }
        case ModalTransitionStyle::CrossDissolve: {
            // Fades to the view's own alpha rather than to 1, so a translucent view stays
            // translucent.
            const double alpha = incoming->alpha();
            incoming->setAlpha(0);
            animate(
                duration, [&] { incoming->setAlpha(alpha); }, [finish](bool) { finish(); });
            break;
        }
        case ModalTransitionStyle::FlipHorizontal: {
            // The old screen turns edge-on, then the new one turns in from its edge.
            incoming->setHidden(true);
            View::Ptr outgoing = view_;
            // Each half takes half the time, 0.25 s of the 0.5 s flip. The callbacks copy the view
            // pointers because they run after this function has returned.
            detail::animateScaleX(*outgoing, 1.0, 0.0, duration / 2, AnimationCurve::EaseIn,
                                  [incoming, outgoing, duration, finish](bool) {
                                      outgoing->setHidden(true);
                                      incoming->setHidden(false);
                                      detail::animateScaleX(*incoming, 0.0, 1.0, duration / 2,
                                                            AnimationCurve::EaseOut,
                                                            [outgoing, finish](bool) {
                                                                // Must be undone here, since a later dismissal with
                                                                // another style does not clear the hidden flag.
                                                                outgoing->setHidden(false);
                                                                finish();
                                                            });
                                  });
            break;
        }
    }
}

void ViewController::dismissViewController(bool animated, Completion completion) {
    // With A presenting B and B presenting C, a call on A removes both, while a call on B or on C
    // removes only C.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
    } else if (Ptr presenter = presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
    } else {
        foundation::log("ui: %s has no presented screen to dismiss", className().c_str());
    }
}

// Only the topmost screen is animated out and gets disappearance steps. Screens between it and
// this one were already covered, so they leave silently.
void ViewController::dismissPresented(bool animated, Completion completion) {
    Ptr first = presented_;
    Ptr top = first;
    while (top->presented_) top = top->presented_;
    Window* w = top->window_;
    bool busy = transitions_ > 0;
    // One busy screen anywhere in the chain refuses the dismissal, and then the completion is not
    // called.
    for (Ptr vc = first; vc; vc = vc->presented_) busy = busy || vc->transitions_ > 0;
    if (!w || busy) {
        foundation::log("ui: %s cannot dismiss %s now: a transition is running",
                        className().c_str(), top->className().c_str());
        return;
    }
    Ptr self = shared_from_this();
    ++transitions_;
    ++top->transitions_;
    ++gTransitionsRunning;

    top->viewWillDisappear(animated);
    top->visible_ = false;
    viewWillAppear(animated);

    const View::Ptr& outgoing = top->view();
    const View::Ptr& back = view();
    // While covered, this view was out of the window and layoutScreens() skipped it, so its frame
    // may be from before a turn or a status bar change.
    back->setFrame(preferredFrame());
    w->insertSubviewBelow(back, outgoing);
    w->orderSubviews();

    std::weak_ptr<View> weakWindow = w->weak_from_this();
    auto finish = [self, first, top, weakWindow, animated, completion] {
        View::Ptr out = top->view_;
        if (auto win = weakWindow.lock()) {
            if (out && out->superview() == win) out->removeFromSuperview();
        }
        // Every screen above this one leaves the stack.
        std::vector<Ptr> leaving;
        // The list is gathered before the links are cut, because the loop follows those same
        // links. It also keeps the screens alive through the hooks below. With A, B and C stacked
        // and A dismissing, it holds B and C.
        for (Ptr vc = self->presented_; vc; vc = vc->presented_) leaving.push_back(vc);
        for (auto& vc : leaving) {
            vc->presenting_.reset();
            vc->window_ = nullptr;
            vc->presented_.reset();
        }
        self->presented_.reset();
        --self->transitions_;
        --top->transitions_;
        --gTransitionsRunning;
        // Runs once the stack is cut and the counters are down, so this screen is on top and
        // layoutScreens() no longer skips it. It comes before viewDidAppear(), which then sees the
        // final orientation.
        self->restoreOrientation();
        top->viewDidDisappear(animated);
        self->visible_ = true;
        self->viewDidAppear(animated);
        if (completion) completion();
        releaseLater(std::move(leaving));
        afterTransition();
    };

    if (!animated) {
        finish();
        return;
    }
    const ModalTransitionStyle style = top->transitionStyle_;
    const double duration = durationFor(style);
    View::Ptr out = outgoing;
    switch (style) {
        case ModalTransitionStyle::CoverVertical: {
            const Point shown = out->center();
            const double height = Application::shared().screen().bounds().height();
            animate(
                duration,
                [&] {
                    out->setCenter({shown.x, shown.y + height});
                },
                [out, shown, finish](bool) {
                    // The view leaves the window first and gets its centre back afterwards, so it
                    // is not seen jumping back. The other styles restore alpha and the hidden flag
                    // in the same order.
                    finish();
                    out->setCenter(shown);
                });
            break;
        }
        case ModalTransitionStyle::CrossDissolve: {
            const double alpha = out->alpha();
            animate(
                duration, [&] { out->setAlpha(0); },
                [out, alpha, finish](bool) {
                    finish();
                    out->setAlpha(alpha);
                });
            break;
        }
        case ModalTransitionStyle::FlipHorizontal: {
            back->setHidden(true);
            View::Ptr in = back;
            detail::animateScaleX(*out, 1.0, 0.0, duration / 2, AnimationCurve::EaseIn,
                                  [in, out, duration, finish](bool) {
                                      out->setHidden(true);
                                      in->setHidden(false);
                                      detail::animateScaleX(*in, 0.0, 1.0, duration / 2,
                                                            AnimationCurve::EaseOut,
                                                            [out, finish](bool) {
                                                                finish();
                                                                out->setHidden(false);
                                                            });
                                  });
            break;
        }
    }
}

void ViewController::restoreOrientation() {
    Application& app = Application::shared();
    const InterfaceOrientation current = app.interfaceOrientation();
    InterfaceOrientation wanted = orientationBeforePresenting_.value_or(current);
    // The stored value serves one dismissal. A later presentation that needs no turn must not find
    // it.
    orientationBeforePresenting_.reset();
    // Two separate checks: a refusal here falls back to the current orientation, and the next line
    // still turns away from that if the mask excludes it.
    if (!shouldAutorotateToInterfaceOrientation(wanted)) wanted = current;
    wanted = nearestSupported(supportedInterfaceOrientations(), wanted);
    if (wanted != current) app.forceInterfaceOrientation(wanted);
}

// --- Rotation ---------------------------------------------------------------------------------

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return (supportedInterfaceOrientations() & orientationMask(o)) != 0;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().interfaceOrientation();
}

Window* ViewController::window() const {
    return window_;
}

}  // namespace ui
