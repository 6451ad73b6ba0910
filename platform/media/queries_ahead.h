// The two questions a list asks about each of its files (the duration, then a thumbnail at a
// time that depends on the duration), asked ahead on workers of the global queue.
//
// A few lanes run at once, each on a thread of its own at a lower priority than the screen's,
// with a MediaProbe of its own that stays built between files (a warm pipeline per lane). A
// question asked with a FactsStore is answered from the store when it has the answers, and what the
// lane finds by opening the file is handed to it. What a lane finds is kept per path with the
// file's identity. A list asks for a row's answers with answer(): they come to the main thread when
// a lane has them (at once when it has them already), so the main thread never waits for a file.
// The synchronous questions (duration(), thumbnail()) take an answer that is ready; a question a
// lane has not started is taken back, and one a lane is working on is left to it: either way
// the caller asks its own probe, as it would without questions asked ahead.
// The duration is handed out as often as it is asked; the thumbnail once, after which the file's
// answers are forgotten.
//
// Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_probe.h"
#include "platform/media/movie_player.h"

namespace media::detail {

class QueriesAhead {
  public:
    // Lanes working at once: the machines this runs on have two cores or more, and each lane's
    // pipeline runs threads of its own.
    static constexpr int kLanes = 2;
    // The lanes' threads (their own, made on the first question and kept) run at this nice
    // value: below the main thread and the drawing threads.
    static constexpr int kLaneNiceness = 10;

    static QueriesAhead& shared();

    void ask(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
             TimeOption option, int shownSide = 0, std::shared_ptr<FactsStore> store = nullptr);
    // Both answers for `path`, handed to `completion` on the main thread: within this call when
    // they are found already (for the file as it is now), else when a lane has them (it is asked
    // first). forget() drops a completion not yet called.
    void answer(const std::filesystem::path& path, ThumbnailTimeRule rule, TimeOption option,
                int shownSide, FactsCompletion completion,
                std::shared_ptr<FactsStore> store = nullptr);
    void forget();

    // The answer found ahead, or nothing when the caller must ask itself.
    std::optional<float> duration(const std::filesystem::path& path);
    std::optional<ui::Image::Ptr> thumbnail(const std::filesystem::path& path, double seconds,
                                            TimeOption option, int shownSide = 0);

    // How many questions are waiting for a lane or being answered by one (tests).
    int unanswered() const;

  private:
    enum class State { Queued, Running, Done };
    struct Entry {
        unsigned long ticket = 0;
        State state = State::Queued;
        ThumbnailTimeRule rule;
        TimeOption option = TimeOption::NearestKeyFrame;
        int shownSide = 0;
        std::shared_ptr<FactsStore> store;
        std::optional<FileIdentity> identity;
        float duration = 0;
        double thumbnailSeconds = 0;
        ui::Image::Ptr picture;
        // Called on the main thread with the answers, once they are found.
        std::vector<FactsCompletion> waiting;
    };

    QueriesAhead();
    ~QueriesAhead() = delete;

    // A lane's thread: answers questions while there are any, then waits for more.
    [[noreturn]] void runLane(int lane);
    // Makes the lanes' threads on the first question and wakes them (lock held).
    void startLanes();
    // The entry of `key` when it is done and still describes the file; a question not started
    // is taken back (forgotten). nullptr when the caller must ask itself (lock held).
    Entry* settled(const std::string& key, const std::filesystem::path& path);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    // Questions someone waits for (answer()), taken first and the newest first, and questions
    // asked ahead, in their order.
    std::deque<std::string> urgent_;
    std::deque<std::string> queue_;
    unsigned long nextTicket_ = 1;
    std::condition_variable questions_;
    MediaProbe* probes_[kLanes] = {};
};

}  // namespace media::detail
