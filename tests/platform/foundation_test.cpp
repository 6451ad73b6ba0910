/*
 * Exercises the run loop, timers, dispatch queues, notifications, stored defaults and the GLib
 * service thread. Main-thread work runs while the test itself drives the loop with runUntil, so
 * callbacks for it can touch plain locals without locks. Work on other threads is awaited through
 * atomics, a condition variable or a blocking call before its results are read. The main loop and
 * the notification center are shared by the whole process, and callbacks capture test locals by
 * reference, so they must have finished or been removed before a test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/glib_service.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/fixtures.h"

using foundation::RunLoop;
using foundation::Timer;
namespace fs = std::filesystem;

TEST(RunLoop, TimersFireInDeadlineOrderOnTheMainThread) {
    RunLoop& loop = RunLoop::main();
    std::vector<int> order;
    std::vector<bool> onMain;
    // Deadlines are fixed against one base before anything is scheduled, so the expected order
    // does not depend on how long scheduling takes; some are scheduled from a worker thread.
    const int delaysMs[] = {50, 10, 30, 20, 40};
    auto base = RunLoop::Clock::now();
    for (int i = 0; i < 5; ++i) {
        auto schedule = [&, i] {
            // The index is captured by value because the loop variable has moved on by the time
            // the callback runs.
            loop.schedule(base + std::chrono::milliseconds(delaysMs[i]), [&, i] {
                order.push_back(i);
                onMain.push_back(loop.isMainThread());
            });
        };
        if (i % 2) {
            // Joining at once means all five callbacks are scheduled before the loop starts to
            // run.
            std::thread(schedule).join();
        } else {
            schedule();
        }
    }
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 5; }));
    // These are the indexes sorted by delay: 10 ms is index 1, 20 ms is 3, 30 ms is 2, 40 ms is 4
    // and 50 ms is 0.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4, 0}));
    for (bool b : onMain) EXPECT_TRUE(b);
}

TEST(RunLoop, OneShotTimersFireOnceOnTheMainThreadAndThenAreInvalid) {
    RunLoop& loop = RunLoop::main();
    int fired = 0;
    bool onMain = false;
    std::shared_ptr<Timer> t;
    // The timer is created on a worker to show that the callback still arrives on the main thread.
    // The join also makes the assignment to t visible here before it is read.
    std::thread([&] {
        t = Timer::scheduled(0.01, false, [&](Timer&) {
            ++fired;
            onMain = loop.isMainThread();
        });
    }).join();
    ASSERT_TRUE(loop.runUntil([&] { return fired == 1; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(t->isValid());
}

TEST(RunLoop, RepeatingTimerRepeatsUntilInvalidatedAndCancelledTimerNeverFires) {
    RunLoop& loop = RunLoop::main();
    int repeats = 0;
    bool cancelledFired = false;
    auto cancelled = Timer::scheduled(0.01, false, [&](Timer&) { cancelledFired = true; });
    // The loop has not run since the timer was made, so it cannot have fired before this call.
    cancelled->invalidate();
    auto t = Timer::scheduled(0.005, true, [&](Timer& self) {
        // Invalidates the timer from inside its own callback, which must stop the next repeat.
        if (++repeats == 3) self.invalidate();
    });
    ASSERT_TRUE(loop.runUntil([&] { return repeats >= 3; }));
    // Give an invalidated repeating timer and the cancelled one every chance to fire again.
    bool sentinel = false;
    // 30 ms is longer than the cancelled timer's 10 ms and spans several 5 ms periods, so a stray
    // firing would show up in the counts below.
    auto last = Timer::scheduled(0.03, false, [&](Timer&) { sentinel = true; });
    ASSERT_TRUE(loop.runUntil([&] { return sentinel; }));
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(t->isValid());
}

TEST(Dispatch, SerialQueueRunsBlocksOneAtATimeInOrder) {
    auto q = dispatch::Queue::serial("test.serial");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::mutex m;
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        q->async([&, i] {
            // fetch_add returns the earlier count, so anything but zero means another block is
            // still between its add and its sub.
            if (running.fetch_add(1) != 0) overlapped = true;
            {
                std::lock_guard<std::mutex> lock(m);
                seen.push_back(i);
            }
            // Gives other threads a chance to run while this block still counts as running, which
            // makes an overlap easier to catch.
            std::this_thread::yield();
            running.fetch_sub(1);
        });
    }
    // An empty block queued last returns only after the 200 before it, so seen can then be read
    // without the lock and no block outlives the locals it refers to.
    q->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Dispatch, SyncToMainFromWorkerReturnsAfterTheBlockRan) {
    RunLoop& loop = RunLoop::main();
    std::atomic<bool> blockRan{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> sawBlockBeforeReturn{false};
    std::atomic<bool> workerDone{false};
    dispatch::Queue::global().async([&] {
        // The worker blocks here until the main thread runs the block, which happens inside
        // runUntil below. Waiting for the worker in any way that does not run the loop would
        // deadlock.
        dispatch::Queue::main().sync([&] {
            ranOnMain = loop.isMainThread();
            blockRan = true;
        });
        // Read straight after sync returns: had sync come back early, this could still be false.
        sawBlockBeforeReturn = blockRan.load();
        workerDone = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return workerDone.load(); }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawBlockBeforeReturn);
}

TEST(Dispatch, AfterRunsOnItsQueueNoSoonerThanAsked) {
    RunLoop& loop = RunLoop::main();
    // Taken before either delay is requested, so the measured times can't come out shorter than
    // the real delays.
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> mainDone{false}, serialDone{false};
    std::chrono::steady_clock::duration mainElapsed{}, serialElapsed{};
    bool onMain = false;
    dispatch::Queue::main().after(0.03, [&] {
        // The plain duration is written before the atomic flag is set. The test reads it only
        // after seeing the flag, and the serial queue's block relies on the same order across
        // threads.
        mainElapsed = std::chrono::steady_clock::now() - start;
        onMain = loop.isMainThread();
        mainDone = true;
    });
    auto q = dispatch::Queue::serial("test.after");
    q->after(0.02, [&] {
        serialElapsed = std::chrono::steady_clock::now() - start;
        serialDone = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return mainDone && serialDone; }));
    EXPECT_TRUE(onMain);
    EXPECT_GE(mainElapsed, std::chrono::milliseconds(30));
    EXPECT_GE(serialElapsed, std::chrono::milliseconds(20));
}

TEST(NotificationCenter, DeliversToMatchingObserversUntilRemoved) {
    auto& nc = foundation::NotificationCenter::defaultCenter();
    int a = 0, b = 0;
    int senderObj = 0;
    // Registered without a sender, so it hears the note from anyone, while the second observer
    // hears it only from senderObj.
    auto ta = nc.addObserver(
        "test.note", [&](const foundation::Notification& n) { a += n.userInfo.value("n", 0); });
    auto tb = nc.addObserver(
        "test.note", [&](const foundation::Notification&) { ++b; }, &senderObj);
    nc.post("test.note", nullptr, {{"n", 2}});
    nc.post("test.note", &senderObj, {{"n", 3}});
    nc.post("other.note", &senderObj);
    nc.removeObserver(ta);
    nc.post("test.note", &senderObj, {{"n", 10}});
    nc.removeObserver(tb);
    // The first observer adds 2 and 3 and is gone before the 10 is posted. The second misses the
    // post with a null sender and the one with another name, and counts the posts carrying 3 and
    // 10.
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
}

TEST(UserDefaults, SurviveARestart) {
    fs::path dir = rvtest::scratchDirectory("defaults-restart");
    fs::path file = dir / "rvplayer/defaults.json";
    {
        // No synchronize is called: leaving the scope must be enough to get both values to disk.
        foundation::UserDefaults d(file);
        d.setObject("spisokArray", nlohmann::json::array({"a.mp3", "b.ogg"}));
        d.setBool("isRand", true);
    }
    foundation::UserDefaults again(file);
    EXPECT_EQ(again.objectForKey("spisokArray"), nlohmann::json::array({"a.mp3", "b.ogg"}));
    EXPECT_TRUE(again.boolForKey("isRand"));
    EXPECT_TRUE(again.objectForKey("missing").is_null());
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(UserDefaults, ATornFileIsKeptAsideAndReported) {
    fs::path dir = rvtest::scratchDirectory("defaults-torn");
    fs::path file = dir / "defaults.json";
    // Cut off inside a string, so it cannot be parsed as JSON.
    const std::string torn = "{\"spisokArray\": [\"a.mp3\", \"b.o";
    std::ofstream(file) << torn;

    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    foundation::UserDefaults d(file);
    // The file is read on first use.
    EXPECT_TRUE(d.objectForKey("spisokArray").is_null());
    // The sink refers to the local vector, so it is taken out again before that goes away.
    foundation::setLogSink(nullptr);

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be read"), std::string::npos);
    // The broken text is still there under another name, byte for byte.
    int kept = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (e.path().filename().string().rfind("defaults.json.broken-", 0) == 0) {
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, torn);
            ++kept;
        }
    }
    EXPECT_EQ(kept, 1);
    // New values are written to a fresh, readable file.
    d.setBool("isRand", true);
    EXPECT_TRUE(d.synchronize());
    // A second store on the same path has to read the file, so this shows what reached the disk
    // and not what d holds in memory.
    EXPECT_TRUE(foundation::UserDefaults(file).boolForKey("isRand"));
}

// The file is written by the store's own thread, and changes made while a write is under way
// go into the next one together, however many there are.
TEST(UserDefaults, ChangesAreWrittenOffTheCallingThreadAndCoalesced) {
    fs::path file = rvtest::scratchDirectory("defaults-coalesced") / "defaults.json";
    foundation::UserDefaults d(file);
    std::mutex mutex;
    std::condition_variable cv;
    bool firstWriteDone = false, released = false;
    std::vector<std::thread::id> writers;
    // Called on the thread that wrote, after each write, so blocking in here delays the next
    // write.
    d.setWriteObserver([&](bool written) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(written);
        writers.push_back(std::this_thread::get_id());
        if (writers.size() > 1) return;
        // The first write holds the writer (a slow disk) until the test has changed more.
        firstWriteDone = true;
        cv.notify_all();
        // Waiting releases the mutex, which lets the test take it to set released. The time limit
        // keeps a failed test from hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    });

    d.setObject("first", 1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait the changes below could still join the first write, and the count of
        // two would prove nothing.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return firstWriteDone; }));
    }
    for (int i = 0; i < 50; ++i) d.setObject("key" + std::to_string(i), i);
    // Setting null makes the key read back as null, like one that was never set.
    d.setObjects({{"spisokArray", {"a.mp3"}}, {"duratArray", {"00:01"}}, {"first", nullptr}});
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that the writer cannot miss the change between checking the
        // condition and going to sleep.
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(d.synchronize());

    std::lock_guard<std::mutex> lock(mutex);
    // One write for "first" alone, and one for the 50 keys and the three objects together.
    EXPECT_EQ(writers.size(), 2u) << "the changes made during the first write were not coalesced";
    for (const std::thread::id& id : writers) EXPECT_NE(id, std::this_thread::get_id());
    foundation::UserDefaults again(file);
    EXPECT_TRUE(again.objectForKey("first").is_null());
    EXPECT_EQ(again.objectForKey("key49"), 49);
    EXPECT_EQ(again.objectForKey("spisokArray"), nlohmann::json::array({"a.mp3"}));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// What is still to be written when the process exits is written before it ends: here the
// second change waits behind a slow first write as exit() begins.
TEST(UserDefaultsDeathTest, TheStandardStoreIsWrittenOutAtExit) {
    // In this style the child starts the test program afresh instead of continuing from a fork, so
    // it has no threads left over from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it takes the folder from the environment
    // the parent made.
    constexpr const char* kFolderVariable = "RV_TEST_DEFAULTS_AT_EXIT";
    // The child inherits the variable and skips this, so both processes agree on the folder.
    if (!std::getenv(kFolderVariable))
        ::setenv(kFolderVariable, rvtest::scratchDirectory("defaults-at-exit").c_str(), 1);
    const fs::path config = std::getenv(kFolderVariable);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The block runs in the child only. The 300 ms pause after each write keeps the second change
    // pending when exit begins.
    EXPECT_EXIT(
        {
            foundation::UserDefaults& d = foundation::UserDefaults::standard();
            d.setWriteObserver(
                [](bool) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
            d.setObject("first", 1);
            d.setObject("last", 2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The child has ended by now, so the parent reads what it left on disk.
    foundation::UserDefaults written(config / "rvplayer" / "defaults.json");
    EXPECT_EQ(written.objectForKey("first"), 1);
    EXPECT_EQ(written.objectForKey("last"), 2);
}

TEST(Strings, MissingTranslationAnswersTheTextItself) {
    EXPECT_EQ(foundation::localized("Failure"), "Failure");
}

TEST(GlibService, RunsWorkInOrderOnItsOwnThread) {
    auto& service = foundation::GlibService::shared();
    std::vector<int> order;
    std::vector<bool> onService;
    for (int i = 0; i < 5; ++i) {
        // The vectors need no lock, as only the service thread touches them until invokeAndWait
        // returns.
        service.invoke([&, i] {
            order.push_back(i);
            onService.push_back(service.isServiceThread() &&
                                g_main_context_get_thread_default() == service.context());
        });
    }
    const std::thread::id caller = std::this_thread::get_id();
    // Starts as true so that a block that never ran fails the check below.
    bool ranHere = true;
    // Queued behind the five blocks, so its return also means that they have finished.
    service.invokeAndWait([&] { ranHere = std::this_thread::get_id() == caller; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(onService, std::vector<bool>(5, true));
    EXPECT_FALSE(service.isServiceThread());
    EXPECT_FALSE(ranHere);
}
