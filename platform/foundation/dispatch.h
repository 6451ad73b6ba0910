// Dispatch queues: the main queue (the main run loop), a global pool of worker threads and
// serial queues that run their blocks one at a time, in order, on a thread of their own.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>

namespace dispatch {

using Block = std::function<void()>;

class Queue {
  public:
    virtual ~Queue() = default;

    static Queue& main();
    // The default-priority global queue: a fixed pool of workers.
    static Queue& global();
    // A new serial queue. The thread ends when the last reference goes away and the blocks
    // already queued have run.
    static std::shared_ptr<Queue> serial(const std::string& label);

    // `where` (the caller, by default) names a main-queue block in the run loop's stall report.
    virtual void async(Block block,
                       std::source_location where = std::source_location::current()) = 0;
    // Runs the block on the queue and waits for it. Never call main().sync on the main thread,
    // nor sync on a serial queue from its own thread.
    virtual void sync(Block block, std::source_location where = std::source_location::current());
    // Runs the block on the queue after the delay in seconds.
    virtual void after(double seconds, Block block,
                       std::source_location where = std::source_location::current());
    virtual const std::string& label() const = 0;
};

}  // namespace dispatch
