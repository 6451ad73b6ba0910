#include "app/desktop_display.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace app {
namespace {

// The drivers that put a window on a person's desktop, in SDL's order of preference. SDL's
// other drivers either show nothing (offscreen, dummy) or take over the console (KMSDRM): a
// person who wants one of those names it in SDL_VIDEODRIVER.
bool isDesktopDriver(const char* name) {
    return std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

bool openDesktopDisplay(std::string* message) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;

    if (isSet("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        *message = std::string("rvplayer: cannot open a window with SDL_VIDEODRIVER=") +
                   std::getenv("SDL_VIDEODRIVER") + " (SDL: " + SDL_GetError() +
                   "); unset it to use the desktop's display, or set SDL_VIDEODRIVER=offscreen "
                   "to run without a window";
        return false;
    }

    std::string errors;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!isDesktopDriver(driver)) continue;
        // Without WAYLAND_DISPLAY the Wayland client library only prints a complaint of its own
        // and fails; X11 then speaks for both.
        if (std::strcmp(driver, "wayland") == 0 && !isSet("WAYLAND_DISPLAY")) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (!errors.empty()) errors += ", ";
        errors += SDL_GetError();
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (errors.empty()) errors = "this SDL has neither an X11 nor a Wayland driver";
    *message = "rvplayer: no display to open a window on (SDL: " + errors +
               "); set DISPLAY or WAYLAND_DISPLAY to your desktop's display, or "
               "SDL_VIDEODRIVER=offscreen to run without a window";
    return false;
}

}  // namespace app
