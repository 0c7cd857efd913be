// The global render device and the render thread's id, the record every back end's Init makes of it, the statistics report and the render-target queries every back end shares.
#include "Gx/Device/gxRenderDevice.h"

#include "Gx/Device/gxD3DRenderDevice.h"
#include "Gx/Device/gxDeviceStats.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crDebug.h"

namespace GX {

RenderDevice* g_pRenderDevice = nullptr;
std::atomic<uint32_t> g_nRenderThreadId{0};
TAV::LogCategory g_LogGX("GX", 5);
// Read by the Direct3D devices only; registered here, where every build of the engine has them.
ORB::LuaInt g_nSRGBWrite("gx.SRGBWrite", nullptr, 0, false);
ORB::LuaInt g_nUseCustomDepth("gx.UseCustomDepth", nullptr, 1, false);

void RecordRenderThread()
{
    g_nRenderThreadId.store(PLAT::GetCurrentThreadId(), std::memory_order_release);
}

void ReleaseDeviceHandle(int32_t& h)
{
    if (h >= 0 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(h);
    h = -1;
}

int32_t CreateDeviceTarget(const TAV::StrID& name, int32_t nWidth, int32_t nHeight, int32_t nFlags, int32_t nFormat,
                           int32_t nMultisample)
{
    const RenderTargetDesc desc{.m_Name = name, .m_nWidth = nWidth, .m_nHeight = nHeight, .m_nFlags = nFlags,
                                .m_nMultisample = nMultisample, .m_nFormat = nFormat};
    return g_pRenderDevice->CreateRenderTarget(&desc);
}

void RenderDevice::GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight)
{
    if (const RenderTargetDesc* pDesc = FindTargetDesc(nTarget)) {
        if (pWidth)
            *pWidth = pDesc->m_nWidth;
        if (pHeight)
            *pHeight = pDesc->m_nHeight;
    }
}

int32_t RenderDevice::GetRenderTargetFormat(int32_t nTarget)
{
    const RenderTargetDesc* pDesc = FindTargetDesc(nTarget);
    return pDesc ? pDesc->m_nFormat : -1;
}

void RenderDevice::GetRenderTargetDesc(int32_t nTarget, RenderTargetDesc* pOut)
{
    if (const RenderTargetDesc* pDesc = FindTargetDesc(nTarget)) {
        *pOut = *pDesc;
        pOut->m_Name = m_Core.TargetName(nTarget);
    }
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
