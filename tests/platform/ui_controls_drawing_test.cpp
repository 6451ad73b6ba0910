// What the controls draw: shortened labels that keep both ends of a text, fonts, and pixels
// of screenshots with text, a picture and a rounded gradient; and controls built from a
// layout file.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls/gradient_view.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/core/layout.h"
#include "tests/platform/ui_controls_support.h"
#include "tests/support/fixtures.h"

using namespace ui;
using uicontrols::ControlsTest;

namespace {

// The character U+2026 in UTF-8. It takes three bytes, and the positions and lengths taken from it
// below are bytes as well; the sample text is ASCII, so there a byte is a character.
const std::string kEllipsis = "\xE2\x80\xA6";

// Each channel is compared on its own, alpha included. Channels run from 0 to 1, so the default
// tolerance of 0.03 is between 7 and 8 steps of an 8-bit channel.
bool near(Color a, Color b, float tolerance = 0.03f) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string describe(Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ", " + std::to_string(c.a) + ")";
}

// The search moves on by one byte after a match, so overlapping matches count: "aa" is found twice
// in "aaa".
size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

using DrawingTest = ControlsTest;

}  // namespace

TEST_F(DrawingTest, LongLabelsAreShortenedAtTheChosenPlaceAndFit) {
    const std::string text = "Holiday_in_the_mountains_with_the_whole_family_2012_part_one.mkv";
    // An end counts as kept when at least four bytes of it are shown. False therefore means fewer
    // than four, not necessarily none.
    struct Case {
        LineBreak mode;
        bool keepsHead;
        bool keepsTail;
    };
    const Case cases[] = {
        {LineBreak::TruncateMiddle, true, true},
        {LineBreak::TruncateHead, false, true},
        {LineBreak::TruncateTail, true, false},
    };
    for (const Case& c : cases) {
        auto label = Label::create(Rect(10, 10, 180, 20));
        label->setFont(Font::boldSystem(20));
        label->setLineBreakMode(c.mode);
        label->setTextAlignment(TextAlignment::Center);
        label->setText(text);
        root()->addSubview(label);
        const std::string shown = label->displayedText();
        EXPECT_EQ(count(shown, kEllipsis), 1u) << shown;
        // The upper limit is the label's width. The lower one, two thirds of it, catches a
        // shortening that drops far more text than it needs to.
        EXPECT_LE(label->displayedTextSize().width, 180.0) << shown;
        EXPECT_GT(label->displayedTextSize().width, 120.0) << shown;
        const size_t dots = shown.find(kEllipsis);
        const std::string head = shown.substr(0, dots);
        const std::string tail = shown.substr(dots + kEllipsis.size());
        // What is shown is the text's own beginning and end, with the ellipsis between.
        EXPECT_EQ(text.compare(0, head.size(), head), 0) << shown;
        // With TruncateTail the tail may be empty. The comparison then starts at text.size() with
        // length 0, which std::string allows, and an empty part equals an empty part.
        EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << shown;
        EXPECT_EQ(head.size() >= 4, c.keepsHead) << shown;
        EXPECT_EQ(tail.size() >= 4, c.keepsTail) << shown;
        if (c.mode == LineBreak::TruncateMiddle) {
            EXPECT_NE(shown.find("Holi"), std::string::npos);
            EXPECT_NE(shown.find(".mkv"), std::string::npos);
        }
        // The automation dump keeps the whole text.
        EXPECT_EQ(label->dump()["text"], text);
        // The next mode's label has the same frame, so this one is taken away before it is added.
        label->removeFromSuperview();
    }
    // A text that fits is shown whole, and several lines wrap inside the height.
    auto shortLabel = Label::create(Rect(0, 0, 180, 20));
    shortLabel->setLineBreakMode(LineBreak::TruncateMiddle);
    shortLabel->setText("clip.avi");
    EXPECT_EQ(shortLabel->displayedText(), "clip.avi");
    // Displayed lines are joined by a newline, so one newline means both permitted lines are used.
    // That the text starts with "one two" shows the first line was not broken after its first
    // word.
    auto lines = Label::create(Rect(0, 0, 120, 60));
    lines->setFont(Font::system(14));
    lines->setNumberOfLines(2);
    lines->setLineBreakMode(LineBreak::WordWrap);
    lines->setText("one two three four five six seven eight nine ten");
    std::string wrapped = lines->displayedText();
    EXPECT_EQ(count(wrapped, "\n"), 1u) << wrapped;
    EXPECT_EQ(wrapped.rfind("one two", 0), 0u) << wrapped;
}

TEST_F(DrawingTest, ArialIsTheMetricCompatibleLiberationSans) {
    // Regular and bold are asked for separately, since each is a face of its own and could resolve
    // to a different family.
    EXPECT_EQ(Font::named("Arial", 10).resolvedFamily(), "Liberation Sans");
    EXPECT_EQ(Font::named("Arial", 14, true).resolvedFamily(), "Liberation Sans");
    // Same widths as the font it stands for: a label in "Arial" measures as Liberation Sans.
    auto arial = Label::create(Rect(0, 0, 300, 20));
    arial->setFont(Font::named("Arial", 16));
    arial->setText("(1920x1080) 1:02:05 701.4 Mb");
    auto liberation = Label::create(Rect(0, 0, 300, 20));
    liberation->setFont(Font::named("Liberation Sans", 16));
    liberation->setText(arial->text());
    // Text, size and argument are the same for both labels, so only the font could make the widths
    // differ.
    EXPECT_DOUBLE_EQ(arial->sizeThatFits(Size()).width, liberation->sizeThatFits(Size()).width);
    EXPECT_EQ(arial->effectiveFont().resolvedFamily(), "Liberation Sans");
}

TEST_F(DrawingTest, ScreenshotShowsTextAPictureAndARoundedGradient) {
    // Frames are in the root view's coordinates, which start 20 below the top of the screen, while
    // the screenshot is read in screen pixels: a frame at y = 200 is looked up at 220. Plain green
    // differs from every colour drawn on it, so uncovered screen is easy to tell.
    root()->setBackgroundColor(Color::green());
    // Text: white on the green screen.
    auto label = Label::create(Rect(10, 10, 200, 40));
    label->setFont(Font::boldSystem(30));
    label->setTextColor(Color::whiteColor());
    label->setText("MMMM");
    root()->addSubview(label);
    // A picture: read back from a PNG file, shown aspect-fit in a wide box.
    std::vector<uint8_t> red(16 * 16 * 4);
    // Four bytes a pixel: red and alpha are set to full, while green and blue keep the zeros the
    // vector starts with. The result is opaque red.
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    auto dir = rvtest::scratchDirectory("ui_controls_png");
    // The 64 is the length of a row in bytes, 16 pixels of 4 bytes.
    ASSERT_TRUE(Image::fromRGBA(red.data(), 16, 16, 64, true)->writePNG(dir / "red.png"));
    std::string error;
    auto picture = Image::fromFile(dir / "red.png", &error);
    ASSERT_TRUE(picture) << error;
    // The box is 120 × 40, so the 16 × 16 picture is scaled by 40 / 16 = 2.5 to 40 × 40 and
    // centred from x = 50 to 90. Of the pixels read below, 52 and 70 lie inside it and 15 lies
    // outside.
    auto image = ImageView::create(Rect(10, 60, 120, 40));
    image->setContentMode(ContentMode::AspectFit);
    image->setImage(picture);
    root()->addSubview(image);
    // A gradient from red at the top to blue at the bottom, with round corners and a border.
    auto gradient = GradientView::create(Rect(40, 200, 200, 100));
    gradient->setColors({Color::red(), Color::blue()});
    gradient->setCornerRadius(20);
    gradient->setBorderWidth(2);
    gradient->setBorderColor(Color::black());
    root()->addSubview(gradient);
    // A half-transparent gradient over green at fixed locations.
    auto glass = GradientView::create(Rect(260, 200, 50, 100));
    // Over green each channel becomes 0.4 × colour + 0.6 × screen. White gives (0.4, 1, 0.4) and
    // black gives (0, 0.6, 0), the two values expected below.
    glass->setColors({Color::whiteColor().withAlpha(0.4f), Color::black().withAlpha(0.4f)});
    // The second colour is reached half way down and holds from there to the bottom edge.
    glass->setLocations({0.0, 0.5});
    root()->addSubview(glass);
    ASSERT_TRUE(settle());

    auto shot = window_->snapshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 320);
    // Some of the label's pixels are white text, the rest green screen.
    int white = 0;
    // The area is the label's frame moved down by 20, 200 × 40 = 8000 pixels. Over 200 of them
    // must be nearly pure white, so the blended edges of the letters do not count.
    for (int y = 30; y < 70; ++y)
        for (int x = 10; x < 210; ++x)
            if (near(shot->pixel(x, y), Color(1, 1, 1, 1), 0.05f)) ++white;
    EXPECT_GT(white, 200);
    // The picture fills a 40 × 40 square in the middle of its box; the sides show the screen.
    EXPECT_TRUE(near(shot->pixel(70, 100), Color::red())) << describe(shot->pixel(70, 100));
    EXPECT_TRUE(near(shot->pixel(52, 100), Color::red()));
    EXPECT_TRUE(near(shot->pixel(15, 100), Color::green())) << describe(shot->pixel(15, 100));
    // Gradient: the corner is rounded off (the screen shows), the centre is half way between
    // red and blue, the top edge is the border.
    const int gx = 40, gy = 220;
    // The corner's arc has its centre 20 in from both sides. This pixel and the one near the
    // opposite corner are each about 26 from their arc's centre, beyond the radius of 20, so
    // neither the fill nor the border covers them.
    EXPECT_TRUE(near(shot->pixel(gx + 1, gy + 1), Color::green()))
        << describe(shot->pixel(gx + 1, gy + 1));
    EXPECT_TRUE(near(shot->pixel(gx + 198, gy + 98), Color::green()));
    Color centre = shot->pixel(gx + 100, gy + 50);
    EXPECT_TRUE(near(centre, Color(0.5f, 0, 0.5f), 0.04f)) << describe(centre);
    // This asks the gradient for its colour directly, without drawing, so a failure here points to
    // the interpolation and one only in the pixel above points to the drawing.
    EXPECT_TRUE(near(gradient->colorAt(0.5), Color(0.5f, 0, 0.5f, 1)));
    // The border is 2 thick and lies inside the frame, so the view's first row is already black.
    EXPECT_TRUE(near(shot->pixel(gx + 100, gy), Color::black(), 0.05f))
        << describe(shot->pixel(gx + 100, gy));
    // Ten rows into a height of 100 is a tenth of the way, 0.9 red and 0.1 blue, and well clear of
    // the border.
    EXPECT_TRUE(near(shot->pixel(gx + 100, gy + 10), Color(0.9f, 0, 0.1f), 0.06f))
        << describe(shot->pixel(gx + 100, gy + 10));
    // The see-through gradient: white at 40% over green at the top, black at 40% from half
    // way down.
    EXPECT_TRUE(near(shot->pixel(285, gy), Color(0.4f, 1.0f, 0.4f), 0.03f))
        << describe(shot->pixel(285, gy));
    // Row 80 is past the half-way location, so the black is no longer mixed with white.
    EXPECT_TRUE(near(shot->pixel(285, gy + 80), Color(0, 0.6f, 0), 0.03f))
        << describe(shot->pixel(285, gy + 80));
    // The screenshot as a file, as automation writes it.
    run("screenshot " + (dir / "shot.png").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "shot.png"));
}

namespace {

// Stands in for a screen's controller. The constructor registers its members and counters under
// the names the layout file uses, so it must have run before the loader looks them up; the loader
// then fills the outlets and connects the actions. It also serves as the table's data source,
// through the file's "owner" connection.
class LayoutOwner : public ViewController, public TableViewDataSource {
  public:
    LayoutOwner() {
        bindOutlet("titleLabel", titleLabel);
        bindOutlet("slider", slider);
        bindOutlet("table", table);
        bindAction("backButton:", [this](View&) { ++backs; });
        bindAction("progressDidChange:", [this](View&) { ++changes; });
    }
    // Three rows of 50 make 150, which fits the table's height of 300, so all of them are visible
    // at once.
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView&, const IndexPath& p) override {
        auto cell = TableViewCell::create();
        cell->textLabel()->setText("row " + std::to_string(p.row));
        return cell;
    }
    Label::Ptr titleLabel;
    Slider::Ptr slider;
    TableView::Ptr table;
    int backs = 0;
    int changes = 0;
};

}  // namespace

TEST_F(DrawingTest, LayoutFilesBuildTheControlsAndBindThem) {
    auto owner = std::make_shared<LayoutOwner>();
    // The slider, label and table are reached through outlets, while the button has only a name,
    // which the tap-view command below uses. Outlet and action names must match those bound in
    // LayoutOwner, including the colon at the end of an action.
    const nlohmann::json file = R"({
      "frame": [0, 0, 320, 460],
      "subviews": [
        {"class": "ImageView", "frame": [0, 0, 320, 40], "contentMode": "aspectFill"},
        {"class": "Label", "outlet": "titleLabel", "frame": [48, 5, 45, 20],
         "text": "0:00:00", "font": {"family": "system", "size": 12},
         "textAlignment": "right", "lineBreakMode": "truncateMiddle", "textColor": "black"},
        {"class": "Button", "name": "back", "frame": [0, 4, 50, 24],
         "title": {"normal": "Back", "highlighted": "Back!"}, "titleColor": "white",
         "showsTouchWhenHighlighted": true, "actions": {"touchUpInside": "backButton:"}},
        {"class": "Slider", "outlet": "slider", "frame": [95, 4, 145, 20], "continuous": false,
         "minimumTrackTintColor": "black", "maximumTrackTintColor": "gray", "value": 0.5,
         "actions": {"valueChanged": "progressDidChange:"}},
        {"class": "GradientView", "frame": [30, 370, 260, 75], "cornerRadius": 5,
         "borderWidth": 1, "colors": [[1, 1, 1, 0.4], [0, 0, 0, 0.4]], "locations": [0, 0.9]},
        {"class": "ActivityIndicator", "style": "whiteLarge", "frame": [141, 211, 37, 37]},
        {"class": "VolumeSlider", "frame": [35, 420, 250, 20]},
        {"class": "TableView", "outlet": "table", "frame": [0, 46, 320, 300], "rowHeight": 50,
         "separatorColor": [0.26, 0.26, 0.26, 1], "backgroundColor": "clear",
         "connections": {"dataSource": "owner"}}
      ]
    })"_json;
    std::string error;
    View::Ptr view = LayoutLoader::build(file, owner.get(), "controls-test", &error);
    ASSERT_TRUE(view) << error;
    ASSERT_TRUE(owner->titleLabel);
    EXPECT_EQ(owner->titleLabel->text(), "0:00:00");
    EXPECT_EQ(owner->titleLabel->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(owner->titleLabel->lineBreakMode(), LineBreak::TruncateMiddle);
    EXPECT_DOUBLE_EQ(owner->titleLabel->font().size, 12);
    ASSERT_TRUE(owner->slider);
    EXPECT_FALSE(owner->slider->isContinuous());
    EXPECT_FLOAT_EQ(owner->slider->value(), 0.5f);
    ASSERT_TRUE(owner->table);
    // The connection's "owner" means the object passed to build, so the table must hold that same
    // pointer.
    EXPECT_EQ(owner->table->dataSource(), owner.get());
    EXPECT_DOUBLE_EQ(owner->table->rowHeight(), 50);

    root()->addSubview(view);
    // The cells are counted right after this, so the layout is done now and not left to a later
    // turn of the loop.
    view->layoutIfNeeded();
    EXPECT_EQ(owner->table->visibleCells().size(), 3u);
    run("tap-view back");
    EXPECT_EQ(owner->backs, 1);
    // Screen y = 34 is y = 14 in the view, inside the slider's 4 to 24, and x = 100 is just past
    // its left edge at 95. The file turns continuous reports off, so the whole drag counts as one
    // change.
    run("pan 100 34 100 0 400");
    EXPECT_EQ(owner->changes, 1);

    // Bad properties are errors that name the view.
    for (const char* bad : {
             R"({"subviews": [{"class": "Button", "name": "b", "buttonType": "round"}]})",
             R"({"subviews": [{"class": "Button", "name": "b", "title": {"pressed": "x"}}]})",
             R"({"subviews": [{"class": "ImageView", "name": "i", "image": "no-such-art"}]})",
             R"({"subviews": [{"class": "TableView", "name": "t", "style": "fancy"}]})",
             R"({"subviews": [{"class": "GradientView", "name": "g", "colors": "red"}]})",
         }) {
        // A new string for each case, so that the message of an earlier failure cannot satisfy the
        // check for a later one.
        std::string message;
        // Each text is valid JSON with one value the loader cannot use: an unknown button type,
        // title state or table style, a picture that does not exist, or colours given as a word.
        // The build as a whole must then give no view.
        EXPECT_FALSE(LayoutLoader::build(nlohmann::json::parse(bad), owner.get(), "bad", &message))
            << bad;
        EXPECT_FALSE(message.empty());
    }
}
