#include "app/ViewController.h"

#include <algorithm>
#include <system_error>

#include "app/device_class.h"
#include "app/infoController.h"
#include "app/infoStartController.h"
#include "library/video/VideoTable.h"
#include "library/audio/RvMovieViewController1.h"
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
    const std::vector<app::ScannedPicture> pictures =
        app::scanPictures(foundation::documentsDirectory());
    foundation::log("Found %zu pictures in the documents folder", pictures.size());
    foundation::log("Picture grid screen is not available yet");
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

std::vector<ScannedPicture> scanPictures(const fs::path& folder) {
    std::vector<ScannedPicture> pictures;
    // File-manager order, fixed once per scan: the grid's tags index what is found here.
    for (const std::string& name :
         foundation::documents::filteredListing(folder, pictureExtensions())) {
        // The folder's path, "/" and the bare name, as every library forms a file's path.
        const fs::path path = folder.string() + "/" + name;
        std::string error;
        ui::Image::Ptr image = ui::Image::fromFile(path, &error);
        if (!image) {
            foundation::log("Couldn't read the picture %s: %s",
                            foundation::documents::displayName(name).c_str(), error.c_str());
            continue;
        }
        pictures.push_back({std::move(image), path});
    }
    return pictures;
}

fs::path welcomeTrackPath() {
    return foundation::documents::fullPath(ViewController::kWelcomeTrackName);
}

}  // namespace app
