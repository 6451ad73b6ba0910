// libFuzzer target: the subtitle reader on any bytes. The text decoding must always give valid
// UTF-8, the parser must never fail on a malformed block, and the cue tables must stay parallel
// with a lookup that answers for every cue's own times. The same bytes also go through the plain
// text of a stream's event and into a stream's table.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "playback/subtitles.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = captions::decodeSubtitleText(bytes);
    FUZZ_CHECK(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));

    const captions::SubtitleCues cues = captions::parseSubRip(text);
    const size_t n = cues.size();
    FUZZ_CHECK(cues.endTitre.size() == n && cues.firstStroka.size() == n &&
               cues.secondStroka.size() == n);
    for (size_t i = 0; i < n; ++i) {
        const int at = captions::cueIndexAt(cues, cues.startTitre[i]);
        FUZZ_CHECK(at >= -1 && at < static_cast<int>(n));
        // A cue is never shown at its own start: the bounds are strict.
        FUZZ_CHECK(at != static_cast<int>(i));
    }
    // The raw bytes too, as a file that skipped the decoding would give them.
    (void)captions::parseSubRip(bytes);

    // The same bytes as a decoded subtitle stream's event, added to a table twice: one cue.
    const std::string plain = captions::plainTextOfAssEvent(text);
    captions::SubtitleCues events;
    const int first = captions::insertCue(events, 1, 2, plain);
    FUZZ_CHECK(first == 0 && captions::insertCue(events, 1, 2, plain) == -1 && events.size() == 1);
    return 0;
}
