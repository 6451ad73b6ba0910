// Buttons and sliders under the finger: events, states, per-state looks, the slider's
// tracking with continuous and end-only reports, the volume slider and the busy indicator.
#include <thread>
#include <vector>

#include "platform/audio/sdl_session.h"
#include "platform/ui/controls/activity_indicator.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/volume_slider.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "tests/platform/ui_controls_support.h"

using namespace ui;
using uicontrols::ControlsTest;

namespace {

Image::Ptr solid(Color c, int w = 12, int h = 12) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<uint8_t>(c.r * 255);
        px[i + 1] = static_cast<uint8_t>(c.g * 255);
        px[i + 2] = static_cast<uint8_t>(c.b * 255);
        px[i + 3] = static_cast<uint8_t>(c.a * 255);
    }
    return Image::fromRGBA(px.data(), w, h, w * 4, true);
}

class InputTest : public ControlsTest {
  protected:
    Touch::Clock::time_point later() {
        clock_ += std::chrono::milliseconds(16);
        return clock_;
    }
    void down(Point p) { window_->touchDown(p, later()); }
    void move(Point p) { window_->touchMove(p, later()); }
    void up(Point p) { window_->touchUp(p, later()); }

    Touch::Clock::time_point clock_ = Touch::Clock::now();
};

}  // namespace

TEST_F(InputTest, ButtonSendsTouchDownAndTouchUpInsideAndShowsItsStates) {
    auto normal = solid(Color::red());
    auto pressed = solid(Color::green());
    auto selected = solid(Color::blue());
    auto button = Button::create(Button::Type::Custom, Rect(100, 100, 40, 40));
    button->setImage(normal);
    button->setImage(pressed, ControlStateHighlighted);
    button->setImage(selected, ControlStateSelected);
    button->setTitle("Play");
    root()->addSubview(button);
    std::vector<std::string> events;
    button->addAction(ControlEventTouchDown, [&](Control& c) {
        events.push_back(std::string("down") + (c.isHighlighted() ? "+hl" : ""));
    });
    button->addAction(ControlEventTouchUpInside, [&](Control&) { events.push_back("upInside"); });
    auto outside = button->addAction(ControlEventTouchUpOutside,
                                     [&](Control&) { events.push_back("upOutside"); });

    const Point centre{120, 140};  // screen points (the screen's view starts at y = 20)
    down(centre);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->state(), ControlStateHighlighted);
    EXPECT_EQ(button->currentImage(), pressed);
    EXPECT_EQ(button->currentTitle(), "Play");  // falls back to the normal title
    up(centre);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(button->currentImage(), normal);
    EXPECT_EQ(events, (std::vector<std::string>{"down+hl", "upInside"}));

    // Dragged far away and released there: touch up outside, never inside.
    events.clear();
    down(centre);
    move({120, 400});
    EXPECT_FALSE(button->isHighlighted());
    move({125, 145});
    EXPECT_TRUE(button->isHighlighted());
    move({300, 400});
    up({300, 400});
    EXPECT_EQ(events, (std::vector<std::string>{"down+hl", "upOutside"}));
    button->removeAction(outside);

    // Selected: the selected image, also while pressed.
    button->setSelected(true);
    EXPECT_EQ(button->currentImage(), selected);
    down(centre);
    EXPECT_EQ(button->currentImage(), selected);
    up(centre);
    EXPECT_EQ(button->dump()["selected"], true);
    EXPECT_EQ(button->dump()["text"], "Play");

    // Disabled: no events at all.
    events.clear();
    button->setEnabled(false);
    run("tap 120 140");
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    run("tap 120 140");
    EXPECT_EQ(events, (std::vector<std::string>{"down+hl", "upInside"}));
}

TEST_F(InputTest, ButtonGlowsWhileTouchedWhenAskedTo) {
    auto button = Button::create(Button::Type::Custom, Rect(100, 100, 40, 40));
    button->setShowsTouchWhenHighlighted(true);
    root()->addSubview(button);
    ASSERT_TRUE(settle());
    auto idle = window_->snapshot();
    ASSERT_TRUE(idle);
    EXPECT_LT(idle->pixel(120, 140).r, 0.1f);
    down({120, 140});
    auto glowing = window_->snapshot();
    ASSERT_TRUE(glowing);
    EXPECT_GT(glowing->pixel(120, 140).r, 0.8f);
    EXPECT_LT(glowing->pixel(101, 121).r, 0.3f);  // the glow fades towards the edge
    up({120, 140});
}

TEST_F(InputTest, SliderValueFollowsTheFinger) {
    struct Case {
        bool continuous;
        size_t expectedEvents;
    };
    for (const Case& c : {Case{true, 10}, Case{false, 1}}) {
        auto slider = Slider::create(Rect(20, 100, 280, 23));
        slider->setContinuous(c.continuous);
        slider->setMinimumTrackTintColor(Color::black());
        slider->setMaximumTrackTintColor(Color::gray());
        root()->addSubview(slider);
        std::vector<float> reported;
        std::vector<bool> trackingWhenReported;
        slider->addAction(ControlEventValueChanged, [&](Control& s) {
            reported.push_back(static_cast<Slider&>(s).value());
            trackingWhenReported.push_back(s.isTracking());
        });
        const Rect thumb = slider->thumbRect();
        const double travel = 280 - thumb.width();
        const double y = 120 + 11.5;
        const double x0 = 20 + thumb.width() / 2;
        down({x0, y});
        EXPECT_TRUE(slider->isTracking());
        EXPECT_NE(slider->state(), ControlStateNormal);
        for (int k = 1; k <= 10; ++k) {
            move({x0 + travel * k / 10.0, y + (k % 2) * 15});  // wobbling off the track is fine
            EXPECT_NEAR(slider->value(), k / 10.0, 1e-4);
            EXPECT_TRUE(slider->isTracking());
        }
        EXPECT_EQ(reported.size(), c.continuous ? 10u : 0u);
        move({x0 + travel + 50, y});  // beyond the end: stays at the maximum
        EXPECT_FLOAT_EQ(slider->value(), 1.0f);
        up({x0 + travel + 50, y});
        EXPECT_FALSE(slider->isTracking());
        EXPECT_EQ(slider->state(), ControlStateNormal);
        ASSERT_EQ(reported.size(), c.expectedEvents) << (c.continuous ? "continuous" : "at end");
        EXPECT_FLOAT_EQ(reported.back(), 1.0f);
        for (size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);

        // Setting the value in code reports nothing and clamps.
        reported.clear();
        slider->setValue(7);
        EXPECT_FLOAT_EQ(slider->value(), 1.0f);
        slider->setValue(0.25f);
        EXPECT_TRUE(reported.empty());

        // A press on the track moves the thumb there; a press and release on the thumb
        // without moving changes nothing and reports nothing.
        down({x0 + travel * 0.75, y});
        EXPECT_NEAR(slider->value(), 0.75, 1e-4);
        up({x0 + travel * 0.75, y});
        EXPECT_EQ(reported.size(), 1u);
        reported.clear();
        Point on = slider->thumbRect().center();
        on = slider->convertPointTo(on, nullptr);
        down(on + Point(3, 0));
        up(on + Point(3, 0));
        EXPECT_NEAR(slider->value(), 0.75, 1e-4);
        EXPECT_TRUE(reported.empty());

        // Driven by automation: a drag from the start to the middle.
        slider->setValue(0);
        run("pan " + std::to_string(x0) + " " + std::to_string(y) + " " +
            std::to_string(travel / 2) + " 0 400");
        EXPECT_NEAR(slider->value(), 0.5, 1e-3);
        EXPECT_NEAR(slider->dump()["value"].get<double>(), 0.5, 1e-3);
        slider->removeFromSuperview();
    }
}

TEST_F(InputTest, VolumeSliderShowsAndSetsTheApplicationVolume) {
    auto volume = ApplicationVolume::shared();
    volume->setVolume(0.25f);
    auto slider = VolumeSlider::create(Rect(20, 200, 280, 23));
    root()->addSubview(slider);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    const double travel = 280 - slider->thumbRect().width();
    const double x0 = 20 + slider->thumbRect().width() / 2, y = 220 + 11.5;
    down({x0 + travel * 0.25, y});
    move({x0 + travel * 0.6, y});
    // The sound follows the finger at once.
    EXPECT_NEAR(applicationOutputVolume(), 0.6, 1e-3);
    up({x0 + travel * 0.9, y});
    EXPECT_NEAR(applicationOutputVolume(), 0.9, 1e-3);
    // The audio session plays at that volume.
    auto session = std::dynamic_pointer_cast<audio::SdlSession>(audio::Session::shared());
    ASSERT_TRUE(session);
    EXPECT_NEAR(session->gain(), 0.9, 1e-3);

    // A change from another thread reaches the slider on the main thread.
    std::thread([&] { volume->setVolume(0.4f); }).join();
    EXPECT_NEAR(applicationOutputVolume(), 0.4, 1e-6);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return std::abs(slider->value() - 0.4f) < 1e-6; }, std::chrono::seconds(2)));
    volume->setVolume(-3);
    EXPECT_FLOAT_EQ(volume->volume(), 0.0f);
    volume->setVolume(1.0f);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_FLOAT_EQ(session->gain(), 1.0f);
}

TEST_F(InputTest, ActivityIndicatorTurnsWhileAnimating) {
    auto spinner = ActivityIndicator::create(ActivityIndicator::Style::WhiteLarge);
    EXPECT_EQ(spinner->bounds().size, Size(37, 37));
    spinner->setCenter(root()->bounds().center());
    root()->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    int start = spinner->phase();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return spinner->phase() != start; },
                                                     std::chrono::seconds(2)));
    // Its spokes are white on the black screen.
    auto shot = window_->snapshot();
    ASSERT_TRUE(shot);
    Point c = spinner->screenFrame().center();
    int white = 0;
    for (int y = int(c.y) - 18; y < int(c.y) + 18; ++y)
        for (int x = int(c.x) - 18; x < int(c.x) + 18; ++x)
            if (shot->pixel(x, y).r > 0.8f) ++white;
    EXPECT_GT(white, 10);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

TEST_F(InputTest, ScrollViewScrollsUnderAFingerEvenFromAButtonAndBouncesBack) {
    // A grid of buttons in a scroll view, as the picture grid has.
    auto scroll = ScrollView::create(Rect(0, 50, 320, 400));  // screen y 70..470
    scroll->setContentSize({320, 1000});
    root()->addSubview(scroll);
    int taps = 0;
    for (int i = 0; i < 12; ++i) {
        auto b =
            Button::create(Button::Type::Custom, Rect(13 + (i % 4) * 78, (i / 4) * 65, 65, 65));
        b->setName("thumb" + std::to_string(i));
        b->addAction(ControlEventTouchUpInside, [&](Control&) { ++taps; });
        scroll->addSubview(b);
    }
    // A tap on a thumbnail is a tap.
    run("tap-view thumb5");
    EXPECT_EQ(taps, 1);
    // A drag that starts on a thumbnail scrolls, and the thumbnail hears no tap.
    down({45, 100});
    for (int k = 1; k <= 10; ++k) move({45, 100 - 20.0 * k});
    EXPECT_TRUE(scroll->isDragging());
    // The first points of the finger only tell a drag from a tap.
    EXPECT_NEAR(scroll->contentOffset().y, 200 - PanGestureRecognizer::kMinMovement, 10);
    up({45, 0});
    ASSERT_TRUE(settle());
    EXPECT_EQ(taps, 1);
    EXPECT_GE(scroll->contentOffset().y, 180);
    EXPECT_LE(scroll->contentOffset().y, 600);

    // Pulled down past the top it follows at half speed and springs back when let go.
    scroll->setContentOffset({0, 0});
    down({160, 200});
    for (int k = 1; k <= 10; ++k) move({160, 200 + 11.0 * k});
    EXPECT_LT(scroll->contentOffset().y, -40);
    EXPECT_GT(scroll->contentOffset().y, -60);
    Touch::Clock::time_point still = later() + std::chrono::milliseconds(300);
    window_->touchUp({160, 310}, still);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    // Without bouncing the content stops at its edges.
    scroll->setBounces(false);
    run("pan 160 200 0 150 0");
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    // The wheel scrolls, within the content.
    WheelEvent wheel;
    wheel.dy = 5000;
    wheel.location = {160, 300};
    EXPECT_TRUE(window_->wheel(wheel));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 600);
    scroll->scrollToTop(true);
    EXPECT_TRUE(scroll->isScrollAnimating());
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    // Switched off, it neither drags nor takes the wheel.
    scroll->setScrollEnabled(false);
    run("pan 160 400 0 -150 0");
    EXPECT_FALSE(window_->wheel(wheel));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}
