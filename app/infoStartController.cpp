/*
 * Builds the screen with the layout name chosen for the device.
 */
#include "app/infoStartController.h"

#include "app/device_class.h"

std::shared_ptr<infoStartController> infoStartController::create() {
    return std::make_shared<infoStartController>(app::presentedLayoutName("infoStartController"));
}
