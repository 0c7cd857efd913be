// The start-up benchmark's peer: a plain SDL2 + OpenGL program, linked with SDL2 alone so that its
// launch pays only for what any such program loads. It opens a window as the game opens it (an
// OpenGL 3.2 core context with depth and stencil, double-buffered), clears it once, presents one
// frame, prints "startup: frame <CLOCK_MONOTONIC microseconds>" and quits.
//   startup_peer WIDTH HEIGHT
#include <SDL2/SDL.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3 || SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* pWindow = SDL_CreateWindow("startup peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                           std::atoi(argv[1]), std::atoi(argv[2]),
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    SDL_GLContext context = pWindow ? SDL_GL_CreateContext(pWindow) : nullptr;
    if (!context)
        return 1;
    using ClearColorFn = void (*)(float, float, float, float);
    using ClearFn = void (*)(unsigned);
    using FinishFn = void (*)();
    reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"))(0.1f, 0.2f, 0.3f, 1.0f);
    reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"))(0x4000 | 0x100 | 0x400);  // colour, depth, stencil
    SDL_GL_SwapWindow(pWindow);
    reinterpret_cast<FinishFn>(SDL_GL_GetProcAddress("glFinish"))();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("startup: frame %.0f\n", double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3);
    std::fflush(stdout);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(pWindow);
    SDL_Quit();
    return 0;
}
