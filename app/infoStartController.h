// The information screen opened from the main menu (see InfoScreen in infoController.h).
#pragma once

#include <memory>

#include "app/infoController.h"

class infoStartController : public InfoScreen {
  public:
    using InfoScreen::InfoScreen;
    // With the layout of the device class ("infoStartController", "infoStartController_5",
    // "infoStartController-ipad").
    static std::shared_ptr<infoStartController> create();
    std::string className() const override { return "infoStartController"; }
};
