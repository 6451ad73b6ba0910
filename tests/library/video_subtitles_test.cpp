// Subtitles: the SubRip parser and its text decoding as tables of small files, the cue rule,
// and the caption run (labels in the window, the timer, rotation, teardown) on a phone and a
// tablet.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>

#include "library/video/captions.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"
#include "playback/subtitles.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;
using captions::SubtitleCues;

namespace {

// One expected cue, with times in seconds. `second` is empty for a cue of one line.
struct Cue {
    float start, end;
    std::string first, second;
};

// Gathers the parser's four parallel arrays into one record per cue: index i in each of them
// belongs to the same cue.
std::vector<Cue> cuesOf(const SubtitleCues& c) {
    std::vector<Cue> out;
    for (size_t i = 0; i < c.size(); ++i)
        out.push_back({c.startTitre[i], c.endTitre[i], c.firstStroka[i], c.secondStroka[i]});
    return out;
}

// Compares the counts before the cues, so that expected[i] stays in range. The ASSERTs leave only
// this helper: the calling test goes on with its next case, and `what` tells which case failed.
void expectCues(const SubtitleCues& actual, const std::vector<Cue>& expected,
                const std::string& what) {
    const std::vector<Cue> got = cuesOf(actual);
    ASSERT_EQ(got.size(), expected.size()) << what;
    ASSERT_EQ(actual.endTitre.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].start, expected[i].start) << what << " cue " << i;
        EXPECT_FLOAT_EQ(got[i].end, expected[i].end) << what << " cue " << i;
        EXPECT_EQ(got[i].first, expected[i].first) << what << " cue " << i;
        EXPECT_EQ(got[i].second, expected[i].second) << what << " cue " << i;
    }
}

}  // namespace

// Each row is the text of a whole file. A malformed block costs only itself: the blocks after it
// are still read, and a text without one usable block gives an empty list rather than an error.
TEST(SubtitleParser, Blocks) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Cue> cues;
    };
    // Times become seconds: 00:01:02,500 is 60 + 2 + 0.5 = 62.5 and 01:00:00,250 is 3600.25. The
    // fraction is scaled by its written length, so ",5" is 0.5, ",05" is 0.05 and ",0500" is 500 /
    // 10000 = 0.05 too. In the lenient row ",5x" is two characters long, hence 5 / 100 and 62.05
    // in all.
    const Case cases[] = {
        {"CR LF, one and two lines",
         "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n\r\n"
         "2\r\n00:01:02,500 --> 01:00:00,250\r\nTop\r\nBottom\r\n",
         {{1, 4, "Hello", ""}, {62.5f, 3600.25f, "Top", "Bottom"}}},
        {"LF only",
         "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nA\nB\n",
         {{1, 4, "Hello", ""}, {5, 6, "A", "B"}}},
        {"fractions keep their written precision",
         "1\r\n00:00:02,5 --> 00:00:03,05\r\nx\r\n\r\n2\r\n00:00:04,0500 --> 00:00:05,999\r\ny",
         {{2.5f, 3.05f, "x", ""}, {4.05f, 5.999f, "y", ""}}},
        {"lines after the fourth are ignored",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\none\r\ntwo\r\nthree\r\n",
         {{1, 2, "one", "two"}}},
        {"a block of a number and a timing line only is skipped",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nkept",
         {{3, 4, "kept", ""}}},
        {"a timing line without the arrow is skipped",
         "1\r\n00:00:01,000 - 00:00:02,000\r\nlost\r\n\r\n2\r\n00:00:03,000 --> "
         "00:00:04,000\r\nkept",
         {{3, 4, "kept", ""}}},
        {"a time without its fraction is skipped",
         "1\r\n00:00:01 --> 00:00:02,000\r\nlost\r\n\r\n2\r\n00:00:03,000 --> 00:00:04\r\nlost too",
         {}},
        {"a time without hours and minutes is skipped",
         "1\r\n01,000 --> 02,000\r\nlost\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nkept",
         {{3, 4, "kept", ""}}},
        {"several empty lines between cues",
         "1\n00:00:01,000 --> 00:00:02,000\na\n\n\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n",
         {{1, 2, "a", ""}, {3, 4, "b", ""}}},
        {"white space around the times",
         "1\r\n00:00:01,500  -->  00:00:02,500 \r\na\r\n",
         {{1.5f, 2.5f, "a", ""}}},
        // The fraction's written length counts every character: ",5x" adds 5 hundredths.
        {"numbers the cue rules read leniently",
         "7\r\n 0:1:2,5x --> +0:01:03,000\r\nz",
         {{62.05f, 63, "z", ""}}},
        {"empty text", "", {}},
        {"text that is no subtitle file", "just some words\r\nand more\r\n\r\n\r\n-->", {}},
    };
    for (const Case& c : cases) expectCues(captions::parseSubRip(c.text), c.cues, c.what);
}

// The decoder chooses one encoding for the whole file: bytes that are valid UTF-8 stay as they
// are, otherwise each byte is read as Windows-1252. The result is UTF-8 in both cases.
TEST(SubtitleParser, TextDecoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // In C3 A9 E9 the last byte begins a sequence that never ends, so the valid pair before it is
    // read as two legacy letters as well. The five undefined bytes each become U+FFFD, written EF
    // BF BD. UTF-16 is not recognised: its mark FF FE turns into two letters and the NUL bytes go,
    // leaving "Ab". Texts holding a NUL are given with their length, since a plain literal would
    // end there; some literals are split because a hex escape would swallow a following letter
    // such as "a" or "A".
    const Case cases[] = {
        {"UTF-8 as it is", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"byte-order mark dropped",
         "\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"Windows-1252 letters", "caf\xE9 na\xEFve", "caf\xC3\xA9 na\xC3\xAFve"},
        {"Windows-1252 punctuation", "\x93quoted\x94 \x80 \x85",
         "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC \xE2\x80\xA6"},
        {"the five undefined bytes", "\x81\x8D\x8F\x90\x9D",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"one invalid byte makes the whole file legacy", "\xC3\xA9\xE9",
         "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"a mark before legacy text", "\xEF\xBB\xBF\xE9", "\xC3\xA9"},
        {"NUL bytes are dropped", std::string("a\0\xC3\xA9", 4), "a\xC3\xA9"},
        {"UTF-16 text keeps its letters",
         std::string("\xFF\xFE"
                     "A\0b\0",
                     6),
         "\xC3\xBF\xC3\xBE"
         "Ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(captions::decodeSubtitleText(c.bytes), c.text) << c.what;
}

TEST(SubtitleParser, NumbersAndTimes) {
    // The number is read from the front: white space, one sign, then digits up to the first other
    // character. Without a digit straight after the sign the answer is 0, as for "- 5". Values
    // beyond the range of int stop at its limits instead of wrapping round.
    const std::pair<const char*, int> ints[] = {
        {"42", 42},
        {" \t42x", 42},
        {"-7", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"007", 7},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : ints) EXPECT_EQ(captions::intValue(text), value) << text;

    // subRipTime answers an optional, empty for a time it refuses, so the accepted ones are
    // dereferenced here. 1:00:00,5 is 3600 + 0.5, as a single digit means tenths.
    EXPECT_FLOAT_EQ(*captions::subRipTime("00:01:02,500"), 62.5f);
    EXPECT_FLOAT_EQ(*captions::subRipTime("1:00:00,5"), 3600.5f);
    EXPECT_FLOAT_EQ(*captions::subRipTime("00:00:00,05"), 0.05f);
    // Extra fields: hours and minutes are the first two, the seconds the last.
    EXPECT_FLOAT_EQ(*captions::subRipTime("01:02:99:03,000"), 3723.0f);
    // Refused are a time without a comma and fraction, one without hours and minutes, and the
    // empty text. parseSubRip drops a block with such a time.
    EXPECT_FALSE(captions::subRipTime("00:00:01"));
    EXPECT_FALSE(captions::subRipTime("01,000"));
    EXPECT_FALSE(captions::subRipTime(""));
}

// A cue is due strictly between its start and its end, and -1 means that none is. The first two
// cues overlap from 3 to 6 so far as to test which one is chosen.
TEST(SubtitleParser, CueRule) {
    SubtitleCues cues = captions::parseSubRip(
        "1\n00:00:01,000 --> 00:00:04,000\na\n\n"
        "2\n00:00:03,000 --> 00:00:06,000\nb\n\n"
        "3\n00:00:08,000 --> 00:00:09,000\nc\n");
    ASSERT_EQ(cues.size(), 3u);
    // At 1.0 the first cue is not yet due, at 1.0001 it is. At 3.5 both cue 0 (1 to 4) and cue 1
    // (3 to 6) fit and the lower index is given; at 4.0 cue 0 has ended, which leaves cue 1. Any
    // comparison with NaN is false, so a player without a known time gets no cue.
    const std::pair<double, int> at[] = {
        {0.5, -1}, {1.0, -1}, {1.0001, 0},
        {3.5, 0},  // the earliest of two cues wins
        {4.0, 1},  {6.0, -1}, {7.0, -1},
        {8.5, 2},  {9.0, -1}, {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& [t, index] : at) EXPECT_EQ(captions::cueIndexAt(cues, t), index) << t;
}

// Only the last extension is replaced, so "a.b.MKV" gives "a.b.srt". A name that merely starts
// with a dot counts as having no extension: ".mp4" keeps its whole name and becomes ".mp4.srt".
TEST(SubtitleFiles, NameBesideTheVideo) {
    const fs::path dir = rvtest::scratchDirectory("subtitle_names");
    foundation::setDocumentsDirectory(dir);
    EXPECT_EQ(video::subtitlePathForVideo("holiday.mp4"), dir / "holiday.srt");
    EXPECT_EQ(video::subtitlePathForVideo("a.b.MKV"), dir / "a.b.srt");
    EXPECT_EQ(video::subtitlePathForVideo(".mp4"), dir / ".mp4.srt");
    EXPECT_EQ(captions::nameWithoutExtension("noext"), "noext");

    // Missing, a folder, too large: no captions, never a crash.
    EXPECT_FALSE(captions::loadSubtitleFile(dir / "missing.srt"));
    // The folder carries the right extension, so existence of the path alone is not enough for a
    // load.
    fs::create_directory(dir / "folder.srt");
    EXPECT_FALSE(captions::loadSubtitleFile(dir / "folder.srt"));
    {
        // Writing one byte at offset kMaxSubtitleFileBytes makes the file one byte longer than
        // that number, without filling the space before it. The enclosing block closes the stream,
        // so the full size is on disk before the load.
        std::ofstream big(dir / "big.srt", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(captions::kMaxSubtitleFileBytes));
        big.put('x');
    }
    rvtest::LogCapture log;
    EXPECT_FALSE(captions::loadSubtitleFile(dir / "big.srt"));
    EXPECT_TRUE(log.contains("too large to be a subtitle file"));
    // The temporary stream is closed at the end of this statement, before the file is read. The
    // text joins two decoding rules: the byte-order mark must go, or it would stand before the cue
    // number, and the lone E9 makes the rest Windows-1252.
    std::ofstream(dir / "ok.srt", std::ios::binary)
        << "\xEF\xBB\xBF"
           "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n";
    std::optional<SubtitleCues> cues = captions::loadSubtitleFile(dir / "ok.srt");
    // Stops the test here when the load gave nothing, as the next line dereferences the optional.
    ASSERT_TRUE(cues);
    expectCues(*cues, {{1, 2, "Caf\xC3\xA9", ""}}, "ok.srt");
}

// --- Captions in a window --------------------------------------------------------------------

namespace {

// A screen that turns every way, so that the device can be turned under the captions.
class TurningScreen : public ui::ViewController {
  public:
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }
};

// What one device should show. In each pair of frames index 0 is the first line and index 1 the
// second, in the coordinates the viewer sees after the turn, not those of the portrait window.
struct DeviceCase {
    const char* name;
    ui::DeviceClass device;
    // The frames of the two lines in the window: portrait, landscape left, landscape right.
    ui::Rect portrait[2], left[2], right[2];
    double fontSize;

    // GoogleTest finds this function by the argument's type and prints the device name instead of
    // the raw bytes of the case.
    friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

    // Answers a pointer to the first of two frames. Portrait upside down shares the default branch
    // with portrait; the turns made in these tests do not reach it.
    const ui::Rect* frames(ui::InterfaceOrientation o) const {
        switch (o) {
            case ui::InterfaceOrientation::LandscapeLeft:
                return left;
            case ui::InterfaceOrientation::LandscapeRight:
                return right;
            default:
                return portrait;
        }
    }
};

// On the phone the lines take 435 to 450 and 455 to 470 of 480 points, which leaves 10 below them;
// on the tablet 946 to 976 and 986 to 1016 of 1024, which leaves 8. Landscape keeps these margins:
// 295 + 15 = 310 of 320. On the tall phone in landscape left the line starts at 88 and ends at 88
// + 480 = 568; in landscape right it starts at 0.
const DeviceCase kDevices[] = {
    {"Phone",
     ui::DeviceClass::Phone,
     {{0, 435, 320, 15}, {0, 455, 320, 15}},
     {{0, 275, 480, 15}, {0, 295, 480, 15}},
     {{0, 275, 480, 15}, {0, 295, 480, 15}},
     14},
    // Taller phones use the phone's numbers, which were made for a 480-point-high window: the
    // lines span 480 points from the edge the device's top is turned to.
    {"PhoneTall",
     ui::DeviceClass::PhoneTall,
     {{0, 435, 320, 15}, {0, 455, 320, 15}},
     {{88, 275, 480, 15}, {88, 295, 480, 15}},
     {{0, 275, 480, 15}, {0, 295, 480, 15}},
     14},
    {"Tablet",
     ui::DeviceClass::Tablet,
     {{0, 946, 768, 30}, {0, 986, 768, 30}},
     {{0, 690, 1024, 30}, {0, 730, 1024, 30}},
     {{0, 690, 1024, 30}, {0, 730, 1024, 30}},
     24},
};

// Uses screenFrame() because the layout turns the labels inside a portrait window, so that their
// own frame would have the sides swapped in landscape. The tolerance of 0.01 points absorbs the
// rounding of the turn.
void expectFrame(const ui::Label::Ptr& label, const ui::Rect& expected, const std::string& what) {
    ASSERT_TRUE(label) << what;
    const ui::Rect f = label->screenFrame();
    EXPECT_NEAR(f.x(), expected.x(), 0.01) << what << " " << ui::toString(f);
    EXPECT_NEAR(f.y(), expected.y(), 0.01) << what << " " << ui::toString(f);
    EXPECT_NEAR(f.width(), expected.width(), 0.01) << what << " " << ui::toString(f);
    EXPECT_NEAR(f.height(), expected.height(), 0.01) << what << " " << ui::toString(f);
}

// Gives each test a fresh key window on the device of its parameter, with a root screen that may
// turn. The captions are then looked for in that window.
class CaptionRun : public testing::TestWithParam<DeviceCase> {
  protected:
    // The device is configured before the window is made, so that the window belongs to the device
    // under test. Scale 1 is the same for all devices.
    void SetUp() override {
        ui::ApplicationOptions options;
        options.device = GetParam().device;
        options.scale = 1;
        ui::Application::shared().configure(options);
        root_ = std::make_shared<TurningScreen>();
        window_ = ui::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    // The application lets go of the window before the fixture drops its own references. The last
    // call runs what is still queued on the main loop, so that it does not run during the next
    // test.
    void TearDown() override {
        ui::Application::shared().setKeyWindow(nullptr);
        window_.reset();
        root_.reset();
        foundation::RunLoop::main().runPending();
    }

    // A label that has not been made, or has been taken out of the window, counts as not in it.
    bool inWindow(const ui::Label::Ptr& label) const {
        return label && label->superview().get() == window_.get();
    }

    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace

// Follows a run from start to teardown. Most steps set the time and call the timer's handler
// directly, so they do not depend on when the timer fires; one step leaves the work to the timer
// itself.
TEST_P(CaptionRun, LinesFollowThePlaybackTime) {
    const DeviceCase& c = GetParam();
    // The playback clock of the test: the run reads it through a reference, so assigning to it
    // moves playback. It is declared before `captions` and therefore outlives it.
    double t = 0.5;
    video::VideoCaptions captions;
    ASSERT_TRUE(
        captions.startRun(captions::parseSubRip("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                                "2\n00:00:03,000 --> 00:00:04,000\nTwo\nlines\n"),
                          [&] { return t; }));
    ASSERT_TRUE(captions.timerTitre());
    EXPECT_TRUE(captions.timerTitre()->isValid());
    EXPECT_NEAR(captions.timerTitre()->interval(), 0.1, 1e-6);
    // oldIndx() is the index of the cue being shown, with -1 for none.
    EXPECT_EQ(captions.oldIndx(), -1);

    // Before the first cue nothing is made.
    captions.obrabotchikTimerTitres();
    // At 0.5 there is no cue to show, and the labels are made only when the first one is due.
    EXPECT_FALSE(captions.firstLabel());
    EXPECT_FALSE(captions.isCreateLabel());

    // The timer itself shows the first cue once it is due.
    t = 1.5;
    // The interval is 0.1 s, so five seconds are only a limit for the failing case.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return captions.oldIndx() == 0; },
                                                     std::chrono::seconds(5)));
    EXPECT_TRUE(captions.isCreateLabel());
    ASSERT_TRUE(inWindow(captions.firstLabel()));
    ASSERT_TRUE(inWindow(captions.secondLabel()));
    EXPECT_EQ(captions.firstLabel()->name(), "firstLabel");
    EXPECT_EQ(captions.firstLabel()->text(), "One");
    EXPECT_EQ(captions.secondLabel()->text(), "");
    EXPECT_EQ(captions.firstLabel()->font(), ui::Font::system(c.fontSize));
    EXPECT_EQ(captions.firstLabel()->textColor(), ui::Color::gray());
    EXPECT_EQ(captions.firstLabel()->textAlignment(), ui::TextAlignment::Center);
    expectFrame(captions.firstLabel(), c.portrait[0], "portrait first");
    expectFrame(captions.secondLabel(), c.portrait[1], "portrait second");

    // Between cues the lines stay, empty.
    const ui::Label* first = captions.firstLabel().get();
    // 2.5 lies after the end of cue 0 at 2 and before the start of cue 1 at 3. The index goes back
    // to -1 and the text is cleared, while the same label object stays in the window.
    t = 2.5;
    captions.obrabotchikTimerTitres();
    EXPECT_EQ(captions.oldIndx(), -1);
    EXPECT_EQ(captions.firstLabel().get(), first);
    EXPECT_TRUE(inWindow(captions.firstLabel()));
    EXPECT_EQ(captions.firstLabel()->text(), "");
    t = 3.5;
    captions.obrabotchikTimerTitres();
    EXPECT_EQ(captions.firstLabel().get(), first) << "labels are made once per run";
    EXPECT_EQ(captions.firstLabel()->text(), "Two");
    EXPECT_EQ(captions.secondLabel()->text(), "lines");

    // Turning the device: hidden before, laid out for the new orientation after, both ways.
    for (bool clockwise : {true, false, false}) {
        // The three calls must keep this order: willRotate() hides the lines, and didRotate() lays
        // them out for the orientation the application then has. The turns lead from portrait to
        // one landscape, back to portrait and on to the other landscape, so all three pairs of
        // frames are compared.
        captions.willRotate();
        EXPECT_TRUE(captions.firstLabel()->isHidden());
        EXPECT_TRUE(captions.secondLabel()->isHidden());
        ui::Application::shared().rotate(clockwise);
        captions.didRotate();
        EXPECT_FALSE(captions.firstLabel()->isHidden());
        const ui::InterfaceOrientation o = ui::Application::shared().interfaceOrientation();
        expectFrame(captions.firstLabel(), c.frames(o)[0], ui::orientationName(o));
        expectFrame(captions.secondLabel(), c.frames(o)[1], ui::orientationName(o));
    }

    // Teardown: the lines leave the window and the timer stops; the cues stay.
    std::shared_ptr<foundation::Timer> timer = captions.timerTitre();
    // `timer` and `kept` hold references of their own, because teardown() makes the captions drop
    // theirs. Only so can the test see that the timer was stopped and the label taken out of the
    // window.
    ui::Label::Ptr kept = captions.firstLabel();
    captions.teardown();
    EXPECT_FALSE(captions.firstLabel());
    EXPECT_FALSE(captions.secondLabel());
    EXPECT_FALSE(captions.timerTitre());
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(kept->superview());
    EXPECT_EQ(captions.cues().size(), 2u);
    // The flag remains true although firstLabel() is null by now, so it does not tell whether the
    // labels exist.
    EXPECT_TRUE(captions.isCreateLabel());
}

TEST_P(CaptionRun, LabelsMadeInLandscapeAreLaidOutForIt) {
    const DeviceCase& c = GetParam();
    // Turned before the run starts, so the frames below come from the making of the labels and not
    // from didRotate().
    ASSERT_TRUE(ui::Application::shared().rotate(false));  // landscape right
    video::VideoCaptions captions;
    ASSERT_TRUE(captions.startRun(captions::parseSubRip("1\n00:00:01,000 --> 00:00:02,000\nOne\n"),
                                  [] { return 1.5; }));
    // The clock stands at 1.5, inside the only cue, so one call of the handler makes the labels
    // without waiting for the timer.
    captions.obrabotchikTimerTitres();
    expectFrame(captions.firstLabel(), c.right[0], "landscape first");
    expectFrame(captions.secondLabel(), c.right[1], "landscape second");
}

// Runs each CaptionRun test once per row of kDevices. The device name ends the test's name, so a
// row's name may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Devices, CaptionRun, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<DeviceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CaptionLoad, FromTheFileBesideTheVideo) {
    const fs::path dir = rvtest::scratchDirectory("caption_load");
    // The documents directory is shared by the whole program, and the subtitle path is built from
    // it, so the test points it at a folder of its own first.
    foundation::setDocumentsDirectory(dir);
    video::VideoCaptions captions;
    auto now = [] { return 0.0; };

    // No file: no run, no timer.
    EXPECT_FALSE(captions.loadSubtitles("plain.mp4", now));
    EXPECT_FALSE(captions.timerTitre());
    // A file without cues: no run either.
    std::ofstream(dir / "empty.srt") << "nothing to show\n";
    // The name leads to empty.srt, which can be read but yields no cue. The caller gets the same
    // false as for a missing file.
    EXPECT_FALSE(captions.loadSubtitles("empty.mkv", now));
    EXPECT_FALSE(captions.timerTitre());
    // LF line ends and an upper-case video extension: the lower-case ".srt" beside it runs.
    std::ofstream(dir / "film.srt") << "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    EXPECT_TRUE(captions.loadSubtitles("film.MP4", now));
    EXPECT_TRUE(captions.timerTitre());
    // A new load replaces the run: one timer at a time.
    std::shared_ptr<foundation::Timer> first = captions.timerTitre();
    // `first` keeps the old timer alive, so that its end can be checked after the captions have
    // moved on to a new one.
    EXPECT_TRUE(captions.loadSubtitles("film.mp4", now));
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(captions.timerTitre()->isValid());
    // Stops the timer, which would otherwise still be running on the shared main loop at the end
    // of the test.
    captions.teardown();
}

TEST(CaptionTable, AsWrittenForThePortraitWindow) {
    // The table itself, with the turn each orientation applies.
    const video::CaptionLayout left =
        video::captionLayoutTable(ui::InterfaceOrientation::LandscapeLeft, false);
    // Angles are in radians: 4.712389 is three quarters of a full turn, 270 degrees, and 3.1415927
    // below is half a turn.
    EXPECT_FLOAT_EQ(static_cast<float>(left.angle), 4.712389f);
    // In the unturned window the line is a strip 15 points wide and 480 high. After the turn the
    // viewer sees it as 480 by 15 at y 275, the first landscape-left frame of the Phone row.
    EXPECT_EQ(left.first, ui::Rect(275, 0, 15, 480));
    const video::CaptionLayout upside =
        video::captionLayoutTable(ui::InterfaceOrientation::PortraitUpsideDown, true);
    EXPECT_FLOAT_EQ(static_cast<float>(upside.angle), 3.1415927f);
    // The upright second line ends 8 points above the lower edge, 1024 - 986 - 30. Upside down
    // that edge is at the top of the window, hence y = 8.
    EXPECT_EQ(upside.second, ui::Rect(0, 8, 768, 30));
    // In every orientation the first line is above the second as the viewer sees it.
    for (bool pad : {false, true}) {
        const ui::Size portrait = pad ? ui::Size{768, 1024} : ui::Size{320, 480};
        for (auto o :
             {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::PortraitUpsideDown,
              ui::InterfaceOrientation::LandscapeLeft, ui::InterfaceOrientation::LandscapeRight}) {
            const video::CaptionLayout l = video::captionLayoutTable(o, pad);
            // captionFrameInWindow turns a table entry into the frame the viewer sees, and needs
            // the portrait size of the window for it. Both lines go through it, so that above and
            // below mean the same in all four orientations.
            const ui::Rect a = video::captionFrameInWindow(l.first, o, portrait);
            const ui::Rect b = video::captionFrameInWindow(l.second, o, portrait);
            // The small allowance lets rounding pass when the lines just touch. The width check
            // after it would catch a strip left unturned, which is higher than wide.
            EXPECT_LT(a.maxY(), b.minY() + 0.01) << ui::orientationName(o);
            EXPECT_GT(a.width(), a.height()) << ui::orientationName(o);
        }
    }
}
