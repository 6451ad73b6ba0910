/*
 * Runs blocks of work on the main run loop, on a shared pool of workers, or one at a time on a
 * thread owned by a serial queue. Callers get a queue from the three factory functions and hand it
 * blocks at once, after a delay, or with a wait for completion. A pool or serial queue keeps its
 * blocks in a mutex-guarded deque that its workers empty from the front. Delayed blocks for these
 * queues wait on one timer thread, which only passes them on, while the main queue leaves its
 * delays to the run loop.
 */
#include "platform/foundation/dispatch.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/run_loop.h"

namespace dispatch {
namespace {

// Workers of the global queue. Two cores are the usual machine; keep at least four so that a
// few blocking openings cannot stall the thumbnails.
constexpr unsigned kMinimumGlobalWorkers = 4;

// One thread that hands delayed blocks of worker queues to their queue when they come due.
class DelayThread {
  public:
    static DelayThread& shared() {
        static DelayThread* instance = new DelayThread();  // lives for the whole process
        return *instance;
    }

    void add(std::chrono::steady_clock::time_point when, Queue* queue, Block block,
             std::source_location where) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The counter makes each key unique, so two blocks due at the same instant are both
            // kept and come out in the order they were added.
            pending_.emplace(std::make_pair(when, next_++), Entry{queue, std::move(block), where});
        }
        // The new block may be due before the one the thread is sleeping for, so the thread must
        // wake and look at the front again.
        cv_.notify_one();
    }

  private:
    struct Entry {
        Queue* queue;
        Block block;
        std::source_location where;
    };

    // The thread starts while the object is still being constructed, so thread_ must stay the last
    // member: the mutex, condition and map that loop() uses then exist already.
    DelayThread() : thread_([this] { loop(); }) { thread_.detach(); }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto due = pending_.begin()->first.first;
            if (std::chrono::steady_clock::now() < due) {
                // This can return early, for a new entry or for no reason, so the loop goes round
                // and compares the front with the clock again.
                cv_.wait_until(lock, due);
                continue;
            }
            Entry e = std::move(pending_.begin()->second);
            pending_.erase(pending_.begin());
            // The entry has left the map by now, so the lock can be dropped while the block is
            // handed over, and add() does not wait on another queue's lock.
            lock.unlock();
            e.queue->async(std::move(e.block), e.where);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, Entry> pending_;
    uint64_t next_ = 0;
    std::thread thread_;
};

class MainQueue final : public Queue {
  public:
    void async(Block block, std::source_location where) override {
        foundation::RunLoop::main().post(std::move(block), where);
    }
    void sync(Block block, std::source_location where) override {
        // Waiting for ourselves would never end: run it in place.
        if (foundation::RunLoop::main().isMainThread()) {
            block();
            return;
        }
        Queue::sync(std::move(block), where);
    }
    void after(double seconds, Block block, std::source_location where) override {
        auto when = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
        // The run loop keeps the timer itself, so a delayed main block never passes through
        // DelayThread.
        foundation::RunLoop::main().schedule(when, std::move(block), where, "after");
    }
    const std::string& label() const override { return label_; }

  private:
    std::string label_ = "main";
};

class GlobalQueue final : public Queue {
  public:
    GlobalQueue() {
        // hardware_concurrency() may answer 0 when the count is unknown. The maximum turns 0 or 2
        // into 4 workers and leaves 8 as 8.
        unsigned n = std::max(kMinimumGlobalWorkers, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }
    void async(Block block, std::source_location) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        cv_.notify_one();
    }
    const std::string& label() const override { return label_; }

  private:
    void work() {
        for (;;) {
            Block b;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return !blocks_.empty(); });
                b = std::move(blocks_.front());
                blocks_.pop_front();
            }
            // Runs outside the lock, so the block may queue more work here and other workers can
            // carry on. Blocks are taken in order but may overlap and finish in any order.
            b();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
    std::string label_ = "global";
};

class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
  public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {
        // Started in the constructor's body, once the members that work() uses have been built.
        thread_ = std::thread([this] { work(); });
    }
    ~SerialQueue() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so that the worker cannot test its condition, miss the change
            // and then sleep through the notification.
            closing_ = true;
        }
        cv_.notify_one();
        if (std::this_thread::get_id() == thread_.get_id()) {
            // The last reference went away inside one of our own blocks.
            thread_.detach();
        } else {
            // Waits until the worker has run every block still queued, so releasing the last
            // reference can take as long as they do.
            thread_.join();
        }
    }
    void async(Block block, std::source_location) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        cv_.notify_one();
    }
    void sync(Block block, std::source_location where) override {
        // On the queue's own thread, waiting would block the only worker that could run the block.
        // It runs in place instead, ahead of blocks already queued.
        if (std::this_thread::get_id() == thread_.get_id()) {
            block();
            return;
        }
        Queue::sync(std::move(block), where);
    }
    void after(double seconds, Block block, std::source_location where) override {
        // The queue may be gone by the time the delay ends; then the block is dropped.
        std::weak_ptr<SerialQueue> weak = weak_from_this();
        // The timer keeps a raw queue pointer, so it is given the global queue, which is never
        // destroyed. A global worker then moves the block over to this queue.
        Queue::global().after(
            seconds,
            [weak, b = std::move(block), where]() mutable {
                if (auto q = weak.lock()) q->async(std::move(b), where);
            },
            where);
    }
    const std::string& label() const override { return label_; }

  private:
    void work() {
        for (;;) {
            Block b;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return closing_ || !blocks_.empty(); });
                // Reached with an empty deque only when closing, so blocks queued before the close
                // still run first.
                if (blocks_.empty()) return;
                b = std::move(blocks_.front());
                blocks_.pop_front();
            }
            b();
        }
    }
    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace

Queue& Queue::main() {
    // Lives for the whole process, like the main run loop: worker threads still hand blocks to
    // the main queue while the program exits.
    static MainQueue* q = new MainQueue;
    return *q;
}

Queue& Queue::global() {
    static GlobalQueue* q = new GlobalQueue();  // its workers run for the whole process
    return *q;
}

std::shared_ptr<Queue> Queue::serial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

void Queue::sync(Block block, std::source_location where) {
    std::promise<void> done;
    auto future = done.get_future();
    async(
        [&] {
            // Capturing by reference works because sync() does not return before set_value() has
            // been called.
            block();
            done.set_value();
        },
        where);
    future.wait();
}

void Queue::after(double seconds, Block block, std::source_location where) {
    // The steady clock keeps delays unaffected by changes to the system time. A zero or negative
    // delay is already due and is handed over as soon as the timer thread reaches it.
    auto when = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds));
    DelayThread::shared().add(when, this, std::move(block), where);
}

}  // namespace dispatch
