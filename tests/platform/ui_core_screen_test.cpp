// Screens in a window: appearance steps of modal presentation, rotation and autoresizing, the
// status bar, animation, the compositor's pictures and the automation driver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <GLES2/gl2.h>

#include "platform/foundation/notification_center.h"
#include "platform/gl/context.h"
#include "platform/gl/drawable_layer.h"
#include "platform/ui/core/compositor.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/layout.h"
#include "tests/platform/ui_core_support.h"
#include "tests/support/fixtures.h"

using namespace ui;
using uitest::RecordingScreen;
using uitest::UiTest;

namespace {

// Swapping leaves the caller's vector empty but at the same address, so screens that hold a
// pointer to it go on recording, and the next call returns just the steps made since this one.
std::vector<std::string> take(std::vector<std::string>& log) {
    std::vector<std::string> out;
    out.swap(log);
    return out;
}

}  // namespace

// Screens in these tests are given the address of log_, so the steps of several screens land in
// one list in the order they really happened. That is what lets a test check how two screens'
// steps interleave.
class ScreenTest : public UiTest {
  protected:
    // The phone has 320 x 480 points at 2 pixels per point, and the frames expected below are
    // worked out from that size. Tests that need another device configure it again before they
    // show a screen.
    void SetUp() override { configure(DeviceClass::Phone); }
    // Tests empty it with take() before the part they check, so that steps from the setup do not
    // count.
    std::vector<std::string> log_;
};

TEST_F(ScreenTest, RootScreenAppearsWhenTheWindowIsShown) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    EXPECT_EQ(take(log_),
              (std::vector<std::string>{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));
    EXPECT_TRUE(a->isVisible());
    // The status bar takes the top 20 points, which leaves 480 - 20 = 460 for the screen's view.
    EXPECT_EQ(a->view()->frame(), Rect(0, 20, 320, 460));
    EXPECT_EQ(a->view()->superview(), window_);
    EXPECT_EQ(a->window(), window_.get());
}

// Every transition style, animated or not, gives the same order of steps.
TEST_F(ScreenTest, PresentAndDismissRunTheAppearanceStepsInOrder) {
    // One round of the loop: the style is set on the screen that comes in, and the same animated
    // flag is used for presenting and for dismissing.
    struct Case {
        ModalTransitionStyle style;
        bool animated;
    };
    const Case cases[] = {{ModalTransitionStyle::FlipHorizontal, true},
                          {ModalTransitionStyle::CoverVertical, true},
                          {ModalTransitionStyle::CrossDissolve, true},
                          {ModalTransitionStyle::FlipHorizontal, false},
                          {ModalTransitionStyle::CoverVertical, false}};
    for (const Case& c : cases) {
        // The trace packs both inputs into one number: the last digit is 1 for an animated round
        // and 0 otherwise, the digits before it are the style's value.
        SCOPED_TRACE(static_cast<int>(c.style) * 10 + c.animated);
        auto a = std::make_shared<RecordingScreen>("A", &log_);
        show(a);
        // Drops A's own load and appear steps, so that the log compared below starts with the
        // presentation.
        take(log_);
        auto b = std::make_shared<RecordingScreen>("B", &log_);
        b->setModalTransitionStyle(c.style);
        bool presented = false, dismissed = false;
        a->presentViewController(b, c.animated, [&] {
            log_.push_back("present done");
            presented = true;
        });
        // Without animation the whole presentation, completion included, is over when the call
        // returns, so the checks after this block hold for both kinds of round. With animation the
        // log is compared without emptying it, because the full list is checked again after
        // settling.
        if (c.animated) {
            // The did-steps wait for the transition.
            EXPECT_EQ(log_, (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear",
                                                      "B.viewWillAppear"}));
            EXPECT_TRUE(b->isInTransition());
            EXPECT_TRUE(Automation::settle());
        }
        EXPECT_TRUE(presented);
        // The leaving screen goes before the arriving one in both pairs, the will-steps before the
        // did-steps, and the completion runs last. Code in a completion can therefore count on
        // both screens having finished.
        EXPECT_EQ(take(log_), (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear",
                                                        "B.viewWillAppear", "A.viewDidDisappear",
                                                        "B.viewDidAppear", "present done"}));
        EXPECT_EQ(a->presentedViewController(), b);
        EXPECT_EQ(b->presentingViewController(), a);
        EXPECT_EQ(b->parentViewController(), a);
        EXPECT_EQ(window_->topViewController(), b);
        EXPECT_FALSE(a->isVisible());
        EXPECT_TRUE(b->isVisible());
        // Only the shown screen's view is in the window.
        EXPECT_EQ(a->view()->superview(), nullptr);
        EXPECT_EQ(b->view()->superview(), window_);
        EXPECT_EQ(b->view()->frame(), Rect(0, 20, 320, 460));

        // The presented screen asks to be dismissed (as the screens' back buttons do).
        std::weak_ptr<ViewController> weakB = b;
        b->dismissViewController(c.animated, [&] {
            log_.push_back("dismiss done");
            dismissed = true;
        });
        // The test gives up its own reference while an animated dismissal is still running. From
        // here the screen has to be kept alive by the presentation itself until its last step is
        // logged.
        b.reset();
        if (c.animated) {
            EXPECT_TRUE(Automation::settle());
        }
        EXPECT_TRUE(dismissed);
        // The same pattern as presenting with the roles exchanged: B is now the one that leaves
        // and A the one that arrives.
        EXPECT_EQ(take(log_), (std::vector<std::string>{"B.viewWillDisappear", "A.viewWillAppear",
                                                        "B.viewDidDisappear", "A.viewDidAppear",
                                                        "dismiss done"}));
        EXPECT_EQ(a->presentedViewController(), nullptr);
        EXPECT_EQ(window_->topViewController(), a);
        EXPECT_EQ(a->view()->superview(), window_);
        EXPECT_EQ(a->view()->frame(), Rect(0, 20, 320, 460));
        // A transition may change the alpha of the views it moves. The presenter must come back
        // fully opaque whatever style was used.
        EXPECT_EQ(a->view()->alpha(), 1.0);
        // Work still queued on the run loop may hold a reference to the screen, so it is run
        // before the weak pointer is checked.
        foundation::RunLoop::main().runPending();
        EXPECT_TRUE(weakB.expired());  // the dismissed screen is released
    }
}

// A refused presentation is silent: the call returns without an error, and the test sees the
// refusal in the presented screen or the top screen staying what it was.
TEST_F(ScreenTest, PresentingIsRefusedWhenNotShownOrBusy) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    auto b = std::make_shared<RecordingScreen>("B", &log_);
    a->presentViewController(b, false);  // not in a window
    EXPECT_EQ(a->presentedViewController(), nullptr);
    show(a);
    // Animated on purpose: until the settle below, b is attached to a but still in transition,
    // which gives both refusals that follow their condition.
    a->presentViewController(b, true);
    auto c = std::make_shared<RecordingScreen>("C", &log_);
    a->presentViewController(c, false);  // a presents already
    b->presentViewController(c, false);  // b is still coming in
    EXPECT_EQ(b->presentedViewController(), nullptr);
    ASSERT_TRUE(Automation::settle());
    // The same call that was refused during the transition succeeds after it, and the stack is now
    // A, B, C from the bottom.
    b->presentViewController(c, false);
    EXPECT_EQ(window_->topViewController(), c);
    // Dismissing from the bottom takes the whole stack away; only the top screen disappears.
    take(log_);
    // B left the screen when C covered it, so it has no steps here although it is removed too. The
    // log goes straight from C to A.
    a->dismissViewController(false);
    EXPECT_EQ(take(log_), (std::vector<std::string>{"C.viewWillDisappear", "A.viewWillAppear",
                                                    "C.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(window_->topViewController(), a);
    // Both links are cut, also the one of B in the middle, so neither screen still takes itself
    // for presented.
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
}

namespace {

// A screen built in code like the video player: a bottom panel, a top bar with a slider-wide
// view and a right-hand label, a frame view filling everything.
class PlayerLikeScreen : public RecordingScreen {
  public:
    PlayerLikeScreen(std::vector<std::string>* log, unsigned orientations)
        : RecordingScreen("P", log, orientations) {}
    // The views are laid out from the application frame at the moment of loading. In portrait W x
    // H is 320 x 460, in landscape 480 x 300, so a screen loaded after a turn gets other frames
    // than one that was loaded before it and autoresized.
    void loadView() override {
        const Rect f = Application::shared().applicationFrame();
        const double W = f.width(), H = f.height();
        auto root = View::create(f);
        root->setBackgroundColor(Color::black());
        frameView = View::create(Rect(0, 0, W, H));
        // Size and margins are all flexible, but the margins are 0 here. The rotation test expects
        // the whole change to go into the size, so that the view still fills its parent.
        frameView->setAutoresizingMask(FlexibleSize | FlexibleMargins);
        root->addSubview(frameView);
        panel = View::create({30, H - 90, W - 60, 75});
        // The bottom margin is not flexible, so the panel keeps its 90 - 75 = 15 points below. The
        // left and right margins start equal at 30 and share a change of width equally, which
        // keeps the panel centred at a constant width.
        panel->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
        top = View::create({0, 0, W, 40});
        top->setAutoresizingMask(FlexibleWidth);
        slider = View::create({95, 4, W - 175, 20});
        // Left and right margins stay fixed, at 95 and 175 - 95 = 80 points, and the width takes
        // up the whole change.
        slider->setAutoresizingMask(FlexibleWidth);
        left = View::create({W - 78, 5, 50, 20});
        // The right margin stays at 78 - 50 = 28 points, so this view moves with the right edge
        // and keeps its width.
        left->setAutoresizingMask(FlexibleLeftMargin);
        top->addSubview(slider);
        top->addSubview(left);
        // Subviews added later lie in front, so the top bar and the panel go in after the frame
        // view, which would otherwise cover them.
        root->addSubview(top);
        root->addSubview(panel);
        setView(root);
        // Loading the view starts a new record, so the sizes seen belong to turns of this view.
        sizeDuringHooks.clear();
    }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double d) override {
        RecordingScreen::willRotateToInterfaceOrientation(to, d);
        // This hook runs before the view is resized, so the size recorded here is the one of the
        // old orientation.
        sizeDuringHooks.push_back(view()->bounds().size);
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        RecordingScreen::didRotateFromInterfaceOrientation(from);
        // By now the new layout is in place. Together with the entry from the hook above, each
        // completed turn adds an old and a new size, in that order.
        sizeDuringHooks.push_back(view()->bounds().size);
    }
    View::Ptr frameView, panel, top, slider, left;
    // Filled in pairs, old size then new size, by the two rotation hooks.
    std::vector<Size> sizeDuringHooks;
};

}  // namespace

// Follows one turn from the automation command down to the subviews' frames, then turns back to
// show that autoresizing loses nothing on the way.
TEST_F(ScreenTest, RotationSwapsTheScreenRunsTheHooksAndAutoresizes) {
    auto p = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    show(p);
    Application& app = Application::shared();
    // Starting values from loadView with W = 320 and H = 460: the panel is at y 460 - 90 = 370 and
    // 320 - 60 = 260 wide, the slider 320 - 175 = 145 wide, the label at x 320 - 78 = 242.
    EXPECT_EQ(p->panel->frame(), Rect(30, 370, 260, 75));
    EXPECT_EQ(p->slider->frame().width(), 145);
    EXPECT_EQ(p->left->frame().x(), 242);
    take(log_);

    int notified = 0;
    // The observer captures a local counter by reference and expects one particular direction. It
    // is removed right after the first turn, as the later turns of this test go elsewhere and
    // would fail its check.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        Application::kDidChangeOrientationNotification, [&](const foundation::Notification& n) {
            ++notified;
            EXPECT_EQ(n.userInfo["to"], "landscapeLeft");
        });
    ASSERT_TRUE(Automation().execute("rotate right"));
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.screen().bounds(), Rect(0, 0, 480, 320));
    // Width and height are exchanged, but the status bar stays at the top edge as seen by the
    // user, so it is the height that loses 20 points: 320 - 20 = 300.
    EXPECT_EQ(app.applicationFrame(), Rect(0, 20, 480, 300));
    EXPECT_EQ(take(log_),
              (std::vector<std::string>{"P.willRotate:landscapeLeft", "P.didRotate:portrait"}));
    // An assertion rather than an expectation, since the next lines index the vector.
    ASSERT_EQ(p->sizeDuringHooks.size(), 2u);
    // The will-hook saw the portrait size and the did-hook the landscape one, which fixes the
    // moment of the resize between the two.
    EXPECT_EQ(p->sizeDuringHooks[0], Size(320, 460));
    EXPECT_EQ(p->sizeDuringHooks[1], Size(480, 300));
    EXPECT_EQ(window_->frame(), Rect(0, 0, 480, 320));
    EXPECT_EQ(p->view()->frame(), Rect(0, 20, 480, 300));
    EXPECT_EQ(p->frameView->frame(), Rect(0, 0, 480, 300));
    // The width grows by 160 and the height shrinks by 160. The panel's side margins become (480 -
    // 260) / 2 = 110, and its y goes from 370 to 210 because the bottom margin stays at 15.
    EXPECT_EQ(p->panel->frame(), Rect(110, 210, 260, 75));
    EXPECT_EQ(p->top->frame(), Rect(0, 0, 480, 40));
    // 145 + 160 = 305: the slider's own width takes the change passed on by the top bar, which
    // grew from 320 to 480.
    EXPECT_EQ(p->slider->frame(), Rect(95, 4, 305, 20));
    EXPECT_EQ(p->left->frame(), Rect(402, 5, 50, 20));
    // The desktop window takes the landscape shape.
    int w = 0, h = 0;
    // Just the shape is compared, not the exact size of the desktop window.
    SDL_GetWindowSize(window_->desktopWindow(), &w, &h);
    EXPECT_GT(w, h);

    // Back to portrait the other way round: everything returns exactly.
    ASSERT_TRUE(app.rotate(false));
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(p->panel->frame(), Rect(30, 370, 260, 75));
    EXPECT_EQ(p->slider->frame(), Rect(95, 4, 145, 20));
    // Four turns to the left go all the way round.
    for (auto expected :
         {InterfaceOrientation::LandscapeRight, InterfaceOrientation::PortraitUpsideDown,
          InterfaceOrientation::LandscapeLeft, InterfaceOrientation::Portrait}) {
        // rotate() returns true for a turn that was made at once, so each of the four steps is
        // checked for being carried out as well as for its result.
        ASSERT_TRUE(app.rotate(false));
        EXPECT_EQ(app.interfaceOrientation(), expected);
    }
}

namespace {

// A screen whose view comes from a layout description, as the information screens' do.
class LayoutBuiltScreen : public RecordingScreen {
  public:
    // The outlets are bound by name in the constructor, before anything can load the view. The
    // loader is given this screen as owner and fills the bound members when it meets a view with
    // the matching outlet.
    explicit LayoutBuiltScreen(std::vector<std::string>* log) : RecordingScreen("L", log) {
        bindOutlet("backButton", back);
        bindOutlet("txtInf", text);
    }
    void loadView() override {
        std::string error;
        auto v = LayoutLoader::build(nlohmann::json::parse(R"({
            "frame": [0, 0, 320, 460], "autoresizing": ["flexibleWidth", "flexibleHeight"],
            "subviews": [
              {"outlet": "backButton", "frame": [5, 5, 58, 29],
               "autoresizing": ["flexibleRightMargin", "flexibleBottomMargin"]},
              {"outlet": "txtInf", "frame": [10, 200, 300, 250],
               "autoresizing": ["flexibleWidth", "flexibleHeight"]}
            ]})"),
                                     this, "infoLike", &error);
        // A failed assertion leaves just this function, not the test. The view then stays unset,
        // and the test's own check of the outlets stops it.
        ASSERT_TRUE(v) << error;
        setView(v);
    }
    View::Ptr back, text;
};

}  // namespace

// Shows that masks given as names in a layout description act like masks set in code, and that the
// automation tree reports the same result in window coordinates.
TEST_F(ScreenTest, LayoutBuiltScreenFollowsRotationByAutoresizing) {
    auto screen = std::make_shared<LayoutBuiltScreen>(&log_);
    show(screen);
    // Both outlets are filled as a result of showing the screen, which loads its view. They are
    // checked before the frames are read through them.
    ASSERT_TRUE(screen->back && screen->text);
    EXPECT_EQ(screen->text->frame(), Rect(10, 200, 300, 250));
    ASSERT_TRUE(Application::shared().rotate(false));
    EXPECT_EQ(screen->view()->frame(), Rect(0, 20, 480, 300));
    EXPECT_EQ(screen->back->frame(), Rect(5, 5, 58, 29));
    // The margins stay fixed while both sizes give way: the width is 300 + 160 = 460, the height
    // 250 - 160 = 90.
    EXPECT_EQ(screen->text->frame(), Rect(10, 200, 460, 90));
    nlohmann::json tree = Automation().dumpTree();
    EXPECT_EQ(tree["orientation"], "landscapeRight");
    // A lambda cannot name itself, so the search goes through a std::function that it captures by
    // reference. The pointer it returns points into the tree, which has to outlive it.
    std::function<const nlohmann::json*(const nlohmann::json&)> find =
        [&](const nlohmann::json& node) -> const nlohmann::json* {
        // On a const node operator[] requires the key to be there, so every node visited must
        // carry a name and a list of children.
        if (node["name"] == "txtInf") return &node;
        for (const auto& c : node["children"])
            if (auto* f = find(c)) return f;
        return nullptr;
    };
    const nlohmann::json* text = find(tree);
    ASSERT_TRUE(text);
    // The dump gives frames in window coordinates. The text's y of 200 inside the screen's view
    // becomes 220 because that view starts below the status bar.
    EXPECT_EQ((*text)["frame"], nlohmann::json({10, 220, 460, 90}));
}

// The screen on top decides alone: the presenter below accepts every orientation, yet the turn is
// refused because the shown screen is portrait only.
TEST_F(ScreenTest, TheTopScreenMayRefuseToTurn) {
    auto a = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    show(a);
    auto portraitOnly = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskPortrait);
    a->presentViewController(portraitOnly, false);
    take(log_);
    ASSERT_TRUE(Automation().execute("rotate left"));  // refused: not an automation error
    EXPECT_EQ(Application::shared().interfaceOrientation(), InterfaceOrientation::Portrait);
    // A refusal comes before the hooks, so neither screen is told about a turn that does not take
    // place.
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(portraitOnly->view()->frame(), Rect(0, 20, 320, 460));
    // Turning is also refused while a transition runs (it waits for the transition, see
    // below).
    a->dismissViewController(true);
    // The result is false here although the screen coming back accepts every turn, because
    // rotate() reports whether the interface turned during the call.
    EXPECT_FALSE(Application::shared().rotate(true));
    ASSERT_TRUE(Automation::settle());
    EXPECT_TRUE(Application::shared().rotate(true));
}

// A turn asked for during a transition is remembered, not dropped, and is put to the screen that
// is on top once the transition has ended.
TEST_F(ScreenTest, ATurnAskedForDuringATransitionIsMadeWhenItEnds) {
    Application& app = Application::shared();
    auto a = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    show(a);
    // Two quarter turns during one presentation make a half turn once it has ended.
    auto b = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    a->presentViewController(b, true);
    // false means not turned yet. The interface still reports the old orientation, while the
    // target can be read as the pending one.
    EXPECT_FALSE(app.rotate(true));
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(app.pendingInterfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    // The second request counts on from the first, not from the interface as shown: Portrait to
    // LandscapeLeft to PortraitUpsideDown. Counting from the interface would give LandscapeLeft
    // again.
    EXPECT_FALSE(app.rotate(true));
    ASSERT_TRUE(Automation::settle());
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(app.pendingInterfaceOrientation(), std::nullopt);
    // A half turn swaps no sides, so the frame is the portrait one although the orientation
    // changed.
    EXPECT_EQ(b->view()->frame(), Rect(0, 20, 320, 460));
    // A quarter turn while b is dismissed: a comes back and turns.
    b->dismissViewController(true);
    // One step left from PortraitUpsideDown is LandscapeLeft. The screen a was out of the window
    // for the half turn, so its landscape frame below shows that it takes up the orientation as it
    // returns.
    EXPECT_FALSE(app.rotate(false));
    ASSERT_TRUE(Automation::settle());
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(a->view()->frame(), Rect(0, 20, 480, 300));
    // Back to portrait, so that the portrait-only screen fits at once and the refusal below
    // concerns nothing but the waiting turn.
    ASSERT_TRUE(app.setInterfaceOrientation(InterfaceOrientation::Portrait));

    // The screen that comes in may refuse the waiting turn: the interface stays.
    auto portraitOnly = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskPortrait);
    a->presentViewController(portraitOnly, true);
    EXPECT_FALSE(app.rotate(false));
    ASSERT_TRUE(Automation::settle());
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
    // The refused turn is dropped. If it stayed pending, it could be made later, when some other
    // screen is on top.
    EXPECT_EQ(app.pendingInterfaceOrientation(), std::nullopt);
}

// Covers the whole round trip: the presenter is turned first, the landscape screen is loaded and
// turned within its own mask, and the presenter is upright again after the dismissal.
TEST_F(ScreenTest, PresentingALandscapeOnlyScreenTurnsTheWindowAndDismissingTurnsItBack) {
    Application& app = Application::shared();
    struct Case {
        unsigned presenterMask;
        bool animated;
    };
    // A menu that turns every way, and a presenter that is portrait only (which still turns
    // for the landscape screen and comes back upright).
    for (const Case& c : {Case{kOrientationMaskAll, true}, Case{kOrientationMaskAll, false},
                          Case{kOrientationMaskPortrait, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "presenter mask " << c.presenterMask << " animated " << c.animated);
        // The plain recording screen logs its rotation hooks under M and the landscape screen
        // under P, so the log tells which of the two was asked to turn.
        auto menu = std::make_shared<RecordingScreen>("M", &log_, c.presenterMask);
        show(menu);
        auto grid = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskLandscape);
        grid->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
        take(log_);
        // The turn happens inside this call even when the presentation is animated, so it is
        // checked before settling.
        menu->presentViewController(grid, c.animated);
        // The turn comes first, while the presenter is on top, and the new screen's view is
        // made for landscape.
        EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
        std::vector<std::string> steps = take(log_);
        // At least three steps, not exactly three: an unanimated presentation has already logged
        // its remaining steps by now.
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps[0], "M.willRotate:landscapeLeft");
        EXPECT_EQ(steps[1], "M.didRotate:portrait");
        EXPECT_EQ(steps[2], "P.viewDidLoad");
        EXPECT_EQ(grid->view()->frame(), Rect(0, 20, 480, 300));
        // Loaded with W = 480 and H = 300, the panel is 480 - 60 = 420 wide. A view made in
        // portrait and then autoresized would have a 260 wide panel at x 110, so this frame proves
        // the order of turning and loading.
        EXPECT_EQ(grid->panel->frame(), Rect(30, 210, 420, 75));
        ASSERT_TRUE(Automation::settle());
        int w = 0, h = 0;
        SDL_GetWindowSize(window_->desktopWindow(), &w, &h);
        EXPECT_GT(w, h);
        // The landscape screen turns from one landscape to the other (the device passing
        // upside down on the way), never to portrait.
        EXPECT_EQ(app.deviceOrientation(), InterfaceOrientation::LandscapeLeft);
        // The device goes on to upside down and the interface stays, as the landscape mask
        // excludes it. The next turn counts from the device and reaches LandscapeRight; the third
        // would be portrait and is refused again. Counting from the interface would leave it stuck
        // at the first refusal.
        EXPECT_FALSE(app.rotate(true));
        EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
        EXPECT_TRUE(app.rotate(true));
        EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
        EXPECT_FALSE(app.rotate(true));
        EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
        EXPECT_EQ(grid->view()->frame(), Rect(0, 20, 480, 300));
        take(log_);
        grid->dismissViewController(c.animated);
        ASSERT_TRUE(Automation::settle());
        // Back on the presenter, upright as it was; the turn comes after the transition.
        EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
        steps = take(log_);
        ASSERT_GE(steps.size(), 4u);
        // The first two entries are the will-steps of the dismissal, the leaving screen's and the
        // presenter's, so the turn is found at positions 2 and 3.
        EXPECT_EQ(steps[2], "M.willRotate:portrait");
        // The orientation left behind is LandscapeRight, not the one the presentation chose,
        // because the grid was turned in between.
        EXPECT_EQ(steps[3], "M.didRotate:landscapeRight");
        EXPECT_EQ(menu->view()->frame(), Rect(0, 20, 320, 460));
        SDL_GetWindowSize(window_->desktopWindow(), &w, &h);
        EXPECT_LT(w, h);
        // The application lets go of the window before the test does, so the next round starts
        // with a window of its own and not with this one's orientation or screens.
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
    }
}

// Guards against needless turns. The previous test shows that presenting from portrait goes to
// LandscapeLeft; here the interface is already at LandscapeRight, which the mask accepts, and must
// stay there both ways.
TEST_F(ScreenTest, NoTurnWhenThePresentedScreenFitsTheCurrentOrientation) {
    Application& app = Application::shared();
    auto menu = std::make_shared<RecordingScreen>("M", &log_, kOrientationMaskAll);
    show(menu);
    ASSERT_TRUE(app.rotate(false));
    auto grid = std::make_shared<RecordingScreen>("G", &log_, kOrientationMaskLandscape);
    take(log_);
    menu->presentViewController(grid, false);
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    menu->dismissViewController(false);
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    // Searching for "Rotate" catches willRotate and didRotate of either screen, whatever
    // orientation follows in the entry.
    for (const std::string& step : take(log_))
        EXPECT_EQ(step.find("Rotate"), std::string::npos) << step;
}

// The turn is made while the presenter's view is out of the window, so that view gets no resize at
// the time and has to catch up when it is put back.
TEST_F(ScreenTest, ScreensShownLaterTakeTheCurrentOrientation) {
    auto a = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    show(a);
    auto b = std::make_shared<PlayerLikeScreen>(&log_, kOrientationMaskAll);
    a->presentViewController(b, false);
    ASSERT_TRUE(Application::shared().rotate(true));
    a->dismissViewController(false);
    // a was out of the window during the turn and is laid out for landscape when it returns.
    EXPECT_EQ(a->view()->frame(), Rect(0, 20, 480, 300));
    // These are the autoresized numbers, 110 and 260. A view loaded again in landscape would have
    // its panel at x 30 and 420 wide, so the old view was kept and resized.
    EXPECT_EQ(a->panel->frame(), Rect(110, 210, 260, 75));
}

// The application frame follows the status bar, and a screen already shown is laid out again at
// once. A full-screen layout takes the whole window even while the bar is visible.
TEST_F(ScreenTest, StatusBarAndFullScreenLayout) {
    Application& app = Application::shared();
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    EXPECT_EQ(app.applicationFrame(), Rect(0, 20, 320, 460));
    app.setStatusBarHidden(true);
    EXPECT_EQ(app.applicationFrame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));
    app.setStatusBarHidden(false);
    EXPECT_EQ(a->view()->frame(), Rect(0, 20, 320, 460));
    auto full = std::make_shared<RecordingScreen>("F", &log_);
    // Set before presenting, so that the first layout already uses the whole window.
    full->setWantsFullScreenLayout(true);
    a->presentViewController(full, false);
    EXPECT_EQ(full->view()->frame(), Rect(0, 0, 320, 480));
    // The status bar stays above the screens.
    EXPECT_EQ(window_->subviews().back()->className(), "StatusBar");
}

// Two independent parts: what each device class means for the screen and the idiom, then how the
// command line options are read.
TEST_F(ScreenTest, DeviceClassesAndIdiom) {
    struct Case {
        DeviceClass device;
        Size size;
        double scale;
        Idiom idiom;
    };
    const Case cases[] = {{DeviceClass::Phone, {320, 480}, 2, Idiom::Phone},
                          {DeviceClass::PhoneTall, {320, 568}, 2, Idiom::Phone},
                          {DeviceClass::Tablet, {768, 1024}, 1, Idiom::Pad}};
    for (const Case& c : cases) {
        configure(c.device);
        // The screen is fetched again after each configure(), so the values read belong to the
        // device just chosen.
        const Screen& s = Screen::main();
        EXPECT_EQ(s.bounds().size, c.size);
        EXPECT_EQ(s.scale(), c.scale);
        EXPECT_EQ(Application::shared().idiom(), c.idiom);
        // Points times scale: 320 x 2 = 640 pixels on the phones, 768 x 1 = 768 on the tablet.
        EXPECT_EQ(s.pixelWidth(), c.size.width * c.scale);
    }
    // Mixes the two spellings, a value as the next argument and a value after "=", around an
    // argument that is no option.
    std::vector<std::string> args = {"--device",  "tablet",       "movie.mkv",
                                     "--scale=3", "--automation", "-"};
    ApplicationOptions options;
    std::string error;
    ASSERT_TRUE(Application::parseOptions(args, options, &error)) << error;
    // The options and their values are taken out of the vector, so what remains is left for the
    // program itself.
    EXPECT_EQ(args, std::vector<std::string>{"movie.mkv"});
    EXPECT_EQ(options.device, DeviceClass::Tablet);
    EXPECT_EQ(options.scale, 3);
    EXPECT_EQ(options.automationScript, "-");
    // An unknown device, a scale of zero, a scale that is no number and an option without its
    // value. Each is copied in the loop because parseOptions changes the vector it is given, and
    // the elements of the list are const.
    for (auto bad :
         {std::vector<std::string>{"--device", "watch"}, std::vector<std::string>{"--scale", "0"},
          std::vector<std::string>{"--scale", "x"}, std::vector<std::string>{"--automation"}}) {
        ApplicationOptions o;
        EXPECT_FALSE(Application::parseOptions(bad, o, &error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

// --- Animation --------------------------------------------------------------------------------

TEST_F(ScreenTest, AnimationsShowTheMoveAndEndWithTheirCompletion) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    auto v = View::create({0, 0, 100, 100});
    v->setBackgroundColor(Color::whiteColor());
    a->view()->addSubview(v);
    std::vector<bool> done;
    // The changes made in the first function set the views' real values at once; the animation is
    // what is shown on the way there. The completion comes later from the run loop, so the vector
    // it captures must stay alive until then.
    animate(
        0.2,
        [&] {
            v->setAlpha(0);
            v->setFrame({100, 100, 50, 50});
        },
        [&](bool finished) { done.push_back(finished); });
    // The model answers at once.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame(), Rect(100, 100, 50, 50));
    EXPECT_TRUE(animationsRunning());
    // The run loop drives the animation, so the test has to run it. The limit of two seconds turns
    // an animation that does not end into a failure instead of a hang.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !done.empty(); },
                                                     std::chrono::seconds(2)));
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_FALSE(animationsRunning());

    // A new animation of the same property ends the old one unfinished.
    animate(
        0.5, [&] { v->setAlpha(1); }, [&](bool finished) { done.push_back(finished); });
    animate(
        0.1, [&] { v->setAlpha(0.5); }, [&](bool finished) { done.push_back(finished); });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return done.size() == 3; },
                                                     std::chrono::seconds(2)));
    EXPECT_EQ(done, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(v->alpha(), 0.5);

    // Zero duration and no change complete on the next turn.
    animate(
        0, [&] { v->setAlpha(1); }, [&](bool finished) { done.push_back(finished); });
    // The completion is not called from inside animate(), even with no time to wait. Callers can
    // rely on their code after the call running first.
    EXPECT_EQ(done.size(), 3u);
    foundation::RunLoop::main().runPending();
    EXPECT_EQ(done.size(), 4u);
}

// --- Pictures ---------------------------------------------------------------------------------

namespace {

// A view painting with Cairo: a filled rectangle in its colour.
class Swatch : public View {
  public:
    using View::View;
    Color color = Color::green();
    // Counts the calls of draw(). The tests use it to tell a view that was painted anew from one
    // whose stored picture was merely placed again.
    int draws = 0;
    // Announces that this view has content of its own to paint through draw().
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override {
        ++draws;
        setSourceColor(cr, color);
        // Just the upper half is filled. The rest stays transparent, which also makes a picture
        // that is upside down show up in the tests.
        cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height() / 2);
        cairo_fill(cr);
    }
};

// Takes x and y in pixels, so callers multiply points by the scale. Channels run from 0 to 1 in a
// Color and are compared on a scale of 255, with a tolerance of 3 for rounding in blending. The
// result must be opaque, whatever translucent views went into it.
void expectPixel(const Image::Ptr& image, int x, int y, int r, int g, int b) {
    Color c = image->pixel(x, y);
    EXPECT_NEAR(c.r * 255, r, 3) << x << "," << y;
    EXPECT_NEAR(c.g * 255, g, 3) << x << "," << y;
    EXPECT_NEAR(c.b * 255, b, 3) << x << "," << y;
    EXPECT_NEAR(c.a, 1.0, 0.01);
}

}  // namespace

// One window goes through a series of changes. Pixels show what was composited, and the swatch's
// counter shows whether its content had to be painted again.
TEST_F(ScreenTest, ScreenshotsShowColoursAlphaCairoContentAndClipping) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    a->view()->setBackgroundColor(Color::whiteColor());
    // The screen's view starts 20 points down, so y positions in the window are 20 more than in
    // the views' own frames.
    auto red = View::create({10, 10, 50, 50});  // screen (10, 30) .. (60, 80)
    red->setBackgroundColor(Color::red());
    auto half = View::create({100, 10, 50, 50});
    half->setBackgroundColor(Color::blue());
    half->setAlpha(0.5);
    // The swatch is made as its own type because the test reads its counter and sets its colour.
    // The list further down needs one common element type, hence the cast there.
    auto swatch = std::make_shared<Swatch>(Rect(10, 100, 40, 40));  // screen y 120 .. 160
    auto clip = View::create({200, 10, 20, 20});
    clip->setClipsToBounds(true);
    auto overflow = View::create({0, 0, 60, 60});
    overflow->setBackgroundColor(Color::black());
    clip->addSubview(overflow);
    for (auto& v : {red, half, std::static_pointer_cast<View>(swatch), clip})
        a->view()->addSubview(v);

    Image::Ptr shot = window_->snapshot();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->pixelWidth(), 640);  // phone, 2 pixels per point
    ASSERT_EQ(shot->pixelHeight(), 960);
    expectPixel(shot, 2 * 30, 2 * 50, 255, 0, 0);
    expectPixel(shot, 2 * 5, 2 * 50, 255, 255, 255);
    // Blue at half alpha over white: red and green are 0.5 x 0 + 0.5 x 255, about 127, and blue
    // stays 255.
    expectPixel(shot, 2 * 120, 2 * 50, 127, 127, 255);
    expectPixel(shot, 2 * 30, 2 * 125, 0, 255, 0);      // upper half of the swatch
    expectPixel(shot, 2 * 30, 2 * 155, 255, 255, 255);  // its lower half is transparent
    // The clipping view covers x 200 to 220 and y 30 to 50 on the screen. Its black subview would
    // reach x 260 and y 90, so a point at x 230 is black if the clipping fails.
    expectPixel(shot, 2 * 210, 2 * 40, 0, 0, 0);        // inside the clipping view
    expectPixel(shot, 2 * 230, 2 * 40, 255, 255, 255);  // the overflow is clipped
    expectPixel(shot, 2 * 160, 2 * 5, 0, 0, 0);         // the status bar
    EXPECT_EQ(swatch->draws, 1);

    // Nothing changed: no new picture, no redraw of the content.
    const uint64_t count = window_->compositeCount();
    EXPECT_FALSE(window_->displayIfNeeded());
    EXPECT_EQ(window_->compositeCount(), count);
    // A moved view is composited again without redrawing its content; a view asking for
    // display is redrawn.
    swatch->setCenter({130, 120});  // screen (110..150, 120..160)
    shot = window_->snapshot();
    expectPixel(shot, 2 * 120, 2 * 125, 0, 255, 0);
    EXPECT_EQ(swatch->draws, 1);
    swatch->color = Color::red();
    // The colour is a plain field, so the view cannot notice the change. Without this call the
    // stored green picture would be shown again.
    swatch->setNeedsDisplay();
    shot = window_->snapshot();
    expectPixel(shot, 2 * 120, 2 * 125, 255, 0, 0);
    EXPECT_EQ(swatch->draws, 2);

    // Hidden views and alpha 0 draw nothing.
    red->setHidden(true);
    half->setAlpha(0);
    shot = window_->snapshot();
    expectPixel(shot, 2 * 30, 2 * 50, 255, 255, 255);
    expectPixel(shot, 2 * 120, 2 * 50, 255, 255, 255);

    // Views outside the screen, or outside what an ancestor clips to, are not drawn until they
    // come into sight; their subviews in sight are.
    auto away = std::make_shared<Swatch>(Rect(400, 100, 40, 40));   // right of the screen
    // Its x counts from the parent's left edge: 400 - 380 = 20, back on the screen. The parent
    // lies outside but does not clip, so skipping the parent's own content must not skip this
    // view.
    auto inside = std::make_shared<Swatch>(Rect(-380, 0, 20, 20));  // screen (20..40, 120..140)
    away->addSubview(inside);
    // On the screen it would be in sight at x 230, but its parent is 20 points wide and clips, so
    // nothing of it can show and it need not be painted.
    auto cut = std::make_shared<Swatch>(Rect(30, 0, 10, 10));  // beyond its clipping parent
    clip->addSubview(cut);
    a->view()->addSubview(away);
    shot = window_->snapshot();
    EXPECT_EQ(away->draws, 0);
    EXPECT_EQ(cut->draws, 0);
    EXPECT_EQ(inside->draws, 1);
    expectPixel(shot, 2 * 30, 2 * 125, 0, 255, 0);
    away->setCenter({260, 240});  // screen (240..280, 240..280)
    shot = window_->snapshot();
    // The first painting was put off until the view came into sight, so the counter goes from 0 to
    // 1 here.
    EXPECT_EQ(away->draws, 1);
    expectPixel(shot, 2 * 260, 2 * 245, 0, 255, 0);
}

// The desktop window's picture as it stands (the back buffer, which the window keeps from
// one swap to the next), RGBA rows from the bottom.
static std::vector<uint8_t> windowPixels(Window& window) {
    int w = 0, h = 0;
    // Asks for the size in pixels, which can differ from the window size in points that SDL
    // reports elsewhere.
    SDL_GL_GetDrawableSize(window.desktopWindow(), &w, &h);
    // Four bytes a pixel, one for each of red, green, blue and alpha.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    // An empty result stands for failure. The caller checks for it, as two empty pictures would
    // compare equal.
    if (!gl::Context::shared().makeCurrent()) return {};
    // Framebuffer 0 is the window's own. Another one may still be bound from drawing, and
    // glReadPixels reads from the one that is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows of four-byte pixels always end on a multiple of four, so no padding is added and the
    // buffer's size is exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A pass into the window redraws only where views changed: the picture it leaves is the one a
// full pass draws, change after change, and a small change costs a small part of the screen.
TEST_F(ScreenTest, PassesIntoTheWindowRedrawOnlyWhatChangedAndLeaveTheFullPicture) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    a->view()->setBackgroundColor(Color::whiteColor());
    auto block = View::create({10, 10, 50, 50});
    block->setBackgroundColor(Color::red());
    auto swatch = std::make_shared<Swatch>(Rect(100, 100, 40, 40));
    // Added last and half transparent, so it blends over whatever lies below. Redrawing it without
    // first restoring what is under it would blend it twice and darken the picture.
    auto glass = View::create({0, 200, 320, 60});
    glass->setBackgroundColor(Color::blue());
    glass->setAlpha(0.5);
    for (auto& v : {block, std::static_pointer_cast<View>(swatch), glass}) a->view()->addSubview(v);
    // The first pass draws everything, so the changes below are measured against a complete
    // picture.
    ASSERT_TRUE(window_->displayIfNeeded());

    // The changes build on each other: the swatch is red from the second step on, and the later
    // ones start from the moved block and swatch. An error left by one step would therefore also
    // be carried into the next comparison.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"moved",
         [&] {
             block->setCenter({200, 60});
         }},
        {"content",
         [&] {
             swatch->color = Color::red();
             swatch->setNeedsDisplay();
         }},
        {"moved over a translucent view",
         [&] {
             // The swatch now covers y 210 to 250 inside the glass, which spans 200 to 260, so the
             // translucent view has to be redrawn over it.
             swatch->setCenter({150, 230});
         }},
        {"faded", [&] { glass->setAlpha(0.25); }},
        {"recoloured", [&] { block->setBackgroundColor(Color::green()); }},
        {"hidden", [&] { block->setHidden(true); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        ASSERT_TRUE(window_->displayIfNeeded());
        // Read before the full pass, which overwrites the value. The pixels are fetched here for
        // the same reason.
        const double cost = Compositor::lastPassScreens();
        const std::vector<uint8_t> partial = windowPixels(*window_);
        // Makes the next pass a full one although no view changed, which gives the reference
        // picture for the same state.
        window_->desktopWindowChanged();
        ASSERT_TRUE(window_->displayIfNeeded());
        const double fullCost = Compositor::lastPassScreens();
        const std::vector<uint8_t> full = windowPixels(*window_);
        ASSERT_FALSE(full.empty());
        EXPECT_TRUE(partial == full) << "the picture differs from a full pass";
        // A moved or changed view costs its old and new place, a small part of a full pass;
        // hiding one changes the set of views, which is drawn in full.
        if (std::string(name) == "hidden") {
            EXPECT_EQ(cost, fullCost);
        } else {
            // The largest area is the glass with 320 x 60 points, an eighth of the 320 x 480
            // screen. Moving the 50 x 50 block touches two such squares, about 3 percent.
            EXPECT_LT(cost, 0.25 * fullCost);
        }
    }
    // Nothing changed: nothing drawn.
    View::setNeedsComposite();
    ASSERT_TRUE(window_->displayIfNeeded());
    EXPECT_EQ(Compositor::lastPassScreens(), 0.0);
}

// The tablet has one pixel per point, and with the status bar hidden the view starts at y 0. Pixel
// positions in the picture are therefore the same as points in the view.
TEST_F(ScreenTest, ScreenshotFollowsRotationAndScale) {
    configure(DeviceClass::Tablet);
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    Application::shared().setStatusBarHidden(true);
    a->view()->setBackgroundColor(Color::blue());
    auto corner = View::create({0, 0, 10, 10});
    corner->setBackgroundColor(Color::red());
    // A flexible left margin keeps the distance to the right edge. Here that is 768 - 10 = 758, so
    // after the turn to a width of 1024 the red square is at x 1024 - 758 - 10 = 256.
    corner->setAutoresizingMask(FlexibleLeftMargin);  // stays at the right edge
    a->view()->addSubview(corner);
    a->view()->addSubview([] {
        // Its right margin is 758 + 10 = 768, thus 0, so after the turn it covers x 1014 to 1024.
        auto v = View::create({758, 0, 10, 10});
        v->setBackgroundColor(Color::green());
        v->setAutoresizingMask(FlexibleLeftMargin);
        return v;
    }());
    ASSERT_TRUE(Application::shared().rotate(true));
    Image::Ptr shot = window_->snapshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 1024);
    EXPECT_EQ(shot->pixelHeight(), 768);
    expectPixel(shot, 1020, 5, 0, 255, 0);
    // 261 is the middle of the red square's new place, 256 to 266.
    expectPixel(shot, 261, 5, 255, 0, 0);
    expectPixel(shot, 500, 500, 0, 0, 255);
}

// The video surface's way: a GL drawer renders into the layer's renderbuffer and presents;
// the compositor shows the picture in the view, upright.
TEST_F(ScreenTest, DrawableLayerPicturesAreComposited) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    a->view()->setBackgroundColor(Color::whiteColor());
    auto surface = View::create({20, 20, 100, 100});  // screen (20, 40) .. (120, 140)
    auto layer = std::make_shared<gl::DrawableLayer>();
    // The layer takes its size and scale from the view, 100 points at 2 pixels each, and follows
    // when the view's frame changes.
    surface->setDrawableLayer(layer);
    a->view()->addSubview(surface);
    EXPECT_EQ(layer->widthPoints(), 100);
    EXPECT_EQ(layer->contentsScale(), 2);
    surface->setFrame({20, 20, 100, 80});
    EXPECT_EQ(layer->heightPoints(), 80);
    // Back to the full size before storage is allocated, so that the renderbuffer gets 200 x 200
    // pixels as the drawing below assumes.
    surface->setFrame({20, 20, 100, 100});

    // Nothing presented yet: the view shows nothing of its own.
    Image::Ptr shot = window_->snapshot();
    ASSERT_TRUE(shot);
    expectPixel(shot, 2 * 70, 2 * 60, 255, 255, 255);

    // The snapshot did its own GL work, so the context is made current again before any object is
    // created.
    ASSERT_TRUE(gl::Context::shared().makeCurrent());
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Allocates storage for the renderbuffer bound at this moment, so the binding above has to
    // come first. Only with storage can the framebuffer be complete.
    ASSERT_TRUE(layer->renderbufferStorage());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 200, 200);
    // glClear is limited by the scissor rectangle. One left enabled by earlier drawing would keep
    // the blue from filling the whole buffer.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts rows from the bottom: this is the top half of the picture.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 100, 200, 100);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // From here on the compositor has a picture to show. The renderbuffer is still bound, as it
    // has been since its storage was made.
    ASSERT_TRUE(layer->present());

    shot = window_->snapshot();
    // The surface covers y 40 to 140 on the screen, so y 60 lies in its upper half and y 120 in
    // its lower half. Red above blue means that GL's rows from the bottom were turned the right
    // way up.
    expectPixel(shot, 2 * 70, 2 * 60, 255, 0, 0);
    expectPixel(shot, 2 * 70, 2 * 120, 0, 0, 255);
    expectPixel(shot, 2 * 10, 2 * 60, 255, 255, 255);
    // Half transparent view, half the picture.
    surface->setAlpha(0.5);
    shot = window_->snapshot();
    expectPixel(shot, 2 * 70, 2 * 120, 127, 127, 255);

    // The objects belong to this context, so it is made current before they are deleted.
    gl::Context::shared().makeCurrent();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
}

// --- Automation -------------------------------------------------------------------------------

TEST_F(ScreenTest, AutomationScreenshotAndDumpFiles) {
    auto a = std::make_shared<RecordingScreen>("A", &log_);
    show(a);
    a->view()->setName("root");
    a->view()->setBackgroundColor(Color::red());
    auto child = View::create({10, 10, 30, 40});
    child->setName("child");
    child->setAlpha(0.25);
    a->view()->addSubview(child);
    const auto dir = rvtest::scratchDirectory("ui_core_automation");
    const auto png = dir / "shot.png";
    const auto json = dir / "tree.json";
    // The comment and the empty line at the start must be passed over without an error, and the
    // paths are written into the script as plain words.
    std::istringstream script("# comment\n\nscreenshot " + png.string() + "\ndump " +
                              json.string() + "\nquit\ntap 1 1\n");
    Automation automation;
    std::string error;
    ASSERT_TRUE(automation.executeScript(script, &error)) << error;
    EXPECT_TRUE(automation.quitRequested());

    auto picture = Image::fromFile(png, &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->pixelWidth(), 640);
    // Pixel (300, 600) is point (150, 300), well clear of the child, so it shows the root's red.
    expectPixel(picture, 300, 600, 255, 0, 0);

    std::ifstream in(json);
    nlohmann::json tree = nlohmann::json::parse(in);
    EXPECT_EQ(tree["class"], "Window");
    EXPECT_EQ(tree["orientation"], "portrait");
    const nlohmann::json* root = nullptr;
    // The window has other subviews such as the status bar, so the screen's view is looked up by
    // its name. The pointer refers into the tree, which stays alive to the end of the test.
    for (auto& c : tree["children"])
        if (c["name"] == "root") root = &c;
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)["controller"], "RecordingScreen");
    EXPECT_EQ((*root)["frame"], nlohmann::json({0, 20, 320, 460}));
    ASSERT_EQ((*root)["children"].size(), 1u);
    const auto& c = (*root)["children"][0];
    EXPECT_EQ(c["name"], "child");
    // The child's frame is given in window coordinates, y 10 + 20 = 30, although it is nested in
    // the root's node.
    EXPECT_EQ(c["frame"], nlohmann::json({10, 30, 30, 40}));
    EXPECT_EQ(c["alpha"], 0.25);
    EXPECT_EQ(c["hidden"], false);

    // Errors carry the line number; a bad command stops the script.
    std::istringstream bad("wait 1\ntap 1\n");
    Automation other;
    EXPECT_FALSE(other.executeScript(bad, &error));
    EXPECT_EQ(error, "line 2: usage: tap X Y");
    // An unknown command, a point outside the 320 x 480 screen, an unknown direction, too few
    // numbers for a pan and a file that cannot be written. A single command reports such failures
    // through its result, as a script does.
    for (const char* line : {"fly 1 2", "tap 500 500", "rotate up", "pan 1 2 3",
                             "screenshot /nonexistent/dir/x.png"}) {
        EXPECT_FALSE(other.execute(line, &error)) << line;
    }
}

// The example program builds its screen in code and runs the real application loop with the
// script given by --automation, exactly as rvplayer does.
TEST_F(ScreenTest, ExampleProgramRunsAScriptHeadless) {
    const auto dir = rvtest::scratchDirectory("ui_core_demo");
    const auto script = dir / "script.txt";
    {
        // The inner block closes the stream, which writes the file out before the program is
        // started to read it.
        std::ofstream out(script);
        out << "screenshot " << (dir / "before.png").string() << "\n"
            << "tap-view toggle\n"
            << "double-tap 160 300\n"
            << "pan 160 300 100 0 1000\n"
            << "rotate right\n"
            << "wait 50\n"
            << "dump " << (dir / "tree.json").string() << "\n"
            << "screenshot " << (dir / "after.png").string() << "\n"
            << "quit\n";
    }
    std::string output;
    // A tall phone at scale 1 makes the pictures as large in pixels as the screen is in points:
    // 320 x 568, and 568 wide after the turn.
    int status = rvtest::runProgram(
        {UI_CORE_DEMO, "--device", "phone-tall", "--scale", "1", "--automation", script.string()},
        &output);
    ASSERT_EQ(status, 0) << output;
    std::string error;
    auto before = Image::fromFile(dir / "before.png", &error);
    ASSERT_TRUE(before) << error;
    EXPECT_EQ(before->pixelWidth(), 320);
    EXPECT_EQ(before->pixelHeight(), 568);
    auto after = Image::fromFile(dir / "after.png", &error);
    ASSERT_TRUE(after) << error;
    EXPECT_EQ(after->pixelWidth(), 568);
    std::ifstream in(dir / "tree.json");
    nlohmann::json tree = nlohmann::json::parse(in);
    EXPECT_EQ(tree["orientation"], "landscapeLeft");
    // The demo writes what its gestures did into its status label.
    const std::string dump = tree.dump();
    // The label collects one result for each gesture of the script. The double tap counts as one
    // double and no single, so its first tap was not also taken for a single one.
    EXPECT_NE(dump.find("toggled 1, single 0, double 1, pan 100 at 1000"), std::string::npos)
        << dump;

    // A failing script ends the program with status 1 and says which line failed.
    {
        // Opening the same path again replaces the earlier script. Its second line fails, so the
        // program ends with status 1 instead of reaching the quit.
        std::ofstream out(script);
        out << "wait 10\ntap-view nothing-here\nquit\n";
    }
    output.clear();
    // Run through a shell so that standard error can be joined to standard output, where the test
    // looks for the message.
    status = rvtest::runProgram(
        {"/bin/sh", "-c",
         std::string("'") + UI_CORE_DEMO + "' --automation '" + script.string() + "' 2>&1"},
        &output);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("automation: line 2: no view is named \"nothing-here\""),
              std::string::npos)
        << output;

    // Commands from standard input; the dump goes to standard output.
    output.clear();
    // The doubled backslashes reach the shell as \n, which printf turns into line breaks, one
    // command to a line. Standard error is not joined in this time.
    status = rvtest::runProgram({"/bin/sh", "-c",
                                 std::string("printf 'tap-view toggle\\ndump -\\nquit\\n' | '") +
                                     UI_CORE_DEMO + "' --device tablet --automation -"},
                                &output);
    ASSERT_EQ(status, 0) << output;
    // Parsing the whole output as one JSON document also checks that the program writes nothing
    // else to standard output besides the dump.
    nlohmann::json fromStdin = nlohmann::json::parse(output);
    EXPECT_EQ(fromStdin["frame"], nlohmann::json({0, 0, 768, 1024}));
    EXPECT_NE(output.find("toggled 1, single 0"), std::string::npos);
}
