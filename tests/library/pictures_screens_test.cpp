// The picture grid and the picture viewer, reached from the main menu as a person reaches them:
// the scan and its activity indicator, the grid's geometry on each device class, its rows made
// as it scrolls, the desktop's thumbnail cache behind it, the turn to landscape and back, the
// viewer's picture fitted to the screen, its layouts and its info and back buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ViewController.h"
#include "app/infoController.h"
#include "app/infoStartController.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/pictures/GalleryViewController.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/app/shell_support.h"
#include "tests/library/pictures_fixtures.h"
#include "tests/library/pictures_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
using picturestest::awaitTop;
using rvtest::LogCapture;
using ui::InterfaceOrientation;
using ui::Rect;
using ui::Size;

// --- Geometry ---------------------------------------------------------------------------------

TEST(GridGeometry, EveryThumbnailCanBeSeenOnEachDeviceClass) {
    struct Case {
        const char* device;
        ui::Idiom idiom;
        Size screen;  // portrait
        int perRow;
        Rect scroll;
        Rect lastOfFirstRow;
        Rect firstOfSecondRow;
    };
    const Case cases[] = {
        {"phone",
         ui::Idiom::Phone,
         {320, 480},
         6,
         {0, 50, 480, 270},
         {403, 0, 65, 65},
         {13, 65, 65, 65}},
        {"tall phone",
         ui::Idiom::Phone,
         {320, 568},
         7,
         {0, 50, 568, 270},
         {481, 0, 65, 65},
         {13, 65, 65, 65}},
        {"tablet",
         ui::Idiom::Pad,
         {768, 1024},
         6,
         {0, 120, 1024, 648},
         {806, 0, 130, 130},
         {26, 130, 130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The screen's shape now does not matter: the grid uses its portrait dimensions.
        for (Size screen : {c.screen, Size(c.screen.height, c.screen.width)}) {
            const auto g = CustomImagePicker::Geometry::forScreen(c.idiom, screen);
            EXPECT_EQ(g.perRow, c.perRow);
            EXPECT_EQ(g.scrollFrame(), c.scroll);
            EXPECT_EQ(g.thumbnailFrame(0), Rect(g.margin, 0, g.thumbSize, g.thumbSize));
            EXPECT_EQ(g.thumbnailFrame(c.perRow - 1), c.lastOfFirstRow);
            EXPECT_EQ(g.thumbnailFrame(c.perRow), c.firstOfSecondRow);
            const double s = g.thumbSize;
            // Thumbnail i at x = m + c × (s + g), rows s apart with no gap.
            for (size_t i = 0; i < 40; ++i) {
                const Rect f = g.thumbnailFrame(i);
                EXPECT_EQ(f.x(), g.margin + (i % c.perRow) * (s + g.gap)) << i;
                EXPECT_EQ(f.y(), (i / c.perRow) * s) << i;
                EXPECT_LE(f.maxX(), g.longSide) << i;
            }
            // Content: as wide as the long side; a filled row adds an empty one; an empty
            // grid is one row high.
            EXPECT_EQ(g.contentSize(0), Size(g.longSide, s));
            EXPECT_EQ(g.contentSize(c.perRow - 1), Size(g.longSide, s));
            EXPECT_EQ(g.contentSize(c.perRow), Size(g.longSide, 2 * s));
            EXPECT_EQ(g.contentSize(c.perRow + 1), Size(g.longSide, 2 * s));
            EXPECT_EQ(g.contentSize(2 * c.perRow + 1), Size(g.longSide, 3 * s));
        }
    }
}

// --- From the menu to the grid and the viewer ---------------------------------------------------

struct DeviceCase {
    ui::DeviceClass device;
    const char* name;
    const char* grid;
    const char* viewer;
    const char* info;
    double longSide, shortSide;
};

const DeviceCase kDevices[] = {
    {ui::DeviceClass::Phone, "Phone", "CustomImagePicker", "GalleryViewController",
     "infoController", 480, 320},
    {ui::DeviceClass::PhoneTall, "PhoneTall", "CustomImagePicker_5", "GalleryViewController_5",
     "infoController_5", 568, 320},
    {ui::DeviceClass::Tablet, "Tablet", "CustomImagePicker-ipad", "GalleryViewController-ipad",
     "infoController-ipad", 1024, 768},
};

class PictureScreens : public testing::TestWithParam<DeviceCase> {
  protected:
    void SetUp() override {
        docs_ = shelltest::documentsFolder();
        for (const auto& entry : fs::directory_iterator(docs_)) fs::remove_all(entry.path());
    }
    void TearDown() override {
        picturestest::dismissOverlays();
        if (delegate_) shelltest::tearDown(delegate_);
        ui::Application::shared().setStatusBarHidden(false);
    }
    void copy(const fs::path& from, const std::string& name) {
        fs::copy_file(from, docs_ / name, fs::copy_options::overwrite_existing);
    }
    void launch() {
        delegate_ = shelltest::launch(GetParam().device);
        ASSERT_TRUE(delegate_);
    }
    double scale() const { return ui::Application::shared().screen().scale(); }

    fs::path docs_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_P(PictureScreens, TheMenuScansInTheBackgroundAndHandsTheGridItsPictures) {
    const DeviceCase& device = GetParam();
    // File-manager order: "a photo.jpg", "b.png", "broken.jpg", "c.gif", "d tall.JPG",
    // "e.bmp" ("ignored.Png" has no accepted extension; the last two do not decode).
    copy(picturestest::photo(1600, 1200), "a photo.jpg");
    copy(picturestest::halvesPNG(400, 100), "b.png");
    copy(picturestest::twoFrameGIF(), "c.gif");
    copy(picturestest::photo(1200, 1600), "d tall.JPG");
    copy(picturestest::halvesPNG(16, 8), "ignored.Png");
    picturestest::writeFile(docs_ / "broken.jpg", "not a picture");
    picturestest::writeFile(docs_ / "e.bmp", picturestest::bmpClaiming(20000, 10000));
    launch();
    auto menu = delegate_->viewController();
    LogCapture log;

    menu->pictButtonAction();
    // The scan runs on workers; meanwhile the indicator turns and a second tap is ignored.
    EXPECT_TRUE(menu->isScanningPictures());
    ASSERT_TRUE(menu->pictActivity());
    EXPECT_TRUE(menu->pictActivity()->isAnimating());
    EXPECT_FALSE(menu->pictActivity()->isHidden());
    EXPECT_EQ(menu->pictActivity()->center(), menu->pictButton()->center());
    menu->pictButtonAction();
    EXPECT_EQ(menu->presentedViewController(), nullptr);

    auto grid = awaitTop<CustomImagePicker>();
    ASSERT_TRUE(grid);
    EXPECT_FALSE(menu->isScanningPictures());
    EXPECT_FALSE(menu->pictActivity()->isAnimating());
    EXPECT_TRUE(menu->pictActivity()->isHidden());
    // One scan only: each file that failed was reported once.
    EXPECT_EQ(log.count("Couldn't read the picture broken.jpg"), 1u) << log.text();
    EXPECT_EQ(log.count("Couldn't read the picture e.bmp"), 1u) << log.text();
    EXPECT_EQ(grid->layoutName(), device.grid);
    EXPECT_EQ(grid->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);

    // In the listing's order, reduced to what the thumbnails need.
    const std::vector<std::string> names = {"a photo.jpg", "b.png", "c.gif", "d tall.JPG"};
    ASSERT_EQ(grid->urls().size(), names.size());
    ASSERT_EQ(grid->images().size(), names.size());
    ASSERT_EQ(grid->thumbs().size(), names.size());
    const double s = grid->geometry().thumbSize;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(grid->urls()[i], docs_.string() + "/" + names[i]);
        ASSERT_TRUE(grid->images()[i] && grid->thumbs()[i]) << names[i];
        EXPECT_EQ(grid->thumbs()[i]->size(), Size(s, s));
        EXPECT_EQ(grid->thumbs()[i]->pixelWidth(), static_cast<int>(s * scale()));
    }
    // The photo is reduced to the thumbnail cache's class that covers a square at the
    // screen's scale, not decoded whole.
    const desktop::ThumbnailBox box{{s, s}, scale(), desktop::ThumbnailFill::Cover};
    EXPECT_EQ(grid->images()[0]->pixelWidth(),
              desktop::thumbnailPixels(desktop::ThumbnailCache::sizeFor(box, Size(1600, 1200))));
    EXPECT_LT(grid->images()[0]->pixelWidth(), 1600);

    // Landscape, covering the whole screen; the grid below the header band.
    auto& app = ui::Application::shared();
    EXPECT_TRUE(ui::isLandscape(app.interfaceOrientation()));
    EXPECT_EQ(grid->view()->frame(), Rect(0, 0, device.longSide, device.shortSide));
    ASSERT_TRUE(grid->scrollView());
    EXPECT_EQ(grid->scrollView()->name(), "scrollView");
    EXPECT_EQ(grid->scrollView()->frame(), grid->geometry().scrollFrame());
    EXPECT_EQ(grid->scrollView()->contentSize(), grid->geometry().contentSize(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        auto button = std::dynamic_pointer_cast<ui::Button>(
            grid->scrollView()->findByName("thumb" + std::to_string(i)));
        ASSERT_TRUE(button) << i;
        EXPECT_EQ(button->tag(), static_cast<int>(i));
        EXPECT_EQ(button->frame(), grid->geometry().thumbnailFrame(i));
        EXPECT_EQ(button->currentImage(), grid->thumbs()[i]);
        const Rect onScreen = button->screenFrame();
        EXPECT_LE(onScreen.maxX(), device.longSide);
        EXPECT_LE(onScreen.maxY(), device.shortSide);
    }
    // The header's buttons are in front of the grid, info last.
    ASSERT_TRUE(grid->back() && grid->info());
    const auto& subviews = grid->view()->subviews();
    ASSERT_GE(subviews.size(), 3u);
    EXPECT_EQ(subviews[subviews.size() - 2], grid->back());
    EXPECT_EQ(subviews.back(), grid->info());
    EXPECT_EQ(grid->back()->name(), "back");
    EXPECT_EQ(grid->info()->name(), "info");
    EXPECT_LE(grid->back()->frame().maxY(), grid->geometry().header);
    EXPECT_GE(grid->back()->frame().y(), ui::Screen::kStatusBarHeight);

    // The grid never turns to portrait.
    EXPECT_FALSE(app.setInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_TRUE(ui::isLandscape(app.interfaceOrientation()));

    // Back to the menu, upright again.
    ui::Automation automation;
    std::string error;
    ASSERT_TRUE(automation.execute("tap-view back", &error)) << error;
    ASSERT_TRUE(awaitTop<ViewController>());
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(grid->selectedImage(), nullptr);
}

TEST_P(PictureScreens, ThumbnailsOpenTheViewerOnTheirPictureAndBackReturns) {
    const DeviceCase& device = GetParam();
    copy(picturestest::photo(1600, 1200), "a.jpg");
    copy(picturestest::halvesPNG(400, 100), "b.png");
    copy(picturestest::orientedJPEG(64, 32, 6), "c.jpg");
    launch();
    auto grid = picturestest::openGrid(delegate_);
    ASSERT_TRUE(grid);
    auto& app = ui::Application::shared();
    ui::Automation automation;
    std::string error;

    // Picture i and its path, fitted to the screen's pixels (never enlarged); every time.
    const double boxWidth = device.longSide * scale(), boxHeight = device.shortSide * scale();
    auto fitted = [&](int w, int h) {
        if (w <= boxWidth && h <= boxHeight) return std::pair{w, h};
        const double k = std::min(boxWidth / w, boxHeight / h);
        return std::pair{static_cast<int>(w * k + 0.5), static_cast<int>(h * k + 0.5)};
    };
    struct Case {
        int index;
        int width, height;
    };
    for (const Case& c :
         {Case{1, 400, 100}, Case{0, 1600, 1200}, Case{2, 32, 64}, Case{1, 400, 100}}) {
        SCOPED_TRACE(c.index);
        auto viewer = picturestest::openViewer(c.index);
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->layoutName(), device.viewer);
        EXPECT_EQ(viewer->modalTransitionStyle(), ui::ModalTransitionStyle::CoverVertical);
        EXPECT_EQ(grid->selectedImage(), grid->images()[c.index]);
        EXPECT_EQ(viewer->assetURL(), grid->urls()[c.index]);
        ASSERT_TRUE(viewer->image());
        EXPECT_EQ(viewer->image()->pixelWidth(), fitted(c.width, c.height).first);
        EXPECT_EQ(viewer->image()->pixelHeight(), fitted(c.width, c.height).second);
        ASSERT_TRUE(viewer->imageView());
        EXPECT_EQ(viewer->imageView()->image(), viewer->image());
        EXPECT_EQ(viewer->imageView()->contentMode(), ui::ContentMode::AspectFit);
        EXPECT_TRUE(viewer->send()->isEnabled());
        EXPECT_EQ(viewer->permissions(),
                  (std::vector<std::string>{"offline_access", "video_upload"}));
        // The whole screen, in landscape, without the status bar.
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_EQ(viewer->view()->frame(), Rect(0, 0, device.longSide, device.shortSide));
        EXPECT_EQ(viewer->imageView()->frame(), Rect(0, 0, device.longSide, device.shortSide));
        for (const char* name : {"imageView", "send", "back", "info"})
            EXPECT_TRUE(viewer->view()->findByName(name)) << name;
        ASSERT_TRUE(automation.execute("tap-view back", &error)) << error;
        EXPECT_EQ(awaitTop<CustomImagePicker>(), grid);
    }

    // The viewer turns between the two landscapes only.
    auto viewer = picturestest::openViewer(0);
    ASSERT_TRUE(viewer);
    const InterfaceOrientation before = app.interfaceOrientation();
    EXPECT_FALSE(app.rotate(true));
    EXPECT_EQ(app.interfaceOrientation(), before);
    EXPECT_TRUE(app.rotate(true));
    EXPECT_NE(app.interfaceOrientation(), before);
    EXPECT_TRUE(ui::isLandscape(app.interfaceOrientation()));
    EXPECT_EQ(viewer->view()->frame(), Rect(0, 0, device.longSide, device.shortSide));

    // Its info button flips the information page over it; the page's back returns.
    ASSERT_TRUE(automation.execute("tap-view info", &error)) << error;
    auto info = awaitTop<infoController>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->layoutName(), device.info);
    EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    EXPECT_EQ(info->parentController(), viewer);
    info->backButton();
    EXPECT_EQ(awaitTop<GalleryViewController>(), viewer);

    // Escape closes the viewer, then the grid.
    ASSERT_TRUE(automation.execute("key Escape", &error)) << error;
    EXPECT_EQ(awaitTop<CustomImagePicker>(), grid);
    ASSERT_TRUE(automation.execute("key Escape", &error)) << error;
    EXPECT_TRUE(awaitTop<ViewController>());
    EXPECT_EQ(app.interfaceOrientation(), InterfaceOrientation::Portrait);
}

TEST_P(PictureScreens, TheGridsInfoButtonFlipsTheInformationPage) {
    const DeviceCase& device = GetParam();
    launch();
    LogCapture log;
    auto grid = picturestest::openGrid(delegate_);
    ASSERT_TRUE(grid);
    // An empty folder gives an empty grid one row high, with both buttons.
    EXPECT_TRUE(grid->images().empty());
    EXPECT_EQ(grid->scrollView()->contentSize(), Size(device.longSide, grid->geometry().thumbSize));
    ui::Automation automation;
    std::string error;
    ASSERT_TRUE(automation.execute("tap-view info", &error)) << error;
    auto info = awaitTop<infoController>();
    ASSERT_TRUE(info);
    EXPECT_TRUE(log.hasLine("--"));
    EXPECT_EQ(info->layoutName(), device.info);
    EXPECT_EQ(info->parentController(), grid);
    EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    info->backButton();
    EXPECT_EQ(awaitTop<CustomImagePicker>(), grid);
}

TEST_P(PictureScreens, AViewerWhoseFileIsGoneShowsTheReducedPicture) {
    copy(picturestest::photo(1600, 1200), "gone.jpg");
    launch();
    auto grid = picturestest::openGrid(delegate_);
    ASSERT_TRUE(grid);
    fs::remove(docs_ / "gone.jpg");
    LogCapture log;
    auto viewer = picturestest::openViewer(0);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->image(), grid->images()[0]);
    EXPECT_EQ(viewer->imageView()->image(), grid->images()[0]);
    EXPECT_EQ(log.count("Couldn't load the picture gone.jpg"), 1u) << log.text();
    EXPECT_TRUE(viewer->send()->isEnabled());
}

TEST_P(PictureScreens, ThumbnailsAreMadeForTheRowsNearTheScreenOnly) {
    launch();
    // Ten screenfuls of small pictures.
    const size_t count =
        5 * std::make_shared<CustomImagePicker>("CustomImagePicker")->picturesShownFirst();
    for (size_t i = 0; i < count; ++i)
        copy(picturestest::halvesPNG(16, 8), foundation::format("p%04zu.png", i));
    auto grid = picturestest::openGrid(delegate_);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->urls().size(), count);
    auto held = [&] {
        return static_cast<size_t>(std::count_if(grid->thumbs().begin(), grid->thumbs().end(),
                                                 [](const auto& t) { return t != nullptr; }));
    };
    // Opened, the grid has buttons for the rows in sight and the next one, thumbnails for
    // them and a screenful more.
    const size_t perRow = static_cast<size_t>(grid->geometry().perRow);
    const size_t buttons = (grid->geometry().rowsOnScreen() + 1) * perRow;
    const size_t shown = grid->picturesShownFirst();
    EXPECT_EQ(grid->thumbnailButtons(), buttons);
    EXPECT_EQ(held(), shown);
    EXPECT_TRUE(grid->scrollView()->findByName("thumb0"));
    EXPECT_TRUE(grid->scrollView()->findByName("thumb" + std::to_string(buttons - 1)));
    EXPECT_FALSE(grid->scrollView()->findByName("thumb" + std::to_string(buttons)));

    // Down to the end: the last rows are made there, from the cache; the top is let go.
    ui::ScrollView& scroll = *grid->scrollView();
    scroll.setContentOffset(scroll.maximumContentOffset());
    const size_t last = count - 1;
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return grid->thumbs()[last] != nullptr; }, std::chrono::seconds(30)));
    auto button =
        std::dynamic_pointer_cast<ui::Button>(scroll.findByName("thumb" + std::to_string(last)));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), grid->geometry().thumbnailFrame(last));
    EXPECT_EQ(button->currentImage(), grid->thumbs()[last]);
    EXPECT_FALSE(grid->thumbs()[0]);
    EXPECT_FALSE(grid->images()[0]);
    EXPECT_FALSE(scroll.findByName("thumb0"));
    EXPECT_LE(grid->thumbnailButtons(), buttons + 2 * perRow);
    EXPECT_LE(held(), 2 * shown);

    // A thumbnail made there opens its own picture.
    auto viewer = picturestest::openViewer(static_cast<int>(last));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->assetURL(), grid->urls()[last]);
    EXPECT_EQ(grid->selectedImage(), grid->images()[last]);
    viewer->backAction();
    EXPECT_EQ(awaitTop<CustomImagePicker>(), grid);
}

INSTANTIATE_TEST_SUITE_P(DeviceClasses, PictureScreens, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<DeviceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PictureScan, TheGridShowsTheThumbnailAnotherProgramKept) {
    const fs::path docs = shelltest::documentsFolder();
    for (const auto& entry : fs::directory_iterator(docs)) fs::remove_all(entry.path());
    // Green all over; a file manager's thumbnail of it is red all over.
    fs::copy_file(picturestest::flatPNG(1600, 1200), docs / "green.png");
    fs::copy_file(picturestest::flatPNG(1600, 1200), docs / "green too.png");
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    const auto source = desktop::ThumbnailSource::of(docs / "green.png");
    ASSERT_TRUE(source);
    const desktop::ThumbnailCache& cache = desktop::ThumbnailCache::shared();
    ASSERT_EQ(cache.root(), fs::path(std::getenv("XDG_CACHE_HOME")) / "thumbnails");
    // Of the class that covers the grid's squares.
    const desktop::ThumbnailBox box{
        {65, 65}, ui::Application::shared().screen().scale(), desktop::ThumbnailFill::Cover};
    const desktop::ThumbnailSize size = desktop::ThumbnailCache::sizeFor(box, Size(1600, 1200));
    const int side = desktop::thumbnailPixels(size);
    picturestest::writeForeignThumbnail(cache.thumbnailPath(*source, size), side, side * 3 / 4,
                                        0xff0000, source->uri, source->mtime);
    auto grid = picturestest::openGrid(delegate);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->urls().size(), 2u);
    const size_t foreignIndex = grid->urls()[0] == docs / "green.png" ? 0 : 1;
    auto colourOf = [&](size_t i) {
        auto button = std::dynamic_pointer_cast<ui::Button>(
            grid->scrollView()->findByName("thumb" + std::to_string(i)));
        EXPECT_TRUE(button && button->currentImage());
        if (!button || !button->currentImage()) return ui::Color::clear();
        const int middle = button->currentImage()->pixelWidth() / 2;
        return button->currentImage()->pixel(middle, middle);
    };
    const ui::Color foreign = colourOf(foreignIndex), own = colourOf(1 - foreignIndex);
    EXPECT_GT(foreign.r, 0.9);
    EXPECT_LT(foreign.g, 0.1);
    EXPECT_LT(own.r, 0.1);
    EXPECT_GT(own.g, 0.4);
    // The file without one got one of ours, which other programs can use.
    const auto other = desktop::ThumbnailSource::of(docs / "green too.png");
    ASSERT_TRUE(other);
    EXPECT_TRUE(fs::exists(cache.thumbnailPath(*other, size)));
    shelltest::tearDown(delegate);
    for (const auto& entry : fs::directory_iterator(docs)) fs::remove_all(entry.path());
}

TEST(PictureScan, AGridThatFindsTheMenuCoveredIsNotShown) {
    const fs::path docs = shelltest::documentsFolder();
    for (const auto& entry : fs::directory_iterator(docs)) fs::remove_all(entry.path());
    fs::copy_file(picturestest::photo(1600, 1200), docs / "a.jpg");
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    auto menu = delegate->viewController();
    LogCapture log;
    // The person opens the information page while the scan runs.
    menu->pictButtonAction();
    menu->infoButAction();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !menu->isScanningPictures(); },
                                                     std::chrono::seconds(20)));
    EXPECT_TRUE(log.contains("The picture grid is not shown: another screen is open"));
    EXPECT_TRUE(awaitTop<infoStartController>());
    // Back on the menu, Pictures works again.
    std::dynamic_pointer_cast<infoStartController>(picturestest::topScreen())->backButton();
    ASSERT_TRUE(awaitTop<ViewController>());
    auto grid = picturestest::openGrid(delegate);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->images().size(), 1u);
    shelltest::tearDown(delegate);
    fs::remove(docs / "a.jpg");
}

}  // namespace

[[maybe_unused]] static auto& program = rvtest::testProgram().setUp([] {
    shelltest::setUpPrivateDesktop("pictures_screens_test");
    shelltest::registerLoginSchemeHandler(true);
    // No Secret Service: nothing here needs saved credentials.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-pictures-test-bus", 1);
});
