/*
 * Answers a grouped table's questions from a copy of the decoder's info dictionary taken at
 * construction, while check marks and subtitle rows are read live from the decoder and the
 * captions. The table addresses rows by section number, and sectionKind() turns that number into a
 * Section, because the numbers shift when there are no captions. A tap changes the decoder or the
 * captions first and then reloads the table, so the marks are read back from them and not tracked
 * here. A small button that draws its own disc and letter follows at the end.
 */
#include "playback/movie_info_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/ui/core/drawing.h"

namespace {

// Shown for a General value the file does not have.
constexpr const char* kMissingValue = "-";

}  // namespace

// The body reads decoder_ and not the parameter, which has been moved from. captions_ is a plain
// pointer the panel does not own, so the captions must outlive the panel unless it is null.
MovieInfoPanel::MovieInfoPanel(RvMovieDecoderPtr decoder, const ui::Rect& frame,
                               MovieCaptions* captions, std::function<void()> captionsChosen)
    : decoder_(std::move(decoder)),
      captions_(captions),
      captionsChosen_(std::move(captionsChosen)) {
    // The dictionary is made once by the decoder and does not change afterwards (also not when
    // the audio stream changes), so one copy serves for the panel's life.
    if (decoder_) info_ = decoder_->info();
    // Without a decoder info_ is still a JSON null. As an empty object it finds no key, so the
    // General rows show the dash and the stream and metadata lists are empty.
    if (!info_.is_object()) info_ = nlohmann::json::object();

    tableView_ = ui::TableView::create(frame, ui::TableViewStyle::Grouped);
    tableView_->setName("tableView");
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    tableView_->setAutoresizingMask(ui::FlexibleSize | ui::FlexibleMargins);
    // The table gets the panel as its source only after info_ is filled, so even a question asked
    // at once finds the data.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

MovieInfoPanel::~MovieInfoPanel() {
    // The table may outlive the panel for a moment (an animation holds it); it must not call
    // back into a panel that is gone.
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
}

// A missing key answers a shared empty array, which is static so that the returned reference stays
// valid. The type of a value that is present is not checked here; callers test the entries they
// read.
const nlohmann::json& MovieInfoPanel::list(const char* key) const {
    static const nlohmann::json empty = nlohmann::json::array();
    auto it = info_.find(key);
    if (it == info_.end()) return empty;
    return *it;
}

std::string MovieInfoPanel::formatText() const {
    auto it = info_.find("format");
    if (it == info_.end() || !it->is_string()) return kMissingValue;
    return it->get<std::string>();
}

std::string MovieInfoPanel::bitrateText() const {
    // A container that states no bit rate shows the same dash as a missing format rather
    // than a made-up "0 kb/s".
    auto it = info_.find("bitrate");
    // A bit rate stored as a floating-point number or a string counts as missing too.
    if (it == info_.end() || !it->is_number_integer()) return kMissingValue;
    // The division drops the remainder: 128500 shows as "128 kb/s".
    return foundation::format("%d kb/s", it->get<int>() / 1000);
}

std::string MovieInfoPanel::capitalized(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        // std::isspace and std::toupper are undefined for negative values, which a plain char may
        // hold for bytes from 0x80 up.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            wordStart = true;
            continue;
        }
        // Bytes of multi-byte UTF-8 characters are left as they are.
        if (u < 0x80) c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
        // Any byte that is not white space ends the word start, also a digit or part of a
        // multi-byte character: "2ND take" becomes "2nd Take".
        wordStart = false;
    }
    return out;
}

// The answer is not stored. The section count and sectionKind() both ask again, so if choices
// appear or vanish, the table's section numbers are out of step until it reloads.
bool MovieInfoPanel::hasSubtitles() const {
    return captions_ && !captions_->choices().empty();
}

MovieInfoPanel::Section MovieInfoPanel::sectionKind(int section) const {
    // General, Video and Audio come before the optional section, so their numbers are the same
    // with or without captions.
    if (section < SectionSubtitles || hasSubtitles()) return static_cast<Section>(section);
    // Without captions table section 3 is Metadata, whose enum value is 4. A number beyond that,
    // such as 4, becomes 5, which names no section and gets 0 rows.
    return section == SectionSubtitles ? SectionMetadata : static_cast<Section>(section + 1);
}

int MovieInfoPanel::numberOfSections(ui::TableView&) {
    // The enum values serve as counts: 4 + 1 = 5 sections with captions, 4 without.
    return hasSubtitles() ? SectionMetadata + 1 : SectionMetadata;
}

int MovieInfoPanel::numberOfRowsInSection(ui::TableView&, int section) {
    switch (sectionKind(section)) {
        case SectionGeneral:
            return 2;
        case SectionVideo:
            return static_cast<int>(list("video").size());
        case SectionAudio:
            return static_cast<int>(list("audio").size());
        // sectionKind() gives this value for section 3 only when hasSubtitles() holds, so
        // captions_ is not null here.
        case SectionSubtitles:
            // "None", then the sources.
            return static_cast<int>(captions_->choices().size()) + 1;
        case SectionMetadata:
            return static_cast<int>(list("metadata").size());
        default:
            return 0;
    }
}

std::string MovieInfoPanel::titleForHeaderInSection(ui::TableView&, int section) {
    switch (sectionKind(section)) {
        case SectionGeneral:
            return foundation::localized("General");
        case SectionVideo:
            return foundation::localized("Video");
        case SectionAudio:
            return foundation::localized("Audio");
        case SectionSubtitles:
            return foundation::localized("Subtitles");
        case SectionMetadata:
            return foundation::localized("Metadata");
        default:
            return {};
    }
}

// The style counts only when a cell is made; a recycled one keeps the style it was born with. An
// identifier must therefore go with one style throughout.
ui::TableViewCell::Ptr MovieInfoPanel::dequeue(ui::TableView& table, const char* identifier,
                                               ui::TableViewCellStyle style) {
    ui::TableViewCell::Ptr cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = ui::TableViewCell::create(style, identifier);
        // The rows are read, not chosen: none lights up when touched.
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return cell;
}

ui::TableViewCell::Ptr MovieInfoPanel::cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& path) {
    ui::TableViewCell::Ptr cell;
    switch (sectionKind(path.section)) {
        case SectionGeneral: {
            cell = dequeue(table, kValueCellIdentifier, ui::TableViewCellStyle::Value1);
            if (path.row == 0) {
                cell->textLabel()->setText("Format");
                cell->detailTextLabel()->setText(formatText());
            } else {
                cell->textLabel()->setText("Bitrate");
                cell->detailTextLabel()->setText(bitrateText());
            }
            break;
        }
        case SectionVideo:
        case SectionAudio: {
            // The raw section number can be compared here because Audio lies before the section
            // that may be absent.
            const bool audio = path.section == SectionAudio;
            cell = dequeue(table, audio ? kAudioCellIdentifier : kVideoCellIdentifier,
                           ui::TableViewCellStyle::Default);
            const nlohmann::json& streams = list(audio ? "audio" : "video");
            const auto& label = cell->textLabel();
            label->setFont(ui::Font::system(kStreamFontSize));
            label->setNumberOfLines(2);
            // A row past the end or an entry that is not a string gives an empty label;
            // get<std::string>() would throw on another type.
            label->setText(path.row < static_cast<int>(streams.size()) &&
                                   streams[path.row].is_string()
                               ? streams[path.row].get<std::string>()
                               : std::string());
            bool checked = false;
            if (audio && decoder_) checked = decoder_->selectedAudioStream() == path.row;
            // None is set explicitly, since a recycled cell may still carry the mark of its former
            // row.
            cell->setAccessoryType(checked ? ui::TableViewCellAccessory::Checkmark
                                           : ui::TableViewCellAccessory::None);
            break;
        }
        case SectionSubtitles: {
            cell = dequeue(table, kSubtitleCellIdentifier, ui::TableViewCellStyle::Default);
            const std::vector<std::string> choices = captions_->choices();
            const auto& label = cell->textLabel();
            label->setFont(ui::Font::system(kStreamFontSize));
            label->setNumberOfLines(2);
            // Row 0 is "None" and becomes choice -1; row 2 becomes choice 1, the second source.
            // selectedChoice() is compared on the same scale.
            const int choice = path.row - 1;
            label->setText(choice < 0 ? foundation::localized("None")
                           : choice < static_cast<int>(choices.size())
                               ? choices[static_cast<size_t>(choice)]
                               : std::string());
            cell->setAccessoryType(captions_->selectedChoice() == choice
                                       ? ui::TableViewCellAccessory::Checkmark
                                       : ui::TableViewCellAccessory::None);
            break;
        }
        default: {
            cell = dequeue(table, kMetadataCellIdentifier, ui::TableViewCellStyle::Value1);
            const nlohmann::json& metadata = list("metadata");
            auto it = metadata.begin();
            // Metadata is a JSON object, whose iterators cannot jump by an offset, so std::advance
            // steps to the row one entry at a time. The clamp makes a row beyond the last entry
            // stop at end(), which must not be read.
            std::advance(it, std::min<int>(path.row, static_cast<int>(metadata.size())));
            if (it != metadata.end()) {
                cell->textLabel()->setText(capitalized(it.key()));
                // A value that is not a string is shown as its JSON text, so the number 7 reads
                // "7".
                cell->detailTextLabel()->setText(it->is_string() ? it->get<std::string>()
                                                                 : it->dump());
            }
            break;
        }
    }
    return cell;
}

void MovieInfoPanel::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, false);
    if (sectionKind(path.section) == SectionSubtitles) {
        const int choice = path.row - 1;
        // Tapping the row already in force neither reloads the table nor calls captionsChosen_.
        if (captions_->selectedChoice() == choice) return;
        captions_->selectChoice(choice);
        // The check mark follows the choice that took (none when a stream failed to open).
        table.reloadData();
        // Called after the attempt whether or not the choice took, so a listener has to ask the
        // captions what is selected now.
        if (captionsChosen_) captionsChosen_();
        return;
    }
    // Taps on General, Video and Metadata rows end here, as do audio taps without a decoder.
    if (sectionKind(path.section) != SectionAudio || !decoder_) return;
    {
        // A decode batch may still be running on the player's queue; the switch waits for it.
        std::lock_guard<std::recursive_mutex> lock(decoder_->monitor());
        // Compared under the same lock as the switch, so the selection cannot change in between by
        // code that holds the monitor.
        if (decoder_->selectedAudioStream() == path.row) return;
        // The row number is the index among the audio streams. The lock ends with this block,
        // before the reload, so decoding need not wait for the table.
        decoder_->setSelectedAudioStream(path.row);
    }
    // The check mark follows the decoder: on the chosen row when it took the stream, on no row
    // when the switch failed and left the file without sound.
    table.reloadData();
}

// --- The info button ---------------------------------------------------------------------------

namespace {

constexpr double kInfoDiscDiameter = 18.0;
constexpr double kInfoFontSize = 13.0;
constexpr ui::Color kInfoDiscColor{0.25f, 0.25f, 0.27f, 1.0f};

}  // namespace

MovieInfoButton::MovieInfoButton(const ui::Rect& frame) : ui::Button(Type::Custom, frame) {
    // The disc does not fill the frame, so what lies behind the button has to show through around
    // it.
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setShowsTouchWhenHighlighted(true);
}

void MovieInfoButton::draw(cairo_t* cr, const ui::Rect& bounds) {
    // The disc shrinks with a small frame and does not grow with a large one: 24 by 24 gives 18,
    // 12 by 30 gives 12.
    const double d = std::min({kInfoDiscDiameter, bounds.width(), bounds.height()});
    const ui::Rect disc(bounds.midX() - d / 2, bounds.midY() - d / 2, d, d);
    cairo_save(cr);
    cairo_arc(cr, disc.midX(), disc.midY(), d / 2, 0, 2 * M_PI);
    ui::setSourceColor(cr, isHighlighted() ? kInfoDiscColor.withAlpha(0.6f) : kInfoDiscColor);
    cairo_fill(cr);
    ui::TextStyle style;
    style.font = ui::Font::boldSystem(kInfoFontSize);
    style.color = ui::Color::whiteColor();
    style.alignment = ui::TextAlignment::Center;
    ui::drawText(cr, "i", disc, style);
    // Restored before the base class draws, so that it starts from the caller's drawing state and
    // not from the colours set here.
    cairo_restore(cr);
    // The base adds the glow while the finger is on the button.
    ui::Button::draw(cr, bounds);
}
