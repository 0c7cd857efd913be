// The flags the shell's two loops share with the renderer below it: the quit flag and the count of presented frames.
#pragma once

#include <atomic>
#include <cstdint>

namespace ORB {

// Ends both loops. Set by a pumped quit (either loop's pump) and by stopping the game thread.
extern std::atomic<bool> g_bQuit;
// Frames presented by the main thread; the game thread runs its per-frame steps once per change.
extern std::atomic<uint32_t> g_nRenderFrame;

// A pump took the window's quit message: sets g_bQuit and logs why the threads stop.
void OnQuitMessage();
// The renderer presented a frame (main thread): advances g_nRenderFrame, which the game thread
// follows.
void OnFramePresented();

}  // namespace ORB
