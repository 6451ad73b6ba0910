// The run loop's stall report: a turn longer than the threshold is logged with the block, timer
// or phase that took the time, named by the place in the source that queued or made it; at the
// end the longest turn is logged. The stalls here are sleeps: they are what is measured.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "tests/support/app_run.h"
#include "tests/support/log_capture.h"

using foundation::RunLoop;
using namespace std::chrono_literals;

namespace {

constexpr double kThresholdMs = 20;
constexpr auto kStall = 60ms;
constexpr const char* kThisFile = "tests/platform/stall_report_test.cpp";

// The stall lines of the log.
std::vector<std::string> stallLines(const rvtest::LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.rfind("stall ", 0) == 0) out.push_back(line);
    return out;
}

// The stall lines that contain `text`. Other turns may be reported too: a loaded machine can
// hold up any turn, so the tests look for the lines of the stalls they made.
std::vector<std::string> linesWith(const rvtest::LogCapture& log, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : stallLines(log))
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

// The milliseconds of a "stall <ms> ms <what>" line, or -1.
double stallMs(const std::string& line) {
    std::smatch m;
    static const std::regex form("^stall (longest )?([0-9]+) ms .+$");
    return std::regex_match(line, m, form) ? std::stod(m[2]) : -1;
}

class StallReport : public ::testing::Test {
  protected:
    void SetUp() override {
        loop_.setStallReportThreshold(kThresholdMs);
        loop_.beginStallReport();
    }
    void TearDown() override { loop_.setStallReportThreshold(std::nullopt); }

    // Runs the loop until `done`, then one turn more so that the turn that did it has ended.
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(loop_.runUntil(done, 10s));
        loop_.runPending();
    }

    RunLoop& loop_ = RunLoop::main();
};

TEST_F(StallReport, NamesTheBlockTimerOrPhaseThatStalled) {
    // Each case queues or schedules one piece of work that sleeps, and answers the line it
    // did that on (the same line: the expected name says where).
    struct Case {
        const char* title;
        const char* kind;
        std::function<int(bool& ran)> start;
    };
    auto sleepThenRun = [](bool& ran) {
        std::this_thread::sleep_for(kStall);
        ran = true;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"main-queue block", "block", [&](bool& ran) { dispatch::Queue::main().async([&] { sleepThenRun(ran); }); return __LINE__; }},
        {"handed over by sync", "block", [&](bool& ran) { std::thread([&] { dispatch::Queue::main().sync([&] { sleepThenRun(ran); }); }).detach(); return __LINE__; }},
        {"delayed block", "after", [&](bool& ran) { dispatch::Queue::main().after(0.001, [&] { sleepThenRun(ran); }); return __LINE__; }},
        {"timer", "timer", [&](bool& ran) { foundation::Timer::scheduled(0.001, false, [&](foundation::Timer&) { sleepThenRun(ran); }); return __LINE__; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        rvtest::LogCapture log;
        bool ran = false;
        const int line = c.start(ran);
        runUntil([&] { return ran; });
        const std::string where =
            " ms " + std::string(c.kind) + " " + kThisFile + ":" + std::to_string(line) + " ";
        const auto lines = linesWith(log, where);
        ASSERT_EQ(lines.size(), 1u) << log.text();
        EXPECT_GE(stallMs(lines[0]), 60) << lines[0];
        // Then the function around the call site, without its return type or parameters.
        const std::string function = lines[0].substr(lines[0].find(where) + where.size());
        EXPECT_EQ(
            function.rfind("StallReport_NamesTheBlockTimerOrPhaseThatStalled_Test::TestBody::", 0),
            0u)
            << lines[0];
        EXPECT_EQ(function.substr(0, function.find(' ')).find('('), std::string::npos) << lines[0];
    }
}

TEST_F(StallReport, AMarkedPhaseIsNamed) {
    rvtest::LogCapture log;
    bool ran = false;
    dispatch::Queue::main().async([&] {
        // A short start, then the long phase under a name of its own.
        loop_.markWork("automation", "tap-view videoButton");
        std::this_thread::sleep_for(kStall);
        ran = true;
    });
    runUntil([&] { return ran; });
    const auto lines = linesWith(log, " ms automation tap-view videoButton");
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_GE(stallMs(lines[0]), 60) << lines[0];
}

TEST_F(StallReport, TheLongestTurnIsLoggedAtTheEndAndNothingBeforeTheStart) {
    rvtest::LogCapture log;
    // Before the report starts, a long turn goes unseen.
    loop_.endStallReport();
    log.clear();
    bool early = false;
    dispatch::Queue::main().async([&] {
        std::this_thread::sleep_for(kStall);
        early = true;
    });
    runUntil([&] { return early; });
    EXPECT_TRUE(stallLines(log).empty()) << log.text();

    loop_.beginStallReport();
    int done = 0;
    for (auto ms : {30ms, 250ms, 40ms}) {
        dispatch::Queue::main().async([&, ms] {
            loop_.markWork(ms == 250ms ? "the long one" : "a shorter one");
            std::this_thread::sleep_for(ms);
            ++done;
        });
        runUntil([&, n = done + 1] { return done == n; });
    }
    EXPECT_EQ(linesWith(log, " ms a shorter one").size(), 2u) << log.text();
    ASSERT_TRUE(loop_.longestStall());
    EXPECT_GE(loop_.longestStall()->milliseconds, 250);
    loop_.endStallReport();
    const auto lines = stallLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("stall longest ", 0), 0u) << lines.back();
    EXPECT_GE(stallMs(lines.back()), 250);
    EXPECT_NE(lines.back().find(" ms the long one"), std::string::npos) << lines.back();
}

TEST_F(StallReport, ManyBlocksFromOnePlaceAddUp) {
    // A turn made long by many short blocks from one place names that place with their count.
    rvtest::LogCapture log;
    int ran = 0;
    for (int i = 0; i < 10; ++i) {
        dispatch::Queue::main().async([&] {
            std::this_thread::sleep_for(kStall / 10);
            ++ran;
        });
    }
    runUntil([&] { return ran == 10; });
    EXPECT_EQ(linesWith(log, "ManyBlocksFromOnePlaceAddUp_Test::TestBody x10").size(), 1u)
        << log.text();
}

// The whole application: with the variable set, the report starts once the menu is drawn and
// its longest turn is logged when the application quits; a threshold no turn reaches logs
// nothing else.
TEST(StallReportApplication, LogsTheLongestTurnAtQuit) {
    const std::filesystem::path root = rvtest::scratchDirectory("stall-report-app");
    rvtest::makeApplicationHome(root);
    const std::filesystem::path script = root / "script.txt";
    std::ofstream(script) << "tap-view setButton\nwait 200\nquit\n";
    rvtest::ProgramOptions options;
    options.errorsToOutput = true;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
                             "DBUS_SESSION_BUS_ADDRESS"})
        options.environment[name] = "";
    options.environment["XDG_DATA_HOME"] = (root / "data").string();
    options.environment["XDG_CONFIG_HOME"] = (root / "config").string();
    options.environment["XDG_CACHE_HOME"] = (root / "cache").string();
    // The system's MIME database stays in sight: the picture loader tells formats by it.
    options.environment["XDG_DATA_DIRS"] = (root / "sysdata").string() + ":/usr/share";
    options.environment["XDG_CONFIG_DIRS"] = (root / "sysconfig").string();
    options.environment["XDG_RUNTIME_DIR"] = (root / "run").string();
    options.environment["RVPLAYER_DOCUMENTS"] = (root / "documents").string();
    options.environment["RVPLAYER_STALL_REPORT_MS"] = "100000";
    std::string output;
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--device", "phone", "--scale", "1", "--automation",
                                  script.string()},
                                 &output, options),
              0)
        << output;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(output, m, std::regex("stall longest [0-9]+ ms [^\n]+\n")))
        << output;
    EXPECT_FALSE(std::regex_search(output, std::regex("\\] stall [0-9]"))) << output;
}

}  // namespace
