// The default renderer of the shell: the window, black frames, and the global renderer pointer.
#include "Gx/Render/gxShellRenderer.h"

#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/World/ShellState.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Terminal/tmWindow.h"

namespace GX {

IShellRenderer* GetDefaultShellRenderer()
{
    static DefaultShellRenderer s_renderer;
    return &s_renderer;
}

IShellRenderer* g_pShellRenderer = GetDefaultShellRenderer();

void DefaultShellRenderer::OpenWindow()
{
    if (TAV::Terminal::HasWindow())
        return;
    m_bOwnsWindow = TAV::Terminal::CreateWindow(0);
}

void DefaultShellRenderer::RecordInterface()
{
    ServeVideoPurge();
}

void DefaultShellRenderer::Present()
{
    // A window the system cannot give a surface still counts the frame: the game thread's
    // per-frame steps must not stall on a display without one.
    PLAT::PresentBlackFrame();
    ORB::g_nRenderFrame.fetch_add(1, std::memory_order_release);
}

void DefaultShellRenderer::RenderFullFrame()
{
    if (!TAV::Terminal::PumpMessages())
        ORB::OnQuitMessage();
    Present();
}

void DefaultShellRenderer::Destroy()
{
    if (m_bOwnsWindow)
        TAV::Terminal::DestroyWindow();
    m_bOwnsWindow = false;
    m_bWorldResources = false;
}

}  // namespace GX
