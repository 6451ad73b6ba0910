// A small program on the user-interface core alone: a screen built in code with a button-like
// view, a status line and an area with single-tap, double-tap and pan recognizers. It takes the
// application's options (--device, --scale, --automation FILE|-), so it shows the core working
// in a desktop window, under Xvfb, or headless with the offscreen driver; the core tests run
// it with an automation script.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"

namespace {

using namespace ui;

// Draws one centred line of white text, so it needs a dark background behind it. The string also
// goes into the view's description under "text".
class TextView : public View {
  public:
    using View::View;
    std::string text;
    std::string className() const override { return "TextView"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override {
        TextStyle style;
        style.font = Font::named("Arial", 14);
        style.alignment = TextAlignment::Center;
        style.lineBreak = LineBreak::TruncateMiddle;
        style.color = Color::whiteColor();
        drawText(cr, text, bounds, style);
    }
    void describe(nlohmann::json& out) const override { out["text"] = text; }
    // Use this rather than assigning the field: it also asks for a redraw, without which the old
    // text could stay on screen.
    void setText(std::string t) {
        text = std::move(t);
        setNeedsDisplay();
    }
};

class DemoScreen : public ViewController {
  public:
    std::string className() const override { return "DemoScreen"; }
    unsigned supportedInterfaceOrientations() const override { return kOrientationMaskAll; }

    void loadView() override {
        const Rect f = Application::shared().applicationFrame();
        auto root = View::create(f);
        root->setName("root");
        root->setBackgroundColor(Color::white(0.15f));

        auto toggle = std::make_shared<TextView>(Rect(10, 10, 120, 40));
        toggle->setName("toggle");
        toggle->setBackgroundColor(Color(0.2f, 0.4f, 0.8f));
        toggle->setText("Toggle");
        // The handler holds a plain pointer to the screen, so the screen must outlive the
        // gestures. It may use area_, created further down, because it runs only on a tap.
        toggle->addGestureRecognizer(
            std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) {
                ++toggled_;
                // The first tap makes the count 1, odd, and the area green; the second makes it 2
                // and brings back the red it started with.
                area_->setBackgroundColor(toggled_ % 2 ? Color(0.1f, 0.5f, 0.2f)
                                                       : Color(0.4f, 0.1f, 0.1f));
                update();
            }));
        root->addSubview(toggle);

        // With a frame 320 wide this is 170 wide, from 140 to 310, which leaves a margin of 10 on
        // the right.
        status_ = std::make_shared<TextView>(Rect(140, 10, f.width() - 150, 40));
        status_->setName("status");
        status_->setAutoresizingMask(FlexibleWidth);
        root->addSubview(status_);

        // A frame of 320 by 460 gives 300 by 390, ending 10 short of the right and bottom edges.
        area_ = View::create({10, 60, f.width() - 20, f.height() - 70});
        area_->setName("area");
        area_->setAutoresizingMask(FlexibleSize);
        area_->setBackgroundColor(Color(0.4f, 0.1f, 0.1f));
        auto single = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) {
            ++singles_;
            update();
        });
        auto twice = std::make_shared<TapGestureRecognizer>(
            [this](GestureRecognizer&) {
                ++doubles_;
                update();
            },
            2);
        // A single tap counts only once the double tap is ruled out. Without this, one double tap
        // would also add two singles.
        single->requireToFail(twice);
        // The recognizer is made before its action so that the action can refer to it. The
        // reference is weak because a shared one would make the recognizer own itself through its
        // action and never be freed.
        auto pan = std::make_shared<PanGestureRecognizer>();
        pan->addAction(
            [this, weak = std::weak_ptr<PanGestureRecognizer>(pan)](GestureRecognizer& r) {
                auto p = weak.lock();
                // The action also runs while the drag begins and moves; only the finished drag is
                // recorded.
                if (!p || r.state() != GestureRecognizer::State::Ended) return;
                panX_ = p->translationIn(view().get()).x;
                panVX_ = p->velocityIn(view().get()).x;
                update();
            });
        area_->addGestureRecognizer(twice);
        area_->addGestureRecognizer(single);
        area_->addGestureRecognizer(pan);
        root->addSubview(area_);
        setView(root);
        // Shows the zero counts before the first gesture. It has to follow the creation of
        // status_.
        update();
    }

  private:
    // Writes all the counters into the status line, for example "toggled 1, single 0, double 2,
    // pan -60 at -120". Every handler calls it after changing a counter. Text beyond 159
    // characters is cut, not written past the buffer.
    void update() {
        char text[160];
        std::snprintf(text, sizeof text, "toggled %d, single %d, double %d, pan %.0f at %.0f",
                      toggled_, singles_, doubles_, panX_, panVX_);
        status_->setText(text);
    }

    // Kept as members because update() and the toggle handler reach these views long after
    // loadView() has returned.
    std::shared_ptr<TextView> status_;
    View::Ptr area_;
    int toggled_ = 0, singles_ = 0, doubles_ = 0;
    double panX_ = 0, panVX_ = 0;
};

class DemoDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunching(Application&) override {
        window_ = Window::create();
        // The root screen is set before the window is shown, so the window never appears without
        // one.
        window_->setRootViewController(std::make_shared<DemoScreen>());
        window_->makeKeyAndVisible();
        return true;
    }

  private:
    std::shared_ptr<Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main();
    std::vector<std::string> args(argv + 1, argv + argc);
    ApplicationOptions options;
    std::string error;
    // Parsing takes the arguments it knows out of the list, so anything left is an error too. In
    // that case the error text is empty and the usage message says "unexpected arguments".
    if (!Application::parseOptions(args, options, &error) || !args.empty()) {
        std::fprintf(stderr,
                     "ui_core_demo: %s\nusage: ui_core_demo [--device phone|phone-tall|tablet] "
                     "[--scale N] [--automation FILE|-]\n",
                     error.empty() ? "unexpected arguments" : error.c_str());
        return 2;
    }
    // The options must be in place before run() starts the application.
    Application::shared().configure(options);
    return Application::shared().run(std::make_shared<DemoDelegate>());
}
