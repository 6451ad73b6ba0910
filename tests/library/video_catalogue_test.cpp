// The video catalogue: the extension rule, the record list, the row facts from the platform and
// from the decoder, and the cells built from them on each device class.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>

#include "engine/RvMovieFrame.h"
#include "library/video/video_catalogue.h"
#include "library/video/video_cell.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/queries_ahead.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/screen.h"
#include "tests/library/video_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_main.h"

namespace fs = std::filesystem;
using namespace videotest;

[[maybe_unused]] static auto& program = rvtest::testProgram().setUp([] {
    // The rows' thumbnails go to a desktop cache of this program's own, empty at the start.
    const fs::path cache = rvtest::scratchDirectory("video_catalogue_cache");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    warmPlatformMedia();
});

TEST(VideoCatalogue, ExtensionRule) {
    const std::pair<const char*, bool> names[] = {
        {"clip.mp4", true},        {"clip.MP4", true},   {"clip.Mp4", false},
        {"clip.mov", true},        {"clip.M4V", true},   {"clip.3gp", true},
        {"clip.3GP", true},        {"clip.avi", true},   {"clip.flv", true},
        {"clip.mpg", true},        {"clip.MPG", true},   {"clip.DivX", true},
        {"clip.divx", true},       {"clip.DIVX", false}, {"clip.wmv", true},
        {"clip.ASF", true},        {"clip.vob", true},   {"clip.ts", true},
        {"clip.TS", true},         {"clip.Ts", false},   {"clip.swf", true},
        {"clip.dv", true},         {"clip.DV", true},    {"clip.mkv", true},
        {"clip.MKV", true},        {"clip.Mkv", false},  {"clip.webm", true},
        {"clip.WEBM", true},       {"clip.ogv", true},   {"clip.OGV", true},
        {"clip.m2ts", true},       {"clip.M2TS", true},  {"clip.mts", true},
        {"clip.MTS", true},        {"clip.mpeg", false}, {"clip.ogg", false},
        {"clip.srt", false},       {"mp4", false},       {"clip.mp4.srt", false},
        {"archive.tar.mp4", true}, {".mp4", true},       {"clip.", false},
        {"clip.mp4 ", false},
    };
    for (const auto& [name, video] : names) EXPECT_EQ(video::isVideoName(name), video) << name;
    EXPECT_EQ(video::videoExtensions().size(), 38u);
    // The phone application's 28 come first, in their order.
    EXPECT_EQ(video::videoExtensions()[0], "mp4");
    EXPECT_EQ(video::videoExtensions()[14], "DivX");
    EXPECT_EQ(video::videoExtensions()[27], "DV");
}

TEST(VideoCatalogue, RecordsInFileManagerOrder) {
    const fs::path dir = documents("video_records");
    for (const char* name : {"b10.mkv", "B2.mp4", "a.MOV", "notes.txt", "clip.Mp4", "z.srt"})
        writeFile(dir / name, "x");
    fs::create_directory(dir / "folder.mp4");
    EXPECT_EQ(video::videoRecords(),
              (std::vector<std::string>{"a.MOV", "B2.mp4", "b10.mkv", "folder.mp4"}));
    foundation::setDocumentsDirectory(dir / "missing");
    EXPECT_TRUE(video::videoRecords().empty());
}

TEST(VideoCatalogue, ThumbnailTimeRule) {
    EXPECT_EQ(video::platformThumbnailTime(9.99f), static_cast<double>(0.1f));
    EXPECT_EQ(video::platformThumbnailTime(0.0f), 0.10000000149011612);
    EXPECT_EQ(video::platformThumbnailTime(10.0f), 3.0);
    EXPECT_EQ(video::platformThumbnailTime(std::nanf("")), 3.0);
}

TEST(VideoCatalogue, PictureOfAnRGBFrame) {
    RvVideoFrameRGB frame;
    frame.width = 2;
    frame.height = 2;
    frame.linesize = 8;  // two pixels and two bytes of padding per row
    frame.rgb = {255, 0, 0, 0, 255, 0, 9, 9, 0, 0, 255, 255, 255, 255, 9, 9};
    ui::Image::Ptr image = video::imageFromRGBFrame(frame);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 2);
    EXPECT_EQ(image->pixel(0, 0), ui::Color(1, 0, 0, 1));
    EXPECT_EQ(image->pixel(1, 0), ui::Color(0, 1, 0, 1));
    EXPECT_EQ(image->pixel(0, 1), ui::Color(0, 0, 1, 1));
    EXPECT_EQ(video::pictureSizeText(image), "(2x2)");
    EXPECT_EQ(video::pictureSizeText(nullptr), "(0x0)");
    // Bytes that do not hold the rows give no picture.
    frame.rgb.resize(12);
    EXPECT_FALSE(video::imageFromRGBFrame(frame));
    frame.linesize = 5;
    EXPECT_FALSE(video::imageFromRGBFrame(frame));
    EXPECT_FALSE(video::reducedImageFromRGBFrame(frame, 1));
}

TEST(VideoCatalogue, ReducedPictureOfAnRGBFrame) {
    // 4 × 2 pixels: a red square on the left, black and white on the right.
    RvVideoFrameRGB frame;
    frame.width = 4;
    frame.height = 2;
    frame.linesize = 12;
    frame.rgb = {255, 0, 0, 255, 0, 0, 0,   0,   0,   255, 255, 255,
                 255, 0, 0, 255, 0, 0, 255, 255, 255, 0,   0,   0};
    // For a box of 2 pixels it is halved once: each pixel the average of a 2 × 2 square, its
    // size in points the frame's.
    ui::Image::Ptr reduced = video::reducedImageFromRGBFrame(frame, 2);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->pixelWidth(), 2);
    EXPECT_EQ(reduced->pixelHeight(), 1);
    EXPECT_EQ(reduced->size(), ui::Size(4, 2));
    EXPECT_EQ(video::pictureSizeText(reduced), "(4x2)");
    EXPECT_EQ(reduced->pixel(0, 0), ui::Color(1, 0, 0, 1));
    const ui::Color grey = reduced->pixel(1, 0);
    EXPECT_NEAR(grey.r, 128 / 255.0, 1e-3);
    EXPECT_NEAR(grey.b, 128 / 255.0, 1e-3);
    // A box as large as the frame keeps every pixel.
    ui::Image::Ptr whole = video::reducedImageFromRGBFrame(frame, 4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 4);
    EXPECT_EQ(whole->scale(), 1.0);
}

TEST(VideoCatalogue, PlatformFactsAndTheThumbnailTime) {
    const fs::path dir = documents("video_platform_facts");
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "short.mp4");
    copyInto(dir, redThenBlue("video_red_blue_12s.mp4", 12), "long.mp4");
    writeFile(dir / "text.mp4", "this is not a film\n");

    const float shortDuration = video::platformDuration("short.mp4");
    EXPECT_NEAR(shortDuration, 5.0, 0.2);
    const float longDuration = video::platformDuration("long.mp4");
    EXPECT_NEAR(longDuration, 12.0, 0.2);
    EXPECT_TRUE(std::isnan(video::platformDuration("text.mp4")));
    EXPECT_TRUE(std::isnan(video::platformDuration("missing.mp4")));

    // A short video is pictured at 0.1 s (red), a long one at 3 s (blue).
    ui::Image::Ptr shortPicture = video::platformThumbnail("short.mp4", shortDuration);
    ASSERT_TRUE(shortPicture);
    EXPECT_EQ(video::pictureSizeText(shortPicture), "(160x120)");
    const ui::Color a = shortPicture->pixel(80, 60);
    EXPECT_GT(a.r, 0.8f);
    EXPECT_LT(a.b, 0.2f);
    ui::Image::Ptr longPicture = video::platformThumbnail("long.mp4", longDuration);
    ASSERT_TRUE(longPicture);
    const ui::Color b = longPicture->pixel(80, 60);
    EXPECT_LT(b.r, 0.2f);
    EXPECT_GT(b.b, 0.8f);
    EXPECT_FALSE(video::platformThumbnail("text.mp4", std::nanf("")));
}

TEST(VideoCatalogue, PlatformFactsComeToTheMainThreadWithoutItWaiting) {
    const fs::path dir = documents("video_platform_facts_later");
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "short.mp4");
    writeFile(dir / "text.mp4", "this is not a film\n");
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);

    struct Result {
        bool called = false;
        bool onMain = false;
        float duration = 0;
        ui::Image::Ptr picture;
    };
    std::map<std::string, Result> results;
    for (const char* name : {"short.mp4", "text.mp4", "pipe.mp4"}) {
        video::platformFacts(name, [&results, name](float duration, ui::Image::Ptr picture) {
            results[name] = {true, foundation::RunLoop::main().isMainThread(), duration,
                             std::move(picture)};
        });
        EXPECT_FALSE(results[name].called) << name << ": answered later, on a worker";
    }
    EXPECT_EQ(video::platformFactsPending(), 3);
    ASSERT_TRUE(waitForDecodedThumbnails());
    for (const char* name : {"short.mp4", "text.mp4", "pipe.mp4"}) {
        EXPECT_TRUE(results[name].called) << name;
        EXPECT_TRUE(results[name].onMain) << name;
    }
    EXPECT_NEAR(results["short.mp4"].duration, 5.0, 0.2);
    ASSERT_TRUE(results["short.mp4"].picture);
    EXPECT_EQ(video::pictureSizeText(results["short.mp4"].picture), "(160x120)");
    for (const char* name : {"text.mp4", "pipe.mp4"}) {
        EXPECT_TRUE(std::isnan(results[name].duration)) << name;
        EXPECT_FALSE(results[name].picture) << name;
    }

    // Facts found ahead are handed over at once, within the call.
    video::askPlatformFactsAhead({"short.mp4"});
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [] { return media::detail::QueriesAhead::shared().unanswered() == 0; },
        std::chrono::seconds(30)));
    bool atOnce = false;
    video::platformFacts("short.mp4", [&](float, ui::Image::Ptr picture) { atOnce = !!picture; });
    EXPECT_TRUE(atOnce);
}

TEST(VideoCatalogue, DecodedThumbnailHandsOverOnTheMainThread) {
    const fs::path dir = documents("video_decoded");
    copyInto(dir, swfClip(), "flash.swf");
    // A large picture is reduced on the worker for the row's box; its size in points stays the
    // film's.
    copyInto(dir,
             rvtest::fixture(
                 "video_flash_1280.swf",
                 {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=1", "-c:v", "flv1"}),
             "large.swf");
    copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), "sound.mp4");
    writeFile(dir / "text.mp4", "no film here");

    struct Result {
        bool called = false;
        bool onMain = false;
        ui::Image::Ptr picture;
        float duration = 0;
    };
    std::map<std::string, Result> results;
    for (const char* name : {"flash.swf", "large.swf", "sound.mp4", "text.mp4", "gone.mp4"}) {
        video::decodedThumbnail(name, [&results, name](ui::Image::Ptr picture, float duration) {
            Result& r = results[name];
            r.called = true;
            r.onMain = foundation::RunLoop::main().isMainThread();
            r.picture = std::move(picture);
            r.duration = duration;
        });
    }
    ASSERT_TRUE(waitForDecodedThumbnails());
    ASSERT_TRUE(results["flash.swf"].called);
    EXPECT_TRUE(results["flash.swf"].onMain);
    EXPECT_EQ(video::pictureSizeText(results["flash.swf"].picture), "(160x120)");
    ASSERT_TRUE(results["large.swf"].picture);
    EXPECT_EQ(video::pictureSizeText(results["large.swf"].picture), "(1280x720)");
    const int halvings = media::pictureHalvings(1280, 720, video::rowPictureShownSide());
    EXPECT_GE(halvings, 1);
    EXPECT_EQ(results["large.swf"].picture->pixelWidth(), 1280 >> halvings);
    EXPECT_EQ(results["large.swf"].picture->pixelHeight(), 720 >> halvings);
    // A file with sound: the last picture of the batch, the sound frames after it skipped.
    ASSERT_TRUE(results["sound.mp4"].called);
    EXPECT_EQ(video::pictureSizeText(results["sound.mp4"].picture), "(160x120)");
    EXPECT_GT(results["sound.mp4"].picture->pixel(80, 60).r, 0.8f);
    EXPECT_NEAR(results["sound.mp4"].duration, 5.0, 0.2);
    // Neither a text file nor a missing one calls back.
    EXPECT_FALSE(results["text.mp4"].called);
    EXPECT_FALSE(results["gone.mp4"].called);
}

// --- Cells -----------------------------------------------------------------------------------

namespace {

struct CellCase {
    const char* name;
    ui::DeviceClass device;
    bool landscape;
    double width;      // the cell as built
    double smallText;  // the small labels' size

    friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
};

const CellCase kCells[] = {
    {"Phone", ui::DeviceClass::Phone, false, 320, 10},
    {"PhoneLandscape", ui::DeviceClass::Phone, true, 480, 10},
    {"PhoneTall", ui::DeviceClass::PhoneTall, false, 320, 10},
    {"Tablet", ui::DeviceClass::Tablet, false, 768, 16},
    {"TabletLandscape", ui::DeviceClass::Tablet, true, 1024, 16},
};

void expectRect(const ui::Rect& actual, const ui::Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what << " " << ui::toString(actual);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what << " " << ui::toString(actual);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what << " " << ui::toString(actual);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what << " " << ui::toString(actual);
}

class VideoCellGeometry : public testing::TestWithParam<CellCase> {
  protected:
    void SetUp() override {
        ui::ApplicationOptions options;
        options.device = GetParam().device;
        options.scale = 1;
        ui::Application::shared().configure(options);
    }
};

}  // namespace

TEST_P(VideoCellGeometry, BuiltAsTheRowRulesSay) {
    const CellCase& c = GetParam();
    const fs::path dir = documents("video_cells");
    // 320 × 120: wider than high, so the fit is set by the width.
    copyInto(dir,
             rvtest::fixture("video_wide.mp4",
                             {"-f", "lavfi", "-i", "testsrc=size=320x120:rate=25:duration=2",
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
             "wide.mp4");
    const ui::InterfaceOrientation o =
        c.landscape ? ui::InterfaceOrientation::LandscapeLeft : ui::InterfaceOrientation::Portrait;
    const bool pad = c.device == ui::DeviceClass::Tablet;
    video::VideoCellViews v = video::buildVideoCell(7, "wide.mp4", o, pad);
    // Until the platform answers (on a worker), the row shows no facts.
    EXPECT_EQ(v.pictureSizeLabel->text(), "(0x0)");
    EXPECT_EQ(v.durationLabel->text(), "0:00:00");
    EXPECT_FALSE(v.pictureBox->image());
    ASSERT_TRUE(waitForDecodedThumbnails());

    ASSERT_TRUE(v.cell);
    EXPECT_EQ(v.cell->reuseIdentifier(), "Cell7");
    const double W = c.width, H = 80, N = W - H - 30, d = c.smallText;
    expectRect(v.cell->frame(), {0, 0, W, H}, "cell");
    ASSERT_TRUE(v.cell->selectedBackgroundView());
    EXPECT_EQ(v.cell->selectedBackgroundView()->backgroundColor(),
              ui::Color(0.98f, 0.807f, 0.18f, 1.0f));

    expectRect(v.nameLabel->frame(), {H + 20, 10, N, 20}, "name");
    EXPECT_EQ(v.nameLabel->text(), "wide.mp4");
    EXPECT_EQ(v.nameLabel->font(), ui::Font::boldSystem(20));
    EXPECT_EQ(v.nameLabel->lineBreakMode(), ui::LineBreak::TruncateMiddle);
    EXPECT_EQ(v.nameLabel->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(v.nameLabel->textColor(), ui::Color(0.04f, 0.04f, 0.04f, 1.0f));
    EXPECT_EQ(v.nameLabel->autoresizingMask(), ui::FlexibleWidth | ui::FlexibleRightMargin);

    expectRect(v.pictureSizeLabel->frame(), {H + 20, 50, N / 3, d}, "picture size");
    expectRect(v.durationLabel->frame(), {H + 20 + N / 3, 50, N / 3, d}, "duration");
    ASSERT_TRUE(v.sizeLabel);
    expectRect(v.sizeLabel->frame(), {H + 20 + 2 * N / 3, 50, N / 3, d}, "size");
    for (const ui::Label::Ptr& small : {v.pictureSizeLabel, v.durationLabel, v.sizeLabel}) {
        EXPECT_EQ(small->font(), ui::Font::named("Arial", d)) << small->name();
        EXPECT_EQ(small->textColor(), ui::Color::gray()) << small->name();
        EXPECT_EQ(small->lineBreakMode(), ui::LineBreak::TruncateMiddle) << small->name();
        EXPECT_EQ(small->autoresizingMask(), ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    }
    EXPECT_EQ(v.pictureSizeLabel->text(), "(320x120)");
    EXPECT_EQ(v.durationLabel->text(), "0:00:02");
    EXPECT_EQ(v.sizeLabel->text(),
              foundation::documents::sizeText(fs::file_size(dir / "wide.mp4")));

    // The picture fits an 80-point square 10 points from the left, centred vertically.
    ASSERT_TRUE(v.pictureBox->image());
    expectRect(v.pictureBox->frame(), {10, 25, 80, 30}, "picture box");
    // Made for the box (twice its 80 pixels at scale 1): half the pixels, the same points.
    EXPECT_EQ(v.pictureBox->image()->pixelWidth(), 160);
    EXPECT_EQ(v.pictureBox->image()->size(), ui::Size(320, 120));
    EXPECT_EQ(video::decodedThumbnailsRunning(), 0) << "the platform pictured the file";

    // The table sizes the cell to its width; the labels follow their masks.
    // The name grows with the cell, sharing the growth with its right margin (10 points).
    v.cell->setFrame(ui::Rect(0, 160, W + 100, H));
    EXPECT_NEAR(v.nameLabel->frame().width(), N + 100 * N / (N + 10), 1e-9);
    EXPECT_NEAR(v.pictureSizeLabel->frame().width(), N / 3, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Devices, VideoCellGeometry, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<CellCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(VideoCellGeometry, PictureFit) {
    struct Case {
        ui::Size picture;
        ui::Rect box;
    };
    const Case cases[] = {
        {{160, 120}, {10, 10, 80, 60}},
        {{120, 160}, {10, 0, 60, 80}},
        {{80, 80}, {10, 0, 80, 80}},
        {{40, 10}, {10, 30, 80, 20}},  // small pictures grow to the box
        {{0, 10}, {}},
    };
    for (const Case& c : cases) expectRect(video::pictureBoxFrame(80, c.picture), c.box, "fit");
}

TEST(VideoCellFacts, DecodedFallbackAndUnreadableFiles) {
    ui::ApplicationOptions options;
    ui::Application::shared().configure(options);
    const fs::path dir = documents("video_cell_fallback");
    copyInto(dir, swfClip(), "flash.swf");
    copyInto(dir, swfClip(), "dropped.swf");
    writeFile(dir / "text.mp4", "not a film");
    writeFile(dir / "empty.mp4", "");

    // The platform cannot read a SWF file: the row starts with (0x0) and the platform's
    // duration, then shows the decoded picture and the decoder's facts.
    video::VideoCellViews flash =
        video::buildVideoCell(0, "flash.swf", ui::InterfaceOrientation::Portrait, false);
    EXPECT_EQ(flash.pictureSizeLabel->text(), "(0x0)");
    EXPECT_EQ(flash.durationLabel->text(), "0:00:00");
    EXPECT_FALSE(flash.pictureBox->image());
    // A row let go before its facts come (the table dropped its cell) is not filled, and
    // nothing is decoded for it; its views go on the main thread.
    video::VideoCellViews dropped =
        video::buildVideoCell(1, "dropped.swf", ui::InterfaceOrientation::Portrait, false);
    std::weak_ptr<ui::TableViewCell> weakCell = dropped.cell;
    std::weak_ptr<ui::ImageView> weakBox = dropped.pictureBox;
    dropped = {};
    ASSERT_TRUE(waitForDecodedThumbnails());
    EXPECT_EQ(flash.pictureSizeLabel->text(), "(160x120)");
    ASSERT_TRUE(flash.pictureBox->image());
    expectRect(flash.pictureBox->frame(), {10, 10, 80, 60}, "decoded picture");
    foundation::RunLoop::main().runPending();
    EXPECT_TRUE(weakCell.expired());
    EXPECT_TRUE(weakBox.expired());
    const desktop::ThumbnailBox box{ui::Size(video::kRowPictureSide, video::kRowPictureSide),
                                    ui::Screen::main().scale(), desktop::ThumbnailFill::Fit};
    EXPECT_EQ(desktop::ThumbnailCache::shared()
                  .lookup(*desktop::ThumbnailSource::of(dir / "dropped.swf"), box)
                  .found,
              desktop::ThumbnailCache::Found::Nothing);

    for (const char* name : {"text.mp4", "empty.mp4", "vanished.mp4"}) {
        video::VideoCellViews v =
            video::buildVideoCell(1, name, ui::InterfaceOrientation::Portrait, false);
        ASSERT_TRUE(waitForDecodedThumbnails()) << name;
        EXPECT_EQ(v.pictureSizeLabel->text(), "(0x0)") << name;
        EXPECT_EQ(v.durationLabel->text(), "0:00:00") << name;
        EXPECT_FALSE(v.pictureBox->image()) << name;
        EXPECT_EQ(static_cast<bool>(v.sizeLabel), std::string(name) != "vanished.mp4") << name;
    }
}

// --- The desktop's thumbnail cache -----------------------------------------------------------

TEST(VideoCellFacts, PicturesComeFromTheDesktopsThumbnailCacheAndGoIntoIt) {
    ui::ApplicationOptions options;
    ui::Application::shared().configure(options);
    const fs::path dir = documents("video_cell_thumbnail_cache");
    for (const char* name : {"ours.mp4", "described.mp4", "bare.mp4"})
        copyInto(dir, redThenBlue("video_red_blue_5s.mp4", 5), name);
    copyInto(dir, swfClip(), "flash.swf");
    writeFile(dir / "text.mp4", "not a film");

    const desktop::ThumbnailCache& cache = desktop::ThumbnailCache::shared();
    const desktop::ThumbnailBox box{ui::Size(video::kRowPictureSide, video::kRowPictureSide),
                                    ui::Screen::main().scale(), desktop::ThumbnailFill::Fit};
    auto source = [&](const char* name) { return *desktop::ThumbnailSource::of(dir / name); };
    // The class a row of the 160 × 120 film needs, and a green thumbnail of it that covers the
    // row's box.
    const desktop::ThumbnailSize size = desktop::ThumbnailCache::sizeFor(box, ui::Size(160, 120));
    const int side = std::min(160, desktop::thumbnailPixels(size));
    auto keys = [&](const char* name) {
        return std::map<std::string, std::string>{
            {"Thumb::URI", source(name).uri}, {"Thumb::MTime", std::to_string(source(name).mtime)}};
    };
    // Another program's thumbnails: one that tells the film's size and length, one with only
    // the keys every thumbnail has.
    std::map<std::string, std::string> described = keys("described.mp4");
    described["Thumb::Image::Width"] = "160";
    described["Thumb::Image::Height"] = "120";
    described["Thumb::Movie::Length"] = "42";
    rvtest::writeForeignThumbnail(cache.thumbnailPath(source("described.mp4"), size), side,
                                  side * 3 / 4, 0x00ff00, described);
    rvtest::writeForeignThumbnail(cache.thumbnailPath(source("bare.mp4"), size), side, side * 3 / 4,
                                  0x00ff00, keys("bare.mp4"));

    std::map<std::string, video::VideoCellViews> rows;
    for (const char* name : {"ours.mp4", "described.mp4", "bare.mp4", "flash.swf", "text.mp4"})
        rows[name] = video::buildVideoCell(0, name, ui::InterfaceOrientation::Portrait, false);
    ASSERT_TRUE(waitForDecodedThumbnails());

    // The thumbnails found in the cache are the ones shown, at the film's size in points; the
    // length a thumbnail tells is taken without opening the file.
    for (const char* name : {"described.mp4", "bare.mp4"}) {
        const ui::Image::Ptr shown = rows[name].pictureBox->image();
        ASSERT_TRUE(shown) << name;
        const ui::Color centre = shown->pixel(shown->pixelWidth() / 2, shown->pixelHeight() / 2);
        EXPECT_GT(centre.g, 0.8f) << name;
        EXPECT_LT(centre.r, 0.2f) << name;
    }
    EXPECT_EQ(rows["described.mp4"].pictureSizeLabel->text(), "(160x120)");
    EXPECT_EQ(rows["described.mp4"].durationLabel->text(), "0:00:42");
    // A thumbnail that does not tell them leaves the film's size and length to the file.
    EXPECT_EQ(rows["bare.mp4"].pictureSizeLabel->text(), "(160x120)");
    EXPECT_EQ(rows["bare.mp4"].durationLabel->text(), "0:00:05");

    // What the platform and the decoder pictured is written for the next time (and for other
    // programs), with the film's size and the length when it is known (the decoder knows none
    // for the Flash file); a file neither can picture is recorded.
    for (const char* name : {"ours.mp4", "flash.swf"}) {
        const desktop::ThumbnailCache::Lookup found = cache.lookup(source(name), box);
        ASSERT_EQ(found.found, desktop::ThumbnailCache::Found::Thumbnail) << name;
        EXPECT_EQ(found.thumbnail.facts.originalWidth, 160) << name;
        EXPECT_EQ(found.thumbnail.facts.originalHeight, 120) << name;
    }
    const double ourLength =
        cache.lookup(source("ours.mp4"), box).thumbnail.facts.movieLength.value_or(0);
    EXPECT_NEAR(ourLength, 5, 1);
    EXPECT_EQ(cache.lookup(source("text.mp4"), box).found, desktop::ThumbnailCache::Found::Failure);

    // A row built again takes its picture from the cache: the same sizes, the same colours.
    video::VideoCellViews again =
        video::buildVideoCell(0, "ours.mp4", ui::InterfaceOrientation::Portrait, false);
    ASSERT_TRUE(waitForDecodedThumbnails());
    const ui::Image::Ptr first = rows["ours.mp4"].pictureBox->image();
    const ui::Image::Ptr cached = again.pictureBox->image();
    ASSERT_TRUE(first);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), first->pixelWidth());
    EXPECT_EQ(cached->scale(), first->scale());
    EXPECT_EQ(again.pictureSizeLabel->text(), "(160x120)");
    EXPECT_EQ(again.durationLabel->text(), rows["ours.mp4"].durationLabel->text());
    EXPECT_GT(cached->pixel(cached->pixelWidth() / 2, cached->pixelHeight() / 2).r, 0.8f);
}
