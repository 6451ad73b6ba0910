#include "library/video/VideoTable.h"

#include <cmath>
#include <limits>

#include "library/video/video_catalogue.h"
#include "library/video/video_cell.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"
#include "playback/RvMovieViewController.h"

namespace {

// When a row is built, the platform facts of this many rows from it on are asked for ahead on
// worker threads: the first screenful and two to three more (a tablet shows 12 rows), which the
// workers answer while the person looks at the list, so that a scroll finds them ready. Their
// pictures are held until their rows are built; each is made for the row's small box (about
// 130 KB for a 16:9 film at scale 1, 520 KB at scale 2), so the window holds a few MB. Only a
// picture that cannot be halved exactly (odd sides) is held at full size.
constexpr int kRowsAskedAhead = 24;

}  // namespace

VideoTable::VideoTable(std::string layoutName) : ui::ViewController(std::move(layoutName)) {
    bindOutlet("table", table_);
    bindOutlet("playerVideoView", playerVideoView_);
    bindAction("backButton:", [this](ui::View&) { backButton(); });
    bindAction("infoButAction:", [this](ui::View&) { infoButAction(); });
}

VideoTable::~VideoTable() {
    video::forgetPlatformFactsAhead();
    stopObservingPlayer();
    captions_.teardown();
    // The table does not own its data source and delegate.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void VideoTable::loadView() {
    foundation::log("loadView");
    ui::ViewController::loadView();
}

void VideoTable::viewDidLoad() {
    spisokArray_.reset();
    const unsigned long listing = ++listing_;
    const std::filesystem::path folder = foundation::documents::folder();
    std::weak_ptr<VideoTable> weak = std::static_pointer_cast<VideoTable>(shared_from_this());
    dispatch::Queue::global().async([weak, listing, folder] {
        std::vector<std::string> names = video::videoRecords(folder);
        dispatch::Queue::main().async([weak, listing, names = std::move(names)]() mutable {
            const std::shared_ptr<VideoTable> self = weak.lock();
            // A list made meanwhile (records()) stays: the table shows it already.
            if (!self || self->listing_ != listing || self->spisokArray_) return;
            self->spisokArray_ = std::move(names);
            if (self->table_) self->table_->reloadData();
        });
    });
}

void VideoTable::backButton() {
    if (parentController_) {
        parentController_->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

void VideoTable::infoButAction() {
    if (!infoScreenMaker_) {
        foundation::log("VideoTable: no information screen to open");
        return;
    }
    ui::ViewController::Ptr info = infoScreenMaker_(shared_from_this());
    if (!info) return;
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(info, true);
}

const std::vector<std::string>& VideoTable::records() {
    if (!spisokArray_) {
        spisokArray_ = video::videoRecords();
        if (table_ && table_->hasLoadedData()) table_->reloadData();
    }
    return *spisokArray_;
}

int VideoTable::numberOfRowsInSection(ui::TableView&, int) {
    return spisokArray_ ? static_cast<int>(spisokArray_->size()) : 0;
}

ui::TableViewCell::Ptr VideoTable::cellForRowAtIndexPath(ui::TableView& table,
                                                         const ui::IndexPath& path) {
    const std::string identifier = video::cellIdentifier(path.row);
    // Every row has its own identifier: a cell handed back belongs to this row already and is
    // shown as it was built.
    if (ui::TableViewCell::Ptr reused = table.dequeueReusableCellWithIdentifier(identifier))
        return reused;
    const std::vector<std::string>& list = records();
    if (path.row < 0 || path.row >= static_cast<int>(list.size())) return nullptr;
    const auto first = list.begin() + path.row;
    const auto end = list.end() - first > kRowsAskedAhead ? first + kRowsAskedAhead : list.end();
    video::askPlatformFactsAhead(std::vector<std::string>(first, end));
    const ui::Application& app = ui::Application::shared();
    return video::buildVideoCell(path.row, list[static_cast<size_t>(path.row)],
                                 app.interfaceOrientation(), app.idiom() == ui::Idiom::Pad)
        .cell;
}

void VideoTable::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    const std::vector<std::string>& list = records();
    if (path.row < 0 || path.row >= static_cast<int>(list.size())) return;
    const std::string& name = list[static_cast<size_t>(path.row)];
    const std::filesystem::path fullPath = foundation::documents::fullPath(name);

    // The previous player goes; its view cannot stay behind over the list.
    stopObservingPlayer();
    if (videoPlayer_ && videoPlayer_->view()) videoPlayer_->view()->removeFromSuperview();
    videoPlayer_ = media::MoviePlayer::create(fullPath);

    // Whether the platform can picture the file at 0.1 s decides which player plays it.
    const ui::Image::Ptr picture =
        videoPlayer_ ? videoPlayer_->thumbnailImageAtTime(video::kShortVideoThumbnailTime,
                                                          media::TimeOption::NearestKeyFrame)
                     : nullptr;
    if (picture) {
        playNatively(name);
        return;
    }
    videoPlayer_.reset();
    auto player = RvMovieViewController::movieViewControllerWithContentPath(fullPath.string());
    presentViewController(player, true);
}

void VideoTable::playNatively(const std::string& name) {
    videoPlayer_->prepareToPlay();
    videoPlayer_->setShouldAutoplay(true);
    if (ui::View::Ptr playerView = videoPlayer_->view()) {
        playerView->setFrame(playerVideoView_ ? playerVideoView_->bounds() : view()->bounds());
        view()->addSubview(playerView);
    }
    videoPlayer_->setFullscreen(true, false);

    std::weak_ptr<VideoTable> weak = std::static_pointer_cast<VideoTable>(shared_from_this());
    exitObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        media::kMoviePlayerWillExitFullscreenNotification,
        [weak](const foundation::Notification&) {
            if (auto self = weak.lock()) self->fullScreenPlayerExit();
        },
        videoPlayer_.get());

    captions_.loadSubtitles(name, [this] {
        return videoPlayer_ ? videoPlayer_->currentPlaybackTime()
                            : std::numeric_limits<double>::quiet_NaN();
    });
}

void VideoTable::fullScreenPlayerExit() {
    captions_.teardown();
    if (videoPlayer_ && videoPlayer_->view()) videoPlayer_->view()->removeFromSuperview();
}

void VideoTable::stopObservingPlayer() {
    // One observation per player: a player that is gone can never be heard from again, and a
    // new one could take its address.
    if (exitObservation_ != 0)
        foundation::NotificationCenter::defaultCenter().removeObserver(exitObservation_);
    exitObservation_ = 0;
}

void VideoTable::willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) {
    captions_.willRotate();
}

void VideoTable::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    captions_.didRotate();
}
