// The video player's information panel: a grouped table that tells what the open file holds,
// in four sections: General (container format and bit rate), Video and Audio (one row per
// stream of that kind, as the decoder describes it) and Metadata (the container's tags). The
// audio row of the stream that plays carries a check mark; choosing another audio row switches
// the decoder to that stream.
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

#include "engine/RvMovieDecoder.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"

class MovieInfoPanel : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    enum Section { SectionGeneral = 0, SectionVideo, SectionAudio, SectionMetadata, SectionCount };

    static constexpr const char* kValueCellIdentifier = "ValueCell";
    static constexpr const char* kVideoCellIdentifier = "VideoCell";
    static constexpr const char* kAudioCellIdentifier = "AudioCell";
    static constexpr const char* kMetadataCellIdentifier = "MetadataCell";
    // Font size of the stream descriptions, which take up to two lines.
    static constexpr double kStreamFontSize = 14.0;

    // A table of `frame` (the player's root view's size) over `decoder`'s information.
    MovieInfoPanel(RvMovieDecoderPtr decoder, const ui::Rect& frame);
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

    // TableViewDataSource.
    int numberOfSections(ui::TableView&) override { return SectionCount; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& table,
                                                 const ui::IndexPath& path) override;
    std::string titleForHeaderInSection(ui::TableView& table, int section) override;

    // TableViewDelegate: an audio row switches the decoder's audio stream.
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  private:
    const nlohmann::json& list(const char* key) const;
    ui::TableViewCell::Ptr dequeue(ui::TableView& table, const char* identifier,
                                   ui::TableViewCellStyle style);

    RvMovieDecoderPtr decoder_;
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
