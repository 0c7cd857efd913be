// The global render device, the render-thread record every back end's Init makes, and the statistics report every back end shares.
#include "Gx/Device/gxRenderDevice.h"

#include "Gx/Device/gxDeviceStats.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crDebug.h"

namespace GX {

RenderDevice* g_pRenderDevice = nullptr;
std::atomic<uint32_t> g_nRenderThreadId{0};
TAV::LogCategory g_LogGX("GX", 5);

void RecordRenderThread()
{
    g_nRenderThreadId.store(PLAT::GetCurrentThreadId(), std::memory_order_release);
}

uint32_t RenderDevice::Report(float fSeconds, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    if (nLevel <= 0)
        return 0;
    StatsText text(szBuffer, uSize);
    WriteStatsLines(text, fSeconds);
    m_Core.ClearTotals();
    return text.Length();
}

}  // namespace GX
