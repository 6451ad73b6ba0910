// Captions in the video player: where they come from and the two lines that show them.
//
// A file opened in the player may have a SubRip file beside it (holiday.srt for holiday.mp4,
// read by the parser of subtitles.h) and text subtitle streams inside it, which the decoder
// decodes with the file's other packets (RvMovieDecoder's subtitle streams). The player starts
// with the file beside it when that has cues, else with the stream marked default, else with the
// first stream; the information panel offers every source and none.
//
// A source's cues are one table of the same form for both kinds. The file's table is read once;
// a stream's table grows as the decoder meets its events and keeps them, so that a seek back
// finds the cues it has passed. The lines show the first cue with start < t < end at the
// engine's position t: they follow a seek, and stay as they are while playback is paused.
//
// The lines look like the captions the video list draws over the platform's player: grey text,
// centred, the system font at 14 points on a phone and 24 on a tablet, one label per line.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/RvMovieDecoder.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/core/view.h"
#include "playback/subtitles.h"

namespace captions {

// Font sizes of the caption lines, and the height of one line.
inline constexpr double kCaptionFontSizePhone = 14;
inline constexpr double kCaptionFontSizePad = 24;
inline constexpr double kCaptionLineHeightPhone = 15;
inline constexpr double kCaptionLineHeightPad = 30;

// One caption line: an empty label with the captions' look for a phone or a tablet.
ui::Label::Ptr captionLabel(const char* name, bool pad);

}  // namespace captions

class MovieCaptions {
  public:
    enum class Source { None, Sidecar, Stream };

    // How long an event whose stream does not say when it ends stays, unless the next one
    // starts sooner.
    static constexpr float kOpenEventSeconds = 5.0f;

    MovieCaptions() = default;
    MovieCaptions(const MovieCaptions&) = delete;
    MovieCaptions& operator=(const MovieCaptions&) = delete;

    // The file the player opened: selects its default text stream, if it has any (before the
    // first batch, so that no event is read past). Whatever was loaded for another file goes.
    void attachDecoder(RvMovieDecoderPtr decoder);
    const RvMovieDecoderPtr& decoder() const { return decoder_; }

    // The cues of the file beside the video, shown from now on when there is at least one and
    // no choice was made in the panel before they came. `name` is the file's name.
    void setSidecar(std::string name, captions::SubtitleCues cues);
    bool hasSidecar() const { return !sidecar_.empty(); }

    // --- The choice ---------------------------------------------------------------------------
    // The sources to choose from, as the panel lists them: the file beside the video (its
    // name), then each text stream (the decoder's description).
    std::vector<std::string> choices() const;
    // The chosen entry of choices(), -1 for none.
    int selectedChoice() const;
    // Chooses an entry of choices(), or none with -1. Answers whether it took.
    bool selectChoice(int choice);

    Source source() const { return source_; }

    // --- The cues -----------------------------------------------------------------------------
    // Takes in the events the decoder has decoded since the last call.
    void collect();
    // The shown source's cue table (empty for none).
    const captions::SubtitleCues& cues() const;
    // The index of the cue shown at `t` seconds, -1 for none.
    int cueAt(double t) const;

    // --- The lines ----------------------------------------------------------------------------
    // Makes the two lines and inserts them into `parent` at `index`, as wide as it, sized for a
    // tablet or a phone; they keep their distance from its bottom edge as it resizes.
    void addLines(const ui::View::Ptr& parent, size_t index, bool pad);
    // Collects, then shows the cue at `t` on the lines, if they were made. The texts change only
    // when the cue does.
    void show(double t);
    // Moves the lines so that the lower one ends `bottom` points from the top of their parent.
    void placeLines(double bottom);
    // The gap below the lower line when nothing else is at the bottom of the screen.
    double bottomMargin() const;

    const ui::Label::Ptr& firstLabel() const { return firstLabel_; }
    const ui::Label::Ptr& secondLabel() const { return secondLabel_; }

  private:
    // A stream's cues, and which of them the stream left open-ended.
    struct StreamCues {
        captions::SubtitleCues cues;
        std::vector<bool> openEnded;
    };
    void addEvent(StreamCues& track, const RvMovieDecoder::SubtitleCue& event);

    RvMovieDecoderPtr decoder_;
    // The text streams' descriptions, one per stream.
    std::vector<std::string> streamNames_;
    std::string sidecarName_;
    captions::SubtitleCues sidecar_;
    // Cues met so far of each stream chosen during this file (by its index among the streams).
    std::map<int, StreamCues> streams_;
    Source source_ = Source::None;
    int stream_ = -1;
    bool chosenInPanel_ = false;

    ui::Label::Ptr firstLabel_;
    ui::Label::Ptr secondLabel_;
    bool pad_ = false;
};
