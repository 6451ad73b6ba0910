// The rules by which the audio player picks the track that next, previous and play start, and
// how deleting a row moves the current track. They are pure functions of the playlist's
// length, the current index, the selected row and the shuffle switch, so the screen and the
// tests share them.
//
// The current index is a signed 32-bit number with −1 for "no current track", and some rules
// compare it with the playlist's length as an unsigned number: −1 then reads as a huge index,
// which is what makes "next" from no current track start the first track.
#pragma once

#include <cstdint>
#include <optional>

namespace trackchoice {

// `randomValue` is the pseudo-random generator's next value (non-negative); the rules that use
// it take its unsigned remainder by the count. Every rule expects count > 0.
uint32_t randomIndex(uint32_t randomValue, uint32_t count);

// Next once a track has been started: random with shuffle on; otherwise n + 1 while n, compared
// as unsigned, is below count − 1, else 0 (the last track wraps to the first, none gives 0).
int32_t nextOnceStarted(int32_t n, uint32_t count, bool shuffle, uint32_t randomValue);
// Previous once started: random with shuffle on; otherwise n − 1 for n ≥ 1, count − 1 for
// n = 0 (the first wraps to the last), 0 without a current track.
int32_t previousOnceStarted(int32_t n, uint32_t count, bool shuffle, uint32_t randomValue);
// Before the first start next and previous only move the selection: from the selected row one
// on (wrapping) or, without a selected row, to the first row; random with shuffle on.
int32_t nextBeforeStart(std::optional<int32_t> selected, uint32_t count, bool shuffle,
                        uint32_t randomValue);
int32_t previousBeforeStart(std::optional<int32_t> selected, uint32_t count, bool shuffle,
                            uint32_t randomValue);
// Play with no selected row: the current index when its track must be loaded again
// (reloadPending) and there is one, else random with shuffle on, else the first row.
int32_t playWithoutSelection(int32_t n, bool reloadPending, uint32_t count, bool shuffle,
                             uint32_t randomValue);

// What deleting row r does to the current index n (count is the playlist's length before the
// deletion). Deleting the current track stops it: the index stays (the track that moves up
// into its place is the next one played) unless it was the last row, when it becomes the new
// last row (−1 when the list becomes empty), and the track must be loaded again. Deleting a
// row above moves the index up by one; a row below changes nothing.
struct Deletion {
    int32_t n;
    bool currentDeleted;
};
Deletion afterDeletion(int32_t r, int32_t n, uint32_t count);

}  // namespace trackchoice
