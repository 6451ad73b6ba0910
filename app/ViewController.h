// The main menu: four buttons (video, audio, pictures, information), each of which presents
// one screen over the menu. The menu stays at the bottom of the stack of modal screens for the
// whole run and turns with the device in all four orientations.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/pictures/picture_scan.h"
#include "platform/ui/controls/activity_indicator.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view_controller.h"

class ViewController : public ui::ViewController {
  public:
    // The fixed audio file the audio button plays, in the documents folder.
    static constexpr const char* kWelcomeTrackName = "welcome_track.ogg";

    // Builds the menu from the layout file `layoutName`.
    explicit ViewController(std::string layoutName);
    // With the layout of the device class (the main menu's rule).
    static std::shared_ptr<ViewController> create();

    std::string className() const override { return "ViewController"; }
    void viewDidAppear(bool animated) override;

    // Outlets, connected with the actions by the layout file.
    const ui::Button::Ptr& videoButton() const { return videoButton_; }
    const ui::Button::Ptr& audioButton() const { return audioButton_; }
    const ui::Button::Ptr& pictButton() const { return pictButton_; }
    const ui::Button::Ptr& setButton() const { return setButton_; }

    // Actions.
    void VideoButtonAction();
    void AudioButtonAction();
    // Scans the documents folder for pictures (on workers, with an activity indicator turning
    // over the Pictures button; a second tap meanwhile is ignored), fills a picture grid with
    // them and presents it.
    void pictButtonAction();
    // Whether the picture scan is running, and its indicator.
    bool isScanningPictures() const { return scanningPictures_; }
    const ui::ActivityIndicator::Ptr& pictActivity() const { return pictActivity_; }
    void infoButAction();

    // The presentation convention of every action: the horizontal flip, animated.
    void presentScreen(const ui::ViewController::Ptr& screen);

    // All four orientations.
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }

  private:
    ui::Button::Ptr videoButton_;
    ui::Button::Ptr audioButton_;
    ui::Button::Ptr pictButton_;
    ui::Button::Ptr setButton_;
    bool scanningPictures_ = false;
    bool audioImagesWarmed_ = false;
    ui::ActivityIndicator::Ptr pictActivity_;
};

namespace app {

// The picture file extensions the menu's picture scan accepts, compared exactly and with case
// ("png" and "PNG" are accepted, "Png" and "tif" are not).
const std::vector<std::string>& pictureExtensions();
// Whether a file name's extension (what follows its last ".") is one of them.
bool hasPictureExtension(const std::string& fileName);

using ScannedPicture = pictures::ScannedPicture;

// The pictures of `folder` (one level, in file-manager order): every file with an accepted
// extension that gives a picture, listed and made on the global queue (see
// pictures::scanGridPictures: the first `keepFirst` come with their picture and thumbnail).
// `completion` runs on the main queue with them in listing order. A folder that cannot be
// listed has no pictures; a file that gives none is left out with a log line.
void scanPictures(const std::filesystem::path& folder,
                  std::shared_ptr<const pictures::GridThumbnails> thumbnails, size_t keepFirst,
                  pictures::ScanCompletion completion);

// documents + "/" + "welcome_track.ogg", whether or not the file is there.
std::filesystem::path welcomeTrackPath();

}  // namespace app
