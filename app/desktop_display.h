// Opening the desktop's display before anything else starts. Without a display SDL falls back
// to a driver that shows nothing (its offscreen driver), and the application would run with no
// window for ever; instead it says so in one line and stops.
#pragma once

#include <string>

namespace app {

// Starts SDL's video on the driver SDL_VIDEODRIVER names, or else on the desktop's own (X11 or
// Wayland). Answers false with `message` set to one line for the person (SDL's error and what
// to do) when there is no display to show a window on.
bool openDesktopDisplay(std::string* message);

}  // namespace app
