#include "app/ViewController.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/AppDelegate.h"
#include "app/device_class.h"
#include "app/infoController.h"
#include "app/infoStartController.h"
#include "library/audio/RvMovieViewController1.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/video/VideoTable.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace fs = std::filesystem;

ViewController::ViewController(std::string layoutName) : ui::ViewController(std::move(layoutName)) {
    bindOutlet("videoButton", videoButton_);
    bindOutlet("audioButton", audioButton_);
    bindOutlet("pictButton", pictButton_);
    bindOutlet("setButton", setButton_);
    bindAction("VideoButtonAction", [this](ui::View&) { VideoButtonAction(); });
    bindAction("AudioButtonAction", [this](ui::View&) { AudioButtonAction(); });
    bindAction("pictButtonAction", [this](ui::View&) { pictButtonAction(); });
    bindAction("infoButAction:", [this](ui::View&) { infoButAction(); });
}

std::shared_ptr<ViewController> ViewController::create() {
    return std::make_shared<ViewController>(app::menuLayoutName());
}

void ViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (audioImagesWarmed_) return;
    audioImagesWarmed_ = true;
    // The audio screen draws about twenty pictures of its own. Decoded in the tap, they hold up
    // the screen's first frame; decoded here, on a worker while the menu waits, they are in the
    // image cache by the time the button is pressed.
    dispatch::Queue::global().async([] {
        using Audio = RvMovieViewController1;
        for (const char* name :
             {Audio::kBackgroundImage,  Audio::kBottomBarImage,    Audio::kStripeImage,
              Audio::kTitleImage,       Audio::kPlayImage,         Audio::kPlayPressedImage,
              Audio::kPauseImage,       Audio::kPausePressedImage, Audio::kPrevImage,
              Audio::kPrevPressedImage, Audio::kNextImage,         Audio::kNextPressedImage,
              Audio::kInfoImage,        Audio::kInfoPressedImage,  Audio::kBackImage,
              Audio::kBackPressedImage, Audio::kBackImagePad,      Audio::kBackPressedImagePad,
              Audio::kRandOnImage,      Audio::kRandOffImage,      Audio::kSliderThumbImage}) {
            ui::Image::named(name);
        }
    });
}

void ViewController::presentScreen(const ui::ViewController::Ptr& screen) {
    screen->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(screen, true);
}

void ViewController::VideoButtonAction() {
    auto list = std::make_shared<VideoTable>(app::presentedLayoutName("VideoTable"));
    list->setParentController(shared_from_this());
    // The list opens the information page of the screens presented from the menu.
    list->setInfoScreenMaker([](const ui::ViewController::Ptr& parent) {
        std::shared_ptr<infoController> info = infoController::create();
        info->setParentController(parent);
        return info;
    });
    presentScreen(list);
}

void ViewController::AudioButtonAction() {
    // The path is formed whether or not the file is there; the audio player starts with
    // nothing loaded either way.
    const fs::path path = app::welcomeTrackPath();
    auto player = RvMovieViewController1::movieViewControllerWithContentPath(path.string());
    player->setParentController(shared_from_this());
    player->setInfoScreenMaker(
        [](const ui::ViewController::Ptr& parent) -> ui::ViewController::Ptr {
            std::shared_ptr<infoController> info = infoController::create();
            info->setParentController(parent);
            return info;
        });
    presentScreen(player);
}

void ViewController::pictButtonAction() {
    // One scan at a time: the grid it fills is presented when it ends.
    if (scanningPictures_) return;
    scanningPictures_ = true;
    if (!pictActivity_ && pictButton_ && pictButton_->superview()) {
        pictActivity_ = ui::ActivityIndicator::create(ui::ActivityIndicator::Style::WhiteLarge);
        pictActivity_->setName("pictActivity");
        pictActivity_->setUserInteractionEnabled(false);
        pictActivity_->setAutoresizingMask(ui::FlexibleMargins);
        pictActivity_->setCenter(pictButton_->center());
        pictButton_->superview()->addSubview(pictActivity_);
    }
    if (pictActivity_) pictActivity_->startAnimating();

    // The grid is made first: it says how its thumbnails are made and how many it shows first.
    std::shared_ptr<CustomImagePicker> picker =
        std::make_shared<CustomImagePicker>(app::presentedLayoutName("CustomImagePicker"));
    pictures::PictureScreenServices services;
    if (auto delegate = AppDelegate::current()) services.facebook = delegate->facebook();
    services.makeInfoScreen = [](const ui::ViewController::Ptr& parent) -> ui::ViewController::Ptr {
        std::shared_ptr<infoController> info = infoController::create();
        info->setParentController(parent);
        return info;
    };
    picker->setServices(std::move(services));

    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    app::scanPictures(
        foundation::documentsDirectory(), picker->thumbnails(), picker->picturesShownFirst(),
        [weakSelf, picker](std::vector<pictures::ScannedPicture> pictures) {
            auto self = std::static_pointer_cast<ViewController>(weakSelf.lock());
            if (!self) return;
            self->scanningPictures_ = false;
            if (self->pictActivity_) self->pictActivity_->stopAnimating();
            for (pictures::ScannedPicture& p : pictures) picker->addImage(std::move(p));
            // The person may have opened another screen meanwhile; the grid is not pushed
            // over it.
            if (!self->isVisible() || self->presentedViewController() || self->isInTransition()) {
                foundation::log("The picture grid is not shown: another screen is open");
                return;
            }
            self->presentScreen(picker);
        });
}

void ViewController::infoButAction() {
    std::shared_ptr<infoStartController> info = infoStartController::create();
    info->setParentController(shared_from_this());
    presentScreen(info);
}

namespace app {

const std::vector<std::string>& pictureExtensions() {
    static const std::vector<std::string> extensions = {
        "png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tiff", "TIFF", "gif", "GIF",
        "bmp", "BMP", "ico", "ICO", "bmpf", "BMPF", "cur",  "CUR",  "xbm", "XBM",
    };
    return extensions;
}

bool hasPictureExtension(const std::string& fileName) {
    return foundation::documents::hasExtension(fileName, pictureExtensions());
}

void scanPictures(const fs::path& folder,
                  std::shared_ptr<const pictures::GridThumbnails> thumbnails, size_t keepFirst,
                  pictures::ScanCompletion completion) {
    // A large folder takes a while to list and sort: on a worker too.
    dispatch::Queue::global().async([folder, thumbnails = std::move(thumbnails), keepFirst,
                                     completion = std::move(completion)]() mutable {
        std::vector<fs::path> paths;
        // File-manager order, fixed once per scan: the grid's tags index what is found here.
        for (const std::string& name :
             foundation::documents::filteredListing(folder, pictureExtensions())) {
            // The folder's path, "/" and the bare name, as every library forms a file's path.
            paths.push_back(folder.string() + "/" + name);
        }
        pictures::scanGridPictures(std::move(paths), std::move(thumbnails), keepFirst,
                                   std::move(completion));
    });
}

fs::path welcomeTrackPath() {
    return foundation::documents::fullPath(ViewController::kWelcomeTrackName);
}

}  // namespace app
