// VideoTable: the video list. It lists the documents folder's videos, one row each with a
// thumbnail, the name, the picture size, the duration and the file size, and plays the video a
// person taps: in the platform's native full-screen player with the captions of its ".srt" file
// when the platform can picture the file at 0.1 s, otherwise in the application's own player
// (RvMovieViewController), presented over the list. A back button returns to the menu and an
// info button opens the information page.
//
// The list is built once per screen, on a worker: the table has no rows until it comes (a
// folder of thousands of entries takes a while to list and sort). Files added or removed while
// it is shown appear on the next visit. The screen's static layout comes from "VideoTable",
// "VideoTable_5" or "VideoTable-ipad", chosen by the screen that creates it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/video/captions.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/movie_player.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/core/view_controller.h"

class VideoTable : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
  public:
    // Makes the information screen the info button opens, with `parent` as the screen that
    // dismisses it. The menu supplies it (the information screens belong to the application
    // shell, above this library).
    using InfoScreenMaker =
        std::function<ui::ViewController::Ptr(const ui::ViewController::Ptr& parent)>;

    explicit VideoTable(std::string layoutName);
    ~VideoTable() override;

    std::string className() const override { return "VideoTable"; }

    // The screen that presented this one; the back button asks it to dismiss the list.
    const ui::ViewController::Ptr& parentController() const { return parentController_; }
    void setParentController(ui::ViewController::Ptr parent) {
        parentController_ = std::move(parent);
    }
    void setInfoScreenMaker(InfoScreenMaker maker) { infoScreenMaker_ = std::move(maker); }

    // Logs "loadView", then builds the layout.
    void loadView() override;
    // Drops the record list and lists the folder afresh on a worker; the table is reloaded
    // when the list comes.
    void viewDidLoad() override;

    // Actions of the layout's buttons ("backButton:", "infoButAction:").
    void backButton();
    void infoButAction();

    // The video record list (spisokArray): the one the worker listed, or, asked before it
    // came, listed here and then (the table is reloaded with it); then kept.
    const std::vector<std::string>& records();
    // Whether the record list is there (the worker's has come, or records() made it).
    bool hasRecords() const { return spisokArray_.has_value(); }

    // The table's data source and delegate: one section, a row per record.
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& table,
                                                 const ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    // The native player is about to leave full screen: the captions and the player's view go
    // (the player itself stays until the next tap).
    void fullScreenPlayerExit();

    // All four orientations; the captions follow.
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // What the screen holds (tests and automation look at these).
    const media::MoviePlayer::Ptr& videoPlayer() const { return videoPlayer_; }
    const ui::View::Ptr& playerVideoView() const { return playerVideoView_; }
    const ui::TableView::Ptr& table() const { return table_; }
    const video::VideoCaptions& captions() const { return captions_; }

  private:
    void playNatively(const std::string& name);
    void stopObservingPlayer();

    ui::TableView::Ptr table_;
    ui::View::Ptr playerVideoView_;
    ui::ViewController::Ptr parentController_;
    InfoScreenMaker infoScreenMaker_;
    std::optional<std::vector<std::string>> spisokArray_;
    // Tells the listing of this visit from an earlier one still on its way.
    unsigned long listing_ = 0;

    media::MoviePlayer::Ptr videoPlayer_;
    foundation::NotificationCenter::Token exitObservation_ = 0;
    video::VideoCaptions captions_;
};
