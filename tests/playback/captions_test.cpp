// Captions in the video player: where they come from (the subtitle file beside the file, the
// text streams inside it, both, none), their timing on the engine's clock through seeks and
// pauses, the information panel's choice, and the lines' place beside the bars.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/controls/table_view.h"
#include "playback/movie_info_panel.h"
#include "tests/playback/screen_support.h"

namespace fs = std::filesystem;

namespace {

using screentest::ScreenTest;
using screentest::waitFor;
using Source = MovieCaptions::Source;

// The events muxed into the files. The second carries SubRip markup, which every stream format
// hands back with its own codes for the captions to strip.
constexpr const char* kStreamCues =
    "1\n00:00:00,500 --> 00:00:01,500\nInside one\n\n"
    "2\n00:00:02,000 --> 00:00:03,500\n<i>Inside</i> two\nsecond line\n";
// Windows-1252 text, copied into the file as it is.
constexpr const char* kLegacyStreamCues = "1\n00:00:02,000 --> 00:00:03,500\nCaf\xE9 cr\xE8me\n";
constexpr const char* kSecondStreamCues = "1\n00:00:02,000 --> 00:00:03,500\nSecond track\n";
// The file beside a video: CR LF, a byte-order mark and a Windows-1252 letter.
constexpr const char* kBesideCues =
    "\xEF\xBB\xBF"
    "1\r\n00:00:00,500 --> 00:00:01,500\r\nBeside one\r\n\r\n"
    "2\r\n00:00:02,000 --> 00:00:03,500\r\nBeside two\r\n";

// Writes a text file into the fixtures' folder (where rvtest::fixture() makes the media).
fs::path writeText(const std::string& name, const std::string& text) {
    const char* env = std::getenv("RV_FIXTURES");
    const fs::path dir = env && *env ? fs::path(env) : fs::path(RV_BINARY_DIR) / "fixtures";
    fs::create_directories(dir);
    const fs::path path = dir / name;
    const fs::path tmp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, path);
    return path;
}

// 4 s of tiny pictures at ten a second, every one a key frame, with the subtitle streams of
// `codecs` (one per codec, each from `sources`' entry of the same place) muxed in.
std::string captionedFile(const std::string& name, const std::vector<std::string>& codecs,
                          const std::vector<std::string>& sources = {},
                          const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4"};
    for (size_t i = 0; i < codecs.size(); ++i) {
        const std::string cues = i < sources.size() ? sources[i] : kStreamCues;
        const fs::path source = writeText("captions_source_" + std::to_string(i) + ".srt", cues);
        args.insert(args.end(), {"-i", source.string()});
    }
    args.insert(args.end(), {"-map", "0:v"});
    for (size_t i = 0; i < codecs.size(); ++i) {
        args.insert(args.end(),
                    {"-map", std::to_string(i + 1) + ":s", "-c:s:" + std::to_string(i), codecs[i]});
    }
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p"});
    args.insert(args.end(), extra.begin(), extra.end());
    return rvtest::fixture(name, args).string();
}

class CaptionsTest : public ScreenTest {
  protected:
    void TearDown() override {
        ScreenTest::TearDown();
        RvMovieEngine::resumeTable(RvMovieViewController::kResumeTableName).clear();
    }

    // Presents the player on `path`, paused as soon as it plays, once its captions come from
    // `source`.
    void open(const std::string& path, Source source) {
        present(path);
        ASSERT_TRUE(player_->decoder()) << path;
        ASSERT_TRUE(waitFor([&] { return player_->playing(); })) << path;
        player_->pause();
        ASSERT_TRUE(waitFor([&] { return player_->captions().source() == source; }))
            << path << ": source " << static_cast<int>(player_->captions().source());
    }

    // Seeks while paused and waits for the picture at the target.
    void seekTo(float seconds) {
        player_->setMoviePosition(seconds);
        ASSERT_TRUE(waitFor([&] {
            return player_->state() == RvMovieEngine::State::Paused &&
                   !player_->_disableUpdateHUD &&
                   std::fabs(player_->moviePosition() - seconds) < 0.06f;
        })) << "seek to "
            << seconds << " landed at " << player_->moviePosition();
    }

    std::pair<std::string, std::string> lines() const {
        // A file without captions never makes the lines.
        const MovieCaptions& c = player_->captions();
        if (!c.firstLabel()) return {};
        return {c.firstLabel()->text(), c.secondLabel()->text()};
    }
};

using Lines = std::pair<std::string, std::string>;

}  // namespace

// The text of a decoded event as the lines show it, and a stream's table built from events.
TEST(CaptionText, EventsBecomePlainLines) {
    const std::pair<const char*, const char*> events[] = {
        {"0,0,Default,,0,0,0,,Plain", "Plain"},
        {"3,0,Default,,0,0,0,,{\\i1}Inside{\\i0} two\\Nsecond line", "Inside two\nsecond line"},
        {"0,0,Default,,0,0,0,,{\\pos(10,20)\\c&H00FF00&}A, b\\nc\\hd", "A, b\nc d"},
        {"0,0,Default,,0,0,0,,braces \\{kept\\} and a \\\\", "braces {kept} and a \\"},
        {"0,0,Default,,0,0,0,,\\N\\Nlead{\\b1", "lead"},
        {"0,0,Default,,0,0,0,,one\r\ntwo", "one\ntwo"},
        {"0,0,Default,,0,0,0,,a {curly} note", "a {curly} note"},
        {"no fields at all", "no fields at all"},
        {"0,0,Default,,0,0,0,,", ""},
    };
    for (const auto& [event, text] : events)
        EXPECT_EQ(captions::plainTextOfAssEvent(event), text) << event;

    // Events come in any order and again after a seek back: the table stays ordered by start
    // and keeps one of each.
    captions::SubtitleCues cues;
    EXPECT_EQ(captions::insertCue(cues, 5, 6, "later"), 0);
    EXPECT_EQ(captions::insertCue(cues, 1, 2, "first\nsecond\nthird"), 0);
    EXPECT_EQ(captions::insertCue(cues, 5, 7, "same start"), 2);
    EXPECT_EQ(captions::insertCue(cues, 1, 2, "first\nsecond"), -1);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues.firstStroka, (std::vector<std::string>{"first", "later", "same start"}));
    EXPECT_EQ(cues.secondStroka, (std::vector<std::string>{"second", "", ""}));
    EXPECT_EQ(cues.endTitre, (std::vector<float>{2, 6, 7}));
    EXPECT_EQ(captions::cueIndexAt(cues, 5.5), 1);
}

// Each file seeks forward into its second cue (never read before: the stream's event lies
// before the picture the seek lands on), back into the first, and between them.
TEST_F(CaptionsTest, TheSourceAndTheCueAtEverySeek) {
    writeText("captions_both.srt", kBesideCues);
    writeText("captions_beside.srt", kBesideCues);
    struct Case {
        const char* what;
        std::string path;
        Source source;
        Lines second, first;
    };
    const Lines insideTwo{"Inside two", "second line"}, insideOne{"Inside one", ""};
    const Case cases[] = {
        {"none", captionedFile("captions_none.mp4", {}), Source::None, {"", ""}, {"", ""}},
        {"SubRip in Matroska", captionedFile("captions_srt.mkv", {"srt"}), Source::Stream,
         insideTwo, insideOne},
        {"MP4 timed text", captionedFile("captions_mov_text.mp4", {"mov_text"}), Source::Stream,
         insideTwo, insideOne},
        {"ASS in Matroska", captionedFile("captions_ass.mkv", {"ass"}), Source::Stream, insideTwo,
         insideOne},
        {"WebVTT in Matroska", captionedFile("captions_webvtt.mkv", {"webvtt"}), Source::Stream,
         insideTwo, insideOne},
        {"Windows-1252 SubRip in Matroska, as muxed",
         captionedFile("captions_cp1252.mkv", {"copy"}, {kLegacyStreamCues}),
         Source::Stream,
         {"Caf\xC3\xA9 cr\xC3\xA8me", ""},
         {"", ""}},
        {"the file beside it alone",
         captionedFile("captions_beside.mp4", {}),
         Source::Sidecar,
         {"Beside two", ""},
         {"Beside one", ""}},
        {"the file beside wins over a stream",
         captionedFile("captions_both.mkv", {"srt"}),
         Source::Sidecar,
         {"Beside two", ""},
         {"Beside one", ""}},
        {"the stream marked default wins over the first",
         captionedFile("captions_default.mkv", {"srt", "srt"}, {kStreamCues, kSecondStreamCues},
                       {"-disposition:s:0", "0", "-disposition:s:1", "default"}),
         Source::Stream,
         {"Second track", ""},
         {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.path, c.source);
        seekTo(2.5f);
        EXPECT_EQ(lines(), c.second);
        seekTo(1.0f);
        EXPECT_EQ(lines(), c.first);
        seekTo(1.8f);
        EXPECT_EQ(lines(), (Lines{"", ""}));
        root_->dismissViewController(false);
        RvMovieEngine::resumeTable(RvMovieViewController::kResumeTableName).clear();
    }
}

// Playing, the lines come and go with the engine's clock; paused, they stay with it.
TEST_F(CaptionsTest, PlayingAndPausing) {
    open(captionedFile("captions_srt.mkv", {"srt"}), Source::Stream);
    seekTo(0.0f);
    player_->play();
    ASSERT_TRUE(waitFor([&] { return lines().first == "Inside one"; }));
    EXPECT_GT(player_->moviePosition(), 0.5f);
    EXPECT_LT(player_->moviePosition(), 1.6f);
    ASSERT_TRUE(waitFor([&] { return lines().first == "Inside two"; }));
    EXPECT_GT(player_->moviePosition(), 2.0f);

    player_->pause();
    const float paused = player_->moviePosition();
    const Lines shown = lines();
    // However long the pause, the clock stands and so do the lines.
    for (int i = 0; i < 5; ++i) {
        foundation::RunLoop::main().runPending();
        player_->updateHUD();
    }
    EXPECT_EQ(player_->moviePosition(), paused);
    EXPECT_EQ(lines(), shown);
}

// The panel lists "None", the file beside the video and the stream; a tap shows another source
// or none, and the check mark follows.
TEST_F(CaptionsTest, TheInfoPanelChoosesTheSource) {
    writeText("captions_both.srt", kBesideCues);
    open(captionedFile("captions_both.mkv", {"srt"}), Source::Sidecar);
    seekTo(2.5f);
    ASSERT_EQ(lines().first, "Beside two");

    run("tap-view infoButton");
    MovieInfoPanel* panel = player_->infoPanel();
    ASSERT_TRUE(panel);
    ui::TableView::Ptr table = panel->tableView();
    ASSERT_EQ(table->numberOfSections(), 5);
    EXPECT_EQ(panel->titleForHeaderInSection(*table, 3), "Subtitles");
    EXPECT_EQ(panel->titleForHeaderInSection(*table, 4), "Metadata");
    ASSERT_EQ(table->numberOfRowsInSection(3), 3);
    auto row = [&](int r) { return panel->cellForRowAtIndexPath(*table, {3, r}); };
    EXPECT_EQ(row(0)->textLabel()->text(), "None");
    EXPECT_EQ(row(1)->textLabel()->text(), "captions_both.srt");
    EXPECT_EQ(row(2)->textLabel()->text().rfind("subrip", 0), 0u) << row(2)->textLabel()->text();
    auto marks = [&] {
        std::vector<bool> out;
        for (int r = 0; r < 3; ++r)
            out.push_back(row(r)->accessoryType() == ui::TableViewCellAccessory::Checkmark);
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));

    // Each choice shows its cue at once where the picture stands, and later ones after seeks.
    struct Step {
        int row;
        Source source;
        int stream;
        Lines at25, at1;
    };
    const Step steps[] = {
        {2, Source::Stream, 0, {"Inside two", "second line"}, {"Inside one", ""}},
        {0, Source::None, -1, {"", ""}, {"", ""}},
        {1, Source::Sidecar, -1, {"Beside two", ""}, {"Beside one", ""}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        seekTo(2.5f);
        table->scrollToRowAtIndexPath({3, s.row}, ui::TableViewScrollPosition::Middle, false);
        auto cell = table->cellForRowAtIndexPath({3, s.row});
        ASSERT_TRUE(cell);
        run("tap " + ScreenTest::at(*cell));
        EXPECT_EQ(player_->captions().source(), s.source);
        EXPECT_EQ(player_->decoder()->selectedSubtitleStream(), s.stream);
        std::vector<bool> expected(3, false);
        expected[static_cast<size_t>(s.row)] = true;
        EXPECT_EQ(marks(), expected);
        EXPECT_TRUE(waitFor([&] {
            return lines() == s.at25 && player_->state() == RvMovieEngine::State::Paused;
        })) << lines().first;
        EXPECT_NEAR(player_->moviePosition(), 2.5f, 0.06f);
        seekTo(1.0f);
        EXPECT_EQ(lines(), s.at1);
    }
    run("tap-view infoButton");

    // A file without captions has no Subtitles section.
    root_->dismissViewController(false);
    open(captionedFile("captions_none.mp4", {}), Source::None);
    run("tap-view infoButton");
    ASSERT_TRUE(player_->infoPanel());
    EXPECT_EQ(player_->infoPanel()->tableView()->numberOfSections(), 4);
}

// The lines keep clear of the bottom panel while the bars show, sit near the bottom edge while
// they are hidden, span the screen and keep both in every orientation, on a phone and a tablet.
TEST_F(CaptionsTest, TheLinesKeepClearOfTheBars) {
    struct Device {
        ui::DeviceClass device;
        double fontSize;
    };
    for (const Device d :
         {Device{ui::DeviceClass::Phone, 14}, Device{ui::DeviceClass::Tablet, 24}}) {
        SCOPED_TRACE(d.fontSize);
        configure(d.device);
        open(captionedFile("captions_srt.mkv", {"srt"}), Source::Stream);
        seekTo(2.5f);
        const MovieCaptions& c = player_->captions();
        EXPECT_EQ(c.firstLabel()->font(), ui::Font::system(d.fontSize));
        EXPECT_EQ(c.firstLabel()->textColor(), ui::Color::gray());
        EXPECT_EQ(c.firstLabel()->textAlignment(), ui::TextAlignment::Center);
        const ui::View::Ptr& root = player_->view();
        // Above the picture, beneath the bars.
        const auto& views = root->subviews();
        const auto place = [&](const ui::View::Ptr& v) {
            return std::find(views.begin(), views.end(), v) - views.begin();
        };
        EXPECT_LT(place(player_->frameView()), place(c.firstLabel()));
        EXPECT_LT(place(c.secondLabel()), place(player_->topHUD()));
        EXPECT_LT(place(c.secondLabel()), place(player_->bottomHUD()));

        for (int turn = 0; turn < 3; ++turn) {
            const ui::Rect bounds = root->bounds();
            for (bool barsShown : {true, false}) {
                player_->showHUD(barsShown);
                ui::finishAllAnimations();
                const ui::Rect first = c.firstLabel()->frame(), second = c.secondLabel()->frame();
                EXPECT_EQ(first.width(), bounds.width());
                EXPECT_LE(first.maxY(), second.minY());
                if (barsShown) {
                    EXPECT_LE(second.maxY(), player_->bottomHUD()->frame().minY());
                } else {
                    EXPECT_GT(second.minY(), player_->bottomHUD()->frame().minY());
                    EXPECT_LE(second.maxY(), bounds.height());
                }
            }
            ASSERT_TRUE(ui::Application::shared().rotate(true));
        }
        ui::Application::shared().rotate(true);
        root_->dismissViewController(false);
    }
}
