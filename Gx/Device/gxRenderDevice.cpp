// The global render device and the render-thread record every back end's Init makes.
#include "Gx/Device/gxRenderDevice.h"

#include "Orb/World/ShellState.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crDebug.h"

namespace GX {

RenderDevice* g_pRenderDevice = nullptr;
TAV::LogCategory g_LogGX("GX", 5);

void RecordRenderThread()
{
    ORB::g_nRenderThreadId.store(PLAT::GetCurrentThreadId(), std::memory_order_release);
}

}  // namespace GX
