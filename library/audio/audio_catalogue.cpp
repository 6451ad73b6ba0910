#include "library/audio/audio_catalogue.h"

#include <sys/stat.h>

#include <glib.h>
#include <algorithm>
#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/RvAudioManager.h"
#include "engine/RvMovieDecoder.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"

namespace fs = std::filesystem;

namespace {

// A list of texts as stored in the defaults; nothing when the value is absent (an empty
// list), and an error when it is anything but an array of strings.
bool readStringList(const nlohmann::json& value, std::vector<std::string>& out) {
    out.clear();
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// File names are bytes, and the defaults are JSON, whose texts are UTF-8.
bool allValidUTF8(const std::vector<std::string>& list) {
    return std::all_of(list.begin(), list.end(), [](const std::string& s) {
        return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
    });
}

// The catalogues of the process and the work they have handed to the global queue. Made on
// first use and never destroyed: workers still report to it while the process exits.
struct Workers {
    // Main thread only.
    std::vector<std::weak_ptr<AudioCatalogue>> catalogues;
    // Blocks queued or running on the global queue; each one ends by handing a block back to
    // the main queue, which takes it off this count.
    size_t running = 0;
};

Workers& workers() {
    static Workers* instance = new Workers;
    return *instance;
}

}  // namespace

// --- Making and retiring ---------------------------------------------------------------------

std::shared_ptr<AudioCatalogue> AudioCatalogue::create(Options options, Listener* listener) {
    std::shared_ptr<AudioCatalogue> catalogue(new AudioCatalogue(std::move(options), listener));
    std::vector<std::weak_ptr<AudioCatalogue>>& all = workers().catalogues;
    std::erase_if(all, [](const std::weak_ptr<AudioCatalogue>& c) { return c.expired(); });
    all.push_back(catalogue);
    return catalogue;
}

bool AudioCatalogue::stopAll(std::chrono::milliseconds timeout) {
    Workers& w = workers();
    for (const std::weak_ptr<AudioCatalogue>& weak : w.catalogues) {
        if (auto catalogue = weak.lock()) catalogue->stop();
    }
    // Workers hand their results to the main queue: its blocks run meanwhile, and a stopped
    // rebuild ends after the entry it is examining.
    const bool ended =
        foundation::RunLoop::main().runUntil([&] { return w.running == 0; }, timeout);
    if (!ended) {
        foundation::log("The audio playlist's workers did not end in time (%zu still running)",
                        w.running);
    }
    return ended;
}

size_t AudioCatalogue::runningWorkers() {
    return workers().running;
}

AudioCatalogue::AudioCatalogue(Options options, Listener* listener)
    : options_(std::move(options)), folder_(foundation::documents::folder()), listener_(listener) {}

AudioCatalogue::~AudioCatalogue() {
    cancelPoll();
}

void AudioCatalogue::stop() {
    stopped_ = true;
    cancelPoll();
    listener_ = nullptr;
}

AudioCatalogue::State AudioCatalogue::state() const {
    if (loading_) return State::Loading;
    if (rebuilding_) return State::Rebuilding;
    if (isNewLoadSpisok_) return State::Waiting;
    return State::Idle;
}

fs::path AudioCatalogue::pathOf(const std::string& name) const {
    // The folder's path, "/" and the bare name, as every library forms a file's path.
    return fs::path(folder_.string() + "/" + name);
}

// --- The cache -------------------------------------------------------------------------------

bool AudioCatalogue::isBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<AudioCatalogue::Cache> AudioCatalogue::readCache(
    const foundation::UserDefaults& defaults) {
    Cache cache;
    if (!readStringList(defaults.objectForKey(kPlaylistKey), cache.names) ||
        !readStringList(defaults.objectForKey(kListingKey), cache.listing) ||
        !readStringList(defaults.objectForKey(kSizesKey), cache.sizes) ||
        !readStringList(defaults.objectForKey(kDurationsKey), cache.durations)) {
        return std::nullopt;
    }
    // The rows index the three per-entry lists together.
    if (cache.sizes.size() != cache.names.size() || cache.durations.size() != cache.names.size())
        return std::nullopt;
    // The defaults file is the person's to edit: a name that leads out of the folder would make
    // the player open, and swipe-to-delete remove, a file elsewhere.
    if (!std::all_of(cache.names.begin(), cache.names.end(), isBareName)) return std::nullopt;
    return cache;
}

void AudioCatalogue::load() {
    if (stopped_ || loading_) return;
    loading_ = true;
    cancelPoll();
    // A large cache is a large JSON file: it is parsed (on the store's first use) and turned
    // into lists by a worker.
    std::shared_ptr<AudioCatalogue> self = shared_from_this();
    foundation::UserDefaults* defaults = options_.defaults;
    ++workers().running;
    dispatch::Queue::global().async([self, defaults]() mutable {
        std::optional<Cache> cache;
        if (defaults && !self->stopped_) {
            cache = readCache(*defaults);
            if (!cache) {
                foundation::log(
                    "The cached playlist in the user defaults is not usable; it is "
                    "rebuilt from the documents folder");
            }
        }
        dispatch::Queue::main().async([self = std::move(self), cache = std::move(cache)]() mutable {
            --workers().running;
            self->didLoad(std::move(cache));
            // The catalogue lives and dies on the main thread.
            self.reset();
        });
    });
}

void AudioCatalogue::didLoad(std::optional<Cache> cache) {
    loading_ = false;
    if (stopped_) return;
    if (!cache) cache = Cache{};
    spisokArray_ = std::move(cache->names);
    spisokAllOld_ = std::move(cache->listing);
    sizeArray_ = std::move(cache->sizes);
    duratArray_ = std::move(cache->durations);
    knownBytes_.clear();
    ++generation_;
    if (listener_) listener_->catalogueDidLoad();
    reloadTables();
}

void AudioCatalogue::writeCache(const Cache& cache) const {
    foundation::UserDefaults* defaults = options_.defaults;
    if (!defaults) return;
    // A name that is not valid UTF-8 cannot be stored exactly; a changed name would never match
    // the folder again. Such a folder is rebuilt at each run instead.
    if (!allValidUTF8(cache.listing)) {
        foundation::log(
            "A file name in the documents folder is not valid UTF-8: the playlist "
            "is not cached");
        return;
    }
    // The four lists are one change set: the store writes them into the file together (off
    // this thread), so the file never holds lists of two different passes.
    defaults->setObjects({{kPlaylistKey, cache.names},
                          {kSizesKey, cache.sizes},
                          {kDurationsKey, cache.durations},
                          {kListingKey, cache.listing}});
}

bool AudioCatalogue::readRand() const {
    return options_.defaults && options_.defaults->boolForKey(kShuffleKey);
}

void AudioCatalogue::storeRand(bool on) {
    if (!options_.defaults) return;
    // Written by the store's own thread.
    options_.defaults->setBool(kShuffleKey, on);
}

bool AudioCatalogue::audioOutputUsable() const {
    if (options_.audioOutputUsable) return options_.audioOutputUsable();
    RvAudioManager* manager = RvAudioManager::audioManager();
    return manager->samplingRate() > 0 && manager->numOutputChannels() > 0;
}

// --- Texts -----------------------------------------------------------------------------------

std::string AudioCatalogue::durationText(float seconds) {
    // Unknown and nonsensical lengths have no clock form; they read as zero.
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    if (seconds > static_cast<float>(INT_MAX / 2)) seconds = static_cast<float>(INT_MAX / 2);
    const int minutes = static_cast<int>(seconds) / 60;
    const int secs = static_cast<int>(seconds - static_cast<float>(minutes * 60));
    return foundation::format("%02d:%02d", minutes, secs);
}

std::string AudioCatalogue::progressText(size_t index, size_t count) {
    const float share = static_cast<float>(index) / static_cast<float>(count) * 100.0f;
    return foundation::format("%d%%", static_cast<int>(share));
}

// --- The rebuild -----------------------------------------------------------------------------

std::optional<AudioCatalogue::Entry> AudioCatalogue::examine(const fs::path& folder,
                                                             const std::string& name) {
    const fs::path path(folder.string() + "/" + name);
    // A folder is never a track, and opening a named pipe or a device would wait for a writer
    // that never comes: only regular files are opened (the decoder would refuse the others
    // too; here they cost one line and no decoder). What cannot be looked at is opened all the
    // same (the decoder says no).
    const foundation::FileCheck check = foundation::checkRegularFile(path);
    if (check.refused) {
        foundation::logText(foundation::refusalLine(path, check.reason));
        return std::nullopt;
    }

    RvMovieDecoderPtr decoder = RvMovieDecoder::movieDecoderWithContentPath(path.string());
    if (!decoder || !decoder->validAudio() || decoder->validVideo()) return std::nullopt;
    Entry entry;
    entry.name = name;
    entry.durationText = durationText(decoder->duration());
    decoder.reset();
    entry.bytes = foundation::documents::fileSizeAtPath(path);
    entry.sizeText = entry.bytes ? foundation::documents::sizeText(*entry.bytes) : "---";
    return entry;
}

AudioCatalogue::Records AudioCatalogue::records(
    const fs::path& folder, const std::vector<std::string>& listing,
    const std::function<bool(size_t, size_t)>& progress) {
    Records result;
    for (size_t i = 0; i < listing.size(); ++i) {
        if (std::optional<Entry> entry = examine(folder, listing[i])) {
            result.names.push_back(entry->name);
            result.durations.push_back(std::move(entry->durationText));
            result.sizes.push_back(std::move(entry->sizeText));
            if (entry->bytes) result.bytes[entry->name] = *entry->bytes;
        }
        if (progress && !progress(i, listing.size())) break;
    }
    return result;
}

namespace {

// What a rebuild has done so far, for the main thread: the worker stores the index of each new
// percentage, and queues a block to show it unless one is queued already (that block shows
// the newest when it runs).
struct RebuildProgress {
    std::atomic<size_t> index{0};
    std::atomic<bool> queued{false};
};

}  // namespace

void AudioCatalogue::startRebuild() {
    rebuilding_ = true;
    if (listener_) listener_->catalogueWillRebuild();

    std::shared_ptr<AudioCatalogue> self = shared_from_this();
    const std::vector<std::string> listing = spisokAllOld_;
    ++workers().running;
    dispatch::Queue::global().async([self, listing]() mutable {
        // Decoders make their sound for the output's format: an activation still under way
        // (the screen starts one on a worker) is waited for. Without a sound output decoders
        // open no sound stream and every file looks silent: the list made then is shown but
        // not cached, so that the next run tries again.
        RvAudioManager::audioManager()->activateAudioSession();
        const bool cacheable = self->audioOutputUsable();
        auto progress = std::make_shared<RebuildProgress>();
        std::string shown;
        Records result = records(self->folder_, listing, [&](size_t i, size_t count) {
            if (self->stopped_) return false;
            std::string text = progressText(i, count);
            if (text == shown) return true;
            shown = std::move(text);
            progress->index = i;
            if (!progress->queued.exchange(true)) {
                dispatch::Queue::main().async([self, progress, count] {
                    progress->queued = false;
                    if (!self->stopped_ && self->listener_)
                        self->listener_->catalogueProgress(progressText(progress->index, count));
                });
            }
            return !self->stopped_.load();
        });
        if (!self->stopped_) {
            if (cacheable) {
                self->writeCache({result.names, listing, result.sizes, result.durations});
            } else {
                foundation::log("No sound output: the playlist of %zu tracks is not cached",
                                result.names.size());
            }
        }
        // After the last progress block (the main queue runs its blocks in order).
        dispatch::Queue::main().async([self = std::move(self), listing = std::move(listing),
                                       result = std::move(result)]() mutable {
            if (!self->stopped_) self->install(listing, std::move(result));
            // The catalogue lives and dies on the main thread; this worker is done with it.
            self.reset();
            --workers().running;
        });
    });
}

void AudioCatalogue::install(const std::vector<std::string>& listing, Records records) {
    spisokArray_ = std::move(records.names);
    sizeArray_ = std::move(records.sizes);
    duratArray_ = std::move(records.durations);
    knownBytes_ = std::move(records.bytes);
    spisokAllOld_ = listing;
    rebuilding_ = false;
    ++generation_;
    schedulePoll();
    if (listener_) listener_->catalogueDidRebuild();
}

// --- Polling ---------------------------------------------------------------------------------

void AudioCatalogue::schedulePoll() {
    cancelPoll();
    if (stopped_) return;
    std::weak_ptr<AudioCatalogue> weak = weak_from_this();
    timerUpdate_ =
        foundation::Timer::scheduled(options_.pollInterval, false, [weak](foundation::Timer&) {
            if (auto self = weak.lock()) self->reloadTables();
        });
}

void AudioCatalogue::cancelPoll() {
    if (timerUpdate_) timerUpdate_->invalidate();
    timerUpdate_.reset();
}

void AudioCatalogue::reloadTables() {
    if (stopped_ || rebuilding_ || loading_) return;
    cancelPoll();
    if (polling_) {
        repoll_ = true;
        return;
    }
    polling_ = true;
    repoll_ = false;

    PollResult request;
    request.generation = generation_;
    // The sizes are wanted only while the list is shown (a rebuild reads them anyway).
    request.measured = !isNewLoadSpisok_;
    std::vector<std::string> names;
    if (request.measured) names = spisokArray_;
    const fs::path folder = folder_;
    std::weak_ptr<AudioCatalogue> weak = weak_from_this();
    ++workers().running;
    dispatch::Queue::global().async(
        [weak, folder, names = std::move(names), result = std::move(request)]() mutable {
            result.listing = foundation::documents::listing(folder);
            result.bytes.reserve(names.size());
            for (const std::string& name : names) {
                result.bytes.push_back(
                    foundation::documents::fileSizeAtPath(fs::path(folder.string() + "/" + name)));
            }
            // The weak reference is only turned into a strong one on the main thread, where the
            // catalogue lives and dies.
            dispatch::Queue::main().async([weak, result = std::move(result)]() mutable {
                --workers().running;
                if (auto self = weak.lock()) self->applyPoll(std::move(result));
            });
        });
}

void AudioCatalogue::applyPoll(PollResult result) {
    polling_ = false;
    if (stopped_ || rebuilding_ || loading_) return;
    // Asked again meanwhile, or the playlist or the listing changed here since the poll began
    // (a deleted row's file may still be in its listing): the answer is out of date.
    if (repoll_ || result.generation != generation_) {
        reloadTables();
        return;
    }
    ++pollsAnswered_;

    spisokAll_ = std::move(result.listing);
    // By position: a reordered listing is a change too.
    const bool changed = spisokAll_ != spisokAllOld_;
    spisokAllOld_ = spisokAll_;

    if (changed) {
        if (!isNewLoadSpisok_) {
            isNewLoadSpisok_ = true;
            if (listener_) listener_->catalogueDidSeeChange();
        }
        schedulePoll();
        return;
    }
    if (isNewLoadSpisok_) {
        // The folder has been stable for one poll period: rebuild. The rebuild schedules the
        // next poll when it ends.
        isNewLoadSpisok_ = false;
        startRebuild();
        return;
    }
    if (result.measured) checkGrowingFiles(result.bytes);
    schedulePoll();
}

// --- Files that change size ------------------------------------------------------------------

void AudioCatalogue::checkGrowingFiles(const std::vector<std::optional<double>>& sizes) {
    // `sizes` are the playlist's files in its order (the poll was of this generation).
    const size_t n = std::min(sizes.size(), spisokArray_.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = spisokArray_[i];
        const std::optional<double>& bytes = sizes[i];
        if (!bytes) continue;
        auto known = knownBytes_.find(name);
        if (known != knownBytes_.end()) {
            if (known->second == *bytes) continue;
            known->second = *bytes;
            refreshEntry(name);
            continue;
        }
        knownBytes_.emplace(name, *bytes);
        if (foundation::documents::sizeText(*bytes) != sizeArray_[i]) refreshEntry(name);
    }
}

void AudioCatalogue::refreshEntry(const std::string& name) {
    if (!refreshing_.insert(name).second) return;
    std::weak_ptr<AudioCatalogue> weak = weak_from_this();
    const fs::path folder = folder_;
    ++workers().running;
    dispatch::Queue::global().async([weak, folder, name] {
        RvAudioManager::audioManager()->activateAudioSession();
        std::optional<Entry> entry = examine(folder, name);
        const std::optional<double> bytes =
            foundation::documents::fileSizeAtPath(fs::path(folder.string() + "/" + name));
        const std::string size = bytes ? foundation::documents::sizeText(*bytes) : "---";
        // The weak reference is only turned into a strong one on the main thread, where the
        // catalogue lives and dies.
        dispatch::Queue::main().async([weak, name, entry, size] {
            --workers().running;
            if (auto self = weak.lock()) self->applyRefresh(name, entry, size);
        });
    });
}

void AudioCatalogue::applyRefresh(const std::string& name, const std::optional<Entry>& entry,
                                  const std::string& sizeText) {
    refreshing_.erase(name);
    // A rebuild reads every entry afresh anyway; a deleted entry has nothing to refresh.
    if (stopped_ || rebuilding_ || isNewLoadSpisok_) return;
    auto it = std::find(spisokArray_.begin(), spisokArray_.end(), name);
    if (it == spisokArray_.end()) return;
    const size_t index = static_cast<size_t>(it - spisokArray_.begin());

    bool changed = sizeArray_[index] != sizeText;
    sizeArray_[index] = sizeText;
    // A file that no longer opens as sound (half written, say) keeps the duration it had.
    if (entry && duratArray_[index] != entry->durationText) {
        duratArray_[index] = entry->durationText;
        changed = true;
    }
    if (!changed) return;
    if (audioOutputUsable()) writeCache({spisokArray_, spisokAllOld_, sizeArray_, duratArray_});
    if (listener_) listener_->catalogueEntryDidChange(index);
}

// --- Tags ------------------------------------------------------------------------------------

void AudioCatalogue::readTags(const std::string& name, std::function<void(const TrackTags&)> done) {
    if (stopped_) return;
    std::weak_ptr<AudioCatalogue> weak = weak_from_this();
    const fs::path path = pathOf(name);
    // The environment is read here, not on the worker.
    const fs::path covers = TrackTags::coversFolder();
    ++workers().running;
    dispatch::Queue::global().async([weak, path, covers, done = std::move(done)] {
        TrackTags tags = TrackTags::read(path, covers);
        dispatch::Queue::main().async([weak, tags = std::move(tags), done] {
            --workers().running;
            auto self = weak.lock();
            if (self && !self->stopped_) done(tags);
        });
    });
}

// --- Deleting --------------------------------------------------------------------------------

void AudioCatalogue::forgetListingEntry(size_t row) {
    if (row >= spisokArray_.size()) return;
    auto it = std::find(spisokAllOld_.begin(), spisokAllOld_.end(), spisokArray_[row]);
    if (it != spisokAllOld_.end()) spisokAllOld_.erase(it);
    ++generation_;
}

void AudioCatalogue::removeEntry(size_t row) {
    if (row >= spisokArray_.size()) return;
    const std::string name = spisokArray_[row];
    // A failed removal is logged there; the entry leaves the list all the same.
    (void)foundation::documents::removeRecord(name);
    spisokArray_.erase(spisokArray_.begin() + static_cast<std::ptrdiff_t>(row));
    sizeArray_.erase(sizeArray_.begin() + static_cast<std::ptrdiff_t>(row));
    duratArray_.erase(duratArray_.begin() + static_cast<std::ptrdiff_t>(row));
    knownBytes_.erase(name);
    ++generation_;
}
