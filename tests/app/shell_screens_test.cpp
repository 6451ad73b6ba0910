// The main menu and the information screens on each device class: layouts, the flip that
// opens the information page, the back button that closes it, and rotation.
#include <gtest/gtest.h>

#include <cmath>

#include "app/ViewController.h"
#include "app/device_class.h"
#include "app/infoController.h"
#include "app/infoStartController.h"
#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/app/shell_support.h"

namespace {

using ui::Rect;

struct DeviceCase {
    ui::DeviceClass device;
    const char* menuLayout;
    const char* infoStartLayout;
    const char* infoLayout;
    double width, height;  // portrait, points
};

const DeviceCase kDevices[] = {
    {ui::DeviceClass::Phone, "ViewController_iPhone", "infoStartController", "infoController", 320,
     480},
    {ui::DeviceClass::PhoneTall, "ViewController_iPhone_5", "infoStartController_5",
     "infoController_5", 320, 568},
    {ui::DeviceClass::Tablet, "ViewController-ipad", "infoStartController-ipad",
     "infoController-ipad", 768, 1024},
};

std::string deviceName(const testing::TestParamInfo<DeviceCase>& info) {
    switch (info.param.device) {
        case ui::DeviceClass::Phone:
            return "Phone";
        case ui::DeviceClass::PhoneTall:
            return "PhoneTall";
        case ui::DeviceClass::Tablet:
            return "Tablet";
    }
    return "Unknown";
}

void expectRectNear(const Rect& actual, const Rect& expected, const std::string& what) {
    const double tolerance = 0.51;
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what << ": " << ui::toString(actual);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what << ": " << ui::toString(actual);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance)
        << what << ": " << ui::toString(actual);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance)
        << what << ": " << ui::toString(actual);
}

bool inside(const Rect& inner, const Rect& outer) {
    const double e = 0.01;
    return inner.minX() >= outer.minX() - e && inner.minY() >= outer.minY() - e &&
           inner.maxX() <= outer.maxX() + e && inner.maxY() <= outer.maxY() + e;
}

// The application frame: the screen below the 20-point status bar.
Rect applicationFrame(double width, double height) {
    return {0, 20, width, height - 20};
}

// Everything a person must be able to see and tap on the menu: on the screen, apart from
// each other and below the title.
void expectMenuArrangedWithin(ViewController& menu, const Rect& frame, const std::string& when) {
    const ui::Button::Ptr buttons[] = {menu.videoButton(), menu.audioButton(), menu.pictButton(),
                                       menu.setButton()};
    ui::View::Ptr subtitle = menu.view()->findByName("subtitleLabel");
    ASSERT_TRUE(subtitle) << when;
    for (size_t i = 0; i < 4; ++i) {
        const Rect f = buttons[i]->screenFrame();
        const Rect image = buttons[i]->convertRectTo(buttons[i]->imageRect(), nullptr);
        EXPECT_TRUE(inside(f, frame)) << when << ": button " << i << " " << ui::toString(f);
        // The tile is drawn large enough to be recognised and tapped.
        EXPECT_GE(image.width(), 56) << when << ": button " << i;
        EXPECT_NEAR(image.width(), image.height(), 0.5) << when << ": button " << i;
        EXPECT_GE(f.minY(), subtitle->screenFrame().maxY() - 0.01) << when << ": button " << i;
        for (size_t j = i + 1; j < 4; ++j) {
            EXPECT_FALSE(f.intersects(buttons[j]->screenFrame()))
                << when << ": buttons " << i << " and " << j;
        }
    }
    // Two columns and two rows: video beside audio, pictures beside information.
    EXPECT_LT(buttons[0]->screenFrame().midX(), buttons[1]->screenFrame().midX()) << when;
    EXPECT_NEAR(buttons[0]->screenFrame().midY(), buttons[1]->screenFrame().midY(), 0.5) << when;
    EXPECT_LT(buttons[0]->screenFrame().midY(), buttons[2]->screenFrame().midY()) << when;
    EXPECT_NEAR(buttons[2]->screenFrame().midY(), buttons[3]->screenFrame().midY(), 0.5) << when;
}

// The information page fills the frame: the header on top (centred), the back button on the
// header, the five pictures in a row below it, the text below them to the bottom.
void expectInfoArrangedWithin(InfoScreen& info, const Rect& frame, const std::string& when) {
    const Rect header = info.zagolovokView()->screenFrame();
    EXPECT_NEAR(header.minY(), frame.minY(), 0.01) << when;
    EXPECT_NEAR(header.midX(), frame.midX(), 0.51) << when << " " << ui::toString(header);
    const Rect headerBackground = info.view()->findByName("headerBackground")->screenFrame();
    expectRectNear(headerBackground, {frame.x(), frame.y(), frame.width(), header.height()},
                   when + ": header background");
    const Rect back = info.view()->findByName("backButton")->screenFrame();
    EXPECT_TRUE(inside(back, headerBackground)) << when << " " << ui::toString(back);
    const ui::ImageView::Ptr pictures[] = {info.im1(), info.im2(), info.im3(), info.im4(),
                                           info.im5()};
    for (size_t i = 0; i < 5; ++i) {
        const Rect f = pictures[i]->screenFrame();
        EXPECT_TRUE(inside(f, frame)) << when << ": im" << i + 1;
        EXPECT_GE(f.minY(), header.maxY()) << when << ": im" << i + 1;
        EXPECT_LE(f.maxY(), info.txtInf()->screenFrame().minY()) << when << ": im" << i + 1;
        if (i > 0) {
            EXPECT_GT(f.minX(), pictures[i - 1]->screenFrame().maxX()) << when << ": im" << i + 1;
            EXPECT_NEAR(f.midY(), pictures[0]->screenFrame().midY(), 0.01) << when;
        }
    }
    const Rect text = info.txtInf()->screenFrame();
    EXPECT_TRUE(inside(text, frame)) << when << " " << ui::toString(text);
    // The text takes the width of the page, less a small margin, and reaches to near its
    // bottom.
    EXPECT_GE(text.width(), frame.width() - 81) << when;
    EXPECT_NEAR(text.maxY(), frame.maxY(), 40) << when;
    EXPECT_GE(text.height(), 120) << when;
    // The text is laid out for the view's width.
    EXPECT_NEAR(info.txtInf()->contentSize().width, text.width(), 0.01) << when;
}

class ShellScreens : public testing::TestWithParam<DeviceCase> {
  protected:
    void SetUp() override {
        shelltest::registerLoginSchemeHandler(true);
        delegate = shelltest::launch(GetParam().device);
        ASSERT_TRUE(delegate);
        ASSERT_TRUE(delegate->window());
        menu = delegate->viewController();
        ASSERT_TRUE(menu);
    }
    void TearDown() override {
        shelltest::tearDown(delegate);
        shelltest::registerLoginSchemeHandler(false);
    }

    // Opens the information page with a finger on the information button and answers it
    // once the flip has finished.
    std::shared_ptr<infoStartController> openInfo() {
        std::string error;
        EXPECT_TRUE(automation.execute("tap-view setButton", &error)) << error;
        return std::dynamic_pointer_cast<infoStartController>(menu->presentedViewController());
    }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<ViewController> menu;
    ui::Automation automation;
};

TEST_P(ShellScreens, MenuUsesTheLayoutOfTheDeviceClassAndBindsItsButtons) {
    const DeviceCase& c = GetParam();
    EXPECT_EQ(menu->layoutName(), c.menuLayout);
    EXPECT_EQ(delegate->window()->rootViewController(), menu);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_TRUE(menu->isVisible());
    expectRectNear(delegate->window()->frame(), {0, 0, c.width, c.height}, "window");
    expectRectNear(menu->view()->screenFrame(), applicationFrame(c.width, c.height), "menu");
    for (const auto& [button, image] : {std::pair{menu->videoButton(), "menu_video"},
                                        {menu->audioButton(), "menu_audio"},
                                        {menu->pictButton(), "menu_pictures"},
                                        {menu->setButton(), "menu_info"}}) {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->currentImage());
        EXPECT_EQ(button->currentImage()->name().rfind(image, 0), 0u)
            << button->currentImage()->name();
    }
    expectMenuArrangedWithin(*menu, applicationFrame(c.width, c.height), "portrait");
    // The process-wide delegate is the one that launched.
    EXPECT_EQ(AppDelegate::current(), delegate);
    ASSERT_TRUE(delegate->facebook());
    EXPECT_EQ(delegate->facebook()->appId(), social::facebookAppId());
    EXPECT_FALSE(delegate->facebook()->isSessionValid());
}

TEST_P(ShellScreens, InformationOpensWithTheFlipAndClosesWithBack) {
    const DeviceCase& c = GetParam();
    ui::Window& window = *delegate->window();
    // A finger on the information button, without letting the run loop settle, so that the
    // transition can be watched.
    const ui::Point p = menu->setButton()->screenFrame().center();
    const auto now = ui::Touch::Clock::now();
    window.touchDown(p, now);
    window.touchUp(p, now + std::chrono::milliseconds(50));

    auto info = std::dynamic_pointer_cast<infoStartController>(menu->presentedViewController());
    ASSERT_TRUE(info) << "the information button presents the information screen";
    EXPECT_EQ(info->layoutName(), c.infoStartLayout);
    EXPECT_EQ(info->parentController(), menu);
    EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    // In the flip's first half the menu turns edge-on while the page waits, hidden, to turn
    // in from its edge.
    EXPECT_TRUE(info->isInTransition());
    EXPECT_TRUE(info->view()->isHidden());
    EXPECT_FALSE(info->isVisible());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !info->view()->isHidden(); },
                                                     std::chrono::seconds(5)));
    EXPECT_TRUE(menu->view()->isHidden()) << "the menu is edge-on while the page turns in";
    ASSERT_TRUE(ui::Automation::settle());
    EXPECT_TRUE(info->isVisible());
    EXPECT_FALSE(menu->isVisible());

    // The page's content comes from its layout file.
    expectRectNear(info->view()->screenFrame(), applicationFrame(c.width, c.height), "page");
    ASSERT_TRUE(info->zagolovokView() && info->zagolovokView()->image());
    EXPECT_EQ(info->zagolovokView()->image()->name(),
              c.device == ui::DeviceClass::Tablet ? "info_header-ipad" : "info_header");
    // Phones draw the pictures made for their two pixels per point.
    EXPECT_EQ(info->zagolovokView()->image()->scale(),
              c.device == ui::DeviceClass::Tablet ? 1.0 : 2.0);
    int index = 1;
    for (const auto& im : {info->im1(), info->im2(), info->im3(), info->im4(), info->im5()}) {
        ASSERT_TRUE(im && im->image()) << "im" << index;
        EXPECT_EQ(im->image()->name().rfind("info_im" + std::to_string(index), 0), 0u);
        ++index;
    }
    ASSERT_TRUE(info->txtInf());
    for (const char* phrase :
         {"FFmpeg", "documents folder", "--documents", "RVPLAYER_DOCUMENTS",
          "~/.local/share/rvplayer/Documents", "video list", "playlist", "grid"}) {
        EXPECT_NE(info->txtInf()->text().find(phrase), std::string::npos) << phrase;
    }
    expectInfoArrangedWithin(*info, applicationFrame(c.width, c.height), "portrait");

    // Back: the menu dismisses the page with the reverse flip, and the page is released.
    std::weak_ptr<infoStartController> weakInfo = info;
    info.reset();
    std::string error;
    ASSERT_TRUE(automation.execute("tap-view backButton", &error)) << error;
    EXPECT_EQ(menu->presentedViewController(), nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->view()->isHidden());
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return weakInfo.expired(); },
                                                     std::chrono::seconds(2)))
        << "the closed page is released";
    // Each opening makes a new page.
    auto again = openInfo();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
}

TEST_P(ShellScreens, MenuTurnsInAllFourOrientationsByAutoresizing) {
    const DeviceCase& c = GetParam();
    const Rect portraitVideo = menu->videoButton()->screenFrame();
    const ui::InterfaceOrientation expected[] = {
        ui::InterfaceOrientation::LandscapeLeft, ui::InterfaceOrientation::PortraitUpsideDown,
        ui::InterfaceOrientation::LandscapeRight, ui::InterfaceOrientation::Portrait};
    for (ui::InterfaceOrientation o : expected) {
        std::string error;
        ASSERT_TRUE(automation.execute("rotate right", &error)) << error;
        const std::string when = ui::orientationName(o);
        ASSERT_EQ(ui::Application::shared().interfaceOrientation(), o) << when;
        const bool landscape = ui::isLandscape(o);
        const Rect frame =
            landscape ? applicationFrame(c.height, c.width) : applicationFrame(c.width, c.height);
        expectRectNear(menu->view()->screenFrame(), frame, when + ": menu");
        expectMenuArrangedWithin(*menu, frame, when);
        // The layout was not rebuilt: the same buttons moved.
        EXPECT_EQ(menu->layoutName(), c.menuLayout);
    }
    // Back upright, everything is where it started.
    expectRectNear(menu->videoButton()->screenFrame(), portraitVideo, "video button");
}

TEST_P(ShellScreens, InformationPageTurnsInAllFourOrientationsByAutoresizing) {
    const DeviceCase& c = GetParam();
    auto info = openInfo();
    ASSERT_TRUE(info);
    const std::string text = info->txtInf()->text();
    const double portraitTextHeight = info->txtInf()->textHeight();
    const Rect portraitIm3 = info->im3()->screenFrame();
    std::string error;
    ASSERT_TRUE(automation.execute("rotate left", &error)) << error;
    ASSERT_EQ(ui::Application::shared().interfaceOrientation(),
              ui::InterfaceOrientation::LandscapeRight);
    // The turn happened at once: nothing is left moving.
    EXPECT_FALSE(ui::animationsRunning());
    const Rect landscape = applicationFrame(c.height, c.width);
    expectRectNear(info->view()->screenFrame(), landscape, "landscape page");
    expectInfoArrangedWithin(*info, landscape, "landscape");
    // Wider lines need fewer of them; the content is the same.
    EXPECT_LT(info->txtInf()->textHeight(), portraitTextHeight);
    EXPECT_EQ(info->txtInf()->text(), text);
    EXPECT_EQ(info->layoutName(), c.infoStartLayout);

    for (const char* turn : {"rotate left", "rotate left", "rotate left"}) {
        ASSERT_TRUE(automation.execute(turn, &error)) << error;
        const ui::InterfaceOrientation o = ui::Application::shared().interfaceOrientation();
        const Rect frame = ui::isLandscape(o) ? landscape : applicationFrame(c.width, c.height);
        expectInfoArrangedWithin(*info, frame, ui::orientationName(o));
    }
    ASSERT_EQ(ui::Application::shared().interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    expectRectNear(info->im3()->screenFrame(), portraitIm3, "im3 back upright");
    EXPECT_NEAR(info->txtInf()->textHeight(), portraitTextHeight, 0.01);

    // The page still closes, and the menu below has turned with it.
    ASSERT_TRUE(automation.execute("rotate right", &error)) << error;
    ASSERT_TRUE(automation.execute("tap-view backButton", &error)) << error;
    EXPECT_EQ(menu->presentedViewController(), nullptr);
    expectRectNear(menu->view()->screenFrame(), landscape, "menu after the page closed");
    expectMenuArrangedWithin(*menu, landscape, "menu after the page closed");
}

INSTANTIATE_TEST_SUITE_P(DeviceClasses, ShellScreens, testing::ValuesIn(kDevices), deviceName);

TEST(DeviceClassRules, PickTheLayoutVariants) {
    struct Case {
        app::DeviceFacts facts;
        app::LayoutClass menu;
        app::LayoutClass presented;
    };
    const Case cases[] = {
        {{true, ui::Idiom::Phone, 480}, app::LayoutClass::Phone, app::LayoutClass::Phone},
        {{true, ui::Idiom::Phone, 499.9}, app::LayoutClass::Phone, app::LayoutClass::Phone},
        {{true, ui::Idiom::Phone, 500}, app::LayoutClass::TallPhone, app::LayoutClass::TallPhone},
        {{true, ui::Idiom::Phone, 568}, app::LayoutClass::TallPhone, app::LayoutClass::TallPhone},
        {{true, ui::Idiom::Pad, 1024}, app::LayoutClass::Pad, app::LayoutClass::Pad},
        // The two rules differ only for a tablet that does not answer the idiom question:
        // the menu still counts it as a tablet, presented screens go by its height.
        {{false, ui::Idiom::Pad, 1024}, app::LayoutClass::Pad, app::LayoutClass::TallPhone},
        {{false, ui::Idiom::Pad, 480}, app::LayoutClass::Pad, app::LayoutClass::Phone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::menuLayoutClass(c.facts), c.menu) << c.facts.screenHeight;
        EXPECT_EQ(app::presentedLayoutClass(c.facts), c.presented) << c.facts.screenHeight;
    }
    EXPECT_EQ(app::menuLayoutName(app::LayoutClass::Pad), "ViewController-ipad");
    EXPECT_EQ(app::menuLayoutName(app::LayoutClass::TallPhone), "ViewController_iPhone_5");
    EXPECT_EQ(app::menuLayoutName(app::LayoutClass::Phone), "ViewController_iPhone");
    EXPECT_EQ(app::presentedLayoutName("VideoTable", app::LayoutClass::Pad), "VideoTable-ipad");
    EXPECT_EQ(app::presentedLayoutName("VideoTable", app::LayoutClass::TallPhone), "VideoTable_5");
    EXPECT_EQ(app::presentedLayoutName("CustomImagePicker", app::LayoutClass::Phone),
              "CustomImagePicker");
}

TEST(DeviceClassRules, ATurnedTallPhoneIsStillTall) {
    shelltest::registerLoginSchemeHandler(true);
    auto delegate = shelltest::launch(ui::DeviceClass::PhoneTall);
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(ui::Application::shared().rotate(true));
    // The screen is 320 points high now; the device is still the tall one.
    EXPECT_EQ(ui::Application::shared().screen().bounds().height(), 320);
    EXPECT_EQ(app::presentedLayoutName("infoController"), "infoController_5");
    EXPECT_EQ(infoController::create()->layoutName(), "infoController_5");
    shelltest::tearDown(delegate);
    shelltest::registerLoginSchemeHandler(false);
}

// infoController (opened by the libraries' screens) is the same page with its own layouts.
TEST_P(ShellScreens, InfoControllerIsTheSamePageWithItsOwnLayouts) {
    const DeviceCase& c = GetParam();
    auto info = infoController::create();
    EXPECT_EQ(info->layoutName(), c.infoLayout);
    EXPECT_EQ(info->className(), "infoController");
    info->setParentController(menu);
    info->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    menu->presentViewController(info, true);
    ASSERT_TRUE(ui::Automation::settle());
    ASSERT_TRUE(info->isVisible());
    ASSERT_TRUE(info->txtInf() && info->zagolovokView() && info->im5());
    expectInfoArrangedWithin(*info, applicationFrame(c.width, c.height), "portrait");
    std::string error;
    ASSERT_TRUE(automation.execute("rotate right", &error)) << error;
    expectInfoArrangedWithin(*info, applicationFrame(c.height, c.width), "landscape");
    ASSERT_TRUE(automation.execute("tap-view backButton", &error)) << error;
    EXPECT_EQ(menu->presentedViewController(), nullptr);
}

}  // namespace
