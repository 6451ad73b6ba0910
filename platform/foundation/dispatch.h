// Dispatch queues: the main queue (the main run loop), a global pool of worker threads and
// serial queues that run their blocks one at a time, in order, on a thread of their own.
#pragma once

#include <functional>
#include <memory>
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

    virtual void async(Block block) = 0;
    // Runs the block on the queue and waits for it. Never call main().sync on the main thread,
    // nor sync on a serial queue from its own thread.
    virtual void sync(Block block);
    // Runs the block on the queue after the delay in seconds.
    virtual void after(double seconds, Block block);
    virtual const std::string& label() const = 0;
};

}  // namespace dispatch
