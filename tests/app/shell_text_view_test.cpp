// The text view of the information pages: wrapping, the scrollable content, relayout when the
// width changes, and its layout-file class.
#include <gtest/gtest.h>

#include "platform/ui/controls/text_view.h"
#include "platform/ui/core/layout.h"

namespace {

// Two paragraphs around a blank line, long enough to wrap to more than 100 units at a width of
// 200. A shorter text would leave the tests nothing to scroll.
const char* kLongText =
    "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
    "The quick brown fox jumps over the lazy dog.\n\nA second paragraph, after a blank line, "
    "that is long enough to wrap over several lines of a narrow view.";

TEST(TextView, WrapsToItsWidthAndScrollsWhenTaller) {
    auto view = ui::TextView::create({0, 0, 200, 100});
    EXPECT_EQ(view->className(), "TextView");
    const double empty = view->textHeight();
    // Without text the height is the top and bottom insets alone; no empty line is counted.
    EXPECT_DOUBLE_EQ(empty, ui::TextView::kDefaultInsets.top + ui::TextView::kDefaultInsets.bottom);
    view->setText(kLongText);
    const double narrow = view->textHeight();
    EXPECT_GT(narrow, 100) << "the text is taller than the view";
    // The content keeps the width of the view and grows only downwards, which is why the largest
    // sideways offset is 0.
    EXPECT_EQ(view->contentSize().width, 200);
    EXPECT_EQ(view->contentSize().height, narrow);
    EXPECT_GT(view->maximumContentOffset().y, 0);
    EXPECT_EQ(view->maximumContentOffset().x, 0) << "never scrolls sideways";

    // Wider: fewer lines; the content follows the width.
    view->setFrame({0, 0, 600, 100});
    EXPECT_LT(view->textHeight(), narrow);
    EXPECT_EQ(view->contentSize().width, 600);
    EXPECT_EQ(view->contentSize().height, view->textHeight());

    // A blank line between paragraphs counts.
    auto oneParagraph = ui::TextView::create({0, 0, 600, 100});
    oneParagraph->setText("line");
    auto twoParagraphs = ui::TextView::create({0, 0, 600, 100});
    twoParagraphs->setText("line\n\nline");
    // The 16 is the default top and bottom insets together, taken off to leave the height of one
    // line. If that line were 20 high, the bound would be 50, and three lines with their insets
    // would give 76.
    EXPECT_GT(twoParagraphs->textHeight(), 2.5 * (oneParagraph->textHeight() - 16));

    // Larger type takes more room; insets add to the height.
    const double before = view->textHeight();
    view->setFont(ui::Font::system(28));
    EXPECT_GT(view->textHeight(), before * 1.5);
    const double withFont = view->textHeight();
    view->setTextInsets({30, 8, 30, 8});
    // Top and bottom insets now add up to 60 instead of 16, hence 44 more. The text has to wrap as
    // before for this to hold.
    EXPECT_NEAR(view->textHeight(), withFont + 44, 0.01);

    nlohmann::json out;
    view->describe(out);
    EXPECT_EQ(out["text"], kLongText);
}

TEST(TextView, ScrollingKeepsTheOffsetWithinTheText) {
    auto view = ui::TextView::create({0, 0, 200, 100});
    view->setText(kLongText);
    const double maxY = view->maximumContentOffset().y;
    view->setContentOffset({0, maxY});
    EXPECT_EQ(view->contentOffset().y, maxY);
    // A shorter text does not leave the view looking past its end.
    view->setText("short");
    // One short line fits in the frame's height of 100, so the largest offset left is 0 and the
    // old one is pulled back to it.
    EXPECT_EQ(view->contentOffset().y, 0);
}

TEST(TextView, LayoutFilesNameIt) {
    ui::registerTextViewClass();
    ui::registerTextViewClass();  // idempotent
    ASSERT_TRUE(ui::LayoutLoader::isRegistered("TextView"));
    const nlohmann::json root = {{"class", "View"},
                                 {"frame", {0, 0, 320, 460}},
                                 {"subviews",
                                  {{{"class", "TextView"},
                                    {"name", "txtInf"},
                                    {"frame", {10, 10, 300, 200}},
                                    {"text", "Hello"},
                                    {"font", {{"family", "system"}, {"size", 20}, {"bold", true}}},
                                    {"textColor", "#102030"},
                                    {"textAlignment", "center"},
                                    {"textInsets", {1, 2, 3, 4}},
                                    {"bounces", false}}}}};
    std::string error;
    ui::View::Ptr built = ui::LayoutLoader::build(root, nullptr, "test", &error);
    ASSERT_TRUE(built) << error;
    // The cast also checks that the loader made a real TextView; another class would give null and
    // stop the test here.
    auto text = std::dynamic_pointer_cast<ui::TextView>(built->findByName("txtInf"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Hello");
    EXPECT_EQ(text->font(), ui::Font::boldSystem(20));
    // A six-digit colour is read as opaque: #102030 becomes 0x102030ff, with alpha in the low
    // byte.
    EXPECT_EQ(text->textColor(), ui::Color::rgba(0x102030ff));
    EXPECT_EQ(text->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(text->textInsets(), (ui::EdgeInsets{1, 2, 3, 4}));
    EXPECT_FALSE(text->bounces());
    EXPECT_EQ(text->contentSize().width, 300);

    nlohmann::json bad = root;
    // Two insets where four are needed. The whole load has to fail with a null view, and the
    // message has to name the key.
    bad["subviews"][0]["textInsets"] = {1, 2};
    EXPECT_FALSE(ui::LayoutLoader::build(bad, nullptr, "bad", &error));
    EXPECT_NE(error.find("textInsets"), std::string::npos) << error;
}

}  // namespace
