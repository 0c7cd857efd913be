// The statistics pieces every reporting back end writes the same way.
#include "Gx/Device/gxDeviceStats.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"

namespace GX {

namespace {
// Set from any thread that changes the setting, read by the reporting render thread.
std::atomic<bool> s_bListRenderTargets{false};
}  // namespace

void SetRenderTargetListing(bool bOn)
{
    s_bListRenderTargets.store(bOn, std::memory_order_relaxed);
}

void StatsText::Printf(const char* szFormat, ...)
{
    if (!HasRoom())
        return;
    const uint32_t uRoom = m_uCapacity - m_uLength;
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(m_szBuffer + m_uLength, uRoom, szFormat, args);
    va_end(args);
    if (n < 0 || uint32_t(n) >= uRoom)
        m_uLength = m_uCapacity;
    else
        m_uLength += uint32_t(n);
}

float FramesPerSecond(uint32_t uFrames, float fSeconds)
{
    return fSeconds > 0.0f ? float(uFrames) / fSeconds : 0.0f;
}

float MsPerFrame(float fSeconds, uint32_t uFrames)
{
    return uFrames ? fSeconds / float(uFrames) * 1000.0f : 0.0f;
}

double RenderTargetBytesPerPixel(int32_t nFormat)
{
    // The accounting size of two texels is a whole number of bytes for every format, DXT1's
    // half byte per texel included.
    return double(GetTextureByteSize(nFormat, 2)) * 0.5;
}

void WriteRenderTargetList(StatsText& text, const ResourceTable& table, RenderDevice& device)
{
    if (!s_bListRenderTargets.load(std::memory_order_relaxed))
        return;
    text.Printf("Render targets:  %d\n", int(table.Count(kResRenderTarget)));
    double fTotal = 0.0;
    for (int32_t i = 0; i < table.Size(); ++i) {
        if (table.GetType(i) != kResRenderTarget)
            continue;
        RenderTargetDesc desc;
        device.GetRenderTargetDesc(i, &desc);
        text.Printf("    %s", desc.m_Name.c_str());
        if (desc.m_nWidth != 0) {
            const double fMB = double(desc.m_nWidth) * double(desc.m_nHeight) *
                               RenderTargetBytesPerPixel(desc.m_nFormat) / 1048576.0;
            fTotal += fMB;
            text.Printf(", %d x %d, %s, %0.1f mb", int(desc.m_nWidth), int(desc.m_nHeight),
                        GetTextureFormatName(desc.m_nFormat), fMB);
        }
        text.Printf("\n");
    }
    text.Printf("total size: %0.1f mb\n", fTotal);
}

}  // namespace GX
