// The two questions a list asks about each of its files (the duration, then a thumbnail at a
// time that depends on the duration), asked ahead on workers of the global queue.
//
// A few lanes run at once, each with a MediaProbe of its own that stays built between files
// (a warm pipeline per lane). What a lane finds is kept per path with the file's identity; the
// caller's question on the main thread then takes the answer (the same one the caller's own
// probe would have given) instead of opening the file itself. A question a lane has not started
// is taken back, and the caller answers it as usual; one a lane is working on is waited for.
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

    static QueriesAhead& shared();

    void ask(const std::vector<std::filesystem::path>& paths, ThumbnailTimeRule rule,
             TimeOption option, int shownSide = 0);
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
        std::optional<FileIdentity> identity;
        float duration = 0;
        double thumbnailSeconds = 0;
        ui::Image::Ptr picture;
    };

    QueriesAhead();
    ~QueriesAhead() = delete;

    void runLane(int lane);
    // Waits (lock held through `lock`) while the entry of `key` is being answered; answers the
    // entry when it is done and still describes the file, else forgets it and answers nullptr.
    Entry* settled(std::unique_lock<std::mutex>& lock, const std::string& key,
                   const std::filesystem::path& path);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> queue_;
    unsigned long nextTicket_ = 1;
    bool laneBusy_[kLanes] = {};
    MediaProbe* probes_[kLanes] = {};
};

}  // namespace media::detail
