// The process-wide OpenGL ES 2.0 drawing context. Every picture of the application (the
// compositor of the user interface and the video surface) is drawn with this one context, on
// the main thread, so GL objects made by one drawer can be used by another.
//
// The context draws into a window. The user-interface layer hands it its window with
// useWindow(); until then (and in tests without any user interface) the context makes a small
// hidden window of its own. Headless runs use SDL_VIDEODRIVER=offscreen, where SDL gives an
// EGL pbuffer on Mesa; MESA_GLES_VERSION_OVERRIDE=2.0 makes the context a true ES 2.0 one.
#pragma once

#include <SDL2/SDL_video.h>

namespace gl {

class Context {
  public:
    // The one context of the process. It lives until the process ends and is never destroyed,
    // so that nothing depends on the order in which static objects and SDL are shut down.
    // Main thread only, like every other call here.
    static Context& shared();

    // Sets SDL's OpenGL attributes for an ES 2.0 context with an RGBA8 colour buffer and
    // initialises SDL's video subsystem if nobody has. A window that the context is to draw
    // into must be created with SDL_WINDOW_OPENGL after this call, because SDL picks a window's
    // pixel format when it creates the window.
    static bool prepareWindowAttributes();

    // Draw into `window` from now on (nullptr: back to the context's own hidden window). The
    // context is created for that window if it does not exist yet; if it exists and is current
    // it is made current on the new window at once. Call useWindow(nullptr) before destroying
    // a window handed in here.
    void useWindow(SDL_Window* window);
    // The window the context draws into now (its own hidden window when none was given, or
    // nullptr before the context exists).
    SDL_Window* window() const { return window_ ? window_ : ownWindow_; }

    // Creates the context on first use and makes it current on the calling thread. Answers
    // false (after one log line) when no ES 2.0 context can be had. Callers that draw call this
    // before drawing: another drawer may have cleared the current context.
    bool makeCurrent();
    // Whether the context exists and is current on the calling thread.
    bool isCurrent() const;
    // The shared context when it is current on the calling thread, else nullptr.
    static Context* current();
    // Leaves the calling thread without a current context.
    static void clearCurrent();

    // Whether the context has been created (successfully).
    bool isValid() const { return context_ != nullptr; }
    SDL_GLContext handle() const { return context_; }

    // Shows what has been drawn into the window's default framebuffer (the compositor's last
    // step).
    void swapWindow();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

  private:
    Context() = default;
    ~Context() = default;
    bool create();

    SDL_GLContext context_ = nullptr;
    SDL_Window* window_ = nullptr;     // the window given by the user interface
    SDL_Window* ownWindow_ = nullptr;  // the small hidden window used without one
    bool failed_ = false;              // creation failed once; do not retry on every frame
};

}  // namespace gl
