// The quit flag, frame counter and render thread of the shell's loops, and the quit message's handling.
#include "Orb/World/ShellState.h"

#include "Tav/Core/crDebug.h"

namespace ORB {

std::atomic<bool> g_bQuit{false};
std::atomic<uint32_t> g_nRenderFrame{0};

void OnQuitMessage()
{
    g_bQuit.store(true, std::memory_order_release);
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("%s", "\n\nStopping the game threads after receiving WM_QUIT.\n\n");
}

void OnFramePresented()
{
    g_nRenderFrame.fetch_add(1, std::memory_order_release);
}

}  // namespace ORB
