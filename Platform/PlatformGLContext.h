// The OpenGL context of the game window over SDL2: creating and deleting it, fetching entry points by name, the drawable size and swapping.
#pragma once
#include <cstdint>
#include <string>

#include "Platform/PlatformWindow.h"

namespace PLAT {

// The thread that creates a context is the only one it is current on.
struct GLContext;

// Whether the window was made for OpenGL (false for the window of SDL's dummy driver).
bool IsGLWindow(NativeWindow* pWindow);
// Creates a context on the window with the attributes set at window creation (3.2, core,
// forward-compatible, depth 24, stencil 8, double buffer) and makes it current. Null, with the
// reason in pErr, without a window, on a window not made for OpenGL, after a lost display, or
// when the driver refuses.
GLContext* CreateGLContext(NativeWindow* pWindow, std::string* pErr = nullptr);
// Makes no context current and deletes it; null is ignored.
void DeleteGLContext(GLContext* pContext);
// The context current on the calling thread (created here), or null.
GLContext* GetCurrentGLContext();
// An entry point of the current driver by name; null when it has none. Needs a context.
void* GetGLProcAddress(const char* szName);
// The size of the window's drawing surface in pixels (the client size, except on screens that
// scale); 0 x 0 without a window.
void GetGLDrawableSize(NativeWindow* pWindow, int32_t& nWidth, int32_t& nHeight);
// Shows the back buffer of the window's default framebuffer; nothing after a lost display.
void SwapGLWindow(NativeWindow* pWindow);

}  // namespace PLAT
