// The desktop's thumbnail cache: files named by the MD5 of the URI, kept while the URI and the
// modification time match, shared with other programs both ways; failures recorded; broken or
// hostile cache files and an unwritable cache are harmless.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/desktop/thumbnail_cache.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;
using desktop::ThumbnailBox;
using desktop::ThumbnailCache;
using desktop::ThumbnailFill;
using desktop::ThumbnailSize;
using desktop::ThumbnailSource;
using Found = ThumbnailCache::Found;

namespace {

// A picture of one colour.
ui::Image::Ptr solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return ui::Image::fromRGBA(rgb.data(), w, h, w * 3, false);
}

// A text chunk of a PNG file as gdk-pixbuf reads it ("" when absent).
std::string chunk(const fs::path& path, const std::string& key) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return "";
    const gchar* v = gdk_pixbuf_get_option(pixbuf, ("tEXt::" + key).c_str());
    std::string out = v ? v : "";
    g_object_unref(pixbuf);
    return out;
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void setMTime(const fs::path& path, time_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class ThumbnailCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = rvtest::scratchDirectory("thumbnail-cache");
        root_ = dir_ / "cache" / "thumbnails";
        file_ = dir_ / "media" / "a holiday picture.jpg";
        fs::create_directories(file_.parent_path());
        std::ofstream(file_) << "the original's bytes";
        setMTime(file_, 1700000000);
        auto source = ThumbnailSource::of(file_);
        ASSERT_TRUE(source);
        source_ = *source;
    }

    std::map<std::string, std::string> standardKeys() const {
        return {{"Thumb::URI", source_.uri}, {"Thumb::MTime", std::to_string(source_.mtime)}};
    }

    fs::path dir_, root_, file_;
    ThumbnailSource source_;
    // The video list's 80-point rows at two pixels a point want a large thumbnail.
    const ThumbnailBox rowBox_{ui::Size(80, 80), 2, ThumbnailFill::Fit};
    // A 64-point box at one pixel a point makes do with a normal one.
    const ThumbnailBox smallBox_{ui::Size(64, 64), 1, ThumbnailFill::Fit};
};

TEST_F(ThumbnailCacheTest, SourcesAreNamedByTheMD5OfTheirURI) {
    // The standard's own example.
    EXPECT_EQ(ThumbnailSource::hashOf("file:///home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697");
    EXPECT_EQ(source_.uri, "file://" + file_.parent_path().string() + "/a%20holiday%20picture.jpg");
    EXPECT_EQ(source_.hash, ThumbnailSource::hashOf(source_.uri));
    EXPECT_EQ(source_.mtime, 1700000000);
    EXPECT_EQ(source_.bytes, 20u);
    // A relative path is the same file.
    const fs::path cwd = fs::current_path();
    fs::current_path(file_.parent_path());
    const auto relative = ThumbnailSource::of("a holiday picture.jpg");
    fs::current_path(cwd);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->uri, source_.uri);
    EXPECT_FALSE(ThumbnailSource::of(dir_ / "missing.jpg"));
}

TEST_F(ThumbnailCacheTest, SizeClassesCoverTheBoxAtTheScreensScale) {
    struct Case {
        ThumbnailBox box;
        ui::Size original;
        ThumbnailSize expected;
    };
    const Case cases[] = {
        {{ui::Size(80, 80), 1, ThumbnailFill::Fit}, {}, ThumbnailSize::Normal},
        {{ui::Size(80, 80), 2, ThumbnailFill::Fit}, {}, ThumbnailSize::Large},
        {{ui::Size(128, 128), 1, ThumbnailFill::Fit}, {}, ThumbnailSize::Normal},
        {{ui::Size(130, 130), 1, ThumbnailFill::Fit}, {}, ThumbnailSize::Large},
        // The grid's 65-point squares are covered: a 4:3 picture's short side must reach 130.
        {{ui::Size(65, 65), 2, ThumbnailFill::Cover}, ui::Size(4000, 3000), ThumbnailSize::Large},
        {{ui::Size(65, 65), 1, ThumbnailFill::Cover}, ui::Size(4000, 3000), ThumbnailSize::Normal},
        // A panorama covers a square only from a larger class.
        {{ui::Size(65, 65), 2, ThumbnailFill::Cover}, ui::Size(3000, 1000), ThumbnailSize::XLarge},
        {{ui::Size(65, 65), 2, ThumbnailFill::Cover}, ui::Size(4000, 1000), ThumbnailSize::XXLarge},
        // Never more than the original holds; never less than the largest class can give.
        {{ui::Size(300, 300), 2, ThumbnailFill::Fit}, ui::Size(100, 80), ThumbnailSize::Normal},
        {{ui::Size(2000, 2000), 1, ThumbnailFill::Fit}, {}, ThumbnailSize::XXLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.size.width << " pt x" << c.box.scale << " from "
                                        << c.original.width << "x" << c.original.height);
        EXPECT_EQ(ThumbnailCache::sizeFor(c.box, c.original), c.expected);
    }
}

TEST_F(ThumbnailCacheTest, AStoredThumbnailIsFoundByItsURIHashOwnerOnly) {
    const mode_t oldMask = ::umask(022);
    ThumbnailCache cache(root_);
    desktop::ThumbnailFacts facts;
    facts.originalWidth = 1920;
    facts.originalHeight = 1080;
    facts.movieLength = 125.7;
    // Handed more pixels than the class holds: scaled down to fit it.
    ASSERT_TRUE(cache.store(source_, *solid(640, 360, 0, 200, 0), ThumbnailSize::Large, facts));
    ::umask(oldMask);

    const fs::path written = root_ / "large" / (source_.hash + ".png");
    EXPECT_EQ(cache.thumbnailPath(source_, ThumbnailSize::Large), written);
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(modeOf(written), 0600u);
    EXPECT_EQ(modeOf(root_), 0700u);
    EXPECT_EQ(modeOf(root_ / "large"), 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "large"), fs::directory_iterator()), 1);
    // The keys other programs look for.
    EXPECT_EQ(chunk(written, "Thumb::URI"), source_.uri);
    EXPECT_EQ(chunk(written, "Thumb::MTime"), "1700000000");
    EXPECT_EQ(chunk(written, "Thumb::Size"), "20");
    EXPECT_EQ(chunk(written, "Software"), "rvplayer");

    const auto found = cache.lookup(source_, rowBox_);
    ASSERT_EQ(found.found, Found::Thumbnail);
    EXPECT_EQ(found.thumbnail.size, ThumbnailSize::Large);
    ASSERT_TRUE(found.thumbnail.image);
    EXPECT_EQ(found.thumbnail.image->pixelWidth(), 256);
    EXPECT_EQ(found.thumbnail.image->pixelHeight(), 144);
    const ui::Color c = found.thumbnail.image->pixel(100, 70);
    EXPECT_NEAR(c.g, 200 / 255.0, 0.02);
    EXPECT_NEAR(c.r, 0, 0.02);
    EXPECT_EQ(found.thumbnail.facts.originalWidth, 1920);
    EXPECT_EQ(found.thumbnail.facts.originalHeight, 1080);
    ASSERT_TRUE(found.thumbnail.facts.movieLength);
    EXPECT_EQ(*found.thumbnail.facts.movieLength, 125);
    // A large thumbnail also serves a box that a normal one would.
    EXPECT_EQ(cache.lookup(source_, smallBox_).found, Found::Thumbnail);
}

TEST_F(ThumbnailCacheTest, AThumbnailOfAnotherProgramIsUsedWhenItMatches) {
    ThumbnailCache cache(root_);
    const fs::path normal = root_ / "normal" / (source_.hash + ".png");
    // As a file manager writes it: the two keys the standard requires and nothing else.
    rvtest::writeForeignThumbnail(normal, 128, 96, 0xff0000, standardKeys());
    const auto found = cache.lookup(source_, smallBox_);
    ASSERT_EQ(found.found, Found::Thumbnail);
    EXPECT_EQ(found.thumbnail.size, ThumbnailSize::Normal);
    EXPECT_EQ(found.thumbnail.image->pixelWidth(), 128);
    EXPECT_NEAR(found.thumbnail.image->pixel(64, 48).r, 1.0, 0.01);
    EXPECT_EQ(found.thumbnail.facts.originalWidth, 0);

    // The same name with another file's URI (a hash collision, or a file moved in its place)
    // is not this file's thumbnail.
    auto other = standardKeys();
    other["Thumb::URI"] = "file:///somewhere/else.jpg";
    rvtest::writeForeignThumbnail(normal, 128, 96, 0xff0000, other);
    EXPECT_EQ(cache.lookup(source_, smallBox_).found, Found::Nothing);
}

TEST_F(ThumbnailCacheTest, OnlyAThumbnailThatCoversTheBoxIsUsed) {
    ThumbnailCache cache(root_);
    rvtest::writeForeignThumbnail(root_ / "normal" / (source_.hash + ".png"), 128, 96, 0x0000ff,
                                  standardKeys());
    // The row needs 160 pixels: a normal thumbnail has too few.
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Nothing);
    // An x-large one is more than enough.
    rvtest::writeForeignThumbnail(root_ / "x-large" / (source_.hash + ".png"), 512, 384, 0x00ff00,
                                  standardKeys());
    const auto found = cache.lookup(source_, rowBox_);
    ASSERT_EQ(found.found, Found::Thumbnail);
    EXPECT_EQ(found.thumbnail.size, ThumbnailSize::XLarge);
    // A small original's thumbnail is the whole original, and that is all there is to show.
    fs::remove(root_ / "x-large" / (source_.hash + ".png"));
    rvtest::writeForeignThumbnail(root_ / "large" / (source_.hash + ".png"), 100, 75, 0x00ff00,
                                  standardKeys());
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Thumbnail);
}

TEST_F(ThumbnailCacheTest, AStaleThumbnailIsIgnoredAndReplaced) {
    ThumbnailCache cache(root_);
    const fs::path large = root_ / "large" / (source_.hash + ".png");
    auto stale = standardKeys();
    stale["Thumb::MTime"] = std::to_string(source_.mtime - 60);
    rvtest::writeForeignThumbnail(large, 256, 192, 0xff0000, stale);
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Nothing);

    ASSERT_TRUE(cache.store(source_, *solid(256, 192, 0, 0, 255), ThumbnailSize::Large));
    EXPECT_EQ(chunk(large, "Thumb::MTime"), std::to_string(source_.mtime));
    const auto found = cache.lookup(source_, rowBox_);
    ASSERT_EQ(found.found, Found::Thumbnail);
    EXPECT_NEAR(found.thumbnail.image->pixel(10, 10).b, 1.0, 0.01);

    // The file changes: the thumbnail is stale again.
    setMTime(file_, 1700000100);
    const auto changed = ThumbnailSource::of(file_);
    ASSERT_TRUE(changed);
    EXPECT_EQ(cache.lookup(*changed, rowBox_).found, Found::Nothing);
}

TEST_F(ThumbnailCacheTest, BrokenOrHostileCacheFilesAreMisses) {
    ThumbnailCache cache(root_);
    const fs::path normal = root_ / "normal" / (source_.hash + ".png");
    // A good thumbnail's bytes to cut short.
    rvtest::writeForeignThumbnail(normal, 128, 96, 0xff0000, standardKeys());
    std::string good;
    {
        std::ifstream in(normal, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* title;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"empty file", [&] { std::ofstream(normal, std::ios::trunc); }},
        {"cut short",
         [&] { std::ofstream(normal, std::ios::binary) << good.substr(0, good.size() / 2); }},
        {"not a PNG", [&] { std::ofstream(normal) << "GIF89a and more text than a header"; }},
        {"larger than its class",
         [&] { rvtest::writeForeignThumbnail(normal, 300, 300, 0xff0000, standardKeys()); }},
        {"a folder", [&] { fs::create_directory(normal); }},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", normal); }},
        {"a pipe nobody writes to", [&] { ASSERT_EQ(::mkfifo(normal.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(normal);
        c.make();
        EXPECT_EQ(cache.lookup(source_, smallBox_).found, Found::Nothing);
    }
    // And a good one is found again once written over the broken one.
    fs::remove_all(normal);
    ASSERT_TRUE(cache.store(source_, *solid(128, 96, 1, 2, 3), ThumbnailSize::Normal));
    EXPECT_EQ(cache.lookup(source_, smallBox_).found, Found::Thumbnail);
}

TEST_F(ThumbnailCacheTest, AFailureIsRecordedAndHonouredWhileTheFileIsUnchanged) {
    ThumbnailCache cache(root_);
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Nothing);
    ASSERT_TRUE(cache.recordFailure(source_));
    const fs::path record = root_ / "fail" / "rvplayer" / (source_.hash + ".png");
    EXPECT_EQ(cache.failurePath(source_), record);
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(modeOf(record), 0600u);
    EXPECT_EQ(modeOf(root_ / "fail" / "rvplayer"), 0700u);
    EXPECT_EQ(chunk(record, "Thumb::URI"), source_.uri);
    EXPECT_EQ(chunk(record, "Thumb::MTime"), std::to_string(source_.mtime));
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Failure);
    // Another program's failures are its own business.
    fs::create_directories(root_ / "fail" / "gnome-thumbnail-factory");
    fs::rename(record, root_ / "fail" / "gnome-thumbnail-factory" / record.filename());
    EXPECT_EQ(cache.lookup(source_, rowBox_).found, Found::Nothing);
    // A changed file is tried again.
    ASSERT_TRUE(cache.recordFailure(source_));
    setMTime(file_, 1700000200);
    EXPECT_EQ(cache.lookup(*ThumbnailSource::of(file_), rowBox_).found, Found::Nothing);
}

TEST_F(ThumbnailCacheTest, AnUnwritableCacheIsHarmless) {
    // The cache's folder cannot be made: a file stands where its parent should be (a
    // read-only folder would not stop a test run as root).
    std::ofstream(dir_ / "not a folder") << "x";
    ThumbnailCache cache(dir_ / "not a folder" / "thumbnails");
    rvtest::LogCapture log;
    EXPECT_FALSE(cache.store(source_, *solid(128, 96, 1, 2, 3), ThumbnailSize::Normal));
    EXPECT_FALSE(cache.store(source_, *solid(256, 192, 1, 2, 3), ThumbnailSize::Large));
    EXPECT_FALSE(cache.recordFailure(source_));
    EXPECT_EQ(cache.lookup(source_, smallBox_).found, Found::Nothing);
    // One line says so, not one per file.
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_NE(log.lines()[0].find("Couldn't write the thumbnail"), std::string::npos);
}

}  // namespace
