// AudioCatalogue: the audio player's playlist. It lists the audio-only files of the documents
// folder (in the folder's listing order) with the duration and size texts of each, caches the
// result in the user defaults between runs, and watches the folder: a poll every 3 s compares
// the listing with the last one seen; a change puts the catalogue into Waiting (the screen
// pauses and hides the list), and once the listing has stayed the same for one poll period the
// catalogue is rebuilt on the global queue, every entry opened with the media decoder, with the
// percentage done shown as it grows. A valid cache whose listing equals the folder's is used
// as it is: no decoder is opened.
//
// Nothing that grows with the folder runs on the main thread: the cache is read, the folder
// listed and the playlist's files measured by workers of the global queue, and the main thread
// only compares and installs their results. A folder of 10,000 files keeps every turn short.
//
// The catalogue knows no view: what a person sees of it (the busy indicator, the percentage,
// the rows) the screen draws when the Listener tells it, so the whole logic runs headless.
//
// Cache (user defaults): "spisokArray" the playlist (bare file names), "spisokOldArray" the
// folder listing the rebuild worked on, "sizeArray" and "duratArray" the texts per playlist
// entry, "isRand" the shuffle switch. A cache whose lists have the wrong types, different
// lengths or names that are not bare file names counts as no cache.
//
// Threads: everything public runs on the main thread, except records() and examine(), which
// the rebuild runs on the global queue. Workers hand their results to the main queue; a
// rebuild's progress goes there at most once per new percentage, and never more than one
// progress block waits there at a time. Owned by std::shared_ptr (create()). The cache is
// written by the user defaults' own thread. stopAll() ends every catalogue's work before the
// process exits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/audio/track_tags.h"

namespace foundation {
class Timer;
class UserDefaults;
}  // namespace foundation

class AudioCatalogue : public std::enable_shared_from_this<AudioCatalogue> {
  public:
    // User-defaults keys.
    static constexpr const char* kPlaylistKey = "spisokArray";
    static constexpr const char* kListingKey = "spisokOldArray";
    static constexpr const char* kSizesKey = "sizeArray";
    static constexpr const char* kDurationsKey = "duratArray";
    static constexpr const char* kShuffleKey = "isRand";

    // Seconds between two polls of the folder.
    static constexpr double kPollInterval = 3.0;

    enum class State {
        Loading,     // the cache is being read
        Idle,        // the list is shown and the folder polled
        Waiting,     // a change was seen; waiting for the folder to settle
        Rebuilding,  // the rebuild pass runs
    };

    // What the screen is told (main thread).
    class Listener {
      public:
        virtual ~Listener() = default;
        // The cached playlist is installed (an empty one without a usable cache); the first
        // poll follows.
        virtual void catalogueDidLoad() = 0;
        // A poll saw the listing change while the catalogue was idle: Waiting begins.
        virtual void catalogueDidSeeChange() = 0;
        // The folder has settled and the rebuild starts: the percentage shows "0%".
        virtual void catalogueWillRebuild() = 0;
        // As the rebuild goes on: "<percent>%" of the entries examined so far (a percentage is
        // shown once at most; one that is passed while the main thread is busy is skipped).
        virtual void catalogueProgress(const std::string& text) = 0;
        // The new playlist is installed (back to Idle).
        virtual void catalogueDidRebuild() = 0;
        // The texts of playlist entry `index` were read again (its file changed size).
        virtual void catalogueEntryDidChange(size_t index) = 0;
    };

    struct Options {
        // The store of the cache; must outlive the catalogue and its workers (it is read and
        // written on the global queue).
        foundation::UserDefaults* defaults = nullptr;
        // Whether the shared audio output can take sound now. Decoders open no sound stream
        // without it, so every file would be skipped: such a rebuild is shown but not cached.
        // Asked on the rebuild's worker once the output's activation has been waited for, and
        // on the main thread when an entry is read again. Empty: the shared audio output
        // manager's format is asked.
        std::function<bool()> audioOutputUsable;
        double pollInterval = kPollInterval;
    };

    // One playlist entry as the rebuild finds it.
    struct Entry {
        std::string name;
        std::string durationText;
        std::string sizeText;
        std::optional<double> bytes;
    };
    // The result of a rebuild pass: the playlist and its texts, in listing order.
    struct Records {
        std::vector<std::string> names;
        std::vector<std::string> durations;
        std::vector<std::string> sizes;
        std::map<std::string, double> bytes;
    };
    // The cache as stored.
    struct Cache {
        std::vector<std::string> names;
        std::vector<std::string> listing;
        std::vector<std::string> sizes;
        std::vector<std::string> durations;
    };

    static std::shared_ptr<AudioCatalogue> create(Options options, Listener* listener);
    ~AudioCatalogue();
    AudioCatalogue(const AudioCatalogue&) = delete;
    AudioCatalogue& operator=(const AudioCatalogue&) = delete;

    // The screen's load: reads the cached lists on the global queue (no cache, or an unusable
    // one, gives empty lists), installs them on the main thread (State::Loading until then,
    // the listener hears catalogueDidLoad) and starts the first poll.
    void load();
    // One poll of the folder: listed (and the playlist's files measured) on the global queue,
    // the result compared on the main thread. Cancels a pending poll first, so it may also be
    // called by hand; a poll already under way then is given up and started again, so that the
    // answer is never older than the call.
    void reloadTables();
    // Polls whose answer has been applied (tests wait for the next one).
    uint64_t pollsAnswered() const { return pollsAnswered_; }
    // Retires the catalogue: no more polls, a running rebuild ends at its next entry and
    // neither caches nor installs its result, and the listener is not called again.
    void stop();
    bool isStopped() const { return stopped_; }
    // Stops every catalogue of the process and waits, running the main queue meanwhile, until
    // none of their workers runs any more (or `timeout` passes: answers false). The
    // application calls it as it terminates, before the process's statics go. Main thread.
    static bool stopAll(std::chrono::milliseconds timeout);
    // Worker blocks of all catalogues that are queued or running (tests).
    static size_t runningWorkers();

    State state() const;
    bool isNewLoadSpisok() const { return isNewLoadSpisok_; }
    // The playlist and the texts of its entries (same length and order).
    const std::vector<std::string>& spisokArray() const { return spisokArray_; }
    const std::vector<std::string>& sizeArray() const { return sizeArray_; }
    const std::vector<std::string>& duratArray() const { return duratArray_; }
    // The folder listing as last seen, and as taken by the last poll.
    const std::vector<std::string>& spisokAllOld() const { return spisokAllOld_; }
    const std::vector<std::string>& spisokAll() const { return spisokAll_; }
    // The documents folder as it was when the catalogue was made.
    const std::filesystem::path& folder() const { return folder_; }
    // folder + "/" + name.
    std::filesystem::path pathOf(const std::string& name) const;

    // Shuffle: read from the defaults ("isRand", absent = off); set stores and synchronises.
    bool readRand() const;
    void storeRand(bool on);

    // Deleting playlist row `row`: first forget its name in the listing (so that the next poll
    // does not take the deletion for a change), then remove the file and the row's entries.
    // The cache is not rewritten.
    void forgetListingEntry(size_t row);
    // Removes the file (a failure is logged as "File Manager: ...") and drops the row from the
    // playlist and its texts either way.
    void removeEntry(size_t row);

    // Reads the tags of the folder's file `name` (TrackTags::read) on the global queue and hands
    // them to `done` on the main thread, unless the catalogue has stopped or gone by then.
    // stopAll() waits for it like for the catalogue's other workers.
    void readTags(const std::string& name, std::function<void(const TrackTags&)> done);

    // --- The rebuild pass and its texts -------------------------------------------------------
    // Examines every name of `listing` in order; `progress(i, count)` runs after entry i and
    // answers whether to go on. Runs on any thread.
    static Records records(const std::filesystem::path& folder,
                           const std::vector<std::string>& listing,
                           const std::function<bool(size_t, size_t)>& progress);
    // The entry when `name` in `folder` is an audio-only file (an attached cover picture is
    // not a video stream), else nothing. Folders and other entries that are not files are not
    // opened.
    static std::optional<Entry> examine(const std::filesystem::path& folder,
                                        const std::string& name);
    // "%02d:%02d": whole minutes (not limited to two digits) and seconds.
    static std::string durationText(float seconds);
    // "%d%%" of index ÷ count, in 32-bit floats: 0% after the first entry, never 100%.
    static std::string progressText(size_t index, size_t count);
    // The cache in `defaults`, or nothing when it is not usable.
    static std::optional<Cache> readCache(const foundation::UserDefaults& defaults);
    // Whether a cached name is a bare file name of the folder (no "/", not "." or "..").
    static bool isBareName(const std::string& name);

  private:
    AudioCatalogue(Options options, Listener* listener);

    void schedulePoll();
    void cancelPoll();
    void startRebuild();
    void install(const std::vector<std::string>& listing, Records records);
    void writeCache(const Cache& cache) const;
    bool audioOutputUsable() const;
    // The result of a poll: the listing and the sizes of the playlist's files (when they were
    // measured, the playlist of generation `generation`).
    struct PollResult {
        std::vector<std::string> listing;
        std::vector<std::optional<double>> bytes;
        bool measured = false;
        uint64_t generation = 0;
    };
    void didLoad(std::optional<Cache> cache);
    void applyPoll(PollResult result);
    void checkGrowingFiles(const std::vector<std::optional<double>>& bytes);
    void refreshEntry(const std::string& name);
    void applyRefresh(const std::string& name, const std::optional<Entry>& entry,
                      const std::string& sizeText);

    Options options_;
    const std::filesystem::path folder_;
    Listener* listener_;
    std::vector<std::string> spisokArray_;
    std::vector<std::string> spisokAllOld_;
    std::vector<std::string> spisokAll_;
    std::vector<std::string> sizeArray_;
    std::vector<std::string> duratArray_;
    bool isNewLoadSpisok_ = false;
    bool loading_ = false;
    bool rebuilding_ = false;
    // A poll is under way on the global queue; `repoll_`: its answer is to be given up for a
    // fresh one.
    bool polling_ = false;
    bool repoll_ = false;
    uint64_t pollsAnswered_ = 0;
    // Counts the changes of the playlist and of the listing made on this thread (loads,
    // rebuilds, deletions): a poll that began before one of them is out of date.
    uint64_t generation_ = 0;
    std::shared_ptr<foundation::Timer> timerUpdate_;
    std::atomic<bool> stopped_{false};

    // File sizes in bytes of the playlist's files as last seen, by name: a file still being
    // copied into the folder keeps its name but grows, and its texts are read again. Names
    // from the cache have no entry until the first poll compares their size texts.
    std::map<std::string, double> knownBytes_;
    std::set<std::string> refreshing_;
};
