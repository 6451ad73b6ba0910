#include "library/audio/audio_track_choice.h"

namespace trackchoice {

uint32_t randomIndex(uint32_t randomValue, uint32_t count) {
    return count == 0 ? 0 : randomValue % count;
}

int32_t nextOnceStarted(int32_t n, uint32_t count, bool shuffle, uint32_t randomValue) {
    if (shuffle) return static_cast<int32_t>(randomIndex(randomValue, count));
    // Unsigned on purpose: no current track (−1) is not below count − 1, so it gives 0.
    if (static_cast<uint32_t>(n) < count - 1) return n + 1;
    return 0;
}

int32_t previousOnceStarted(int32_t n, uint32_t count, bool shuffle, uint32_t randomValue) {
    if (shuffle) return static_cast<int32_t>(randomIndex(randomValue, count));
    if (n >= 1) return n - 1;
    if (n == 0) return static_cast<int32_t>(count - 1);
    return 0;
}

int32_t nextBeforeStart(std::optional<int32_t> selected, uint32_t count, bool shuffle,
                        uint32_t randomValue) {
    if (shuffle) return static_cast<int32_t>(randomIndex(randomValue, count));
    if (!selected) return 0;
    return static_cast<uint32_t>(*selected) + 1 < count ? *selected + 1 : 0;
}

int32_t previousBeforeStart(std::optional<int32_t> selected, uint32_t count, bool shuffle,
                            uint32_t randomValue) {
    if (shuffle) return static_cast<int32_t>(randomIndex(randomValue, count));
    if (!selected) return 0;
    return *selected > 0 ? *selected - 1 : static_cast<int32_t>(count - 1);
}

int32_t playWithoutSelection(int32_t n, bool reloadPending, uint32_t count, bool shuffle,
                             uint32_t randomValue) {
    // A pending reload names a row only while there is a current track: a folder change since
    // the deletion has cleared it, and row −1 does not exist.
    if (reloadPending && n >= 0 && static_cast<uint32_t>(n) < count) return n;
    if (shuffle) return static_cast<int32_t>(randomIndex(randomValue, count));
    return 0;
}

Deletion afterDeletion(int32_t r, int32_t n, uint32_t count) {
    if (r == n) {
        // Compared as unsigned, as the index is everywhere: the last row moves the current
        // track to the new last row.
        const int32_t next =
            static_cast<uint32_t>(n) >= count - 1 ? static_cast<int32_t>(count) - 2 : n;
        return {next, true};
    }
    if (r < n) return {n - 1, false};
    return {n, false};
}

}  // namespace trackchoice
