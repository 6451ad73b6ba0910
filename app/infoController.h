// The information screens: a static page (a header picture, five pictures and a text, all
// from the screen's layout file) with a back button that closes it. `infoStartController`
// is opened from the main menu, `infoController` from the other screens; the two behave
// identically and differ only in their layout files, so both are an InfoScreen.
//
// Rotation: the page turns with the device in all four orientations, and the autoresizing
// settings of its layout file alone rearrange it. Nothing else moves or animates on a turn:
// the device turns at once here, and pieces of the page gliding to their places after the
// autoresizing already put them there would only delay the text the person wants to read.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/text_view.h"
#include "platform/ui/core/view_controller.h"

class InfoScreen : public ui::ViewController {
  public:
    // Builds the page from the layout file `layoutName` (nothing else is set up in code).
    explicit InfoScreen(std::string layoutName);

    // The screen that presented this one; the back button asks it to dismiss the page.
    const ui::ViewController::Ptr& parentController() const { return parentController_; }
    void setParentController(ui::ViewController::Ptr parent) {
        parentController_ = std::move(parent);
    }

    // The back button's action ("backButton:"): the parent dismisses the page, animated,
    // with the reverse of the transition it was shown with.
    void backButton();

    // All four orientations.
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }

    // Outlets, filled from the layout file.
    const ui::ImageView::Ptr& zagolovokView() const { return zagolovokView_; }
    const ui::ImageView::Ptr& im1() const { return im1_; }
    const ui::ImageView::Ptr& im2() const { return im2_; }
    const ui::ImageView::Ptr& im3() const { return im3_; }
    const ui::ImageView::Ptr& im4() const { return im4_; }
    const ui::ImageView::Ptr& im5() const { return im5_; }
    const ui::TextView::Ptr& txtInf() const { return txtInf_; }

    void loadView() override;

  private:
    ui::ImageView::Ptr zagolovokView_;
    ui::ImageView::Ptr im1_, im2_, im3_, im4_, im5_;
    ui::TextView::Ptr txtInf_;
    ui::ViewController::Ptr parentController_;
};

// Opened from the video list, the audio player, the picture grid and the picture viewer.
class infoController : public InfoScreen {
  public:
    using InfoScreen::InfoScreen;
    // With the layout of the device class ("infoController", "infoController_5",
    // "infoController-ipad").
    static std::shared_ptr<infoController> create();
    std::string className() const override { return "infoController"; }
};
