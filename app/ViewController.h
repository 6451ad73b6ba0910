// The main menu: four buttons (video, audio, pictures, information), each of which presents
// one screen over the menu. The menu stays at the bottom of the stack of modal screens for the
// whole run and turns with the device in all four orientations.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

    // Outlets, connected with the actions by the layout file.
    const ui::Button::Ptr& videoButton() const { return videoButton_; }
    const ui::Button::Ptr& audioButton() const { return audioButton_; }
    const ui::Button::Ptr& pictButton() const { return pictButton_; }
    const ui::Button::Ptr& setButton() const { return setButton_; }

    // Actions.
    void VideoButtonAction();
    void AudioButtonAction();
    void pictButtonAction();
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
};

namespace app {

// The picture file extensions the menu's picture scan accepts, compared exactly and with case
// ("png" and "PNG" are accepted, "Png" and "tif" are not).
const std::vector<std::string>& pictureExtensions();
// Whether a file name's extension (what follows its last ".") is one of them.
bool hasPictureExtension(const std::string& fileName);

struct ScannedPicture {
    ui::Image::Ptr image;
    std::filesystem::path path;
};

// The pictures of `folder` (one level, in file-manager order): every file
// with an accepted extension whose contents decode, loaded in full. A folder that cannot be
// listed has no pictures; a file that does not decode is left out with a log line.
std::vector<ScannedPicture> scanPictures(const std::filesystem::path& folder);

// documents + "/" + "welcome_track.ogg", whether or not the file is there.
std::filesystem::path welcomeTrackPath();

}  // namespace app
