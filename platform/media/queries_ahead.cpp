#include "platform/media/queries_ahead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "platform/foundation/dispatch.h"

namespace media::detail {

QueriesAhead& QueriesAhead::shared() {
    // Lives for the whole process, as its lanes' probes do.
    static QueriesAhead* ahead = new QueriesAhead;
    return *ahead;
}

QueriesAhead::QueriesAhead() = default;

void QueriesAhead::startLanes() {
    if (urgent_.empty() && queue_.empty()) return;
    for (int lane = 0; lane < kLanes; ++lane) {
        if (probes_[lane]) continue;
        probes_[lane] = new MediaProbe(false);
        std::thread([this, lane] { runLane(lane); }).detach();
    }
    questions_.notify_all();
}

void QueriesAhead::ask(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
                       TimeOption option, int shownSide, std::shared_ptr<FactsStore> store) {
    if (!rule) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::filesystem::path& path : paths) {
        if (entries_.count(path.native())) continue;
        Entry& entry = entries_[path.native()];
        entry.ticket = nextTicket_++;
        entry.rule = rule;
        entry.option = option;
        entry.shownSide = shownSide;
        entry.store = store;
        queue_.push_back(path.native());
    }
    startLanes();
}

void QueriesAhead::answer(const std::filesystem::path& path, ThumbnailTimeRule rule,
                          TimeOption option, int shownSide, FactsCompletion completion,
                          std::shared_ptr<FactsStore> store) {
    if (!rule || !completion) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string& key = path.native();
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.state == State::Done) {
        Entry& done = it->second;
        if (regularFileIdentity(path) == done.identity && done.option == option &&
            done.shownSide == shownSide) {
            const float duration = done.duration;
            ui::Image::Ptr picture = std::move(done.picture);
            entries_.erase(it);
            lock.unlock();
            completion(duration, std::move(picture));
            return;
        }
        // Found for a file that has changed since, or for another question: asked again. (A
        // done entry has no completions waiting: they are handed the answers when it is done.)
        entries_.erase(it);
    }
    Entry& entry = entries_[key];
    entry.waiting.push_back(std::move(completion));
    if (entry.ticket == 0) {
        entry.ticket = nextTicket_++;
        entry.rule = std::move(rule);
        entry.option = option;
        entry.shownSide = shownSide;
        entry.store = std::move(store);
        urgent_.push_back(key);
    } else if (entry.state == State::Queued) {
        // Asked ahead and not started: now someone waits for it, so it goes before the
        // questions asked in advance.
        for (auto q = queue_.begin(); q != queue_.end(); ++q) {
            if (*q == key) {
                queue_.erase(q);
                urgent_.push_back(key);
                break;
            }
        }
    }
    startLanes();
}

void QueriesAhead::forget() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Lanes busy with a file drop its answer when they find its entry gone. The completions
    // waiting are released here, on the caller's thread (the main thread: they hold views).
    std::map<std::string, Entry> dropped;
    dropped.swap(entries_);
    urgent_.clear();
    queue_.clear();
    lock.unlock();
    dropped.clear();
}

void QueriesAhead::runLane(int lane) {
    // What the lanes find is for rows still to come: the threads that draw the screen go first
    // (a thread may lower its own priority; it cannot raise it again, so the lanes have threads
    // of their own).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLaneNiceness);
    MediaProbe& probe = *probes_[lane];
    bool holdsFile = false;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (urgent_.empty() && queue_.empty()) {
            // Out of questions: the file and its decoder go (questions asked meanwhile are
            // taken up after), and the lane waits for more.
            if (holdsFile) {
                lock.unlock();
                probe.release();
                lock.lock();
                holdsFile = false;
            } else {
                questions_.wait(lock);
            }
            continue;
        }
        holdsFile = true;
        // Questions someone waits for, the newest first (the rows in sight now before the rows
        // a fling passed), then the ones asked ahead in their order.
        std::string key;
        if (!urgent_.empty()) {
            key = std::move(urgent_.back());
            urgent_.pop_back();
        } else {
            key = std::move(queue_.front());
            queue_.pop_front();
        }
        auto it = entries_.find(key);
        // Taken back by a caller, or forgotten.
        if (it == entries_.end() || it->second.state != State::Queued) continue;
        Entry& entry = it->second;
        entry.state = State::Running;
        const unsigned long ticket = entry.ticket;
        const ThumbnailTimeRule rule = entry.rule;
        const TimeOption option = entry.option;
        const int shownSide = entry.shownSide;
        const std::shared_ptr<FactsStore> store = entry.store;
        lock.unlock();

        const std::filesystem::path path(key);
        // Taken before the file is opened: a file changed meanwhile does not match and is read
        // again by the caller.
        const std::optional<FileIdentity> identity = regularFileIdentity(path);
        std::optional<FactsStore::Kept> kept;
        if (store && identity) kept = store->find(path);
        if (kept && !kept->thumbnail) kept.reset();
        float duration = 0;
        double at = 0;
        ui::Image::Ptr picture;
        if (kept) {
            // Only what the store does not know is asked of the file (no picture is decoded).
            duration = kept->duration ? *kept->duration : probe.duration(path);
            at = rule(duration);
            const std::optional<ui::Size> size =
                kept->pictureSize ? kept->pictureSize : probe.pictureSize(path);
            if (size)
                picture = pictureFromThumbnail(*kept->thumbnail, static_cast<int>(size->width),
                                               static_cast<int>(size->height), shownSide);
            // Without the video's size, the thumbnail is shown as it is.
            if (!picture) picture = std::move(kept->thumbnail);
        } else {
            duration = probe.duration(path);
            at = rule(duration);
            picture = probe.thumbnail(path, at, option, shownSide);
        }
        // The store is told before the picture is handed over (it is read here only while no
        // other thread has it).
        if (store && !kept && identity) store->keep(path, duration, picture);

        lock.lock();
        it = entries_.find(key);
        std::vector<FactsCompletion> waiting;
        if (it != entries_.end() && it->second.ticket == ticket) {
            if (it->second.waiting.empty()) {
                it->second.state = State::Done;
                it->second.identity = identity;
                it->second.duration = duration;
                it->second.thumbnailSeconds = at;
                it->second.picture = std::move(picture);
            } else {
                // Someone is waiting for these answers: they are handed over, and forgotten here.
                waiting = std::move(it->second.waiting);
                entries_.erase(it);
            }
        }
        // Answers nobody takes, and the hand-over, are made outside the lock.
        lock.unlock();
        if (!waiting.empty()) {
            dispatch::Queue::main().async(
                [waiting = std::move(waiting), duration, picture = std::move(picture)] {
                    for (const FactsCompletion& completion : waiting) completion(duration, picture);
                });
        }
        picture.reset();
        lock.lock();
    }
}

QueriesAhead::Entry* QueriesAhead::settled(const std::string& key,
                                           const std::filesystem::path& path) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    Entry& entry = it->second;
    switch (entry.state) {
        case State::Queued:
            // No lane has started it: the caller answers it itself, sooner than the lanes
            // would get to it (a completion waiting for it keeps it asked).
            if (entry.waiting.empty()) entries_.erase(it);
            return nullptr;
        case State::Running:
            // The lane keeps it; the caller does not wait for the lane.
            return nullptr;
        case State::Done:
            if (regularFileIdentity(path) != entry.identity) {
                entries_.erase(it);
                return nullptr;
            }
            return &entry;
    }
    return nullptr;
}

std::optional<float> QueriesAhead::duration(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    Entry* entry = settled(path.native(), path);
    if (!entry) return std::nullopt;
    return entry->duration;
}

std::optional<ui::Image::Ptr> QueriesAhead::thumbnail(const std::filesystem::path& path,
                                                      double seconds, TimeOption option,
                                                      int shownSide) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    Entry* entry = settled(path.native(), path);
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
