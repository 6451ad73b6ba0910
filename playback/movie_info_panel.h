// The video player's information panel: a grouped table that tells what the open file holds,
// in four sections: General (container format and bit rate), Video and Audio (one row per
// stream of that kind, as the decoder describes it) and Metadata (the container's tags). The
// audio row of the stream that plays carries a check mark; choosing another audio row switches
// the decoder to that stream. A file with captions (a subtitle file beside it, text subtitle
// streams inside it) has a fifth section after Audio, Subtitles: a row "None", then one row per
// source (MovieCaptions::choices()); the check mark is on the one shown, and a tap shows another
// or none.
//
// The player owns the panel and moves its table in and out of sight; the panel only fills
// and answers the table. Also here: the small round "i" button of the player's top bar that
// opens and closes the panel.
//
// Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include <functional>

#include "engine/RvMovieDecoder.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "playback/movie_captions.h"

class MovieInfoPanel : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    // The sections in the order they are shown; Subtitles only when there are captions to
    // choose, so the table's section numbers follow sectionKind().
    enum Section {
        SectionGeneral = 0,
        SectionVideo,
        SectionAudio,
        SectionSubtitles,
        SectionMetadata
    };

    static constexpr const char* kValueCellIdentifier = "ValueCell";
    static constexpr const char* kVideoCellIdentifier = "VideoCell";
    static constexpr const char* kAudioCellIdentifier = "AudioCell";
    static constexpr const char* kMetadataCellIdentifier = "MetadataCell";
    static constexpr const char* kSubtitleCellIdentifier = "SubtitleCell";
    // Font size of the stream descriptions, which take up to two lines.
    static constexpr double kStreamFontSize = 14.0;

    // A table of `frame` (the player's root view's size) over `decoder`'s information, and the
    // choice of `captions` (the player's; may be null for none) whose changes `captionsChosen`
    // hears.
    MovieInfoPanel(RvMovieDecoderPtr decoder, const ui::Rect& frame,
                   MovieCaptions* captions = nullptr, std::function<void()> captionsChosen = {});
    ~MovieInfoPanel() override;
    MovieInfoPanel(const MovieInfoPanel&) = delete;
    MovieInfoPanel& operator=(const MovieInfoPanel&) = delete;

    const ui::TableView::Ptr& tableView() const { return tableView_; }

    // The texts of the General rows.
    std::string formatText() const;
    std::string bitrateText() const;

    // Every word (a run of characters between white space) with its first letter upper case
    // and the rest lower case, as metadata keys are shown ("major_brand" → "Major_brand").
    static std::string capitalized(const std::string& text);

    // What the table's section `section` shows.
    Section sectionKind(int section) const;

    // TableViewDataSource.
    int numberOfSections(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& table,
                                                 const ui::IndexPath& path) override;
    std::string titleForHeaderInSection(ui::TableView& table, int section) override;

    // TableViewDelegate: an audio row switches the decoder's audio stream; a subtitle row the
    // captions.
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  private:
    const nlohmann::json& list(const char* key) const;
    ui::TableViewCell::Ptr dequeue(ui::TableView& table, const char* identifier,
                                   ui::TableViewCellStyle style);

    bool hasSubtitles() const;

    RvMovieDecoderPtr decoder_;
    MovieCaptions* captions_;
    std::function<void()> captionsChosen_;
    nlohmann::json info_;
    ui::TableView::Ptr tableView_;
};

// The round "i" button that opens the information panel: a dark grey disc with a white "i",
// drawn in code so that it reads on the top bar's light grey.
class MovieInfoButton : public ui::Button {
  public:
    static constexpr double kSize = 24.0;

    explicit MovieInfoButton(const ui::Rect& frame);
    std::string className() const override { return "InfoButton"; }
    void draw(cairo_t* cr, const ui::Rect& bounds) override;
};
