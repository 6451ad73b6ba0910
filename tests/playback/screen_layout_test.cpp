// The video player screen's view tree as loadView builds it, and the pure rules of its HUD and
// its pan seeking.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/controls/gradient_view.h"
#include "playback/movie_info_panel.h"
#include "tests/playback/screen_support.h"

namespace {

ui::Rect frameOf(const ui::View::Ptr& v) {
    return v->frame();
}

// A missing image reads as "(none)", so a comparison fails with a readable name instead of
// dereferencing a null pointer.
std::string imageName(const ui::Image::Ptr& image) {
    return image ? image->name() : "(none)";
}

// No window: the layout is the one loadView builds from the application frame.
class ScreenLayoutTest : public ::testing::Test {
  protected:
    // The application object is shared by the whole process, so each test starts from the phone
    // setup whatever ran before it.
    void SetUp() override { configure(ui::DeviceClass::Phone); }
    // The frame test leaves the tablet configured after its last case; this puts the phone back
    // for whatever runs next in the same process.
    void TearDown() override { configure(ui::DeviceClass::Phone); }
    // Must run before a player's view is built, because the layout takes its sizes from the
    // application frame set up here. The status bar is shown explicitly, since the expected frames
    // start at y = 20, below it.
    static void configure(ui::DeviceClass device) {
        ui::ApplicationOptions options;
        options.device = device;
        options.scale = 1;
        ui::Application::shared().configure(options);
        ui::Application::shared().setStatusBarHidden(false);
    }
};

// The frames of one device class's application frame (W × H): every rule that depends on W and
// H, computed by hand for each device.
struct LayoutCase {
    ui::DeviceClass device;
    ui::Rect applicationFrame;
    // In the root view's coordinates: (30, H − 90, W − 60, 75). With H = 460 the top is at 370 and
    // the bottom at 445, 15 points above the edge.
    ui::Rect bottomHUD;
    // In the top bar's coordinates, with width W − 175: 145 points for W = 320 and 593 for W =
    // 768.
    ui::Rect slider;
    // Left edge of the remaining-time label, W − 78. For W = 320 that is 242, 2 points right of
    // the slider's end at 95 + 145 = 240.
    double remainingX;
    // In the bottom panel's coordinates. The 40-point play button is centred and its neighbours
    // sit 45 points to either side: a 260-point panel gives 130 − 20 = 110, then 65 and 155; a
    // 708-point one gives 334, then 289 and 379.
    double rewindX, playX, forwardX;
    // Also relative to the bottom panel: 5 points in from each side, so its width is the panel's
    // less 10.
    ui::Rect volume;
    const char* topBarImage;
};

// The tall phone differs from the phone only in height, which moves just the bottom panel and the
// busy indicator; the tablet changes the width too and so exercises the horizontal rules.
TEST_F(ScreenLayoutTest, BuildsEveryFrameFromTheApplicationFrame) {
    const LayoutCase cases[] = {
        // 320 × 460: the phone less its status bar.
        {ui::DeviceClass::Phone,
         {0, 20, 320, 460},
         {30, 370, 260, 75},
         {95, 4, 145, 20},
         242,
         65,
         110,
         155,
         {5, 50, 250, 20},
         "plashka.png"},
        {ui::DeviceClass::PhoneTall,
         {0, 20, 320, 548},
         {30, 458, 260, 75},
         {95, 4, 145, 20},
         242,
         65,
         110,
         155,
         {5, 50, 250, 20},
         "plashka.png"},
        {ui::DeviceClass::Tablet,
         {0, 20, 768, 1004},
         {30, 914, 708, 75},
         {95, 4, 593, 20},
         690,
         289,
         334,
         379,
         {5, 50, 698, 20},
         "plashka@2x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ui::deviceClassName(c.device));
        // Comes before the player is made. Each pass makes a new player, so no frame computed for
        // the previous device is carried over.
        configure(c.device);
        // Stops the test here if the application frame is wrong, since every expectation below is
        // derived from it and would only repeat the failure.
        ASSERT_EQ(ui::Application::shared().applicationFrame(), c.applicationFrame);
        auto player = RvMovieEngine::make<RvMovieViewController>();
        const ui::View::Ptr& root = player->view();

        EXPECT_EQ(frameOf(root), c.applicationFrame);
        EXPECT_EQ(root->backgroundColor(), ui::Color::black());
        EXPECT_EQ(frameOf(player->bottomHUD()), c.bottomHUD);
        EXPECT_EQ(frameOf(player->topHUD()), ui::Rect(0, 0, c.applicationFrame.width(), 40));
        EXPECT_EQ(imageName(player->topHUD()->image()), c.topBarImage);
        EXPECT_EQ(frameOf(player->progressSlider()), c.slider);
        // Only the x position depends on the device; the label's full frame is checked for the
        // phone in the next test.
        EXPECT_EQ(player->leftLabel()->frame().x(), c.remainingX);
        EXPECT_EQ(frameOf(player->rewindButton()), ui::Rect(c.rewindX, 5, 40, 40));
        EXPECT_EQ(frameOf(player->playButton()), ui::Rect(c.playX, 5, 40, 40));
        EXPECT_EQ(frameOf(player->forwardButton()), ui::Rect(c.forwardX, 5, 40, 40));
        EXPECT_EQ(frameOf(player->volumeSlider()), c.volume);
        EXPECT_EQ(player->activityIndicatorView()->center(),
                  ui::Point(c.applicationFrame.width() / 2, c.applicationFrame.height() / 2));

        // The info button stands right of the remaining time, inside the bar, overlapping
        // nothing.
        const ui::Rect info = player->infoButton()->frame();
        // On the phone the label ends at 242 + 50 = 292, which leaves the button the 28 points up
        // to 320. The limit of 40 below is the top bar's height.
        EXPECT_GE(info.minX(), player->leftLabel()->frame().maxX());
        EXPECT_LE(info.maxX(), c.applicationFrame.width());
        EXPECT_LE(info.maxY(), 40);
        EXPECT_FALSE(info.intersects(player->progressSlider()->frame()));
    }
}

// Runs with the phone setup from SetUp, so the literal frames here belong to a 320 × 460 view.
TEST_F(ScreenLayoutTest, ControlsHaveTheirLooksAndStayHiddenUntilTheFileIsOpen) {
    auto player = RvMovieEngine::make<RvMovieViewController>();
    const ui::View::Ptr& root = player->view();

    // Tree order: busy indicator, top bar, bottom panel; the bar's controls in order.
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], player->activityIndicatorView());
    EXPECT_EQ(root->subviews()[1], player->topHUD());
    EXPECT_EQ(root->subviews()[2], player->bottomHUD());
    const std::vector<ui::View::Ptr> bar = player->topHUD()->subviews();
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(bar[0], player->doneButton());
    EXPECT_EQ(bar[1], player->progressLabel());
    EXPECT_EQ(bar[2], player->progressSlider());
    EXPECT_EQ(bar[3], player->leftLabel());
    EXPECT_EQ(bar[4], player->infoButton());

    // Masks out the two size flags, so other flags may be set as well; the mask checks on the
    // controls below compare the whole value.
    EXPECT_EQ(root->autoresizingMask() & (ui::FlexibleWidth | ui::FlexibleHeight),
              unsigned(ui::FlexibleWidth | ui::FlexibleHeight));
    EXPECT_EQ(player->activityIndicatorView()->style(), ui::ActivityIndicator::Style::WhiteLarge);
    EXPECT_EQ(player->activityIndicatorView()->autoresizingMask(), unsigned(ui::FlexibleMargins));
    EXPECT_FALSE(player->activityIndicatorView()->isAnimating());

    EXPECT_FALSE(player->bottomHUD()->isOpaque());
    // Width and bottom margin are absent from the mask: when the screen changes size the panel
    // keeps its width and its distance from the bottom, and the other margins take up the
    // difference.
    EXPECT_EQ(player->bottomHUD()->autoresizingMask(),
              unsigned(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin));
    // The bar holds the back button, the slider and the info button, so it has to accept touches
    // itself for them to be reached.
    EXPECT_TRUE(player->topHUD()->isUserInteractionEnabled());
    EXPECT_FALSE(player->topHUD()->isOpaque());
    EXPECT_EQ(player->topHUD()->autoresizingMask(), unsigned(ui::FlexibleWidth));

    const auto& done = player->doneButton();
    EXPECT_EQ(frameOf(done), ui::Rect(0, 4, 50, 24));
    EXPECT_EQ(done->buttonType(), ui::Button::Type::Custom);
    EXPECT_EQ(imageName(done->image(ui::ControlStateNormal)), "back2.png");
    EXPECT_EQ(imageName(done->image(ui::ControlStateHighlighted)), "back2_n.png");
    EXPECT_EQ(done->titleFont(), ui::Font::system(12));
    EXPECT_TRUE(done->backgroundColor().isClear());

    const auto& elapsed = player->progressLabel();
    // Ends at 48 + 45 = 93 with right-aligned text, so the digits stay next to the slider, which
    // starts at 95.
    EXPECT_EQ(frameOf(elapsed), ui::Rect(48, 5, 45, 20));
    EXPECT_EQ(elapsed->text(), "0:00:00");
    EXPECT_EQ(elapsed->textAlignment(), ui::TextAlignment::Right);
    EXPECT_EQ(elapsed->textColor(), ui::Color::black());
    EXPECT_EQ(elapsed->font(), ui::Font::system(12));
    EXPECT_FALSE(elapsed->adjustsFontSizeToFitWidth());
    EXPECT_FALSE(elapsed->isOpaque());
    EXPECT_TRUE(elapsed->backgroundColor().isClear());

    const auto& slider = player->progressSlider();
    EXPECT_EQ(slider->autoresizingMask(), unsigned(ui::FlexibleWidth));
    EXPECT_EQ(slider->minimumTrackTintColor(), ui::Color::black());
    EXPECT_EQ(slider->maximumTrackTintColor(), ui::Color::gray());
    EXPECT_FALSE(slider->isContinuous());
    EXPECT_EQ(slider->value(), 0.0f);
    EXPECT_EQ(imageName(slider->thumbImage(ui::ControlStateNormal)), "sliderthumb.png");

    const auto& remaining = player->leftLabel();
    EXPECT_EQ(frameOf(remaining), ui::Rect(242, 5, 50, 20));
    // The text shown before a real time is set; it equals what timeText gives for "-" and 359999
    // seconds.
    EXPECT_EQ(remaining->text(), "-99:59:59");
    EXPECT_EQ(remaining->textAlignment(), ui::TextAlignment::Left);
    EXPECT_EQ(remaining->textColor(), ui::Color::black());
    EXPECT_EQ(remaining->font(), ui::Font::system(12));
    // With a flexible left margin the label keeps its width and its distance from the right edge
    // while the slider beside it stretches.
    EXPECT_EQ(remaining->autoresizingMask(), unsigned(ui::FlexibleLeftMargin));

    struct Transport {
        ui::Button::Ptr button;
        const char* image;
    };
    for (const Transport& t : {Transport{player->rewindButton(), "playback_rew.png"},
                               Transport{player->playButton(), "playback_play.png"},
                               Transport{player->forwardButton(), "playback_ff.png"}}) {
        SCOPED_TRACE(t.image);
        EXPECT_EQ(t.button->buttonType(), ui::Button::Type::Custom);
        EXPECT_EQ(imageName(t.button->image(ui::ControlStateNormal)), t.image);
        EXPECT_TRUE(t.button->showsTouchWhenHighlighted());
        EXPECT_TRUE(t.button->backgroundColor().isClear());
    }
    EXPECT_EQ(player->volumeSlider()->autoresizingMask(), unsigned(ui::FlexibleWidth));

    // The panel's glassy background is its bottom-most subview, under the buttons.
    const auto& panel = player->bottomHUD()->subviews();
    ASSERT_EQ(panel.size(), 5u);
    // The cast gives null if the bottom-most subview is of another type, and the assertion after
    // it ends the test before the pointer is used.
    auto gradient = std::dynamic_pointer_cast<ui::GradientView>(panel[0]);
    ASSERT_TRUE(gradient);
    EXPECT_EQ(panel[1], player->rewindButton());
    EXPECT_EQ(panel[2], player->playButton());
    EXPECT_EQ(panel[3], player->forwardButton());
    EXPECT_EQ(panel[4], player->volumeSlider());
    // The same size as the panel but with its origin at 0, 0, because the frame is relative to the
    // panel.
    EXPECT_EQ(gradient->frame(), ui::Rect(0, 0, 260, 75));
    EXPECT_EQ(gradient->cornerRadius(), 5);
    EXPECT_TRUE(gradient->clipsToBounds());
    EXPECT_EQ(gradient->borderWidth(), 1);
    EXPECT_EQ(gradient->borderColor(), ui::Color::darkGray());
    // Four colours from light to dark at one alpha, matched by index with the four locations
    // checked below.
    const std::vector<ui::Color> colors = {
        ui::Color::whiteColor().withAlpha(0.4f), ui::Color::lightGray().withAlpha(0.4f),
        ui::Color::darkGray().withAlpha(0.4f), ui::Color::black().withAlpha(0.4f)};
    EXPECT_EQ(gradient->colors(), colors);
    EXPECT_EQ(gradient->locations(), (std::vector<double>{0, 0.1, 0.5, 0.9}));

    // Before the decoder comes only the bar and the back button show.
    EXPECT_TRUE(player->bottomHUD()->isHidden());
    EXPECT_TRUE(elapsed->isHidden());
    EXPECT_TRUE(slider->isHidden());
    EXPECT_TRUE(remaining->isHidden());
    EXPECT_TRUE(player->infoButton()->isHidden());
    EXPECT_FALSE(done->isHidden());
    EXPECT_FALSE(player->topHUD()->isHidden());
    // No decoder has been handed to this player, so there is no view for the picture yet.
    EXPECT_EQ(player->frameView(), nullptr);

    EXPECT_TRUE(player->wantsFullScreenLayout());
}

// Only the root's frame is changed; the new positions must come from the autoresizing masks,
// without loadView running again.
TEST_F(ScreenLayoutTest, FollowsRotationThroughAutoresizing) {
    auto player = RvMovieEngine::make<RvMovieViewController>();
    const ui::View::Ptr& root = player->view();
    // Landscape: 160 points wider, 160 points lower.
    root->setFrame(ui::Rect(0, 0, 480, 300));
    EXPECT_EQ(frameOf(player->topHUD()), ui::Rect(0, 0, 480, 40));
    // The slider takes the whole gain in width, 145 + 160 = 305, and the label to its right moves
    // by the same 160, from 242 to 402.
    EXPECT_EQ(frameOf(player->progressSlider()), ui::Rect(95, 4, 305, 20));
    EXPECT_EQ(player->leftLabel()->frame().x(), 402);
    EXPECT_EQ(player->infoButton()->frame().maxX(), 478);
    // The panel keeps its size, centred, at the same distance from the bottom.
    EXPECT_EQ(frameOf(player->bottomHUD()), ui::Rect(110, 210, 260, 75));
    // Unchanged, because the button's position is relative to the panel and the panel's width did
    // not change.
    EXPECT_EQ(player->playButton()->frame().x(), 110);
    EXPECT_EQ(player->activityIndicatorView()->center(), ui::Point(240, 150));

    for (auto o :
         {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::LandscapeLeft,
          ui::InterfaceOrientation::LandscapeRight, ui::InterfaceOrientation::PortraitUpsideDown}) {
        EXPECT_TRUE(player->shouldAutorotateToInterfaceOrientation(o));
    }
}

// --- Pure rules -------------------------------------------------------------------------------

TEST(ScreenRulesTest, TimeTexts) {
    struct Case {
        const char* prefix;
        int seconds;
        const char* text;
    };
    // Hours are not padded, while minutes and seconds have two digits: 3725 = 1 × 3600 + 2 × 60 +
    // 5 gives "1:02:05". Hours do not roll over into days, and the prefix is kept even for zero.
    const Case cases[] = {
        {"", 0, "0:00:00"},         {"", 59, "0:00:59"},   {"", 60, "0:01:00"},
        {"", 3599, "0:59:59"},      {"", 3600, "1:00:00"}, {"", 3725, "1:02:05"},
        {"", 36000, "10:00:00"},    {"-", 90, "-0:01:30"}, {"-", 0, "-0:00:00"},
        {"-", 359999, "-99:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RvMovieViewController::timeText(c.prefix, c.seconds), c.text)
            << c.prefix << c.seconds;
    }
}

TEST(ScreenRulesTest, PanSeekSteps) {
    struct Case {
        double translation;
        double velocity;
        float step;
    };
    const Case cases[] = {
        // log10(1000) − 1 = 2: 100 × 0.33 × 2.
        {100, 1000, 66.0f},
        {-100, 1000, -66.0f},
        {100, -1000, 66.0f},  // the speed counts without its sign
        // A slow short pan: factor 0.1, 1.65 s, under the 10 s threshold.
        {50, 20, 0.0f},
        {-50, 20, 0.0f},
        // No speed at all: the factor's floor of 0.1 still applies.
        {1000, 0, 33.0f},
        // Just under and over 10 s at factor 1 (100 points per second... log10(100) − 1 = 1).
        {30, 100, 0.0f},
        {31, 100, 10.23f},
        // Long fast pans stop at 600 s.
        {5000, 100000, 600.0f},
        {-5000, 100000, -600.0f},
        {0, 5000, 0.0f},
    };
    for (const auto& c : cases) {
        // A tolerance is needed because 0.33 and the logarithm are not exact in binary floating
        // point.
        EXPECT_NEAR(RvMovieViewController::panSeekStep(c.translation, c.velocity), c.step, 1e-3)
            << c.translation << " at " << c.velocity;
    }
}

TEST(ScreenRulesTest, MetadataKeysAreCapitalized) {
    struct Case {
        const char* key;
        const char* title;
    };
    // A space starts a new word but an underscore does not, and capitals after a word's first
    // letter are lowered. In the last case the "t" also stays small, so a letter outside ASCII
    // does not make the next one count as a word's start.
    const Case cases[] = {
        {"title", "Title"},
        {"major_brand", "Major_brand"},
        {"ENCODER", "Encoder"},
        {"creation time", "Creation Time"},
        {"", ""},
        {"été", "été"},  // letters outside ASCII are left alone
    };
    for (const auto& c : cases) EXPECT_EQ(MovieInfoPanel::capitalized(c.key), c.title);
}

}  // namespace
