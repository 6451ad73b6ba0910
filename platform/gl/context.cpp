#include "platform/gl/context.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <cstring>

#include "platform/foundation/log.h"

namespace gl {

namespace {

// The hidden window only has to exist so that EGL has a surface to make the context current
// on; every picture is drawn into framebuffer objects, never into this window.
constexpr int kOwnWindowSize = 16;

}  // namespace

Context& Context::shared() {
    // Deliberately never destroyed (see the header).
    static Context* context = new Context;
    return *context;
}

bool Context::prepareWindowAttributes() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        foundation::log("gl: cannot initialise SDL video: %s", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return true;
}

bool Context::create() {
    if (!prepareWindowAttributes()) return false;
    if (!window()) {
        ownWindow_ =
            SDL_CreateWindow("rvplayer-gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             kOwnWindowSize, kOwnWindowSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!ownWindow_) {
            foundation::log("gl: cannot create a window for the GL context: %s", SDL_GetError());
            return false;
        }
    }
    context_ = SDL_GL_CreateContext(window());
    if (!context_) {
        foundation::log("gl: cannot create an OpenGL ES 2.0 context: %s", SDL_GetError());
        return false;
    }
    // SDL may hand out a desktop context when the ES profile is not available; the drawing
    // code is written for ES 2.0 only, so such a context is refused.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::strncmp(version, "OpenGL ES ", 10) != 0) {
        foundation::log("gl: the GL context is not OpenGL ES: %s", version ? version : "(none)");
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        return false;
    }
    return true;
}

void Context::useWindow(SDL_Window* window) {
    const bool wasCurrent = isCurrent();
    window_ = window;
    failed_ = false;
    if (!context_) {
        if (window_) makeCurrent();
        return;
    }
    if (wasCurrent) makeCurrent();
}

bool Context::makeCurrent() {
    if (!context_) {
        if (failed_) return false;
        if (!create()) {
            failed_ = true;
            return false;
        }
    }
    if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window()) {
        return true;
    }
    if (SDL_GL_MakeCurrent(window(), context_) != 0) {
        foundation::log("gl: cannot make the GL context current: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool Context::isCurrent() const {
    return context_ && SDL_GL_GetCurrentContext() == context_;
}

Context* Context::current() {
    Context& context = shared();
    return context.isCurrent() ? &context : nullptr;
}

void Context::clearCurrent() {
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}

void Context::swapWindow() {
    if (context_ && window()) SDL_GL_SwapWindow(window());
}

}  // namespace gl
