#include "platform/foundation/run_loop.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

namespace foundation {

namespace {

// The longest the loop sleeps on its own condition variable before it looks at SDL's queue:
// events that SDL's own threads queue (a signal's quit, a device coming or going) wait this
// long at most.
constexpr std::chrono::milliseconds kOwnWaitSlice{250};

// Whether SDL's event wait blocks in the window system's connection. Without such a video
// driver (the offscreen and dummy drivers, or no video at all) SDL waits by polling its queue
// every millisecond, which wakes the main thread a thousand times a second for nothing.
bool sdlWaitBlocks() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (!std::strcmp(driver, "x11") || !std::strcmp(driver, "wayland"));
}

// The stall report's switch and threshold in milliseconds.
constexpr const char* kStallReportVariable = "RVPLAYER_STALL_REPORT_MS";
// Beside the longest piece of a long turn, the report names the other pieces that took at
// least this share of the turn.
constexpr double kStallNamedShare = 0.1;

using Clock = RunLoop::Clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The source tree's root as the compiler spelled this file's path, so that the report names
// files by their path in the repository.
std::string_view sourceRoot() {
    static const std::string_view root = [] {
        std::string_view self = std::source_location::current().file_name();
        constexpr std::string_view kSelf = "platform/foundation/run_loop.cpp";
        if (self.size() >= kSelf.size() && self.substr(self.size() - kSelf.size()) == kSelf)
            return self.substr(0, self.size() - kSelf.size());
        return std::string_view();
    }();
    return root;
}

// "video::VideoTable::reload" out of GCC's "void video::VideoTable::reload(int) [with ...]":
// no return type, parameter lists, template arguments, qualifiers or anonymous namespaces; a
// lambda stays "<lambda>".
std::string shortFunctionName(std::string_view name) {
    if (auto with = name.find(" [with "); with != std::string_view::npos)
        name = name.substr(0, with);
    std::string out;
    int parens = 0, angles = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '(') {
            ++parens;
        } else if (c == ')') {
            if (parens > 0) --parens;
        } else if (parens > 0) {
            continue;
        } else if (c == '<') {
            if (name.substr(i, 7) == "<lambda") {
                out += "<lambda>";
                // Skip to the lambda's own closing bracket, past its parameter list.
                int depth = 0;
                for (; i < name.size(); ++i) {
                    if (name[i] == '(') ++depth;
                    if (name[i] == ')') --depth;
                    if (name[i] == '>' && depth == 0) break;
                }
            } else {
                ++angles;
            }
        } else if (c == '>') {
            if (angles > 0) --angles;
        } else if (angles == 0) {
            out += c;
        }
    }
    for (const char* tail : {" const", " volatile", " noexcept", " mutable", " &&", " &"}) {
        const size_t n = std::strlen(tail);
        while (out.size() >= n && out.compare(out.size() - n, n, tail) == 0)
            out.erase(out.size() - n);
    }
    if (auto space = out.rfind(' '); space != std::string::npos) out.erase(0, space + 1);
    for (size_t at; (at = out.find("{anonymous}::")) != std::string::npos;)
        out.erase(at, std::strlen("{anonymous}::"));
    return out;
}

const char* eventName(Uint32 type) {
    switch (type) {
        case SDL_QUIT:
            return "quit";
        case SDL_WINDOWEVENT:
            return "window";
        case SDL_KEYDOWN:
            return "key-down";
        case SDL_KEYUP:
            return "key-up";
        case SDL_TEXTINPUT:
            return "text-input";
        case SDL_MOUSEMOTION:
            return "mouse-motion";
        case SDL_MOUSEBUTTONDOWN:
            return "mouse-down";
        case SDL_MOUSEBUTTONUP:
            return "mouse-up";
        case SDL_MOUSEWHEEL:
            return "mouse-wheel";
        case SDL_AUDIODEVICEADDED:
        case SDL_AUDIODEVICEREMOVED:
            return "audio-device";
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            return "render-reset";
        default:
            return type >= SDL_USEREVENT ? "user" : "other";
    }
}

// What a piece of the main thread's work is called. The text is made only for a turn that is
// reported.
struct WorkName {
    const char* kind = nullptr;  // "block", "after", "timer", "event", or nullptr for `text`
    std::source_location where;
    Uint32 event = 0;
    std::string text;

    WorkName() = default;
    WorkName(const char* k, std::source_location w) : kind(k), where(w) {}
    static WorkName ofEvent(Uint32 type) {
        WorkName n;
        n.kind = "event";
        n.event = type;
        return n;
    }
    static WorkName ofText(std::string t) {
        WorkName n;
        n.text = std::move(t);
        return n;
    }

    bool operator==(const WorkName& o) const {
        if (kind != o.kind) return false;
        if (!kind) return text == o.text;
        if (event != o.event) return false;
        return where.line() == o.where.line() &&
               std::strcmp(where.file_name(), o.where.file_name()) == 0;
    }

    std::string describe() const {
        if (!kind) return text;
        if (!std::strcmp(kind, "event")) return std::string("event ") + eventName(event);
        std::string_view file = where.file_name();
        if (const std::string_view root = sourceRoot();
            !root.empty() && file.substr(0, root.size()) == root)
            file.remove_prefix(root.size());
        return std::string(kind) + " " + std::string(file) + ":" + std::to_string(where.line()) +
               " " + shortFunctionName(where.function_name());
    }
};

// The report's timing of the loop's turns (main thread only).
struct StallMeter {
    std::optional<double> thresholdMs;
    bool reporting = false;  // between beginStallReport() and endStallReport()
    bool timing = false;     // inside a timed turn
    Clock::time_point turnStart;
    Clock::time_point pieceStart;
    WorkName piece;
    struct Piece {
        WorkName name;
        Clock::duration duration;
        int count = 1;
    };
    std::vector<Piece> pieces;  // of the current turn, kept between turns for their storage
    std::optional<RunLoop::Stall> longest;

    bool beginTurn() {
        if (!reporting || timing) return false;
        timing = true;
        pieces.clear();
        turnStart = pieceStart = Clock::now();
        piece = WorkName::ofText("run loop");
        return true;
    }

    void closePiece(Clock::time_point now) {
        pieces.push_back({std::move(piece), now - pieceStart});
        pieceStart = now;
    }

    void startPiece(WorkName name) {
        closePiece(Clock::now());
        piece = std::move(name);
    }

    void endTurn() {
        const Clock::time_point now = Clock::now();
        closePiece(now);
        timing = false;
        const double total = milliseconds(now - turnStart);
        const bool reported = thresholdMs && total > *thresholdMs;
        if (!reported && longest && total <= longest->milliseconds) return;
        std::string what = describeTurn(now - turnStart);
        if (reported) log("stall %.0f ms %s", total, what.c_str());
        if (!longest || total > longest->milliseconds) longest = RunLoop::Stall{total, what};
    }

    // The longest piece of the turn (pieces of the same name added up), then the others that
    // took a good share of it.
    std::string describeTurn(Clock::duration total) {
        std::vector<Piece> merged;
        for (Piece& p : pieces) {
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const Piece& m) { return m.name == p.name; });
            if (it == merged.end()) {
                merged.push_back(std::move(p));
            } else {
                it->duration += p.duration;
                ++it->count;
            }
        }
        std::sort(merged.begin(), merged.end(),
                  [](const Piece& a, const Piece& b) { return a.duration > b.duration; });
        if (merged.empty()) return "run loop";
        std::string what = merged[0].name.describe();
        if (merged[0].count > 1) what += " x" + std::to_string(merged[0].count);
        std::string others;
        for (size_t i = 1; i < merged.size(); ++i) {
            if (merged[i].duration < total * kStallNamedShare) break;
            others += format(", %s%s %.0f ms", merged[i].name.describe().c_str(),
                             merged[i].count > 1 ? format(" x%d", merged[i].count).c_str() : "",
                             milliseconds(merged[i].duration));
        }
        if (!others.empty())
            what += format(" (%.0f ms%s)", milliseconds(merged[0].duration), others.c_str());
        return what;
    }
};

std::optional<double> thresholdFromEnvironment() {
    const char* value = std::getenv(kStallReportVariable);
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const double ms = std::strtod(value, &end);
    if (*end != '\0' || !std::isfinite(ms) || ms < 0) {
        log("%s=%s is not a number of milliseconds: no stall report", kStallReportVariable, value);
        return std::nullopt;
    }
    return ms;
}

}  // namespace

struct RunLoop::Impl {
    std::thread::id mainThread;
    Uint32 wakeEvent = 0;
    std::atomic<bool> wakePending{false};
    std::atomic<bool> stopRequested{false};

    std::mutex mutex;
    // Signalled by wake(); what the loop sleeps on when SDL's own wait would poll.
    std::condition_variable wakeCondition;
    bool woken = false;  // guarded by mutex
    struct Block {
        std::function<void()> run;
        std::source_location where;
    };
    std::deque<Block> blocks;
    struct TimerEntry {
        std::function<void()> callback;
        std::source_location where;
        const char* kind;
    };
    // Timers ordered by deadline, then by the order they were scheduled in.
    std::map<std::pair<Clock::time_point, uint64_t>, TimerEntry> timers;
    std::map<uint64_t, Clock::time_point> timerIndex;
    uint64_t nextTimerId = 1;

    std::function<void(const SDL_Event&)> eventHandler;
    std::function<Clock::time_point()> idleHandler;
    Clock::time_point idleDeadline = Clock::time_point::max();
    StallMeter stall;

    void wake() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
        }
        wakeCondition.notify_one();
        if (wakePending.exchange(true)) return;
        SDL_Event e{};
        e.type = wakeEvent;
        if (SDL_PushEvent(&e) < 0) wakePending = false;
    }

    Clock::time_point nextDeadline() {
        std::lock_guard<std::mutex> lock(mutex);
        // A wake from here on ends the wait that follows.
        woken = false;
        if (!blocks.empty()) return Clock::time_point::min();
        Clock::time_point t = idleDeadline;
        if (!timers.empty()) t = std::min(t, timers.begin()->first.first);
        return t;
    }

    void dispatchEvent(const SDL_Event& e) {
        if (e.type == wakeEvent) {
            wakePending = false;
            return;
        }
        if (eventHandler) {
            eventHandler(e);
        } else if (e.type == SDL_QUIT) {
            stopRequested = true;
        }
    }

    void runBlocks(bool timed) {
        std::deque<Block> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(blocks);
        }
        for (auto& b : batch) {
            if (timed) stall.startPiece({"block", b.where});
            b.run();
        }
    }

    void runTimers(bool timed) {
        // Timers that come due while these run wait for the next turn, so that a repeating
        // timer with a short interval cannot starve events.
        Clock::time_point now = Clock::now();
        for (;;) {
            TimerEntry entry;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (timers.empty() || timers.begin()->first.first > now) break;
                auto it = timers.begin();
                entry = std::move(it->second);
                timerIndex.erase(it->first.second);
                timers.erase(it);
            }
            if (timed) stall.startPiece({entry.kind, entry.where});
            entry.callback();
        }
    }

    // One turn's work: what is due now. Timed for the stall report when it is on (a nested
    // loop's turns count as part of the turn that runs it).
    void runDue() {
        const bool timed = stall.beginTurn();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (timed) stall.startPiece(WorkName::ofEvent(e.type));
            dispatchEvent(e);
        }
        runBlocks(timed);
        runTimers(timed);
        if (idleHandler) {
            if (timed) stall.startPiece(WorkName::ofText("idle"));
            idleDeadline = idleHandler();
        }
        if (timed) stall.endTurn();
    }

    void turn(Clock::time_point limit) {
        Clock::time_point deadline = std::min(nextDeadline(), limit);
        SDL_Event e;
        Clock::time_point now = Clock::now();
        if (deadline > now) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            int ms = wait.count() > 1000 ? 1000 : static_cast<int>(wait.count());
            if (ms < 1) {
                std::this_thread::yield();
            } else if (sdlWaitBlocks()) {
                if (SDL_WaitEventTimeout(&e, ms)) dispatchEvent(e);
            } else {
                SDL_PumpEvents();
                if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
                    std::unique_lock<std::mutex> lock(mutex);
                    wakeCondition.wait_until(lock, std::min(deadline, now + kOwnWaitSlice),
                                             [this] { return woken; });
                }
            }
        }
        runDue();
    }
};

RunLoop& RunLoop::main() {
    // Lives for the whole process: blocks still queued at exit hold screens and engines whose
    // destructors would run after the statics they use are gone.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {
    impl_->mainThread = std::this_thread::get_id();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        log("Couldn't start the event loop: %s", SDL_GetError());
    }
    impl_->wakeEvent = SDL_RegisterEvents(1);
    impl_->stall.thresholdMs = thresholdFromEnvironment();
}

bool RunLoop::isMainThread() const {
    return std::this_thread::get_id() == impl_->mainThread;
}

void RunLoop::run() {
    impl_->stopRequested = false;
    while (!impl_->stopRequested) impl_->turn(Clock::time_point::max());
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    Clock::time_point end = Clock::now() + timeout;
    impl_->stopRequested = false;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end || impl_->stopRequested) return done();
        impl_->turn(end);
    }
}

void RunLoop::runPending() {
    impl_->runDue();
}

void RunLoop::stop() {
    impl_->stopRequested = true;
    impl_->wake();
}

void RunLoop::post(std::function<void()> block, std::source_location where) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->blocks.push_back({std::move(block), where});
    }
    impl_->wake();
}

void RunLoop::setEventHandler(std::function<void(const SDL_Event&)> handler) {
    impl_->eventHandler = std::move(handler);
}

void RunLoop::setIdleHandler(std::function<Clock::time_point()> handler) {
    impl_->idleHandler = std::move(handler);
    impl_->idleDeadline = Clock::now();
    impl_->wake();
}

uint64_t RunLoop::schedule(Clock::time_point deadline, std::function<void()> callback,
                           std::source_location where, const char* kind) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        id = impl_->nextTimerId++;
        impl_->timers.emplace(std::make_pair(deadline, id),
                              Impl::TimerEntry{std::move(callback), where, kind});
        impl_->timerIndex.emplace(id, deadline);
    }
    if (!isMainThread()) impl_->wake();
    return id;
}

void RunLoop::cancel(uint64_t id) {
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->timerIndex.find(id);
    if (it == impl_->timerIndex.end()) return;
    auto t = impl_->timers.find(std::make_pair(it->second, id));
    if (t != impl_->timers.end()) {
        dropped = std::move(t->second.callback);
        impl_->timers.erase(t);
    }
    impl_->timerIndex.erase(it);
}

// --- Stall report -----------------------------------------------------------------------------

std::optional<double> RunLoop::stallReportThreshold() const {
    return impl_->stall.thresholdMs;
}

void RunLoop::setStallReportThreshold(std::optional<double> milliseconds) {
    impl_->stall.thresholdMs = milliseconds;
    if (!milliseconds) impl_->stall.reporting = false;
}

void RunLoop::beginStallReport() {
    StallMeter& stall = impl_->stall;
    if (!stall.thresholdMs) return;
    stall.reporting = true;
    stall.longest.reset();
}

void RunLoop::endStallReport() {
    StallMeter& stall = impl_->stall;
    if (stall.longest)
        log("stall longest %.0f ms %s", stall.longest->milliseconds, stall.longest->what.c_str());
    stall.reporting = false;
}

std::optional<RunLoop::Stall> RunLoop::longestStall() const {
    return impl_->stall.longest;
}

void RunLoop::markWork(std::string_view what, std::string_view detail) {
    StallMeter& stall = impl_->stall;
    if (!isMainThread() || !stall.timing) return;
    std::string text(what);
    if (!detail.empty()) {
        text += ' ';
        text += detail;
    }
    stall.startPiece(WorkName::ofText(std::move(text)));
}

}  // namespace foundation
