/*
 * Checks the text forms of sizes and durations, then the listing, reading and removal of files in
 * a directory. The listing tests fill a scratch directory through one helper and compare whole
 * results, so order matters as much as content. Calls that take a bare file name resolve it
 * against the directory set beforehand with setDocumentsDirectory, so that call has to come first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/foundation/documents.h"
#include "platform/foundation/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace docs = foundation::documents;
namespace fs = std::filesystem;

namespace {

// The directory must already exist, and a file already there is cut to the new length. The stream
// closes on return, so the size can be read back at once.
void touch(const fs::path& path, size_t bytes = 0) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

}  // namespace

TEST(DocumentsTexts, SizeAndDurationForms) {
    struct SizeCase {
        double bytes;
        const char* text;
    };
    // The two values just under 2^30 differ because floats there are 64 apart: 1073741823 becomes
    // 2^30 when narrowed to float and reads as 1.0 Gb, while 1073741760 is itself a float, stays
    // below the limit and rounds up to 1024.0 Mb.
    const SizeCase sizes[] = {
        {52428800, "50.0 Mb"},  {1073741823, "1.0 Gb"},
        {1073741824, "1.0 Gb"}, {1073741760, "1024.0 Mb"},
        {30720, "0.0 Mb"},      {1610612736, "1.5 Gb"},
        {0, "0.0 Mb"},          {1023.9 * 1048576, "1023.9 Mb"},
    };
    for (const SizeCase& c : sizes) EXPECT_EQ(docs::sizeText(c.bytes), c.text) << c.bytes;

    struct DurationCase {
        float seconds;
        const char* text;
    };
    // Fractions are dropped, not rounded: 3725.9 gives 3600 + 2 * 60 + 5. Hours are not wrapped
    // into days, and negative or non-finite input reads as zero.
    const DurationCase durations[] = {
        {3725.9f, "1:02:05"},
        {59.9f, "0:00:59"},
        {std::numeric_limits<float>::quiet_NaN(), "0:00:00"},
        {0.0f, "0:00:00"},
        {360000.0f, "100:00:00"},
        {std::numeric_limits<float>::infinity(), "0:00:00"},
        {-3.0f, "0:00:00"},
    };
    for (const DurationCase& c : durations)
        EXPECT_EQ(docs::durationText(c.seconds), c.text) << c.seconds;
}

TEST(DocumentsListing, ExactExtensionsInFileManagerOrder) {
    const fs::path dir = rvtest::scratchDirectory("documents_listing");
    for (const char* name : {"track10.mp4", "Track2.mp4", "track1.MP4", "clip.Mp4", "clip.divx",
                             "clip.DIVX", "noextension", "b.mp4", "A.mp4"})
        touch(dir / name);
    fs::create_directory(dir / "folder.mp4");  // matched by name like a file

    // Case is ignored and digit runs compare as numbers, so Track2 comes before track10.
    EXPECT_EQ(docs::listing(dir),
              (std::vector<std::string>{"A.mp4", "b.mp4", "clip.DIVX", "clip.divx", "clip.Mp4",
                                        "folder.mp4", "noextension", "track1.MP4", "Track2.mp4",
                                        "track10.mp4"}));
    // Extensions match by exact case: clip.Mp4 and clip.DIVX drop out, as neither spelling is in
    // the list.
    EXPECT_EQ(docs::filteredListing(dir, {"mp4", "MP4", "divx"}),
              (std::vector<std::string>{"A.mp4", "b.mp4", "clip.divx", "folder.mp4", "track1.MP4",
                                        "Track2.mp4", "track10.mp4"}));
    EXPECT_TRUE(docs::listing(dir / "missing").empty());
    // A name without a dot has no extension, even when the whole name equals one.
    EXPECT_FALSE(docs::hasExtension("mp4", {"mp4"}));
    EXPECT_EQ(docs::extension("a.b.c"), "c");
}

TEST(DocumentsListing, NamesThatAreNotUtf8AreListedAndOpen) {
    const fs::path dir = rvtest::scratchDirectory("documents_latin1");
    foundation::setDocumentsDirectory(dir);
    // In UTF-8 the byte e9 must be followed by continuation bytes, and a dot is not one, so the
    // name is invalid.
    const std::string name = "caf\xe9.mp4";  // Latin-1 é
    touch(dir / name, 1234);
    touch(dir / "cafe.mp4");

    const auto names = docs::filteredListing({"mp4"});
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_EQ(docs::fileSize(name), 1234.0);
    EXPECT_EQ(docs::fullPath(name), dir / name);
    // Only the text for display is altered, with the bad byte replaced by U+FFFD. The listed name
    // keeps its raw bytes, otherwise it would no longer open the file.
    EXPECT_EQ(docs::displayName(name), "caf\xef\xbf\xbd.mp4");
}

TEST(DocumentsRemove, RemovesFilesAndLogsFailures) {
    const fs::path dir = rvtest::scratchDirectory("documents_remove");
    foundation::setDocumentsDirectory(dir);
    touch(dir / "gone.ogg");
    rvtest::LogCapture log;
    EXPECT_TRUE(docs::removeRecord("gone.ogg"));
    EXPECT_FALSE(fs::exists(dir / "gone.ogg"));
    EXPECT_EQ(log.count("File Manager:"), 0u);

    EXPECT_FALSE(docs::removeRecord("never-there.ogg"));
    // The 2 is ENOENT, the system's error number for a missing file.
    EXPECT_EQ(log.count("File Manager: file 2 "), 1u);
    EXPECT_FALSE(docs::fileSize("never-there.ogg").has_value());

    // A folder that is not empty is refused, not emptied.
    fs::create_directory(dir / "album.ogg");
    touch(dir / "album.ogg" / "inside");
    EXPECT_FALSE(docs::removeRecord("album.ogg"));
    EXPECT_TRUE(fs::exists(dir / "album.ogg" / "inside"));
}
