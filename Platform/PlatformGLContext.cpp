// The OpenGL context of the game window over SDL2.
#include "Platform/PlatformGLContext.h"

#include <SDL.h>

namespace PLAT {

namespace {

// The opaque handle is the SDL window pointer itself, so only the type changes.
SDL_Window* Window(NativeWindow* pWindow)
{
    return reinterpret_cast<SDL_Window*>(pWindow);
}

}  // namespace

bool IsGLWindow(NativeWindow* pWindow)
{
    return pWindow && (SDL_GetWindowFlags(Window(pWindow)) & SDL_WINDOW_OPENGL);
}

GLContext* CreateGLContext(NativeWindow* pWindow, std::string* pErr)
{
    // Also covers a null window, so the calls below have a real one.
    if (!IsGLWindow(pWindow)) {
        if (pErr)
            *pErr = "no OpenGL window";
        return nullptr;
    }
    if (IsDisplayLost()) {
        if (pErr)
            *pErr = "the connection to the display was lost";
        return nullptr;
    }
    DriverCallScope driver;
    SDL_GLContext pContext = SDL_GL_CreateContext(Window(pWindow));
    if (!pContext) {
        if (pErr)
            *pErr = SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(Window(pWindow), pContext) != 0) {
        // The error text is copied before the context is deleted, as that call may replace SDL's
        // message. Deleting it here means the caller gets either a current context or null, with
        // nothing left to free.
        if (pErr)
            *pErr = SDL_GetError();
        SDL_GL_DeleteContext(pContext);
        return nullptr;
    }
    return static_cast<GLContext*>(pContext);
}

void DeleteGLContext(GLContext* pContext)
{
    if (!pContext)
        return;
    // After a lost display the driver's requests fail; a fault on their missing replies ends the
    // process through the display-lost exit.
    DriverCallScope driver;
    // Detached only if it is the current one, so deleting another context leaves the calling
    // thread's current context in place.
    if (SDL_GL_GetCurrentContext() == pContext)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(pContext);
}

GLContext* GetCurrentGLContext()
{
    return static_cast<GLContext*>(SDL_GL_GetCurrentContext());
}

void* GetGLProcAddress(const char* szName)
{
    return SDL_GL_GetProcAddress(szName);
}

void GetGLDrawableSize(NativeWindow* pWindow, int32_t& nWidth, int32_t& nHeight)
{
    // Set first so that a null window yields 0 x 0.
    nWidth = nHeight = 0;
    if (pWindow)
        SDL_GL_GetDrawableSize(Window(pWindow), &nWidth, &nHeight);
}

void SwapGLWindow(NativeWindow* pWindow)
{
    // Checked before each swap, so a frame loop may keep calling this after the display has gone.
    if (!pWindow || IsDisplayLost())
        return;
    DriverCallScope driver;
    SDL_GL_SwapWindow(Window(pWindow));
}

}  // namespace PLAT
