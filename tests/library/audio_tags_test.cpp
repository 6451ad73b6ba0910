// The tags the desktop's media controls show, read from files the ffmpeg tool tags the way
// taggers do (ID3v2.3 and 2.4, Vorbis comments with a PICTURE block in FLAC and in an Ogg
// stream, MP4 atoms), and their covers: written once to the covers folder, else the picture
// beside the track.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/audio/track_tags.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;

auto& program = rvtest::testProgram();

// Half a second of sound with the tags given, and (with `cover`) a 16×16 picture of that
// codec as the attached picture.
fs::path tagged(const std::string& name, const std::vector<std::string>& codec,
                const std::string& cover, const std::vector<std::string>& tags) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=d=0.5"};
    if (!cover.empty()) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "color=red:s=16x16:d=1", "-map", "0", "-map", "1",
                     "-frames:v", "1", "-c:v", cover, "-disposition:v", "attached_pic"});
    }
    args.insert(args.end(), codec.begin(), codec.end());
    for (const std::string& t : tags) args.insert(args.end(), {"-metadata", t});
    return rvtest::fixture(name, args);
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
    return files;
}

}  // namespace

TEST(TrackTags, FromEachKindOfTag) {
    const std::vector<std::string> full = {"title=Caf\xC3\xA9 Song", "artist=One; Two",
                                           "album_artist=Both", "album=The Album", "track=3/12"};
    struct Case {
        const char* name;
        fs::path file;
        const char* coverExtension;  // nullptr: no embedded picture
        TrackTags expected;
    };
    const TrackTags fullTags{"Caf\xC3\xA9 Song", {"One", "Two"}, {"Both"}, "The Album", 3, {}};
    const Case cases[] = {
        {"ID3v2.3 with a JPEG", tagged("tags_v23.mp3", {"-id3v2_version", "3"}, "mjpeg", full),
         "jpg", fullTags},
        {"ID3v2.4 with a PNG", tagged("tags_v24.mp3", {"-id3v2_version", "4"}, "png", full), "png",
         fullTags},
        {"FLAC: Vorbis comments and a PICTURE block",
         tagged("tags.flac", {}, "png",
                {"TITLE=Caf\xC3\xA9 Song", "ARTIST=One;Two", "ALBUMARTIST=Both", "ALBUM=The Album",
                 "TRACKNUMBER=3"}),
         "png", fullTags},
        {"M4A atoms with a cover", tagged("tags.m4a", {"-c:a", "aac"}, "mjpeg", full), "jpg",
         fullTags},
        // Ogg keeps the comments with the stream, not the container.
        {"Ogg Vorbis", tagged("tags.ogg", {"-c:a", "libvorbis"}, "", {"title=Night", "track=07"}),
         nullptr, TrackTags{"Night", {}, {}, "", 7, {}}},
        {"no tags", tagged("tags_none.mp3", {}, "", {}), nullptr, TrackTags{}},
    };
    const fs::path covers = rvtest::scratchDirectory("tags-covers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackTags tags = TrackTags::read(c.file, covers);
        TrackTags withoutCover = tags;
        withoutCover.cover.clear();
        EXPECT_EQ(withoutCover, c.expected);
        if (!c.coverExtension) {
            EXPECT_TRUE(tags.cover.empty()) << tags.cover;
            continue;
        }
        // Named by its bytes' hash, with the picture's own extension.
        EXPECT_EQ(tags.cover.parent_path(), covers);
        EXPECT_EQ(tags.cover.extension(), std::string(".") + c.coverExtension);
        EXPECT_EQ(tags.cover.stem().string().size(), 64u) << tags.cover;
        const std::string picture = bytesOf(tags.cover);
        if (std::string(c.coverExtension) == "png") {
            EXPECT_EQ(picture.substr(1, 3), "PNG");
        } else {
            EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8");
        }
    }
    // One file per picture, no temporary file left: the two PNG covers of the same red
    // square are one file, as are the two JPEG ones.
    EXPECT_EQ(filesIn(covers).size(), 2u);
}

TEST(TrackTags, AnEmbeddedCoverIsWrittenOnce) {
    const fs::path track =
        tagged("tags_once.mp3", {"-id3v2_version", "3"}, "mjpeg", {"title=Once"});
    // The covers folder is made when the first cover is written.
    const fs::path covers = rvtest::scratchDirectory("tags-once") / "cache/rvplayer/covers";
    const TrackTags first = TrackTags::read(track, covers);
    ASSERT_FALSE(first.cover.empty());
    struct stat before {};
    ASSERT_EQ(::stat(first.cover.c_str(), &before), 0);
    // Back-dated: a second write would give it the time of now.
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(first.cover.c_str(), &old), 0);

    const TrackTags second = TrackTags::read(track, covers);
    EXPECT_EQ(second.cover, first.cover);
    struct stat after {};
    ASSERT_EQ(::stat(second.cover.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
    EXPECT_EQ(filesIn(covers).size(), 1u);
}

TEST(TrackTags, WithoutAnEmbeddedCoverThePictureBesideTheTrack) {
    const fs::path folder = rvtest::scratchDirectory("tags-folder-picture");
    const fs::path covers = folder / "covers";
    fs::copy_file(tagged("tags_none.mp3", {}, "", {}), folder / "plain.mp3");
    fs::copy_file(tagged("tags_embedded.flac", {}, "png", {"TITLE=x"}), folder / "embedded.flac");
    EXPECT_TRUE(TrackTags::read(folder / "plain.mp3", covers).cover.empty());

    // folder.jpg is taken; cover.jpg comes first when both are there; a folder of that name is
    // no picture.
    std::ofstream(folder / "folder.jpg") << "jpeg";
    EXPECT_EQ(TrackTags::read(folder / "plain.mp3", covers).cover, folder / "folder.jpg");
    fs::create_directories(folder / "cover.jpg");
    EXPECT_EQ(TrackTags::read(folder / "plain.mp3", covers).cover, folder / "folder.jpg");
    fs::remove(folder / "cover.jpg");
    std::ofstream(folder / "cover.jpg") << "jpeg";
    EXPECT_EQ(TrackTags::read(folder / "plain.mp3", covers).cover, folder / "cover.jpg");
    // The track's own picture wins over the folder's.
    EXPECT_EQ(TrackTags::read(folder / "embedded.flac", covers).cover.parent_path(), covers);
    // A file that is no sound has no tags, but the folder's picture all the same.
    std::ofstream(folder / "notes.mp3") << "not sound";
    const TrackTags none = TrackTags::read(folder / "notes.mp3", covers);
    EXPECT_EQ(none.title, "");
    EXPECT_EQ(none.cover, folder / "cover.jpg");
}

TEST(TrackTags, ValuesAndTrackNumbers) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TrackTags::splitValues("One;Two"), (V{"One", "Two"}));
    EXPECT_EQ(TrackTags::splitValues(" One ; ;Two; "), (V{"One", "Two"}));
    EXPECT_EQ(TrackTags::splitValues("AC/DC"), (V{"AC/DC"}));
    EXPECT_EQ(TrackTags::splitValues(""), V{});
    const struct {
        const char* text;
        int number;
    } numbers[] = {{"3", 3},  {"3/12", 3}, {" 07 ", 7}, {"", 0},
                   {"A1", 0}, {"-2", 0},   {"/9", 0},   {"99999999999", 0}};
    for (const auto& n : numbers)
        EXPECT_EQ(TrackTags::parseTrackNumber(n.text), n.number) << n.text;
}
