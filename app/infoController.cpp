#include "app/infoController.h"

#include "app/device_class.h"

InfoScreen::InfoScreen(std::string layoutName) : ui::ViewController(std::move(layoutName)) {
    bindOutlet("zagolovokView", zagolovokView_);
    bindOutlet("im1", im1_);
    bindOutlet("im2", im2_);
    bindOutlet("im3", im3_);
    bindOutlet("im4", im4_);
    bindOutlet("im5", im5_);
    bindOutlet("txtInf", txtInf_);
    bindAction("backButton:", [this](ui::View&) { backButton(); });
}

void InfoScreen::loadView() {
    // The page's text is a text view, which the layout loader learns about here.
    ui::registerTextViewClass();
    ui::ViewController::loadView();
}

void InfoScreen::backButton() {
    if (parentController_) {
        parentController_->dismissViewController(true);
    } else {
        // A page shown without a parent still closes: its presenter dismisses it.
        dismissViewController(true);
    }
}

std::shared_ptr<infoController> infoController::create() {
    return std::make_shared<infoController>(app::presentedLayoutName("infoController"));
}
