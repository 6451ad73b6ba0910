// The video list screen in the running application: the menu's Video button, the layouts of the
// three device classes, back and info, the list built once per visit, native playback with
// captions under automation, the fall-back to the application's player, and bad files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "app/ViewController.h"
#include "app/infoController.h"
#include "library/video/VideoTable.h"
#include "library/video/video_catalogue.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "playback/RvMovieViewController.h"
#include "tests/app/shell_support.h"
#include "tests/library/video_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace fs = std::filesystem;
using namespace videotest;

// Prepares the process, then runs the real application and drives it with automation commands,
// checking the controllers and views that result. A test first fills its own documents folder,
// then calls launch, then openList, since the list reads the folder once per visit and later files
// do not appear. A tap on a row leads either to the platform's player, held by the list, or to the
// application's player, presented over the list. Much of the work finishes later, so the tests
// wait on the main run loop before they look at a result.
[[maybe_unused]] static auto& program = rvtest::testProgram().setUp([] {
    shelltest::setUpPrivateDesktop("video_table_test");
    // The address names a socket that does not exist, so nothing in this process reaches a real
    // session bus; the last argument, 1, replaces an address inherited from the desktop. It is set
    // before the media services are first started on the next line.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-video-test-bus", 1);
    warmPlatformMedia();
});

namespace {

// One device class with the layout names expected for it: the list's and the information page's.
struct DeviceCase {
    const char* name;
    ui::DeviceClass device;
    const char* layout;
    const char* infoLayout;

    // GoogleTest finds this by argument-dependent lookup and prints the case by name instead of as
    // raw bytes.
    friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }
};

// The names also become parts of test names and folder names, so they must be unique and made only
// of letters, digits or underscores.
const DeviceCase kDevices[] = {
    {"Phone", ui::DeviceClass::Phone, "VideoTable", "infoController"},
    {"PhoneTall", ui::DeviceClass::PhoneTall, "VideoTable_5", "infoController_5"},
    {"Tablet", ui::DeviceClass::Tablet, "VideoTable-ipad", "infoController-ipad"},
};

// The application launched on a device, its documents folder a fresh one per test.
class VideoScreen : public testing::Test {
  protected:
    // Returns void because ASSERT_TRUE needs that. A failed check leaves only this function, so
    // TearDown has to cope with delegate_ or menu_ still being null. The documents folder must be
    // chosen before this is called.
    void launch(ui::DeviceClass device) {
        shelltest::registerLoginSchemeHandler(true);
        delegate_ = shelltest::launch(device);
        ASSERT_TRUE(delegate_);
        menu_ = delegate_->viewController();
        ASSERT_TRUE(menu_);
    }
    // Takes the screen apart from the inside out: full screen, animations, overlays, the inner
    // controller, then the application. Background thumbnail work is waited for before the last
    // references go, so that it does not run on into the next test.
    void TearDown() override {
        // The member is called through this-> because the new variable already hides its name
        // within its own initializer.
        if (auto list = this->list()) {
            if (list->videoPlayer() && list->videoPlayer()->isFullscreen())
                list->videoPlayer()->setFullscreen(false, false);
        }
        ui::finishAllAnimations();
        // The loop runs over a copy, because removeOverlay changes the window's own list. Without
        // a delegate the copy is empty and the body, which uses delegate_, is not entered.
        for (const auto& alert : std::vector<ui::View::Ptr>(
                 delegate_ ? delegate_->window()->overlays() : std::vector<ui::View::Ptr>()))
            delegate_->window()->removeOverlay(alert);
        // Applies only when two levels are presented, such as the information page or the
        // application's player over the list; the list then dismisses the upper one.
        if (menu_ && menu_->presentedViewController() &&
            menu_->presentedViewController()->presentedViewController())
            menu_->presentedViewController()->dismissViewController(false);
        shelltest::tearDown(delegate_);
        shelltest::registerLoginSchemeHandler(false);
        waitForDecodedThumbnails();
        menu_.reset();
        delegate_.reset();
        // Runs what is still queued on the main loop now that the test's references are gone, so
        // that it is not left for the next test.
        foundation::RunLoop::main().runPending();
    }

    // A command that cannot be carried out fails the test with the command and the reason. The
    // ASSERT returns from this helper only; the calling test goes on.
    void run(const std::string& command) {
        std::string error;
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
    }

    // Taps the menu's Video button; answers the list once it is shown.
    std::shared_ptr<VideoTable> openList() {
        // The checks here are EXPECT, not ASSERT, as the function returns a value. The result may
        // be null, so callers assert it before use.
        std::string error;
        EXPECT_TRUE(automation_.execute("tap-view videoButton", &error)) << error;
        auto list = this->list();
        EXPECT_TRUE(list && list->isVisible());
        // The folder is listed on a worker; the rows come with the list.
        if (list) {
            // hasRecords means that the listing has arrived, not that it found something: the
            // empty-folder test comes through here too and expects it to turn true.
            EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return list->hasRecords(); },
                                                             std::chrono::seconds(10)));
        }
        return list;
    }
    // Null when there is no menu, when nothing is presented, or when the presented controller is
    // not a VideoTable.
    std::shared_ptr<VideoTable> list() const {
        return menu_ ? std::dynamic_pointer_cast<VideoTable>(menu_->presentedViewController())
                     : nullptr;
    }

    // The texts of a row's cell, by view name.
    static std::string text(const ui::TableViewCell::Ptr& cell, const std::string& name) {
        auto label = cell ? std::dynamic_pointer_cast<ui::Label>(cell->findByName(name)) : nullptr;
        return label ? label->text() : std::string("<none>");
    }

    // Strong references, which TearDown must reset itself; otherwise the application's objects
    // would outlive its shutdown there.
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<ViewController> menu_;
    ui::Automation automation_;
};

// Adds the device parameter to the fixture. The tests on plain VideoScreen choose one device
// themselves.
class VideoScreenDevices : public VideoScreen, public testing::WithParamInterface<DeviceCase> {};

}  // namespace

TEST_P(VideoScreenDevices, MenuPresentsTheListWithTheLayoutOfTheDevice) {
    const DeviceCase& c = GetParam();
    const fs::path dir = documents(std::string("video_menu_") + c.name);
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "clip.mp4");
    launch(c.device);

    // The capture has to exist before the list is opened, because the loadView line is written
    // during that step.
    rvtest::LogCapture log;
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(log.hasLine("loadView"));
    EXPECT_EQ(list->layoutName(), c.layout);
    EXPECT_EQ(list->parentController(), menu_);
    EXPECT_EQ(list->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    ASSERT_TRUE(list->table());
    ASSERT_TRUE(list->playerVideoView());
    EXPECT_EQ(list->table()->rowHeight(), 80);
    EXPECT_EQ(list->table()->dataSource(), list.get());
    EXPECT_EQ(list->table()->numberOfRowsInSection(0), 1);
    // The list fills the screen below the status bar; its table the part below the header.
    const ui::Rect screen = ui::Application::shared().screen().bounds();
    // The status bar takes 20 units. On a screen 480 high the list would start at y 20 and be 460
    // high, so its table must end at 20 + 460 = 480.
    EXPECT_EQ(list->view()->screenFrame(), ui::Rect(0, 20, screen.width(), screen.height() - 20));
    EXPECT_NEAR(list->table()->screenFrame().maxY(), screen.height(), 0.01);

    // The automation dump finds the screen's parts by name.
    const std::string dump = automation_.dumpTree().dump();
    // The quotes are part of the search text, so a name matches only as a whole string: "table" is
    // not satisfied by a longer name that contains it.
    for (const char* name : {"\"table\"", "\"playerVideoView\"", "\"backButton\"", "\"infoButton\"",
                             "\"nameLabel\"", "\"pictureBox\""})
        EXPECT_NE(dump.find(name), std::string::npos) << name;

    // Info: the information page, flipped in, closed by its back button.
    run("tap-view infoButton");
    auto info = std::dynamic_pointer_cast<infoController>(list->presentedViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->layoutName(), c.infoLayout);
    EXPECT_EQ(info->parentController(), list);
    EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    // The list has a backButton as well. The tap must reach the one on the information page in
    // front: that page closes and the list stays.
    run("tap-view backButton");
    EXPECT_FALSE(list->presentedViewController());
    EXPECT_TRUE(list->isVisible());

    // Back: the menu again; the list is let go.
    std::weak_ptr<VideoTable> weak = list;
    // The test's own strong pointer must go first, or the weak one could not expire. The run loop
    // then gets up to 2 s, as the last reference may be dropped only by work still queued there.
    list.reset();
    info.reset();
    run("tap-view backButton");
    EXPECT_FALSE(menu_->presentedViewController());
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return weak.expired(); },
                                                     std::chrono::seconds(2)));
}

INSTANTIATE_TEST_SUITE_P(Devices, VideoScreenDevices, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<DeviceCase>& info) {
                             // Gives readable test names that end in /Phone, /PhoneTall and
                             // /Tablet instead of /0, /1 and /2.
                             return std::string(info.param.name);
                         });

TEST_F(VideoScreen, ListIsBuiltOncePerVisit) {
    const fs::path dir = documents("video_visits");
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "b.mp4");
    // The upper-case extension must be accepted, while notes.txt below must be left out.
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "A.MOV");
    writeFile(dir / "notes.txt", "x");
    launch(ui::DeviceClass::Phone);

    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    // "A.MOV" sorts before "b.mp4" whether or not case counts, so this fixes the order without
    // settling how case is compared.
    EXPECT_EQ(list->records(), (std::vector<std::string>{"A.MOV", "b.mp4"}));
    ui::TableViewCell::Ptr first = list->table()->cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(text(first, "nameLabel"), "A.MOV");
    // The duration is filled in later, into the cell already fetched above; that is why first is
    // read again without asking the table for it.
    ASSERT_TRUE(waitForDecodedThumbnails());
    EXPECT_EQ(text(first, "durationLabel"), "0:00:05");

    // A file that arrives while the list is shown waits for the next visit, even when the
    // table asks again.
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "c.mkv");
    list->table()->reloadData();
    EXPECT_EQ(list->table()->numberOfRowsInSection(0), 2);
    // The row's cell comes back as it was built.
    EXPECT_EQ(list->table()->cellForRowAtIndexPath({0, 0}), first);

    // Leaving and opening again makes a new visit, which lists the folder anew: the two earlier
    // films plus c.mkv give 3 rows.
    run("tap-view backButton");
    list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->table()->numberOfRowsInSection(0), 3);
}

// An empty folder must still complete its listing and show the screen, with no rows and no cells.
TEST_F(VideoScreen, EmptyFolderShowsAnEmptyTable) {
    documents("video_empty");
    launch(ui::DeviceClass::Phone);
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->table()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(list->table()->visibleCells().empty());
}

TEST_F(VideoScreen, NativePlaybackShowsCaptionsAndTearsThemDownOnEscape) {
    const fs::path dir = documents("video_native");
    // The 12 s film outlasts the second cue, which ends at 9 s, so playback does not run out while
    // the captions are checked.
    copyInto(dir, redThenBlue("video_red_blue_12s.mp4", 12), "holiday.mp4");
    // The subtitles are found by the shared base name, "holiday". The cues run from 0.3 to 1.8 s
    // and from 3.5 to 9 s, leaving a gap of 1.7 s in which no text is due. The CRLF line ends must
    // not show up in the label texts compared below.
    writeFile(dir / "holiday.srt",
              "1\r\n00:00:00,300 --> 00:00:01,800\r\nFirst line\r\nsecond line\r\n\r\n"
              "2\r\n00:00:03,500 --> 00:00:09,000\r\nLater\r\n");
    launch(ui::DeviceClass::Phone);
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);

    run("tap-view Cell0");
    const media::MoviePlayer::Ptr player = list->videoPlayer();
    ASSERT_TRUE(player) << "the platform reads H.264 in MP4: native playback";
    EXPECT_TRUE(player->isFullscreen());
    EXPECT_FALSE(list->presentedViewController());
    ASSERT_TRUE(player->view());
    EXPECT_TRUE(player->view()->isDescendantOf(delegate_->window().get()));
    // The caption timer must exist as soon as playback starts, before the first cue is due.
    ASSERT_TRUE(list->captions().timerTitre());

    // The first cue: both lines above the player.
    const video::VideoCaptions& captions = list->captions();
    // The film plays in real time and the cue starts only at 0.3 s, so the label is polled. It may
    // not exist yet, hence the null check before its text is read.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return captions.firstLabel() && captions.firstLabel()->text() == "First line"; },
        std::chrono::seconds(15)));
    EXPECT_EQ(captions.secondLabel()->text(), "second line");
    // Keeps the label alive after the captions let go of it, so that its removal from the window
    // can still be checked after Escape.
    ui::Label::Ptr first = captions.firstLabel();
    ASSERT_EQ(first->superview().get(), delegate_->window().get());
    const auto& siblings = delegate_->window()->subviews();
    // The player's view may sit deeper in the tree, so this looks for the window's child that
    // contains it. Later children are drawn over earlier ones, so the label must have the higher
    // position. Its superview was checked just above, so the search for the label cannot end at
    // end().
    const auto playerAt = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) {
        return player->view()->isDescendantOf(v.get());
    });
    const auto labelAt = std::find(siblings.begin(), siblings.end(), first);
    ASSERT_NE(playerAt, siblings.end());
    EXPECT_GT(labelAt, playerAt) << "the captions are drawn over the picture";
    const std::string dump = automation_.dumpTree().dump();
    EXPECT_NE(dump.find("First line"), std::string::npos);

    // Between the cues the lines stay, empty.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return captions.oldIndx() == -1 && captions.firstLabel()->text().empty(); },
        std::chrono::seconds(15)));
    EXPECT_EQ(captions.firstLabel(), first);
    EXPECT_EQ(first->superview().get(), delegate_->window().get());
    // The first cue ends at 00:00:01,800, so the text may be cleared only after 1.8 s of playback.
    EXPECT_GT(player->currentPlaybackTime(), 1.8);

    // Escape leaves full screen: the captions, their timer and the player's view go.
    run("key Escape");
    EXPECT_FALSE(player->isFullscreen());
    EXPECT_FALSE(captions.firstLabel());
    EXPECT_FALSE(captions.timerTitre());
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(player->view()->superview());
    EXPECT_EQ(list->videoPlayer(), player) << "the player stays until the next tap";
    EXPECT_TRUE(list->isVisible());

    // A second tap replaces the player; the first one is let go.
    std::weak_ptr<media::MoviePlayer> weakPlayer = player;
    const_cast<media::MoviePlayer::Ptr&>(player).reset();
    run("tap-view Cell0");
    ASSERT_TRUE(list->videoPlayer());
    EXPECT_TRUE(weakPlayer.expired());
    run("key Escape");
}

TEST_F(VideoScreen, VideoWithoutSubtitlesPlaysWithoutCaptions) {
    const fs::path dir = documents("video_no_captions");
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "plain.mp4");
    launch(ui::DeviceClass::Phone);
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    run("tap-view Cell0");
    ASSERT_TRUE(list->videoPlayer());
    // Without an .srt file beside the film no caption timer is made, though playback starts
    // natively just the same.
    EXPECT_FALSE(list->captions().timerTitre());
    run("key Escape");
    EXPECT_FALSE(list->captions().firstLabel());
}

TEST_F(VideoScreen, FilesThePlatformCannotReadGoToTheApplicationsPlayer) {
    const fs::path dir = documents("video_fallback");
    copyInto(dir, swfClip(), "flash.swf");
    launch(ui::DeviceClass::Phone);
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitForDecodedThumbnails());
    ui::TableViewCell::Ptr cell = list->table()->cellForRowAtIndexPath({0, 0});
    // The clip is generated at 160x120, so this size shows that the application's own decoder has
    // read the file.
    EXPECT_EQ(text(cell, "pictureSizeLabel"), "(160x120)") << "the decoded picture";

    run("tap-view Cell0");
    // No native player together with a presented controller is what marks the other playback path.
    EXPECT_FALSE(list->videoPlayer());
    auto player = std::dynamic_pointer_cast<RvMovieViewController>(list->presentedViewController());
    ASSERT_TRUE(player) << "the application's player is presented over the list";
    EXPECT_TRUE(player->isVisible());
    // The decoder is set some time after the player is presented, so its presence is waited for
    // before the absence of an alert means anything.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return player->decoder() != nullptr; },
                                                     std::chrono::seconds(10)));
    EXPECT_FALSE(player->errorAlert());
    // Its back button returns to the list, which was not scanned again.
    run("key Escape");
    EXPECT_FALSE(list->presentedViewController());
    EXPECT_TRUE(list->isVisible());
    // The very same cell object shows that the row was kept and not built again.
    EXPECT_EQ(list->table()->cellForRowAtIndexPath({0, 0}), cell);
}

TEST_F(VideoScreen, BadFilesGiveRowsAndFailures) {
    // The names start with a to g to fix the row order; the checks below rely on it: row 4 is the
    // sparse file, row 5 the removed one and row 6 the name that is not UTF-8.
    const fs::path dir = documents("video_bad");
    writeFile(dir / "a text.mp4", "this is a text file, not a film\n");
    writeFile(dir / "b empty.mp4", "");
    {
        // A film cut off after its first 8 KB (its index is at the end).
        std::ifstream in(redThenBlue("video_red_blue_12s.mp4", 12), std::ios::binary);
        std::string head(8192, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        writeFile(dir / "c truncated.mp4", head);
    }
    // A folder with a film's extension is listed like a file: it is one of the 7 records expected
    // below.
    fs::create_directory(dir / "d folder.mp4");
    {
        // 4 GB of nothing.
        std::ofstream(dir / "e sparse.mp4", std::ios::binary);
        // truncate lengthens the empty file to 4 x 2^30 = 4294967296 bytes without writing them.
        // The LL suffix is needed because the result does not fit a 32-bit int. The stream above
        // is a temporary, closed before this line runs.
        ASSERT_EQ(truncate((dir / "e sparse.mp4").c_str(), 4LL << 30), 0);
    }
    writeFile(dir / "f gone.mp4", "soon gone");
    // The byte E9 followed by a dot is not a valid UTF-8 sequence. The dot also ends the hex
    // escape in the literal; a hex digit there would be taken into it.
    writeFile(dir / "g caf\xe9.mp4", "a name that is not UTF-8");
    launch(ui::DeviceClass::Tablet);  // every row in sight

    // The file that goes between the listing and the rows: the list is made when the view has
    // loaded, the rows when the table first lays out.
    auto list = std::make_shared<VideoTable>("VideoTable-ipad");
    list->setParentController(menu_);
    // Asking for the view loads it, and the records are made from that.
    ASSERT_TRUE(list->view());
    ASSERT_EQ(list->records().size(), 7u);
    fs::remove(dir / "f gone.mp4");
    menu_->presentScreen(list);
    ASSERT_TRUE(ui::Automation::settle());
    ASSERT_TRUE(waitForDecodedThumbnails());
    // Each row must have its cell built now. Seven rows of 80 units need 560, which is why the
    // tablet is used.
    ASSERT_EQ(list->table()->visibleCells().size(), 7u);

    for (int row = 0; row < 7; ++row) {
        ui::TableViewCell::Ptr cell = list->table()->cellForRowAtIndexPath({0, row});
        const std::string name = list->records()[static_cast<size_t>(row)];
        // Whatever is wrong with the file, the row keeps its zero size, zero duration and empty
        // picture.
        EXPECT_EQ(text(cell, "pictureSizeLabel"), "(0x0)") << name;
        EXPECT_EQ(text(cell, "durationLabel"), "0:00:00") << name;
        auto box = std::dynamic_pointer_cast<ui::ImageView>(cell->findByName("pictureBox"));
        EXPECT_FALSE(box->image()) << name;
    }
    // The unit is 2^30 bytes: 4294967296 / 1073741824 = 4.0. Counting in 10^9 would give 4.3.
    EXPECT_EQ(text(list->table()->cellForRowAtIndexPath({0, 4}), "sizeLabel"), "4.0 Gb");
    EXPECT_EQ(text(list->table()->cellForRowAtIndexPath({0, 5}), "sizeLabel"), "<none>");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, put in place of the byte
    // E9.
    EXPECT_EQ(text(list->table()->cellForRowAtIndexPath({0, 6}), "nameLabel"),
              "g caf\xef\xbf\xbd.mp4");
    // The dump stays valid JSON with the name that is not UTF-8.
    EXPECT_NO_THROW((void)automation_.dumpTree().dump());

    // Each plays into the application's player, which says "Failure".
    for (int row = 0; row < 7; ++row) {
        const std::string name = list->records()[static_cast<size_t>(row)];
        run("tap-view Cell" + std::to_string(row));
        EXPECT_FALSE(list->videoPlayer()) << name;
        auto player =
            std::dynamic_pointer_cast<RvMovieViewController>(list->presentedViewController());
        ASSERT_TRUE(player) << name;
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return player->errorAlert() != nullptr; }, std::chrono::seconds(10)))
            << name;
        EXPECT_EQ(player->errorAlert()->title(), "Failure") << name;
        player->errorAlert()->dismissWithClickedButtonIndex(0, false);
        ASSERT_TRUE(ui::Automation::settle());
        // Dismissing the alert may already have closed the player, so the list dismisses it only
        // if it is still there. The list must be in front again before the next row is tapped.
        if (list->presentedViewController()) list->dismissViewController(false);
        ASSERT_TRUE(ui::Automation::settle());
    }
}

// Films that people recorded and converted (Debian's forensics-samples-files: a phone's MP4,
// and one clip as AVI, MP4, MPEG program stream and Ogg Theora), not generated by our tools.
// Every row gets a picture and its duration, and every file plays in one of the two players
// without a failure.
TEST_F(VideoScreen, RealFilmsFromDebianGiveRowsAndPlay) {
    const fs::path samples = "/usr/share/forensics-samples/original-files";
    const std::pair<const char*, const char*> films[] = {
        {"movie1/VID_20191220_170832.mp4", "phone.mp4"}, {"movie2/movie-hello.avi", "hello.avi"},
        {"movie2/movie-hello.mp4", "hello.mp4"},         {"movie2/movie-hello.mpeg", "hello.mpg"},
        {"movie2/movie-hello.ogg", "hello.ogv"},
    };
    // Only the first film is looked for, as a sign that the package is installed; if it is missing
    // the test is skipped, not failed.
    if (!fs::exists(samples / films[0].first))
        GTEST_SKIP() << "forensics-samples-files is not installed";
    const fs::path dir = documents("video_real_films");
    for (const auto& [from, to] : films) copyInto(dir, samples / from, to);
    launch(ui::DeviceClass::Tablet);  // every row in sight
    std::shared_ptr<VideoTable> list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(ui::Automation::settle());
    ASSERT_TRUE(waitForDecodedThumbnails());

    const int rows = static_cast<int>(std::size(films));
    ASSERT_EQ(list->table()->numberOfRowsInSection(0), rows);
    for (int row = 0; row < rows; ++row) {
        ui::TableViewCell::Ptr cell = list->table()->cellForRowAtIndexPath({0, row});
        // The expected duration is chosen by the row's name and not by its index, as the list's
        // order differs from that of films: phone.mp4 comes first there but sorts last.
        const std::string name = text(cell, "nameLabel");
        EXPECT_NE(text(cell, "pictureSizeLabel"), "(0x0)") << name;
        const std::string duration = text(cell, "durationLabel");
        EXPECT_EQ(duration, name == "phone.mp4" ? "0:00:01" : "0:00:08") << name;
        auto box = std::dynamic_pointer_cast<ui::ImageView>(cell->findByName("pictureBox"));
        EXPECT_TRUE(box && box->image()) << name;
    }

    for (int row = 0; row < rows; ++row) {
        const std::string name = list->records()[static_cast<size_t>(row)];
        run("tap-view Cell" + std::to_string(row));
        // A native player stays with the list after Escape until the next tap. This check
        // therefore relies on the tap having replaced or dropped the previous row's player.
        if (const media::MoviePlayer::Ptr native = list->videoPlayer()) {
            EXPECT_TRUE(native->isFullscreen()) << name;
            // A playback time beyond 0.2 s shows that the film really advances and was not merely
            // opened.
            ASSERT_TRUE(foundation::RunLoop::main().runUntil(
                [&] { return native->currentPlaybackTime() > 0.2; }, std::chrono::seconds(15)))
                << name << " plays natively";
            run("key Escape");
            EXPECT_FALSE(native->isFullscreen()) << name;
            continue;
        }
        auto player =
            std::dynamic_pointer_cast<RvMovieViewController>(list->presentedViewController());
        ASSERT_TRUE(player) << name;
        // Either outcome ends the wait, so a failure is reported by the check below at once
        // instead of after the full 15 s.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return player->decoder() != nullptr || player->errorAlert() != nullptr; },
            std::chrono::seconds(15)))
            << name;
        EXPECT_FALSE(player->errorAlert()) << name << " plays in the application's player";
        run("key Escape");
        // The player must be gone before the loop goes on, or the next tap would not reach the
        // list.
        ASSERT_TRUE(ui::Automation::settle());
        EXPECT_FALSE(list->presentedViewController()) << name;
    }
}
