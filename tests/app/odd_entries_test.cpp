// A documents folder holding, beside a few ordinary files, the entries real folders get: named
// pipes, links to devices, sparse files of gigabytes, folders and link loops named like media, a
// dangling link, empty and cut-off files, a picture header that claims 30000 × 30000 pixels, and
// names with a line break and with bytes that are not UTF-8. It goes through every screen and
// tool: the ordinary files come up, every other entry is refused or fails as a file that cannot
// be read, and nothing waits for ever. Every wait here is bounded and the tools run under
// timeout(1), so a regression fails instead of hanging the suite.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/ViewController.h"
#include "engine/RvAVOpenGuard.h"
#include "engine/RvAudioManager.h"
#include "engine/RvMovieDecoder.h"
#include "library/audio/RvMovieViewController1.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/pictures/GalleryViewController.h"
#include "library/video/VideoTable.h"
#include "library/video/video_catalogue.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "playback/RvMovieViewController.h"
#include "tests/app/shell_support.h"
#include "tests/library/audio_support.h"
#include "tests/library/pictures_fixtures.h"
#include "tests/library/pictures_support.h"
#include "tests/library/video_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_main.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rvtest::LogCapture;

constexpr off_t kSparseBytes = 3LL << 30;

// Names of the ordinary files; they sort before the odd ones.
const char* const kClip = "0 clip.mp4";
const char* const kFlash = "0 flash.swf";
const char* const kLineBreak = "0 line\nbreak.mp4";
const char* const kTone = "0 tone.mp3";
const char* const kPhoto = "0 photo.jpg";
const char* const kNotUTF8 = "0 caf\xe9.png";

// How the platform layer sees an entry.
enum class Kind {
    Regular,  // a regular file (perhaps empty, cut off or of nonsense)
    Refused,  // exists, is no regular file
    Missing,  // cannot be looked at (dangling link, link loop)
};

struct OddEntry {
    std::string name;
    Kind kind;
};

const std::vector<OddEntry>& oddEntries() {
    static const std::vector<OddEntry> entries = {
        {"pipe.ts", Kind::Refused},      {"pipe.png", Kind::Refused},
        {"pipe.mp3", Kind::Refused},     {"0 clip.srt", Kind::Refused},
        {"zero.tiff", Kind::Refused},    {"zero.mp3", Kind::Refused},
        {"urandom.mp4", Kind::Refused},  {"urandom.png", Kind::Refused},
        {"folder.mp4", Kind::Refused},   {"folder.png", Kind::Refused},
        {"folder.mp3", Kind::Refused},   {"sparse.png", Kind::Regular},
        {"sparse.mp4", Kind::Regular},   {"sparse.mp3", Kind::Regular},
        {"sparse.tiff", Kind::Regular},  {"loop.mp4", Kind::Missing},
        {"loop.png", Kind::Missing},     {"dangling.mp3", Kind::Missing},
        {"dangling.jpg", Kind::Missing}, {"empty.mp4", Kind::Regular},
        {"empty.png", Kind::Regular},    {"empty.mp3", Kind::Regular},
        {"cut.mp4", Kind::Regular},      {"cut.jpg", Kind::Regular},
        {"cut.png", Kind::Regular},      {"huge.png", Kind::Regular},
    };
    return entries;
}

// Sound and film names (the others are pictures and a subtitle file).
bool isMediaName(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    return extension == ".mp4" || extension == ".mp3" || extension == ".ts";
}

fs::path folder() {
    return shelltest::documentsFolder();
}

std::string head(const fs::path& file, size_t bytes) {
    std::string all = picturestest::readFile(file);
    all.resize(std::min(all.size(), bytes));
    return all;
}

// Fills the documents folder (once per program).
void makeFolder() {
    const fs::path dir = folder();
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const fs::path clip = videotest::redThenBlue("video_red_blue_5s.mp4", 5);
    fs::copy_file(clip, dir / kClip);
    fs::copy_file(clip, dir / kLineBreak);
    fs::copy_file(videotest::swfClip(), dir / kFlash);
    fs::copy_file(audiotest::track("mp3", 330, "2"), dir / kTone);
    fs::copy_file(picturestest::photo(1600, 1200), dir / kPhoto);
    fs::copy_file(picturestest::halvesPNG(400, 100), dir / kNotUTF8);

    for (const char* name : {"pipe.ts", "pipe.png", "pipe.mp3", "0 clip.srt"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0) << name;
    for (auto [target, name] : {std::pair{"/dev/zero", "zero.tiff"},
                                {"/dev/zero", "zero.mp3"},
                                {"/dev/urandom", "urandom.mp4"},
                                {"/dev/urandom", "urandom.png"},
                                {"loop.mp4", "loop.mp4"},
                                {"loop.png", "loop.png"},
                                {"nowhere.mp3", "dangling.mp3"},
                                {"nowhere.jpg", "dangling.jpg"}})
        fs::create_symlink(target, dir / name);
    for (const char* name : {"sparse.png", "sparse.mp4", "sparse.mp3", "sparse.tiff"}) {
        std::ofstream(dir / name, std::ios::binary);
        ASSERT_EQ(::truncate((dir / name).c_str(), kSparseBytes), 0) << name;
    }
    for (const char* name : {"folder.mp4", "folder.png", "folder.mp3"})
        fs::create_directory(dir / name);
    for (const char* name : {"empty.mp4", "empty.png", "empty.mp3"})
        std::ofstream(dir / name, std::ios::binary);
    picturestest::writeFile(dir / "cut.mp4", head(clip, 8192));
    picturestest::writeFile(dir / "cut.jpg", head(picturestest::photo(640, 480), 300));
    picturestest::writeFile(dir / "cut.png", head(picturestest::halvesPNG(400, 100), 60));
    picturestest::writeFile(dir / "huge.png", picturestest::pngClaiming(30000, 30000));
}

// --- The rule for opening an entry ------------------------------------------------------------

TEST(OddEntries, OnlyRegularFilesAreOpened) {
    for (const OddEntry& e : oddEntries()) {
        SCOPED_TRACE(e.name);
        foundation::RegularFile file = foundation::RegularFile::open(folder() / e.name);
        EXPECT_EQ(file.isOpen(), e.kind == Kind::Regular);
        EXPECT_EQ(file.refused(), e.kind == Kind::Refused);
        EXPECT_EQ(file.reason().empty(), e.kind == Kind::Regular) << file.reason();
        if (e.name.rfind("sparse.", 0) == 0) {
            EXPECT_EQ(file.size(), kSparseBytes);
        }
        EXPECT_EQ(foundation::checkRegularFile(folder() / e.name).regular, e.kind == Kind::Regular);
    }
    EXPECT_EQ(foundation::RegularFile::open(folder() / "pipe.ts").reason(),
              "a named pipe, not a regular file");
    EXPECT_EQ(foundation::RegularFile::open(folder() / "zero.tiff").reason(),
              "a character device, not a regular file");
    EXPECT_EQ(foundation::RegularFile::open(folder() / "folder.mp4").reason(),
              "a folder, not a regular file");
    EXPECT_TRUE(foundation::RegularFile::open(folder() / kLineBreak));
    EXPECT_TRUE(foundation::RegularFile::open(folder() / kNotUTF8));
}

TEST(OddEntries, TheOpenedPathNamesTheFileThatWasChecked) {
    // Whatever replaces the entry after the check, a library given openedPath() opens the file
    // that was checked: here a pipe takes its name, which would block a plain open for ever.
    const fs::path dir = rvtest::scratchDirectory("odd_entries_swap");
    picturestest::writeFile(dir / "a.mp4", "the checked file");
    foundation::RegularFile file = foundation::RegularFile::open(dir / "a.mp4");
    ASSERT_TRUE(file);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::rename(dir / "pipe", dir / "a.mp4");
    EXPECT_EQ(picturestest::readFile(file.openedPath()), "the checked file");
}

// --- FFmpeg's opening ---------------------------------------------------------------------------

TEST(OddEntries, TheDecoderOpensTheOrdinaryFilesAndNothingElse) {
    LogCapture log;
    for (const char* name : {kClip, kLineBreak, kFlash, kTone}) {
        auto decoder = RvMovieDecoder::movieDecoderWithContentPath((folder() / name).string());
        EXPECT_TRUE(decoder->validVideo() || decoder->validAudio()) << name;
    }
    for (const OddEntry& e : oddEntries()) {
        // Pictures are films of one frame to FFmpeg, even cut off (the picture screens read
        // them); the sound and film entries are the point here.
        if (!isMediaName(e.name)) continue;
        foundation::Error error;
        auto decoder =
            RvMovieDecoder::movieDecoderWithContentPath((folder() / e.name).string(), &error);
        EXPECT_FALSE(decoder->validVideo() || decoder->validAudio()) << e.name;
        EXPECT_NE(error.code, 0) << e.name;
        if (e.kind == Kind::Refused) {
            // One line for the refusal, then the decoder's own line for a file it cannot open.
            EXPECT_EQ(error.code, RvMovieErrorOpenFile) << e.name;
            EXPECT_EQ(log.count(e.name + " is not opened: "), 1u) << e.name << "\n" << log.text();
        }
    }
}

TEST(OddEntries, OpeningEndsWithinItsDeadlineAndReadBudget) {
    struct Case {
        const char* what;
        fs::path file;
        RvAVOpenGuard::Limits limits;
        RvAVOpenGuard::Failure failure;
        RvAVOpenGuard::Stop stop;
    };
    const Case cases[] = {
        {"an ordinary file within the limits",
         folder() / kClip,
         {},
         RvAVOpenGuard::Failure::None,
         RvAVOpenGuard::Stop::None},
        {"gigabytes of nothing read no further than the budget",
         folder() / "sparse.mp3",
         {RvAVOpenGuard::kDefaultDeadline, 1 << 20},
         RvAVOpenGuard::Failure::Open,
         RvAVOpenGuard::Stop::ReadBudget},
        {"a deadline that has passed ends even an ordinary file",
         folder() / kClip,
         {std::chrono::milliseconds(0), RvAVOpenGuard::kDefaultReadBudget},
         RvAVOpenGuard::Failure::Open,
         RvAVOpenGuard::Stop::Deadline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        RvAVOpenGuard guard(c.limits);
        AVFormatContext* ctx = nullptr;
        EXPECT_EQ(guard.openInput(&ctx, c.file.c_str(), nullptr), c.failure);
        EXPECT_EQ(guard.stopped(), c.stop);
        EXPECT_EQ(log.count("given up"), c.stop == RvAVOpenGuard::Stop::None ? 0u : 1u)
            << log.text();
        if (ctx) avformat_close_input(&ctx);
    }
    // With the usual limits the gigabytes of nothing fail too.
    RvAVOpenGuard guard;
    AVFormatContext* ctx = nullptr;
    EXPECT_NE(guard.openInput(&ctx, (folder() / "sparse.mp3").c_str(), nullptr),
              RvAVOpenGuard::Failure::None);
    if (ctx) avformat_close_input(&ctx);

    // Which names FFmpeg's file protocol reads.
    EXPECT_EQ(RvAVOpenGuard::localFilePath("/a/b:c.mp4"), "/a/b:c.mp4");
    EXPECT_EQ(RvAVOpenGuard::localFilePath("file:/a/b.mp4"), "/a/b.mp4");
    EXPECT_EQ(RvAVOpenGuard::localFilePath("relative.mp4"), "relative.mp4");
    EXPECT_EQ(RvAVOpenGuard::localFilePath("http://example.com/a.mp4"), "");
    EXPECT_EQ(RvAVOpenGuard::localFilePath("pipe:0"), "");
}

// --- The command-line tools ---------------------------------------------------------------------

// Runs rvplayer under timeout(1); answers its exit status (124 when it had to be stopped).
int runTool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {"timeout", "-k", "10", "120", RVPLAYER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return rvtest::runProgram(argv, output);
}

TEST(OddEntries, ProbeAndDecodeAnswerForEveryEntry) {
    for (const char* name : {kClip, kLineBreak, kFlash, kTone}) {
        std::string out;
        EXPECT_EQ(runTool({"--probe", (folder() / name).string()}, &out), 0) << name << out;
        EXPECT_EQ(runTool({"--decode", (folder() / name).string(), "--batches", "2"}, &out), 0)
            << name;
    }
    for (const OddEntry& e : oddEntries()) {
        if (!isMediaName(e.name)) continue;
        SCOPED_TRACE(e.name);
        const std::string path = (folder() / e.name).string();
        std::string out;
        EXPECT_EQ(runTool({"--probe", path}, &out), 1) << out;
        const nlohmann::json probe = nlohmann::json::parse(out, nullptr, false);
        ASSERT_TRUE(probe.is_object()) << out;
        EXPECT_NE(probe["error"]["code"], 0);
        if (e.kind == Kind::Refused) {
            EXPECT_EQ(probe["error"]["message"], "Unable to open file");
        }
        EXPECT_EQ(runTool({"--decode", path}, &out), 1) << out;
    }
}

// --- The screens --------------------------------------------------------------------------------

class OddScreens : public testing::Test {
  protected:
    void TearDown() override {
        picturestest::dismissOverlays();
        if (delegate_) shelltest::tearDown(delegate_);
        shelltest::registerLoginSchemeHandler(false);
        videotest::waitForDecodedThumbnails();
        ui::Application::shared().setStatusBarHidden(false);
        foundation::RunLoop::main().runPending();
    }
    void launch(ui::DeviceClass device) {
        shelltest::registerLoginSchemeHandler(true);
        delegate_ = shelltest::launch(device);
        ASSERT_TRUE(delegate_);
        menu_ = delegate_->viewController();
        ASSERT_TRUE(menu_);
    }
    void run(const std::string& command) {
        std::string error;
        ASSERT_TRUE(automation_.execute(command, &error)) << command << ": " << error;
    }
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return foundation::RunLoop::main().runUntil(done, timeout);
    }

    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<ViewController> menu_;
    ui::Automation automation_;
};

std::string labelText(const ui::TableViewCell::Ptr& cell, const std::string& name) {
    auto label = cell ? std::dynamic_pointer_cast<ui::Label>(cell->findByName(name)) : nullptr;
    return label ? label->text() : std::string("<none>");
}

TEST_F(OddScreens, TheVideoListShowsTheOrdinaryFilmsAndATappedPipeFails) {
    launch(ui::DeviceClass::Tablet);
    LogCapture log;
    run("tap-view videoButton");
    auto list = std::dynamic_pointer_cast<VideoTable>(menu_->presentedViewController());
    ASSERT_TRUE(list);
    const std::vector<std::string>& records = list->records();
    ASSERT_EQ(records.size(), 10u);
    std::vector<ui::TableViewCell::Ptr> cells;
    for (int row = 0; row < static_cast<int>(records.size()); ++row)
        cells.push_back(list->table()->cellForRowAtIndexPath({0, row}));
    // The rows fill in as the answers come, the main thread never waiting for them.
    ASSERT_TRUE(waitFor(
        [] { return video::platformFactsPending() == 0 && video::decodedThumbnailsRunning() == 0; },
        120s));

    for (size_t row = 0; row < records.size(); ++row) {
        const std::string& name = records[row];
        SCOPED_TRACE(name);
        auto box = std::dynamic_pointer_cast<ui::ImageView>(cells[row]->findByName("pictureBox"));
        ASSERT_TRUE(box);
        if (name == kClip || name == kLineBreak) {
            EXPECT_EQ(labelText(cells[row], "durationLabel"), "0:00:05");
            EXPECT_EQ(labelText(cells[row], "pictureSizeLabel"), "(160x120)");
            EXPECT_TRUE(box->image());
        } else if (name == kFlash) {
            // The platform cannot read it; the application's decoder pictures it.
            EXPECT_EQ(labelText(cells[row], "pictureSizeLabel"), "(160x120)");
            EXPECT_TRUE(box->image());
        } else {
            EXPECT_EQ(labelText(cells[row], "pictureSizeLabel"), "(0x0)");
            EXPECT_FALSE(box->image());
        }
    }

    // A pipe the platform cannot read goes to the application's player, which says "Failure".
    const auto pipeRow = std::find(records.begin(), records.end(), "pipe.ts") - records.begin();
    ASSERT_LT(pipeRow, static_cast<long>(records.size()));
    list->didSelectRowAtIndexPath(*list->table(), {0, static_cast<int>(pipeRow)});
    auto player = std::dynamic_pointer_cast<RvMovieViewController>(list->presentedViewController());
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitFor([&] { return player->errorAlert() != nullptr; }, 30s));
    EXPECT_EQ(player->errorAlert()->title(), "Failure");
    player->errorAlert()->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(ui::Automation::settle());
    if (list->presentedViewController()) list->dismissViewController(false);
    ASSERT_TRUE(ui::Automation::settle());

    // The ordinary film plays natively; its subtitle file is a pipe, which is not read.
    log.clear();
    list->didSelectRowAtIndexPath(*list->table(), {0, 0});
    ASSERT_TRUE(list->videoPlayer());
    EXPECT_TRUE(list->videoPlayer()->isFullscreen());
    EXPECT_FALSE(list->captions().timerTitre());
    EXPECT_EQ(log.count("0 clip.srt is not opened: a named pipe"), 1u) << log.text();
    run("key Escape");
    EXPECT_FALSE(list->videoPlayer()->isFullscreen());
}

TEST_F(OddScreens, PicturesShowTheOrdinaryPicturesAndWorkASecondTime) {
    launch(ui::DeviceClass::Phone);
    LogCapture log;
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        log.clear();
        menu_->pictButtonAction();
        auto grid = picturestest::awaitTop<CustomImagePicker>(120s);
        ASSERT_TRUE(grid);
        EXPECT_FALSE(menu_->isScanningPictures());
        // A JPEG cut off after its header shows what it holds, as in any viewer.
        EXPECT_EQ(grid->urls(), (std::vector<fs::path>{folder().string() + "/" + kNotUTF8,
                                                       folder().string() + "/" + kPhoto,
                                                       folder().string() + "/cut.jpg"}));
        // Each picture that is not shown was said once.
        for (const char* name :
             {"pipe.png", "urandom.png", "zero.tiff", "folder.png", "sparse.png", "sparse.tiff",
              "loop.png", "dangling.jpg", "empty.png", "cut.png", "huge.png"})
            EXPECT_EQ(log.count(std::string("Couldn't read the picture ") + name), 1u)
                << name << "\n"
                << log.text();
        // The second time the failure the thumbnail cache recorded answers for it.
        if (visit == 0) {
            EXPECT_EQ(
                log.count("Couldn't read the picture huge.png: the picture has 30000 × 30000"), 1u);
        }

        // The viewer shows the photo fitted to the screen (480 × 320 points at scale 2).
        auto viewer = picturestest::openViewer(1);
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->image());
        EXPECT_EQ(viewer->image()->pixelWidth(), 853);
        EXPECT_EQ(viewer->image()->pixelHeight(), 640);
        run("tap-view back");
        ASSERT_EQ(picturestest::awaitTop<CustomImagePicker>(), grid);
        run("tap-view back");
        ASSERT_TRUE(picturestest::awaitTop<ViewController>());
    }
}

TEST_F(OddScreens, TheAudioPlaylistListsTheOrdinaryTrack) {
    launch(ui::DeviceClass::PhoneTall);
    run("tap-view audioButton");
    auto player =
        std::dynamic_pointer_cast<RvMovieViewController1>(menu_->presentedViewController());
    ASSERT_TRUE(player);
    // The cache is read and the folder listed by workers; the change the first poll sees is
    // polled again by hand instead of after 3 s.
    ASSERT_TRUE(waitFor([&] { return player->catalogue().pollsAnswered() > 0; }, 180s));
    player->catalogue().reloadTables();
    ASSERT_TRUE(waitFor(
        [&] {
            return player->catalogue().state() == AudioCatalogue::State::Idle &&
                   !player->spisokArray().empty();
        },
        180s));
    EXPECT_EQ(player->spisokArray(), (std::vector<std::string>{kTone}));
}

}  // namespace

[[maybe_unused]] static auto& program =
    rvtest::testProgram()
        .setUp([] {
            shelltest::setUpPrivateDesktop("odd_entries_test");
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-odd-bus", 1);
            RvAudioManager::audioManager()->activateAudioSession();
            videotest::warmPlatformMedia();
            makeFolder();
        })
        .tearDown([] {
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            std::printf(
                "Peak resident memory of the test program: "
                "%ld MB\n",
                usage.ru_maxrss / 1024);
        });
