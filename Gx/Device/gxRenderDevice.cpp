// The global render device and the render-thread record every back end's Init makes.
#include "Gx/Device/gxRenderDevice.h"

#include "Orb/World/ShellState.h"
#include "Platform/PlatformThread.h"

namespace GX {

RenderDevice* g_pRenderDevice = nullptr;

void RecordRenderThread()
{
    ORB::g_nRenderThreadId.store(PLAT::GetCurrentThreadId(), std::memory_order_release);
}

}  // namespace GX
