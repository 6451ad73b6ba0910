// Decoding the pictures of the grid and the viewer: reduced decoding against the whole picture,
// the orientation tag, the first frame of an animation, the size limit, PNG data for sharing,
// the parallel scan's order and its use of the desktop's thumbnail cache, and the thumbnails'
// scale-and-crop rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "library/pictures/grid_thumbnails.h"
#include "library/pictures/picture_codec.h"
#include "library/pictures/picture_scan.h"
#include "library/pictures/thumbnail.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "tests/library/pictures_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
using picturestest::writeFile;
using rvtest::LogCapture;
using ui::Color;
using ui::Image;
using ui::Rect;
using ui::Size;

// Per-channel differences between two images of the same pixel size.
struct Difference {
    double mean = 0;
    int max = 0;
};

Difference compare(const Image& a, const Image& b) {
    Difference d;
    EXPECT_EQ(a.pixelWidth(), b.pixelWidth());
    EXPECT_EQ(a.pixelHeight(), b.pixelHeight());
    const int w = std::min(a.pixelWidth(), b.pixelWidth());
    const int h = std::min(a.pixelHeight(), b.pixelHeight());
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color p = a.pixel(x, y), q = b.pixel(x, y);
            for (float diff : {p.r - q.r, p.g - q.g, p.b - q.b}) {
                const int v = static_cast<int>(std::lround(std::fabs(diff) * 255));
                sum += v;
                d.max = std::max(d.max, v);
            }
        }
    }
    d.mean = sum / (3.0 * w * h);
    return d;
}

bool isRed(const Color& c) {
    return c.r > 0.8 && c.g < 0.2 && c.b < 0.2;
}
bool isBlue(const Color& c) {
    return c.b > 0.8 && c.r < 0.2 && c.g < 0.2;
}
bool isGreen(const Color& c) {
    return c.g > 0.8 && c.r < 0.2 && c.b < 0.2;
}

// The grid's scan over a thumbnail cache of its own: 65-point squares at twice the pixels.
class GridScan {
  public:
    static constexpr double kThumbSize = 65;
    static constexpr double kScale = 2;

    explicit GridScan(const std::string& name)
        : cache_(rvtest::scratchDirectory(name) / "thumbnails"),
          thumbnails_(std::make_shared<pictures::GridThumbnails>(cache_, kThumbSize, kScale)) {}

    const desktop::ThumbnailCache& cache() const { return cache_; }
    const pictures::GridThumbnails& thumbnails() const { return *thumbnails_; }

    // Scans `paths` and waits for the completion (on the main thread).
    std::vector<pictures::ScannedPicture> run(std::vector<fs::path> paths, size_t keepFirst) {
        std::optional<std::vector<pictures::ScannedPicture>> result;
        pictures::scanGridPictures(std::move(paths), thumbnails_, keepFirst, [&](auto pictures) {
            EXPECT_TRUE(foundation::RunLoop::main().isMainThread());
            result = std::move(pictures);
        });
        EXPECT_FALSE(result.has_value());
        EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return result.has_value(); },
                                                         std::chrono::seconds(120)));
        return result.value_or(std::vector<pictures::ScannedPicture>{});
    }

    // What the cache holds for `path` as the grid looks it up.
    desktop::ThumbnailCache::Found lookup(const fs::path& path) const {
        const auto source = desktop::ThumbnailSource::of(path);
        return source ? cache_.lookup(*source, thumbnails_->box()).found
                      : desktop::ThumbnailCache::Found::Nothing;
    }

  private:
    desktop::ThumbnailCache cache_;
    std::shared_ptr<pictures::GridThumbnails> thumbnails_;
};

// An image of `w` × `h` pixels made of vertical (or horizontal) bands of red, green and blue:
// the first band ends at `first`, the second at `second`.
Image::Ptr bands(int w, int h, int first, int second, bool vertical) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int along = vertical ? x : y;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = along < first ? 255 : 0;
            p[1] = along >= first && along < second ? 255 : 0;
            p[2] = along >= second ? 255 : 0;
            p[3] = 255;
        }
    }
    return Image::fromRGBA(rgba.data(), w, h, w * 4, true);
}

// --- The thumbnails' rule -------------------------------------------------------------------

TEST(Thumbnail, ScaleAndCropGeometry) {
    struct Case {
        Size image;
        Rect drawn;
    };
    const Case cases[] = {
        // Wider than the square: scale 0.65, the sides cut equally.
        {{200, 100}, {-32.5, 0, 130, 65}},
        // Taller: the top and bottom cut.
        {{100, 200}, {0, -32.5, 65, 130}},
        // Already the size: drawn as it is.
        {{65, 65}, {0, 0, 65, 65}},
        // Square and larger: halved.
        {{130, 130}, {0, 0, 65, 65}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pictures::thumbnailDrawingRect(c.image, {65, 65}), c.drawn)
            << c.image.width << "x" << c.image.height;
    }
    // The tablet's 130-point thumbnails.
    EXPECT_EQ(pictures::thumbnailDrawingRect({200, 100}, {130, 130}), Rect(-65, 0, 260, 130));
}

TEST(Thumbnail, KeepsTheMiddleOfThePicture) {
    // Bands red | green | blue whose middle band is exactly what the crop keeps.
    struct Case {
        Image::Ptr image;
        const char* what;
    };
    const Case cases[] = {{bands(200, 100, 50, 150, true), "wide"},
                          {bands(100, 200, 50, 150, false), "tall"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.image);
        for (double scale : {1.0, 2.0}) {
            Image::Ptr thumb =
                pictures::imageByScalingAndCroppingForSize(*c.image, {65, 65}, scale);
            ASSERT_TRUE(thumb) << c.what;
            EXPECT_EQ(thumb->size(), Size(65, 65));
            EXPECT_EQ(thumb->pixelWidth(), static_cast<int>(65 * scale));
            const int last = thumb->pixelWidth() - 1;
            for (auto [x, y] : {std::pair{1, 1},
                                {last - 1, 1},
                                {1, last - 1},
                                {last - 1, last - 1},
                                {last / 2, last / 2}}) {
                EXPECT_TRUE(isGreen(thumb->pixel(x, y)))
                    << c.what << " scale " << scale << " at " << x << "," << y;
            }
        }
    }
    // A picture of the thumbnail's size comes out unchanged.
    Image::Ptr exact = bands(65, 65, 20, 40, true);
    Image::Ptr same = pictures::imageByScalingAndCroppingForSize(*exact, {65, 65}, 1.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(compare(*exact, *same).max, 0);
    // A square twice the size is halved: its bands keep their share of the width.
    Image::Ptr big = bands(130, 130, 40, 90, true);
    Image::Ptr halved = pictures::imageByScalingAndCroppingForSize(*big, {65, 65}, 1.0);
    ASSERT_TRUE(halved);
    EXPECT_TRUE(isRed(halved->pixel(10, 30)));
    EXPECT_TRUE(isGreen(halved->pixel(32, 30)));
    EXPECT_TRUE(isBlue(halved->pixel(55, 30)));
}

// --- Decoding -------------------------------------------------------------------------------

TEST(Decoding, ReducedDecodingKeepsTheShapeAndNeverEnlarges) {
    struct Case {
        fs::path file;
        int side;
        int width, height;
    };
    const Case cases[] = {
        {picturestest::photo(1600, 1200), 130, 174, 130},
        {picturestest::photo(1200, 1600), 130, 130, 174},
        {picturestest::photo(1600, 1200), 65, 87, 65},
        // The shorter side is already short enough: nothing to reduce.
        {picturestest::halvesPNG(400, 100), 130, 400, 100},
        {picturestest::halvesPNG(16, 8), 130, 16, 8},
        {picturestest::photo(300, 300), 300, 300, 300},
    };
    for (const Case& c : cases) {
        std::string error;
        Image::Ptr image = pictures::decodeReducedPicture(c.file, c.side, &error);
        ASSERT_TRUE(image) << c.file << ": " << error;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.file;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.file;
    }
    Image::Ptr whole = pictures::decodePicture(picturestest::photo(1600, 1200));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 1600);
    EXPECT_EQ(whole->pixelHeight(), 1200);
}

TEST(Decoding, AReducedThumbnailLooksLikeOneMadeFromTheWholePicture) {
    for (auto [w, h] : {std::pair{1600, 1200}, {1200, 1600}}) {
        const fs::path file = picturestest::photo(w, h);
        for (double scale : {1.0, 2.0}) {
            const double s = 65;
            Image::Ptr whole = pictures::decodePicture(file);
            Image::Ptr reduced =
                pictures::decodeReducedPicture(file, static_cast<int>(std::ceil(s * scale)));
            ASSERT_TRUE(whole && reduced);
            EXPECT_LT(reduced->pixelWidth() * reduced->pixelHeight(),
                      whole->pixelWidth() * whole->pixelHeight() / 50);
            Image::Ptr a = pictures::imageByScalingAndCroppingForSize(*whole, {s, s}, scale);
            Image::Ptr b = pictures::imageByScalingAndCroppingForSize(*reduced, {s, s}, scale);
            ASSERT_TRUE(a && b);
            const Difference d = compare(*a, *b);
            EXPECT_LT(d.mean, 1.0) << w << "x" << h << " scale " << scale;
            EXPECT_LE(d.max, 24) << w << "x" << h << " scale " << scale;
        }
    }
}

TEST(Decoding, TheOrientationTagTurnsThePictureUpright) {
    // The stored picture is 64 × 32, red on the left, blue on the right.
    struct Case {
        int orientation;
        int width, height;
        // Where the stored left half ends up.
        enum { Left, Right, Top, Bottom } red;
    };
    const Case cases[] = {
        {1, 64, 32, Case::Left}, {2, 64, 32, Case::Right},  {3, 64, 32, Case::Right},
        {6, 32, 64, Case::Top},  {8, 32, 64, Case::Bottom},
    };
    for (const Case& c : cases) {
        const fs::path file = picturestest::orientedJPEG(64, 32, c.orientation);
        for (int side : {0, 16}) {
            std::string error;
            Image::Ptr image = side ? pictures::decodeReducedPicture(file, side, &error)
                                    : pictures::decodePicture(file, &error);
            ASSERT_TRUE(image) << error;
            const int k = side ? 2 : 1;  // the reduced picture is half the size
            EXPECT_EQ(image->pixelWidth(), c.width / k) << c.orientation;
            EXPECT_EQ(image->pixelHeight(), c.height / k) << c.orientation;
            const int w = image->pixelWidth(), h = image->pixelHeight();
            Color first, second;
            if (c.red == Case::Left || c.red == Case::Right) {
                first = image->pixel(w / 4, h / 2);
                second = image->pixel(3 * w / 4, h / 2);
            } else {
                first = image->pixel(w / 2, h / 4);
                second = image->pixel(w / 2, 3 * h / 4);
            }
            const bool redFirst = c.red == Case::Left || c.red == Case::Top;
            EXPECT_TRUE(isRed(redFirst ? first : second)) << "orientation " << c.orientation;
            EXPECT_TRUE(isBlue(redFirst ? second : first)) << "orientation " << c.orientation;
        }
    }
}

TEST(Decoding, AnAnimationShowsItsFirstFrame) {
    const fs::path gif = picturestest::twoFrameGIF();
    for (int side : {0, 10}) {
        std::string error;
        Image::Ptr image = side ? pictures::decodeReducedPicture(gif, side, &error)
                                : pictures::decodePicture(gif, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->pixelHeight(), side ? 10 : 30);
        EXPECT_TRUE(isRed(image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2)));
    }
}

TEST(Decoding, PicturesBeyondTheLimitAreRefusedByTheirHeader) {
    const fs::path dir = rvtest::scratchDirectory("pictures_too_large");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"huge.bmp", picturestest::bmpClaiming(20000, 10000)},
        {"huge.png", picturestest::pngClaiming(30000, 30000)},
        {"huge.jpg", picturestest::jpegClaiming(12000, 9000)},
        {"wide.png", picturestest::pngClaiming(1000000, 101)},
        // Read whole by gdk-pixbuf before it says their size: their own headers are read first.
        {"huge.tiff", picturestest::tiffClaiming(30000, 30000)},
        {"huge.xbm", picturestest::xbmClaiming(20000, 20000)},
    };
    for (const Case& c : cases) {
        writeFile(dir / c.name, c.bytes);
        for (int side : {0, 130}) {
            std::string error;
            Image::Ptr image = side ? pictures::decodeReducedPicture(dir / c.name, side, &error)
                                    : pictures::decodePicture(dir / c.name, &error);
            EXPECT_FALSE(image) << c.name;
            EXPECT_NE(error.find("100 megapixels"), std::string::npos) << c.name << ": " << error;
        }
    }
    // The scan leaves them out with one line each.
    LogCapture log;
    std::vector<fs::path> paths;
    for (const Case& c : cases) paths.push_back(dir / c.name);
    GridScan scan("pictures_too_large_cache");
    EXPECT_TRUE(scan.run(paths, paths.size()).empty());
    for (const Case& c : cases) EXPECT_EQ(log.count(c.name), 1u) << c.name;
    EXPECT_EQ(log.lines().size(), std::size(cases)) << log.text();
}

TEST(Decoding, OnlyTheAcceptedFormatsAndFileSizesAreRead) {
    const fs::path dir = rvtest::scratchDirectory("pictures_formats");
    // A portable pixmap under a PNG's name: gdk-pixbuf could read it, the library does not.
    writeFile(dir / "pixmap.png", "P6\n2 2\n255\n" + std::string(12, '\x40'));
    // A TIFF whose directory lies past its end, and a file of nothing named like a TIFF.
    std::string broken = picturestest::tiffClaiming(10, 10);
    broken[4] = '\x7f';
    broken[5] = '\x7f';
    writeFile(dir / "broken.tiff", broken);
    writeFile(dir / "zeros.tiff", std::string(4096, '\0'));
    // A file larger than the limit that starts like a PNG (sparse: it takes no room).
    writeFile(dir / "large.png", picturestest::pngClaiming(100, 100));
    ASSERT_EQ(truncate((dir / "large.png").c_str(), pictures::kMaxPictureFileBytes + 1), 0);
    const std::pair<const char*, const char*> refused[] = {
        {"pixmap.png", "format is not known"},
        {"broken.tiff", "TIFF header cannot be read"},
        {"zeros.tiff", "format is not known"},
        {"large.png", "files of more than 384 MB are not read"},
    };
    for (const auto& [name, reason] : refused) {
        std::string error;
        EXPECT_FALSE(pictures::decodeReducedPicture(dir / name, 130, &error)) << name;
        EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;
    }

    // A real TIFF and an X bitmap decode, reduced as asked.
    std::string error;
    Image::Ptr tiff = pictures::decodeReducedPicture(picturestest::plainTIFF(400, 200), 50, &error);
    ASSERT_TRUE(tiff) << error;
    EXPECT_EQ(tiff->pixelWidth(), 100);
    EXPECT_EQ(tiff->pixelHeight(), 50);
    EXPECT_TRUE(isRed(tiff->pixel(20, 25)));
    EXPECT_TRUE(isBlue(tiff->pixel(80, 25)));
    writeFile(dir / "small.xbm", picturestest::xbmClaiming(8, 2));
    Image::Ptr xbm = pictures::decodePicture(dir / "small.xbm", &error);
    ASSERT_TRUE(xbm) << error;
    EXPECT_EQ(xbm->pixelWidth(), 8);
}

TEST(Decoding, TheViewersPictureIsFittedToTheScreen) {
    struct Case {
        fs::path file;
        int boxWidth, boxHeight;
        int width, height;
    };
    const Case cases[] = {
        // Reduced to the box, keeping its shape.
        {picturestest::photo(1600, 1200), 960, 640, 853, 640},
        {picturestest::photo(1600, 1200), 1024, 768, 1024, 768},
        {picturestest::halvesPNG(400, 100), 200, 200, 200, 50},
        // Never enlarged.
        {picturestest::halvesPNG(400, 100), 960, 640, 400, 100},
        // Fitted as it is shown: upright (stored 64 × 32, turned a quarter).
        {picturestest::orientedJPEG(64, 32, 6), 40, 40, 20, 40},
    };
    for (const Case& c : cases) {
        std::string error;
        Image::Ptr image =
            pictures::decodeFittedPicture(c.file, c.boxWidth, c.boxHeight, nullptr, &error);
        ASSERT_TRUE(image) << c.file << ": " << error;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.file;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.file;
    }
    // A decode that is cancelled stops and fails.
    std::atomic<bool> cancelled{true};
    std::string error;
    EXPECT_FALSE(pictures::decodeFittedPicture(picturestest::photo(1600, 1200), 960, 640,
                                               &cancelled, &error));
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    EXPECT_EQ(pictures::decodeBytesInFlight(), 0);
}

// Photographs people took (Debian's forensics-samples-files: phone pictures, some stored turned
// with an orientation tag), not made by our tools: the grid's and the viewer's pictures have the
// shape of the whole upright picture, reduced as asked.
TEST(Decoding, RealPhotosFromDebianKeepTheirShapeAtEverySize) {
    const fs::path samples = "/usr/share/forensics-samples/original-files";
    if (!fs::is_directory(samples)) GTEST_SKIP() << "forensics-samples-files is not installed";
    int checked = 0;
    for (const char* folder : {"pic1", "pic2"}) {
        for (const auto& entry : fs::directory_iterator(samples / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".jpg" && ext != ".JPG" && ext != ".png") continue;
            SCOPED_TRACE(entry.path().filename().string());
            std::string error;
            Image::Ptr whole = pictures::decodePicture(entry.path(), &error);
            if (!whole) {
                // empty.jpg is what its name says.
                EXPECT_FALSE(error.empty());
                continue;
            }
            const double shape = static_cast<double>(whole->pixelWidth()) / whole->pixelHeight();
            Image::Ptr fitted =
                pictures::decodeFittedPicture(entry.path(), 960, 640, nullptr, &error);
            ASSERT_TRUE(fitted) << error;
            EXPECT_LE(fitted->pixelWidth(), 960);
            EXPECT_LE(fitted->pixelHeight(), 640);
            EXPECT_TRUE(fitted->pixelWidth() == std::min(960, whole->pixelWidth()) ||
                        fitted->pixelHeight() == std::min(640, whole->pixelHeight()));
            EXPECT_NEAR(static_cast<double>(fitted->pixelWidth()) / fitted->pixelHeight(), shape,
                        0.02 * shape);
            Image::Ptr reduced = pictures::decodeReducedPicture(entry.path(), 130, &error);
            ASSERT_TRUE(reduced) << error;
            EXPECT_EQ(std::min(reduced->pixelWidth(), reduced->pixelHeight()),
                      std::min(130, std::min(whole->pixelWidth(), whole->pixelHeight())));
            EXPECT_NEAR(static_cast<double>(reduced->pixelWidth()) / reduced->pixelHeight(), shape,
                        0.02 * shape);
            ++checked;
        }
    }
    EXPECT_GE(checked, 8);
}

TEST(Decoding, DecodesAtOnceStayWithinTheirBudget) {
    // Two pictures of 81 megapixels that gdk-pixbuf decodes whole before reducing them: each
    // takes about 324 MB, both at once more than the budget, so the second waits for the first.
    // Two files, so that the second is not found in the cache the first one fills.
    const fs::path dir = rvtest::scratchDirectory("pictures_budget");
    fs::copy_file(picturestest::flatPNG(9000, 9000), dir / "a.png");
    fs::copy_file(picturestest::flatPNG(9000, 9000), dir / "b.png");
    GridScan scan("pictures_budget_cache");
    pictures::resetDecodeBytesPeak();
    const auto result = scan.run({dir / "a.png", dir / "b.png"}, 2);
    ASSERT_EQ(result.size(), 2u);
    // Reduced to the cache's large class (256 pixels), the smallest that covers 130 pixels.
    EXPECT_EQ(result[0].image->pixelWidth(), 256);
    EXPECT_GT(pictures::decodeBytesPeak(), 300LL << 20);
    EXPECT_LE(pictures::decodeBytesPeak(), pictures::kDecodeBudgetBytes);
    EXPECT_EQ(pictures::decodeBytesInFlight(), 0);
}

TEST(Decoding, FormatsTheBytesDoNotNameAreKnownByTheirExtension) {
    // An X bitmap is C source text; its extension says what it is.
    const fs::path dir = rvtest::scratchDirectory("pictures_xbm");
    writeFile(dir / "mask.xbm",
              "#define mask_width 8\n#define mask_height 2\n"
              "static unsigned char mask_bits[] = {\n   0xff, 0x81 };\n");
    std::string error;
    Image::Ptr image = pictures::decodeReducedPicture(dir / "mask.xbm", 130, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->pixelWidth(), 8);
    EXPECT_EQ(image->pixelHeight(), 2);
}

TEST(Decoding, FilesThatAreNoPictureFailWithAReason) {
    const fs::path dir = rvtest::scratchDirectory("pictures_broken");
    writeFile(dir / "text.jpg", "not a picture at all");
    writeFile(dir / "empty.png", "");
    std::string truncated = picturestest::readFile(picturestest::photo(64, 48));
    truncated.resize(200);
    writeFile(dir / "truncated.jpg", truncated);
    for (const char* name : {"text.jpg", "empty.png", "truncated.jpg", "missing.png"}) {
        std::string error;
        EXPECT_FALSE(pictures::decodePicture(dir / name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        error.clear();
        EXPECT_FALSE(pictures::decodeReducedPicture(dir / name, 130, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(PictureScan, DeliversThePicturesInTheOrderOfTheListAndKeepsThemInTheCache) {
    const fs::path dir = rvtest::scratchDirectory("pictures_scan_order");
    // Pictures of very different sizes finish out of order.
    std::vector<fs::path> paths = {
        picturestest::photo(1600, 1200),
        picturestest::halvesPNG(16, 8),
        dir / "broken.jpg",
        picturestest::photo(300, 300),
        picturestest::twoFrameGIF(),
        picturestest::photo(1200, 1600),
        dir / "missing.png",
        picturestest::halvesPNG(400, 100),
    };
    writeFile(dir / "broken.jpg", "broken");
    std::vector<fs::path> expected = paths;
    expected.erase(expected.begin() + 6);
    expected.erase(expected.begin() + 2);
    GridScan scan("pictures_scan_order_cache");
    const double side = GridScan::kThumbSize * GridScan::kScale;

    for (const char* visit : {"first", "second"}) {
        SCOPED_TRACE(visit);
        LogCapture log;
        // The first three come with their pictures.
        const auto result = scan.run(paths, 3);
        ASSERT_EQ(result.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result[i].path, expected[i]);
            if (i >= 3) {
                EXPECT_FALSE(result[i].image || result[i].thumbnail) << i;
                continue;
            }
            ASSERT_TRUE(result[i].image && result[i].thumbnail) << i;
            // The square at the screen's scale, cut from a picture that covers it.
            EXPECT_EQ(result[i].thumbnail->size(), Size(65, 65));
            EXPECT_EQ(result[i].thumbnail->pixelWidth(), static_cast<int>(side));
            EXPECT_LE(std::max(result[i].image->pixelWidth(), result[i].image->pixelHeight()), 256);
        }
        // The photo from the cache's large class, the small picture whole.
        EXPECT_EQ(result[0].image->pixelWidth(), 256);
        EXPECT_EQ(result[0].image->pixelHeight(), 192);
        EXPECT_EQ(result[1].image->pixelWidth(), 16);
        EXPECT_EQ(log.count("Couldn't read the picture broken.jpg"), 1u) << log.text();
        EXPECT_EQ(log.count("Couldn't read the picture missing.png"), 1u) << log.text();
    }
    // What the first visit left in the cache: every picture, and the file that is none
    // recorded as a failure.
    for (const fs::path& path : expected)
        EXPECT_EQ(scan.lookup(path), desktop::ThumbnailCache::Found::Thumbnail) << path;
    EXPECT_EQ(scan.lookup(dir / "broken.jpg"), desktop::ThumbnailCache::Found::Failure);

    // Nothing to scan still completes, later, on the main thread.
    EXPECT_TRUE(scan.run({}, 3).empty());
}

TEST(PictureScan, AThumbnailAnotherProgramKeptIsUsedWhileItDescribesTheFile) {
    const fs::path dir = rvtest::scratchDirectory("pictures_foreign");
    // A picture that is green all over.
    fs::copy_file(picturestest::flatPNG(1600, 1200), dir / "photo.png");
    GridScan scan("pictures_foreign_cache");
    const auto source = desktop::ThumbnailSource::of(dir / "photo.png");
    ASSERT_TRUE(source);
    const fs::path large = scan.cache().thumbnailPath(*source, desktop::ThumbnailSize::Large);
    const int middle = static_cast<int>(GridScan::kThumbSize * GridScan::kScale / 2);
    struct Case {
        const char* what;
        long long mtime;
        bool used;
    };
    for (const Case& c : {Case{"describes the file", source->mtime, true},
                          Case{"an older file's", source->mtime - 1, false}}) {
        SCOPED_TRACE(c.what);
        // A file manager's large thumbnail, red all over.
        picturestest::writeForeignThumbnail(large, 256, 192, 0xff0000, source->uri, c.mtime);
        const auto result = scan.run({dir / "photo.png"}, 1);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_TRUE(result[0].thumbnail);
        EXPECT_EQ(isRed(result[0].thumbnail->pixel(middle, middle)), c.used);
        // A stale one is replaced by the file's own.
        if (!c.used) {
            const auto found = scan.cache().lookup(*source, scan.thumbnails().box());
            ASSERT_EQ(found.found, desktop::ThumbnailCache::Found::Thumbnail);
            EXPECT_FALSE(isRed(found.thumbnail.image->pixel(128, 96)));
        }
    }
}

TEST(Sharing, TheWholePictureIsSentAsTheViewerWouldEncodeIt) {
    for (const fs::path& file : {picturestest::halvesPNG(400, 100), picturestest::photo(1600, 1200),
                                 picturestest::orientedJPEG(64, 32, 6)}) {
        std::string error;
        const std::string png = pictures::wholePicturePNG(file, &error);
        ASSERT_FALSE(png.empty()) << file << ": " << error;
        Image::Ptr whole = pictures::decodePicture(file);
        ASSERT_TRUE(whole);
        EXPECT_EQ(png, pictures::pngRepresentation(*whole)) << file;
    }
    std::string error;
    EXPECT_TRUE(pictures::wholePicturePNG("/nonexistent/picture.png", &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(Sharing, PNGDataHoldsThePicture) {
    // An opaque picture goes out as RGB, one with transparency as RGBA; both read back the same.
    Image::Ptr opaque = bands(30, 20, 10, 20, true);
    std::vector<uint8_t> rgba(16 * 4);
    for (int i = 0; i < 16; ++i) {
        rgba[i * 4 + 0] = 200;
        rgba[i * 4 + 1] = 100;
        rgba[i * 4 + 2] = 50;
        rgba[i * 4 + 3] = static_cast<uint8_t>(i * 17);
    }
    Image::Ptr translucent = Image::fromRGBA(rgba.data(), 4, 4, 16, true);
    for (const Image::Ptr& image : {opaque, translucent}) {
        const std::string png = pictures::pngRepresentation(*image);
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // The colour type in the header: 2 (RGB) or 6 (RGBA).
        EXPECT_EQ(static_cast<int>(png[25]), image == opaque ? 2 : 6);
        Image::Ptr back = Image::fromData(std::vector<uint8_t>(png.begin(), png.end()));
        ASSERT_TRUE(back);
        EXPECT_LE(compare(*image, *back).max, 2);
    }
}

}  // namespace

[[maybe_unused]] static auto& program = rvtest::testProgram();
