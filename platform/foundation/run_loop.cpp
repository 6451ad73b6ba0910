#include "platform/foundation/run_loop.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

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
    std::deque<std::function<void()>> blocks;
    // Timers ordered by deadline, then by the order they were scheduled in.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> timers;
    std::map<uint64_t, Clock::time_point> timerIndex;
    uint64_t nextTimerId = 1;

    std::function<void(const SDL_Event&)> eventHandler;
    std::function<Clock::time_point()> idleHandler;
    Clock::time_point idleDeadline = Clock::time_point::max();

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

    void runBlocks() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(blocks);
        }
        for (auto& b : batch) b();
    }

    void runTimers() {
        // Timers that come due while these run wait for the next turn, so that a repeating
        // timer with a short interval cannot starve events.
        Clock::time_point now = Clock::now();
        for (;;) {
            std::function<void()> callback;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (timers.empty() || timers.begin()->first.first > now) break;
                auto it = timers.begin();
                callback = std::move(it->second);
                timerIndex.erase(it->first.second);
                timers.erase(it);
            }
            callback();
        }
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
        while (SDL_PollEvent(&e)) dispatchEvent(e);
        runBlocks();
        runTimers();
        if (idleHandler) idleDeadline = idleHandler();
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
    SDL_Event e;
    while (SDL_PollEvent(&e)) impl_->dispatchEvent(e);
    impl_->runBlocks();
    impl_->runTimers();
    if (impl_->idleHandler) impl_->idleDeadline = impl_->idleHandler();
}

void RunLoop::stop() {
    impl_->stopRequested = true;
    impl_->wake();
}

void RunLoop::post(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->blocks.push_back(std::move(block));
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

uint64_t RunLoop::schedule(Clock::time_point deadline, std::function<void()> callback) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        id = impl_->nextTimerId++;
        impl_->timers.emplace(std::make_pair(deadline, id), std::move(callback));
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
        dropped = std::move(t->second);
        impl_->timers.erase(t);
    }
    impl_->timerIndex.erase(it);
}

}  // namespace foundation
