#include "platform/media/queries_ahead.h"

#include <chrono>

#include "platform/foundation/dispatch.h"

namespace media::detail {

namespace {

// A caller waits for a lane's answer at most this long: the lane's probe gives up on each of
// its two questions after kQueryTimeoutSeconds, and the lane's thread may wait for a core.
constexpr double kLongestWaitSeconds = 2 * kQueryTimeoutSeconds + 1;

}  // namespace

QueriesAhead& QueriesAhead::shared() {
    // Lives for the whole process, as its lanes' probes do.
    static QueriesAhead* ahead = new QueriesAhead;
    return *ahead;
}

QueriesAhead::QueriesAhead() = default;

void QueriesAhead::ask(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
                       TimeOption option, int shownSide) {
    if (!rule) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::filesystem::path& path : paths) {
        if (entries_.count(path.native())) continue;
        Entry& entry = entries_[path.native()];
        entry.ticket = nextTicket_++;
        entry.rule = rule;
        entry.option = option;
        entry.shownSide = shownSide;
        queue_.push_back(path.native());
    }
    for (int lane = 0; lane < kLanes && !queue_.empty(); ++lane) {
        if (laneBusy_[lane]) continue;
        laneBusy_[lane] = true;
        if (!probes_[lane]) probes_[lane] = new MediaProbe(false);
        dispatch::Queue::global().async([this, lane] { runLane(lane); });
    }
}

void QueriesAhead::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lanes busy with a file drop its answer when they find its entry gone.
    entries_.clear();
    queue_.clear();
    answered_.notify_all();
}

void QueriesAhead::runLane(int lane) {
    MediaProbe& probe = *probes_[lane];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            // Out of questions: the file and its decoder go (questions asked meanwhile are
            // taken up after).
            lock.unlock();
            probe.release();
            lock.lock();
            if (queue_.empty()) break;
        }
        const std::string key = std::move(queue_.front());
        queue_.pop_front();
        auto it = entries_.find(key);
        // Taken back by a caller, or forgotten.
        if (it == entries_.end() || it->second.state != State::Queued) continue;
        Entry& entry = it->second;
        entry.state = State::Running;
        const unsigned long ticket = entry.ticket;
        const ThumbnailTimeRule rule = entry.rule;
        const TimeOption option = entry.option;
        const int shownSide = entry.shownSide;
        lock.unlock();

        const std::filesystem::path path(key);
        // Taken before the file is opened: a file changed meanwhile does not match and is read
        // again by the caller.
        const std::optional<FileIdentity> identity = regularFileIdentity(path);
        const float duration = probe.duration(path);
        const double at = rule(duration);
        ui::Image::Ptr picture = probe.thumbnail(path, at, option, shownSide);

        lock.lock();
        it = entries_.find(key);
        if (it != entries_.end() && it->second.ticket == ticket) {
            it->second.state = State::Done;
            it->second.identity = identity;
            it->second.duration = duration;
            it->second.thumbnailSeconds = at;
            it->second.picture = std::move(picture);
        }
        answered_.notify_all();
        // An answer nobody takes is released here, not under the lock.
        if (picture) {
            lock.unlock();
            picture.reset();
            lock.lock();
        }
    }
    laneBusy_[lane] = false;
}

QueriesAhead::Entry* QueriesAhead::settled(std::unique_lock<std::mutex>& lock,
                                           const std::string& key,
                                           const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(kLongestWaitSeconds));
    for (;;) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        Entry& entry = it->second;
        switch (entry.state) {
            case State::Queued:
                // No lane has started it: the caller answers it itself, sooner than the lanes
                // would get to it.
                entries_.erase(it);
                return nullptr;
            case State::Done:
                if (regularFileIdentity(path) != entry.identity) {
                    entries_.erase(it);
                    return nullptr;
                }
                return &entry;
            case State::Running:
                break;
        }
        if (answered_.wait_until(lock, deadline) == std::cv_status::timeout) return nullptr;
    }
}

std::optional<float> QueriesAhead::duration(const std::filesystem::path& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    Entry* entry = settled(lock, path.native(), path);
    if (!entry) return std::nullopt;
    return entry->duration;
}

std::optional<ui::Image::Ptr> QueriesAhead::thumbnail(const std::filesystem::path& path,
                                                      double seconds, TimeOption option,
                                                      int shownSide) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    Entry* entry = settled(lock, path.native(), path);
    if (!entry || entry->thumbnailSeconds != seconds || entry->option != option ||
        entry->shownSide != shownSide)
        return std::nullopt;
    ui::Image::Ptr picture = std::move(entry->picture);
    entries_.erase(path.native());
    return picture;
}

int QueriesAhead::unanswered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const auto& [key, entry] : entries_) count += entry.state != State::Done;
    return count;
}

}  // namespace media::detail
