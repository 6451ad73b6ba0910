// Views without a window: geometry, autoresizing, the tree, conversions, hit testing, the
// automation dump, layout files, fonts and text truncation, images.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/ui/core/drawing.h"
#include "platform/ui/core/layout.h"
#include "platform/ui/core/view.h"
#include "platform/ui/core/view_controller.h"
#include "tests/platform/ui_core_support.h"
#include "tests/support/fixtures.h"

using namespace ui;

namespace {

// Compares with a tiny tolerance because scaled and rotated geometry is floating point. The checks
// are non-fatal, so one failure reports every component that differs, each with the whole actual
// rectangle.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << toString(actual);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << toString(actual);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << toString(actual);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << toString(actual);
}

}  // namespace

TEST(UiView, FrameBoundsAndCenterAgree) {
    auto v = View::create({10, 20, 100, 50});
    expectRect(v->frame(), {10, 20, 100, 50});
    expectRect(v->bounds(), {0, 0, 100, 50});
    // The centre is given in the superview's coordinates: 10 + 100/2 = 60 and 20 + 50/2 = 45.
    EXPECT_EQ(v->center(), Point(60, 45));
    // Moving the centre keeps the size, so the origin follows: 100 - 100/2 = 50 and 100 - 50/2 =
    // 75.
    v->setCenter({100, 100});
    expectRect(v->frame(), {50, 75, 100, 50});
    // A new bounds size is applied about the unchanged centre (100, 100), giving an origin of 100
    // - 40/2 = 80. The bounds origin (5, 5) shifts only the inner coordinates and leaves the frame
    // alone.
    v->setBounds({5, 5, 40, 40});
    expectRect(v->frame(), {80, 80, 40, 40});
    EXPECT_EQ(v->bounds().origin, Point(5, 5));
}

// Superview grows from 320×460 to 480×300 (a phone turning to landscape under the status
// bar); each row is a subview's mask, its frame before and after.
TEST(UiView, AutoresizingDistributesTheChangeOverFlexibleParts) {
    struct Case {
        const char* what;
        unsigned mask;
        Rect before, after;
    };
    // The width changes by +160 and the height by -160, and the flexible parts of each axis share
    // the change in proportion to their old lengths. The bottom panel has margins of 30 on both
    // sides, so each gets 80 and x becomes 110, while its top margin takes the whole loss: 370 -
    // 160 = 210. With left margin 10 and width 30 flexible, the shares are 40 and 120. Margins of
    // length zero get nothing, so the frame view puts everything into its size.
    const Case cases[] = {
        {"none", AutoresizingNone, {30, 370, 260, 75}, {30, 370, 260, 75}},
        {"bottom panel: side and top margins",
         FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin,
         {30, 370, 260, 75},
         {110, 210, 260, 75}},
        {"slider: flexible width", FlexibleWidth, {95, 4, 145, 20}, {95, 4, 305, 20}},
        {"remaining label: flexible left", FlexibleLeftMargin, {242, 5, 50, 20}, {402, 5, 50, 20}},
        {"frame view: everything",
         FlexibleSize | FlexibleMargins,
         {0, 0, 320, 460},
         {0, 0, 480, 300}},
        {"left margin and width share by length",
         FlexibleLeftMargin | FlexibleWidth,
         {10, 0, 30, 10},
         {10 + 160.0 * 10 / 40, 0, 30 + 160.0 * 30 / 40, 10}},
        {"top bar: width only", FlexibleWidth, {0, 0, 320, 40}, {0, 0, 480, 40}},
        {"bottom margin only", FlexibleBottomMargin, {0, 100, 10, 10}, {0, 100, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = View::create({0, 20, 320, 460});
        auto child = View::create(c.before);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The child must have its mask and be in the tree by now, because the resize of the parent
        // is what triggers the distribution. The parent's own y of 20 plays no part, since child
        // frames are relative to the parent.
        parent->setFrame({0, 20, 480, 300});
        expectRect(child->frame(), c.after);
    }
}

TEST(UiView, AutoresizingReachesGrandchildrenAndCanBeTurnedOff) {
    auto root = View::create({0, 0, 100, 100});
    auto middle = View::create({0, 0, 100, 100});
    middle->setAutoresizingMask(FlexibleSize);
    auto leaf = View::create({10, 10, 80, 80});
    leaf->setAutoresizingMask(FlexibleWidth);
    root->addSubview(middle);
    middle->addSubview(leaf);
    root->setFrame({0, 0, 200, 100});
    // The change passes through two levels: the middle view grows from 100 to 200, so the leaf
    // gets 80 + 100 = 180. Its height is not flexible and stays 80.
    expectRect(leaf->frame(), {10, 10, 180, 80});

    // The switch governs a view's own children, not the view itself: the middle view still follows
    // the root to 300, but the leaf keeps the 180 it had before.
    middle->setAutoresizesSubviews(false);
    root->setFrame({0, 0, 300, 100});
    expectRect(middle->frame(), {0, 0, 300, 100});
    expectRect(leaf->frame(), {10, 10, 180, 80});
}

TEST(UiView, SubviewOrderOperations) {
    auto root = View::create({0, 0, 100, 100});
    auto a = View::create(), b = View::create(), c = View::create(), d = View::create();
    a->setName("a");
    b->setName("b");
    c->setName("c");
    d->setName("d");
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, b);  // a c b
    root->insertSubviewAbove(d, a);  // a d c b
    // Joins the names from back to front, reading the tree afresh at each call, so the same lambda
    // serves after every change.
    auto names = [&] {
        std::string s;
        for (auto& v : root->subviews()) s += v->name();
        return s;
    };
    EXPECT_EQ(names(), "adcb");
    root->bringSubviewToFront(a);
    EXPECT_EQ(names(), "dcba");
    root->sendSubviewToBack(b);
    EXPECT_EQ(names(), "bdca");
    // Inserting a view that is already a child moves it instead of duplicating it: without "a" the
    // order is "bdc", and position 1 then gives "badc".
    root->insertSubviewAt(a, 1);
    EXPECT_EQ(names(), "badc");
    c->removeFromSuperview();
    EXPECT_EQ(names(), "bad");
    EXPECT_EQ(c->superview(), nullptr);

    // Moving a view to another superview takes it out of the first.
    auto other = View::create();
    other->addSubview(a);
    EXPECT_EQ(names(), "bd");
    EXPECT_EQ(a->superview(), other);

    // A view cannot become its own descendant.
    a->addSubview(other);
    // At this point "other" is the superview of "a", so adding it to "a" would close a loop. The
    // request is ignored, and both the child list and the superview link stay as they were.
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());
}

TEST(UiView, FindByTagAndName) {
    auto root = View::create();
    auto a = View::create();
    auto b = View::create();
    a->setTag(7);
    b->setName("deep");
    root->addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(root->viewWithTag(7), a);
    // The named view is a grandchild of the root, so the search has to go deeper than the direct
    // subviews. A search without a match gives null.
    EXPECT_EQ(root->findByName("deep"), b);
    EXPECT_EQ(root->findByName("missing"), nullptr);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST(UiView, ConvertPointsThroughOffsetsBoundsOriginAndRotation) {
    auto root = View::create({0, 0, 320, 480});
    auto a = View::create({10, 20, 100, 100});
    auto b = View::create({5, 5, 50, 50});
    root->addSubview(a);
    a->addSubview(b);
    // Each step up adds the frame origin of the view being left: 0 + 5 + 10 = 15 and 0 + 5 + 20 =
    // 25. The next line goes the opposite way and must undo this exactly.
    EXPECT_EQ(b->convertPointTo({0, 0}, root.get()), Point(15, 25));
    EXPECT_EQ(root->convertPointTo({15, 25}, b.get()), Point(0, 0));
    EXPECT_EQ(b->convertPointTo({1, 2}, a.get()), Point(6, 7));

    // Scrolling: the bounds origin moves the content.
    a->setBounds({0, 30, 100, 100});
    // On the way out of a view its bounds origin is subtracted before its frame origin is added: y
    // = 0 + 5 - 30 + 20 = -5. The x axis is not scrolled and stays at 15.
    EXPECT_EQ(b->convertPointTo({0, 0}, root.get()), Point(15, -5));

    // A quarter turn clockwise about the centre.
    auto r = View::create({100, 100, 40, 20});  // centre (120, 110)
    root->addSubview(r);
    r->setRotation(M_PI / 2);
    // Relative to the centre the corner is at (-20, -10). With y pointing down, a clockwise
    // quarter turn maps (x, y) to (-y, x), which gives (10, -20) and so (130, 90) in the root.
    Point p = r->convertPointTo({0, 0}, root.get());  // top left corner
    EXPECT_NEAR(p.x, 130, 1e-9);
    EXPECT_NEAR(p.y, 90, 1e-9);
    Point back = r->convertPointFrom(p, root.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // Converting a rectangle yields the upright box around the turned shape, so a quarter turn
    // swaps 40×20 into 20×40.
    Rect box = r->convertRectTo(r->bounds(), nullptr);
    EXPECT_NEAR(box.width(), 20, 1e-9);
    EXPECT_NEAR(box.height(), 40, 1e-9);
}

// In root coordinates the front view covers 50 to 150 and its child 60 to 80 on both axes, while
// the back view covers 0 to 100. The point (65, 65) lies in all three, and the deepest view of the
// topmost sibling wins. A point inside the root but outside its subviews gives the root, and one
// outside the root gives null.
TEST(UiView, HitTestingSkipsHiddenTransparentAndInertViews) {
    auto root = View::create({0, 0, 200, 200});
    auto back = View::create({0, 0, 100, 100});
    auto front = View::create({50, 50, 100, 100});
    auto child = View::create({10, 10, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);
    EXPECT_EQ(root->hitTest({120, 120}), front);
    EXPECT_EQ(root->hitTest({65, 65}), child);
    EXPECT_EQ(root->hitTest({20, 20}), back);
    EXPECT_EQ(root->hitTest({190, 10}), root);
    EXPECT_EQ(root->hitTest({250, 10}), nullptr);

    // The point (75, 75) is also inside the child, so the answer shows that hiding a view takes
    // its whole subtree out of hit testing. Zero alpha and disabled interaction below act in the
    // same way.
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({75, 75}), back);
    front->setHidden(false);
    front->setAlpha(0.0);
    EXPECT_EQ(root->hitTest({75, 75}), back);
    front->setAlpha(1.0);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({65, 65}), back);
    // A subview outside its superview's bounds cannot be hit there.
    front->setUserInteractionEnabled(true);
    // In root coordinates this view covers 170 to 200, but its superview ends at 150. The search
    // does not enter the superview for a point beyond its bounds, so the root answers.
    auto outside = View::create({120, 120, 30, 30});
    front->addSubview(outside);
    EXPECT_EQ(root->hitTest({180, 180}), root);
}

namespace {

// Counts how often layout really runs, which tells a request for layout apart from a pass that was
// carried out.
class LayoutCounter : public View {
  public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

// Supplies the two hooks that the dump uses: className fills the "class" entry, and describe adds
// entries of the view's own to the same JSON object.
class Labelled : public View {
  public:
    using View::View;
    std::string text;
    std::string className() const override { return "Labelled"; }
    void describe(nlohmann::json& out) const override { out["text"] = text; }
};

}  // namespace

TEST(UiView, LayoutRunsOncePerRequestAndAfterSizeChanges) {
    auto v = std::make_shared<LayoutCounter>(Rect(0, 0, 10, 10));
    // A new view starts with layout pending, so the first call runs it without any request. The
    // second call finds nothing to do.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->setNeedsLayout();
    // Two requests before a pass collapse into one, so the count goes from 1 to 2 and not to 3.
    v->setNeedsLayout();
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    v->setCenter({50, 50});  // a move is not a size change
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    // Here the width changes from 10 to 20, which marks the view for layout without an explicit
    // request.
    v->setFrame({0, 0, 20, 10});
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
}

TEST(UiView, DumpShowsScreenFramesAndWhatViewsDescribe) {
    auto root = View::create({0, 20, 320, 460});
    root->setName("root");
    auto label = std::make_shared<Labelled>(Rect(10, 10, 100.0 / 3, 20));
    label->setName("title");
    label->text = "Hello";
    label->setAlpha(0.5);
    label->setHidden(true);
    label->setTag(4);
    root->addSubview(label);
    nlohmann::json d = root->dump();
    EXPECT_EQ(d["class"], "View");
    EXPECT_EQ(d["name"], "root");
    EXPECT_EQ(d["frame"], nlohmann::json({0, 20, 320, 460}));
    // This check is fatal because the lines below read the first child.
    ASSERT_EQ(d["children"].size(), 1u);
    const auto& c = d["children"][0];
    EXPECT_EQ(c["class"], "Labelled");
    EXPECT_EQ(c["name"], "title");
    // The dump gives positions on the screen, not in the superview: y is 20 + 10 = 30. The width
    // of 100/3 is rounded to three decimals. The label is dumped although it is hidden, with that
    // state as an entry.
    EXPECT_EQ(c["frame"], nlohmann::json({10, 30, 33.333, 20}));
    EXPECT_EQ(c["hidden"], true);
    EXPECT_EQ(c["alpha"], 0.5);
    EXPECT_EQ(c["text"], "Hello");
    EXPECT_EQ(c["tag"], 4);
    EXPECT_TRUE(c["children"].empty());
}

// --- Layout files -----------------------------------------------------------------------------

namespace {

class Tappable : public View {
  public:
    using View::View;
    std::string className() const override { return "Tappable"; }
    std::function<void(View&)> onTap;
    std::string caption;
    // Returning false tells the loader that the view has no such event, and the loader turns that
    // into its error message. On success the view keeps the action for later calls.
    bool connectAction(const std::string& event, std::function<void(View&)> action) override {
        if (event != "touchUpInside") return false;
        onTap = std::move(action);
        return true;
    }
    bool connectOwner(const std::string& property, ViewController& owner) override {
        if (property != "delegate") return false;
        delegate = &owner;
        return true;
    }
    // A plain pointer that does not own the screen. The screen itself holds this view through its
    // outlet, so an owning pointer here would form a cycle.
    ViewController* delegate = nullptr;
};

class LayoutScreen : public ViewController {
  public:
    // These names are what the "outlet" and "actions" entries of a layout refer to. An outlet is
    // bound to a typed pointer, so the loader can refuse a view of the wrong class. The action
    // captures this object, so the screen must outlive any view that can still call it.
    LayoutScreen() {
        bindOutlet("header", header);
        bindOutlet("button", button);
        bindAction("backButton", [this](View& sender) { taps.push_back(sender.name()); });
    }
    std::shared_ptr<View> header;
    std::shared_ptr<Tappable> button;
    std::vector<std::string> taps;
};

// The registration lives in the loader and not in a test, so each test that needs the class calls
// this itself and does not depend on another having run first. The factory reads only the caption;
// the frame, name and other common entries are applied by the loader.
void registerTappable() {
    LayoutLoader::registerClass("Tappable", [](const nlohmann::json& node, LayoutContext& ctx) {
        auto v = std::make_shared<Tappable>();
        layout::readString(node, "caption", v->caption, ctx);
        return v;
    });
}

}  // namespace

TEST(UiLayout, BuildsTreeBindsOutletsActionsAndConnections) {
    registerTappable();
    auto description = nlohmann::json::parse(R"({
        "frame": [0, 0, 320, 460], "backgroundColor": "#102030",
        "subviews": [
            {"outlet": "header", "frame": [0, 0, 320, 40], "autoresizing": ["flexibleWidth"],
             "backgroundColor": [1, 0, 0], "alpha": 0.5, "tag": 3, "contentMode": "aspectFit",
             "clipsToBounds": true},
            {"class": "Tappable", "outlet": "button", "name": "back", "caption": "Back",
             "frame": [10, 5, 50, 30], "autoresizing": "flexibleMargins",
             "actions": {"touchUpInside": "backButton:"},
             "connections": {"delegate": "owner"}, "hidden": true}
        ]})");
    LayoutScreen owner;
    std::string error;
    auto root = LayoutLoader::build(description, &owner, "test", &error);
    // The error text is printed on failure, and the test stops there because the rest dereferences
    // the root.
    ASSERT_TRUE(root) << error;
    // A six-digit colour has no alpha part and is taken as opaque, hence the ff at the end of the
    // expected value.
    EXPECT_EQ(root->backgroundColor(), Color::rgba(0x102030ff));
    ASSERT_EQ(root->subviews().size(), 2u);
    ASSERT_EQ(owner.header, root->subviews()[0]);
    // This node has no "name", so the outlet's name is used in its place. The button gives both,
    // and there the explicit name "back" wins.
    EXPECT_EQ(owner.header->name(), "header");
    EXPECT_EQ(owner.header->autoresizingMask(), unsigned(FlexibleWidth));
    EXPECT_EQ(owner.header->backgroundColor(), Color(1, 0, 0, 1));
    // The view's alpha is a property of its own and is not multiplied into the background colour,
    // which keeps an alpha of 1.
    EXPECT_EQ(owner.header->alpha(), 0.5);
    EXPECT_EQ(owner.header->tag(), 3);
    EXPECT_EQ(owner.header->contentMode(), ContentMode::AspectFit);
    EXPECT_TRUE(owner.header->clipsToBounds());
    ASSERT_TRUE(owner.button);
    EXPECT_EQ(owner.button->caption, "Back");
    EXPECT_EQ(owner.button->name(), "back");
    EXPECT_TRUE(owner.button->isHidden());
    // The flags may be written as a single string, as here, or as a list, as for the header.
    EXPECT_EQ(owner.button->autoresizingMask(), unsigned(FlexibleMargins));
    EXPECT_EQ(owner.button->delegate, &owner);
    expectRect(owner.button->frame(), {10, 5, 50, 30});
    ASSERT_TRUE(owner.button->onTap);
    // Calls the stored action directly to follow the whole path from the view to the screen. The
    // layout says "backButton:" while the screen bound "backButton", so a trailing colon makes no
    // difference.
    owner.button->onTap(*owner.button);
    EXPECT_EQ(owner.taps, std::vector<std::string>{"back"});
}

TEST(UiLayout, ErrorsNameTheFileAndViewAndBindNothing) {
    registerTappable();
    struct Case {
        const char* what;
        const char* json;
        const char* expected;  // a part of the message
    };
    // Several rows place a valid "header" outlet before the faulty node. Since the header must
    // still be empty afterwards, bindings may only take effect once the whole tree has been built
    // without error.
    const Case cases[] = {
        {"unknown class", R"({"subviews": [{"class": "Nope", "name": "x"}]})",
         "unknown class \"Nope\""},
        {"unknown outlet", R"({"subviews": [{"outlet": "header"}, {"outlet": "missing"}]})",
         "no outlet \"missing\""},
        {"unknown action",
         R"({"subviews": [{"outlet": "header"}, {"class": "Tappable", "actions": {"touchUpInside": "nothing"}}]})",
         "no action"},
        {"event a view does not know",
         R"({"subviews": [{"outlet": "header"}, {"class": "Tappable", "actions": {"valueChanged": "backButton"}}]})",
         "no event \"valueChanged\""},
        {"outlet of the wrong class", R"({"subviews": [{"outlet": "button"}]})",
         "does not take a View"},
        {"bad colour", R"({"backgroundColor": "mauve"})", "not a colour"},
        {"bad frame", R"({"frame": [1, 2, 3]})", "[x, y, width, height]"},
        {"bad flag", R"({"autoresizing": ["flexibleEverything"]})", "unknown autoresizing flag"},
        {"connection to something else",
         R"({"class": "Tappable", "connections": {"delegate": "header"}})", "can only name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh screen for every row keeps a binding made by one case from showing up in the
        // next.
        LayoutScreen owner;
        std::string error;
        auto root = LayoutLoader::build(nlohmann::json::parse(c.json), &owner, "broken", &error);
        EXPECT_FALSE(root);
        // The name passed to build is the prefix of the message, which lets a reader find the
        // layout file at fault.
        EXPECT_NE(error.find("broken: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        if (std::string(c.what) != "outlet of the wrong class") {
            EXPECT_FALSE(owner.header);
        }
        EXPECT_FALSE(owner.button);
    }
}

TEST(UiLayout, MissingFileAndScreenFallBack) {
    std::string error;
    // The owner may be null here; the failure is reported through the empty result and the error
    // text, which contains the name asked for.
    EXPECT_FALSE(LayoutLoader::load("no-such-layout", nullptr, &error));
    EXPECT_NE(error.find("no-such-layout"), std::string::npos);
    // A screen whose layout cannot be loaded still gets a view (and says so on the console).
    ViewController screen("no-such-layout");
    ASSERT_TRUE(screen.view());
    EXPECT_TRUE(screen.view()->subviews().empty());
    // The replacement view is empty but has a flexible width and height, so it still follows the
    // size of whatever it is put into.
    EXPECT_EQ(screen.view()->autoresizingMask(), unsigned(FlexibleSize));
}

TEST(UiLayout, ColourForms) {
    struct Case {
        const char* json;
        Color expected;
    };
    // A list holds red, green, blue and an optional alpha that defaults to 1. In the eight-digit
    // form the last pair is the alpha: 0x80 is 128, so 128/255.
    const Case cases[] = {
        {R"([0.5, 0.25, 1])", Color(0.5f, 0.25f, 1.0f, 1.0f)},
        {R"([0, 0, 0, 0.4])", Color(0, 0, 0, 0.4f)},
        {R"("#ff000080")", Color(1, 0, 0, 128 / 255.0f)},
        {R"("clear")", Color::clear()},
        {R"("darkGray")", Color::darkGray()},
        {R"({"white": 0.26, "alpha": 1})", Color::white(0.26f)},
    };
    for (const Case& c : cases) {
        Color out;
        ASSERT_TRUE(layout::parseColor(nlohmann::json::parse(c.json), out)) << c.json;
        EXPECT_EQ(out, c.expected) << c.json;
    }
    Color out;
    // Five digits fit neither hexadecimal form, and two numbers are too few for a colour, so both
    // are refused rather than padded.
    EXPECT_FALSE(layout::parseColor(nlohmann::json::parse(R"("#12345")"), out));
    EXPECT_FALSE(layout::parseColor(nlohmann::json::parse(R"([1, 2])"), out));
}

// --- Fonts, text and images ------------------------------------------------------------------

TEST(UiDrawing, ArialAndTheSystemFontResolveToLiberationSans) {
    EXPECT_EQ(Font::named("Arial", 10).resolvedFamily(), "Liberation Sans");
    EXPECT_EQ(Font::system(12).resolvedFamily(), "Liberation Sans");
    EXPECT_EQ(Font::named("Helvetica", 12, true).resolvedFamily(), "Liberation Sans");
}

namespace {

// Where the ellipsis of a one-line layout sits: -1 none, 0 first run, 1 middle, 2 last run.
int ellipsisPlace(const std::string& text, LineBreak mode, double width) {
    // One pixel is enough, because the text is only laid out and never drawn; the context just
    // gives the layout something to be created for.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    TextStyle style;
    style.font = Font::named("Arial", 10);
    style.lineBreak = mode;
    PangoLayoutPtr layout = makeTextLayout(cr, text, style, width);
    int place = -1;
    // A fatal check cannot be used in a function that returns a value, so this one is non-fatal
    // and the clean-up below still runs.
    EXPECT_EQ(pango_layout_get_line_count(layout.get()), 1);
    // The line belongs to the layout and must not be freed or used after the layout is gone.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    int index = 0, count = static_cast<int>(g_slist_length(line->runs));
    for (GSList* r = line->runs; r; r = r->next, ++index) {
        // Pango puts an ellipsis into a run of its own and flags it, so its place among the runs
        // shows which part of the text was cut. With runs of text, ellipsis, text, the index is 1
        // of 3 and the result is 1. Index 0 is tested first, so an ellipsis that is the only run
        // counts as the first.
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
            place = index == 0 ? 0 : (index == count - 1 ? 2 : 1);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return place;
}

}  // namespace

TEST(UiDrawing, TruncationPutsTheEllipsisWhereAsked) {
    const std::string name = "a_very_long_video_file_name_from_the_documents_folder.mkv";
    EXPECT_EQ(ellipsisPlace(name, LineBreak::TruncateMiddle, 120), 1);
    EXPECT_EQ(ellipsisPlace(name, LineBreak::TruncateHead, 120), 0);
    EXPECT_EQ(ellipsisPlace(name, LineBreak::TruncateTail, 120), 2);
    // This name fits into the width of 120, so no ellipsis may appear even though a truncating
    // mode is set.
    EXPECT_EQ(ellipsisPlace("short.mkv", LineBreak::TruncateMiddle, 120), -1);

    TextStyle style;
    style.font = Font::named("Arial", 10);
    style.lineBreak = LineBreak::TruncateMiddle;
    // A width of 120 is a limit that truncation has to respect. A width of 0 means no limit, and
    // the second check proves that the name really is too long for 120.
    EXPECT_LE(measureText(name, style, 120).width, 120);
    EXPECT_GT(measureText(name, style, 0).width, 120);
}

TEST(UiDrawing, WrappedTextIsLimitedToItsLines) {
    TextStyle style;
    style.font = Font::system(12);
    style.lineBreak = LineBreak::WordWrap;
    // Zero lifts the limit on lines, so this first measurement gives the full wrapped height to
    // compare with.
    style.numberOfLines = 0;
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    const Size all = measureText(text, style, 60);
    style.numberOfLines = 2;
    const Size two = measureText(text, style, 60);
    style.numberOfLines = 1;
    const Size one = measureText(text, style, 60);
    EXPECT_GT(all.height, two.height);
    // The height of two lines is compared with twice that of one, and the tolerance of 2 leaves
    // room for rounding in the line heights.
    EXPECT_NEAR(two.height, 2 * one.height, 2);
}

TEST(UiDrawing, ImagesLoadWithNameScaleAndPixels) {
    const auto dir = rvtest::scratchDirectory("ui_core_images");
    // A 4×2 picture: left half opaque red, right half half-transparent blue.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    // The source operator writes colour and alpha as given instead of blending them with what is
    // already on the surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_rectangle(cr, 2, 0, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    const auto png = dir / "two.png";
    ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);

    std::string error;
    auto image = Image::fromFile(png, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->size(), Size(4, 2));
    EXPECT_EQ(image->name(), "two.png");
    // Cairo stores colours multiplied by alpha, so the blue half holds a blue of about 0.5.
    // Expecting 1 here means that pixel() divides the alpha out again. The stored values have only
    // 8 bits, hence the tolerances.
    Color left = image->pixel(0, 0), right = image->pixel(3, 1);
    EXPECT_NEAR(left.r, 1, 0.01);
    EXPECT_NEAR(left.a, 1, 0.01);
    EXPECT_NEAR(right.b, 1, 0.02);
    EXPECT_NEAR(right.a, 0.5, 0.01);

    // The same bytes through the loader, and a broken file.
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto fromBytes = Image::fromData(bytes, &error);
    ASSERT_TRUE(fromBytes) << error;
    EXPECT_EQ(fromBytes->pixelHeight(), 2);
    // Half of the file still starts like a valid PNG, so the failure has to come from the decoding
    // and must leave a message.
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(Image::fromData(bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Image::fromFile(dir / "missing.png", &error));

    // Aspect fill and centre crop keeps the middle.
    auto square = image->scaledAndCropped({2, 2});
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 2);
    EXPECT_NEAR(square->pixel(0, 0).r, 1, 0.05);
    EXPECT_NEAR(square->pixel(1, 0).b, 1, 0.05);
}

TEST(UiDrawing, NamedImagesComeFromTheResourcesAndPreferSharperFiles) {
    // An image cached by an earlier test could otherwise answer in place of a fresh lookup under
    // the configuration set below.
    Image::clearCache();
    ApplicationOptions tablet;
    tablet.device = DeviceClass::Tablet;
    Application::shared().configure(tablet);  // scale 1
    auto plain = Image::named("back2.png");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scale(), 1.0);
    EXPECT_EQ(plain->name(), "back2.png");
    // Compares pointers, so it holds only if both spellings lead to the same cached object.
    EXPECT_EQ(Image::named("back2"), plain);  // ".png" is implied, and the cache answers
    EXPECT_FALSE(Image::named("no_such_picture.png"));
    // This test does not use the UiTest fixture, so it has to put the shared application back to
    // its default options itself.
    Application::shared().configure(ApplicationOptions());
}

TEST(UiGeometry, ContentRectForModes) {
    const Rect bounds(0, 0, 100, 50);
    const Size picture(200, 200);
    // Fitting takes the smaller ratio, min(100/200, 50/200) = 0.25, which gives 50×50 centred at x
    // = (100 - 50)/2 = 25. Filling takes the larger, 0.5, which gives 100×100 and a y of (50 -
    // 100)/2 = -25, so the picture runs past the bounds above and below.
    expectRect(contentRect(ContentMode::AspectFit, picture, bounds), {25, 0, 50, 50});
    expectRect(contentRect(ContentMode::AspectFill, picture, bounds), {0, -25, 100, 100});
    expectRect(contentRect(ContentMode::ScaleToFill, picture, bounds), bounds);
    // The placing modes keep the picture's size and only position it: (100 - 10)/2 = 45 and (50 -
    // 10)/2 = 20 for the centre, and 100 - 10 = 90 and 50 - 10 = 40 for the bottom right corner.
    expectRect(contentRect(ContentMode::Center, {10, 10}, bounds), {45, 20, 10, 10});
    expectRect(contentRect(ContentMode::BottomRight, {10, 10}, bounds), {90, 40, 10, 10});
}
