// Animation timers: the render clock, a fixed time, a speed-scaled time and a looping time, chained parent to child, in 64-bit integer milliseconds.
#include "Gx/Anim/gxAnimTimer.h"

#include "Gx/Render/gxRenderFrame.h"

namespace GX {

int64_t GXAnimTimer::GetTime() { return GetRenderFrameTime(); }

void GXAnimTimer::SetUnit(int64_t nUnit)
{
    m_nUnit = nUnit;
    m_fInvUnit = 1.0 / double(nUnit);
}

int64_t GXAnimTimer::GetSourceTime() { return m_pParent ? m_pParent->GetTime() : GetRenderFrameTime(); }

int64_t GXAnimScaleTimer::GetTime()
{
    const int64_t t = GetSourceTime();
    if (t == m_nAnchor)
        return m_nScaledAtAnchor;
    // An anchor of 0 means "never used": the first time seen becomes the anchor unscaled.
    if (m_nAnchor != 0 && t >= m_nAnchor)
        return m_nScaledAtAnchor + (t - m_nAnchor) * m_nSpeed / 100;
    m_nAnchor = t;
    m_nScaledAtAnchor = t;
    return t;
}

void GXAnimScaleTimer::SetSpeed(int32_t nPercent)
{
    if (nPercent == m_nSpeed)
        return;
    m_nScaledAtAnchor = GetTime();
    m_nAnchor = GetSourceTime();
    m_nSpeed = nPercent;
}

int64_t GXAnimLoopTimer::GetTime()
{
    // An animation of duration 0 has nothing to wrap into.
    if (m_nPeriod == 0)
        return 0;
    const int64_t e = GetSourceTime() + m_nOffset - m_nStart;
    const int64_t r = e % m_nPeriod;
    // Unsigned on purpose: a time before the start (negative quotient) counts as past the limit.
    if (m_nMaxLoops != 0 && uint64_t(e / m_nPeriod) >= uint64_t(int64_t(m_nMaxLoops)))
        return m_nLastResult;
    m_nLastResult = r;
    return r;
}

}  // namespace GX
