/*
 * Builds the caption tables of an open video and draws the current cue on two labels.
 * attachDecoder resets everything tied to a file and must come before setSidecar, because it
 * clears the sidecar's cues too. After that, show drives the work: it drains the decoder's events
 * into the chosen stream's table, looks up the cue at the given time and sets the label texts.
 * source_ and stream_ hold the choice together, and stream_ is 0 or more exactly when source_ is
 * Stream.
 */
#include "playback/movie_captions.h"

#include <mutex>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"

namespace captions {

ui::Label::Ptr captionLabel(const char* name, bool pad) {
    auto label = ui::Label::create();
    label->setName(name);
    label->setText(std::string());
    label->setTextColor(ui::Color::gray());
    label->setFont(ui::Font::system(pad ? kCaptionFontSizePad : kCaptionFontSizePhone));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    // Touches on the caption text fall through to the view beneath.
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace captions

namespace {

// The lines' distance from the bottom edge when nothing else is there, and the gap between the
// lines, as the captions over the platform's player have them (phone, tablet).
constexpr double kBottomMarginPhone = 10;
constexpr double kBottomMarginPad = 8;
constexpr double kLineGapPhone = 5;
constexpr double kLineGapPad = 10;

// cues() returns a reference, so the empty answer needs an object that outlives the call.
const captions::SubtitleCues kNoCues;

}  // namespace

void MovieCaptions::attachDecoder(RvMovieDecoderPtr decoder) {
    decoder_ = std::move(decoder);
    sidecarName_.clear();
    sidecar_ = {};
    streams_.clear();
    source_ = Source::None;
    stream_ = -1;
    chosenInPanel_ = false;
    streamNames_.clear();
    if (!decoder_) return;
    // Read once: the streams do not change while the file is open, and the decoder's
    // dictionary is not to be asked for while a batch runs.
    const nlohmann::json info = decoder_->info();
    const auto described = info.find("subtitle");
    const size_t count = decoder_->subtitleStreamsCount();
    for (size_t i = 0; i < count; ++i) {
        const bool text =
            described != info.end() && i < described->size() && (*described)[i].is_string();
        // A stream without a usable description still gets an empty entry, so that positions in
        // streamNames_ stay equal to the decoder's stream indexes.
        streamNames_.push_back(text ? (*described)[i].get<std::string>() : std::string());
    }
    const int index = decoder_->defaultSubtitleStream();
    if (index >= 0 && decoder_->setSelectedSubtitleStream(index)) {
        source_ = Source::Stream;
        stream_ = index;
    }
}

void MovieCaptions::setSidecar(std::string name, captions::SubtitleCues cues) {
    sidecarName_ = std::move(name);
    sidecar_ = std::move(cues);
    // The cues are stored even after a choice in the panel, so the file still appears in
    // choices(). The entries of the streams then move down by one.
    if (sidecar_.empty() || chosenInPanel_) return;
    // The file beside the video wins over the streams inside it.
    if (decoder_) decoder_->setSelectedSubtitleStream(-1);
    source_ = Source::Sidecar;
    stream_ = -1;
}

std::vector<std::string> MovieCaptions::choices() const {
    std::vector<std::string> list;
    if (hasSidecar()) list.push_back(sidecarName_);
    list.insert(list.end(), streamNames_.begin(), streamNames_.end());
    return list;
}

// The inverse of selectChoice: the sidecar, when present, takes entry 0 and pushes the streams
// down by one. With a sidecar, stream 1 is entry 2; without one it is entry 1.
int MovieCaptions::selectedChoice() const {
    const int offset = hasSidecar() ? 1 : 0;
    switch (source_) {
        case Source::Sidecar:
            return 0;
        case Source::Stream:
            return stream_ + offset;
        case Source::None:
            break;
    }
    return -1;
}

bool MovieCaptions::selectChoice(int choice) {
    chosenInPanel_ = true;
    const int offset = hasSidecar() ? 1 : 0;
    const int stream = choice - offset;
    if (choice == -1 || (choice == 0 && hasSidecar())) {
        if (decoder_) decoder_->setSelectedSubtitleStream(-1);
        source_ = choice == -1 ? Source::None : Source::Sidecar;
        stream_ = -1;
        return true;
    }
    // An entry outside the list leaves the source as it was, while a refusal by the decoder below
    // ends with no captions.
    if (!decoder_ || stream < 0 || stream >= static_cast<int>(streamNames_.size())) return false;
    if (!decoder_->setSelectedSubtitleStream(stream)) {
        source_ = Source::None;
        stream_ = -1;
        return false;
    }
    source_ = Source::Stream;
    stream_ = stream;
    return true;
}

void MovieCaptions::collect() {
    if (!decoder_) return;
    std::vector<RvMovieDecoder::SubtitleCue> events = decoder_->takeSubtitleCues();
    // The events are taken before this check, so those that arrive while no stream is chosen are
    // dropped and cannot land in the table of a stream chosen later.
    if (events.empty() || stream_ < 0) return;
    StreamCues& track = streams_[stream_];
    for (const RvMovieDecoder::SubtitleCue& event : events) addEvent(track, event);
}

void MovieCaptions::addEvent(StreamCues& track, const RvMovieDecoder::SubtitleCue& event) {
    // Text the decoder passes on as it was in the file need not be UTF-8.
    const std::string text = captions::decodeSubtitleText(
        event.ass ? captions::plainTextOfAssEvent(event.text) : event.text);
    if (text.empty()) return;
    // Written as a negation so that an end equal to the start, before it, or NaN counts as open.
    // An event at 12 s without a usable end provisionally lasts until 17 s.
    const bool openEnded = !(event.end > event.start);
    const float end = openEnded ? event.start + kOpenEventSeconds : event.end;
    captions::SubtitleCues& cues = track.cues;
    const int index = captions::insertCue(cues, event.start, end, text);
    // Nothing was inserted, so openEnded must not grow either: it runs parallel to the cue table,
    // index for index.
    if (index < 0) return;
    const auto at = static_cast<size_t>(index);
    track.openEnded.insert(track.openEnded.begin() + static_cast<std::ptrdiff_t>(at), openEnded);
    // An event left open ends where the next one starts.
    if (at > 0 && track.openEnded[at - 1] && cues.endTitre[at - 1] > event.start) {
        // An open cue from 10 to 15 s is cut to 12 when an event at 12 arrives. Its flag stays
        // set, so a later event at 11 can shorten it again.
        cues.endTitre[at - 1] = event.start;
    }
    // After a seek back, an open event can land before a cue already in the table. One at 10 s,
    // provisionally ending at 15, then stops at 12 if the next cue starts there.
    if (openEnded && at + 1 < cues.size() && cues.endTitre[at] > cues.startTitre[at + 1]) {
        cues.endTitre[at] = cues.startTitre[at + 1];
    }
}

const captions::SubtitleCues& MovieCaptions::cues() const {
    switch (source_) {
        case Source::Sidecar:
            return sidecar_;
        case Source::Stream: {
            // A chosen stream has no table until its first event arrives.
            const auto it = streams_.find(stream_);
            return it == streams_.end() ? kNoCues : it->second.cues;
        }
        case Source::None:
            break;
    }
    return kNoCues;
}

int MovieCaptions::cueAt(double t) const {
    return captions::cueIndexAt(cues(), t);
}

void MovieCaptions::addLines(const ui::View::Ptr& parent, size_t index, bool pad) {
    pad_ = pad;
    firstLabel_ = captions::captionLabel("captionFirstLine", pad);
    secondLabel_ = captions::captionLabel("captionSecondLine", pad);
    for (const ui::Label::Ptr& line : {firstLabel_, secondLabel_}) {
        line->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        parent->insertSubviewAt(line, index++);
    }
    placeLines(parent->bounds().height() - bottomMargin());
}

double MovieCaptions::bottomMargin() const {
    return pad_ ? kBottomMarginPad : kBottomMarginPhone;
}

void MovieCaptions::placeLines(double bottom) {
    if (!firstLabel_ || !secondLabel_) return;
    const ui::View::Ptr parent = firstLabel_->superview();
    const double width = parent ? parent->bounds().width() : firstLabel_->frame().width();
    const double height =
        pad_ ? captions::kCaptionLineHeightPad : captions::kCaptionLineHeightPhone;
    const double gap = pad_ ? kLineGapPad : kLineGapPhone;
    // On a phone with bottom at 470, the lower line spans 455 to 470 and the upper one 435 to 450,
    // leaving the gap of 5 between them.
    secondLabel_->setFrame(ui::Rect(0, bottom - height, width, height));
    firstLabel_->setFrame(ui::Rect(0, bottom - 2 * height - gap, width, height));
}

void MovieCaptions::show(double t) {
    // Runs first because it can insert cues and so shift indexes; the table is searched only
    // afterwards.
    collect();
    if (!firstLabel_ || !secondLabel_) return;
    const captions::SubtitleCues& table = cues();
    const int index = captions::cueIndexAt(table, t);
    // Meaningless when index is -1, so both uses below test index first.
    const auto at = static_cast<size_t>(index);
    const std::string first = index < 0 ? std::string() : table.firstStroka[at];
    const std::string second = index < 0 ? std::string() : table.secondStroka[at];
    if (firstLabel_->text() != first) firstLabel_->setText(first);
    if (secondLabel_->text() != second) secondLabel_->setText(second);
}
