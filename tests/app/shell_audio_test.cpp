// The main menu's Audio button: the audio player comes with the flip, starts with nothing
// loaded whatever the menu passes, opens its information page sliding up, and goes back.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ViewController.h"
#include "app/infoController.h"
#include "library/audio/RvMovieViewController1.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/app/shell_support.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(AudioButton, OpensThePlayerWithNothingLoadedAndItsInformationPage) {
    // The welcome track is there: the player is passed its path and still plays nothing.
    const fs::path welcome =
        rvtest::fixture("shell_welcome.ogg",
                        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                         "-c:a", "libvorbis"});
    fs::copy_file(welcome, shelltest::documentsFolder() / "welcome_track.ogg",
                  fs::copy_options::overwrite_existing);
    shelltest::registerLoginSchemeHandler(true);
    auto delegate = shelltest::launch(ui::DeviceClass::PhoneTall);
    ASSERT_TRUE(delegate);
    std::shared_ptr<ViewController> menu = delegate->viewController();
    ui::Automation automation;
    std::string error;
    ASSERT_TRUE(automation.execute("tap-view audioButton", &error)) << error;

    auto player =
        std::dynamic_pointer_cast<RvMovieViewController1>(menu->presentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    EXPECT_EQ(player->parentController(), menu);
    EXPECT_TRUE(player->isVisible());
    // The first visit waits for the folder to settle, then lists the track; nothing plays.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return player->catalogue().pollsAnswered() > 0; }));
    player->catalogue().reloadTables();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return player->catalogue().state() == AudioCatalogue::State::Idle; }));
    EXPECT_EQ(player->spisokArray(), (std::vector<std::string>{"welcome_track.ogg"}));
    EXPECT_FALSE(player->decoder());
    EXPECT_EQ(player->nRealPlayMelody(), -1);

    // The information page of the tall phone slides up over the player and closes again.
    ASSERT_TRUE(automation.execute("tap-view infoButton", &error)) << error;
    auto info = std::dynamic_pointer_cast<infoController>(player->presentedViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->layoutName(), "infoController_5");
    EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::CoverVertical);
    EXPECT_EQ(info->parentController(), player);
    ASSERT_TRUE(automation.execute("tap-view backButton", &error)) << error;
    EXPECT_EQ(player->presentedViewController(), nullptr);
    EXPECT_TRUE(player->isVisible());

    // Back goes to the menu.
    ASSERT_TRUE(automation.execute("tap-view backButton", &error)) << error;
    EXPECT_EQ(menu->presentedViewController(), nullptr);
    shelltest::tearDown(delegate);
    shelltest::registerLoginSchemeHandler(false);
}

}  // namespace
