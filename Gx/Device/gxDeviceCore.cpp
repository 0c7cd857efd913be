// Draw statistics, reset notification, the failure flag, render-target names and marks and the output last applied, as every back end keeps them.
#include "Gx/Device/gxDeviceCore.h"

#include <algorithm>

#include "Gx/Device/gxRenderDevice.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crCaseFold.h"

namespace GX {

namespace {

// Keeps the bookkeeping of a render device without calling the graphics API. Each indexed draw is
// added to a per-frame and a running counter; AccumulateFrame adds the frame counter to the report
// totals and must come before EndFrame, which moves it to the last frame and zeroes it. Target
// marks sit in a vector indexed by handle, and lookups go through Target, which filters out
// untracked handles. The output state works as a cache whose Store calls tell the caller whether
// anything changed.
uint64_t NowMs()
{
    const uint64_t uFrequency = PLAT::GetCounterFrequency();
    // A 10,000,000 Hz counter is divided by 10,000 to give milliseconds. Below 1000 Hz that
    // divisor would be 0, so the tick count is used instead.
    return uFrequency >= 1000 ? PLAT::GetCounter() / (uFrequency / 1000) : PLAT::GetTickCount();
}

}  // namespace

int32_t TrianglesOf(int32_t nPrimitive, int32_t nCount)
{
    if (nPrimitive == kPrimTriangleList)
        return nCount / 3;
    // Each index after the first two adds a triangle: 5 give 3, while 0 or 1 are clamped to 0
    // rather than going negative.
    if (nPrimitive == kPrimTriangleStrip)
        return std::max(0, nCount - 2);
    return 0;
}

void DeviceCore::CountIndexedDraw(int32_t nPrimitive, int32_t nIndexCount, int32_t nInstanceCount)
{
    const int32_t nTriangles = TrianglesOf(nPrimitive, nIndexCount);
    const int32_t nVertices = m_bCountsSavedDraws ? 0 : nIndexCount;
    // Five instances in one call save 4 draws; an instance count of 0 or 1 saves none.
    const int32_t nSaved = std::max(0, nInstanceCount - 1);
    // m_Frame restarts at each EndFrame, while m_Running keeps growing so that differences against
    // a mark can span frames.
    for (DrawCounters* p : {&m_Frame, &m_Running}) {
        ++p->m_nDraws;
        p->m_nVertices += nVertices;
        p->m_nTriangles += nTriangles;
        p->m_nSaved += nSaved;
    }
}

void DeviceCore::StartFrameClock()
{
    // Gives the first EndFrame a starting point; without it the first frame time would be measured
    // from 0.
    m_uLastFrameMs = NowMs();
}

void DeviceCore::EndFrame()
{
    m_Last = m_Frame;
    m_Frame = DrawCounters();
    const uint64_t uNow = NowMs();
    m_nFrameTime = int32_t(uNow - m_uLastFrameMs);
    m_uLastFrameMs = uNow;
}

void DeviceCore::AccumulateFrame()
{
    m_Total.m_nDraws += m_Frame.m_nDraws;
    m_Total.m_nVertices += m_Frame.m_nVertices;
    m_Total.m_nTriangles += m_Frame.m_nTriangles;
    m_Total.m_nSaved += m_Frame.m_nSaved;
    ++m_nFrames;
}

void DeviceCore::ClearTotals()
{
    m_Total = DrawCounters();
    m_nFrames = 0;
}

void DeviceCore::GetAverages(int32_t* pDraws, int32_t* pKiloTriangles, int32_t* pThird) const
{
    // Dividing by 1 when no frame was accumulated avoids a division by zero.
    const int64_t f = m_nFrames ? m_nFrames : 1;
    if (pDraws)
        *pDraws = int32_t(m_Total.m_nDraws / f);
    // 4,096,000 triangles over 10 frames are 409,600 per frame, reported as 400. Both divisions
    // drop the remainder, so under 1024 per frame reads 0.
    if (pKiloTriangles)
        *pKiloTriangles = int32_t(m_Total.m_nTriangles / f / 1024);
    if (pThird)
        *pThird = int32_t((m_bCountsSavedDraws ? m_Total.m_nSaved : m_Total.m_nVertices) / f / 1024);
}

void DeviceCore::GetSinceMark(int32_t* pDraws, int32_t* pVertices, int32_t* pTriangles) const
{
    // Subtracts the copy taken by Mark from the running counters; before the first Mark that copy
    // is zero, so the result covers all counted draws. Null outputs are skipped.
    if (pDraws)
        *pDraws = int32_t(m_Running.m_nDraws - m_Mark.m_nDraws);
    if (pVertices)
        *pVertices = int32_t(m_Running.m_nVertices - m_Mark.m_nVertices);
    if (pTriangles)
        *pTriangles = int32_t(m_Running.m_nTriangles - m_Mark.m_nTriangles);
}

void DeviceCore::NotifyReset()
{
    // Listeners run before the count rises, so one that reads ResetCount still sees the old
    // number.
    m_Resets.Notify();
    ++m_nResetCount;
    // Queued for the game thread, which calls the scripts' handler at its next tick.
    ORB::GetEngineServices().Shell().PostTerminalEvent("OnDeviceReset");
}

DeviceCore::TargetMarks* DeviceCore::Target(int32_t nHandle)
{
    // The sign is tested first because a negative handle cast to size_t would become a huge index.
    // The returned pointer goes stale when TrackTarget grows the vector.
    if (nHandle < 0 || size_t(nHandle) >= m_Targets.size() || !m_Targets[size_t(nHandle)].m_bTracked)
        return nullptr;
    return &m_Targets[size_t(nHandle)];
}

const DeviceCore::TargetMarks* DeviceCore::Target(int32_t nHandle) const
{
    return const_cast<DeviceCore*>(this)->Target(nHandle);
}

void DeviceCore::TrackTarget(int32_t nHandle, TAV::StrID name, bool bResolved)
{
    if (nHandle < 0)
        return;
    // Growing to handle 7 from an empty vector also creates entries 0 to 6, which stay untracked
    // until their own TrackTarget call.
    if (size_t(nHandle) >= m_Targets.size())
        m_Targets.resize(size_t(nHandle) + 1);
    TargetMarks& marks = m_Targets[size_t(nHandle)];
    marks.m_Name = name;
    marks.m_bTracked = true;
    marks.m_bFilled = false;
    marks.m_bResolved = bResolved;
}

void DeviceCore::ForgetTarget(int32_t nHandle)
{
    // The entry is reset but not erased, since erasing would shift the later entries away from
    // their handles.
    if (TargetMarks* p = Target(nHandle))
        *p = TargetMarks();
}

bool DeviceCore::IsTargetFilled(int32_t nHandle) const
{
    const TargetMarks* p = Target(nHandle);
    return p && p->m_bFilled;
}

bool DeviceCore::IsTargetResolved(int32_t nHandle) const
{
    const TargetMarks* p = Target(nHandle);
    return p && p->m_bResolved;
}

void DeviceCore::SetTargetFilled(int32_t nHandle, bool bFilled)
{
    if (TargetMarks* p = Target(nHandle))
        p->m_bFilled = bFilled;
}

void DeviceCore::SetTargetResolved(int32_t nHandle, bool bResolved)
{
    if (TargetMarks* p = Target(nHandle))
        p->m_bResolved = bResolved;
}

int32_t DeviceCore::FindTarget(const char* szName) const
{
    if (!szName)
        return kNoResource;
    // Scans in handle order, so the lowest handle wins when names repeat. Entries whose name has
    // no text are skipped before the comparison.
    for (size_t i = 0; i < m_Targets.size(); ++i)
        if (m_Targets[i].m_bTracked && m_Targets[i].m_Name.c_str() &&
            TAV::EqualNoCaseAscii(m_Targets[i].m_Name.c_str(), szName))
            return int32_t(i);
    return kNoResource;
}

void DeviceCore::SetTargetName(int32_t nHandle, const char* szName)
{
    if (TargetMarks* p = Target(nHandle))
        p->m_Name = TAV::StrID(szName);
}

TAV::StrID DeviceCore::TargetName(int32_t nHandle) const
{
    const TargetMarks* p = Target(nHandle);
    return p ? p->m_Name : TAV::StrID();
}

void OutputState::Forget()
{
    // With these values in place, the next ordinary viewport, depth range or target differs from
    // the cache and is reported as changed, so the back end applies it again.
    std::fill(std::begin(m_anViewport), std::end(m_anViewport), -1);
    m_fDepthMin = m_fDepthMax = kKeepFloat;
    m_anColor[0] = m_anColor[1] = m_nDepthTarget = kStateReset;
}

bool DeviceCore::StoreViewport(const TAV::Box& rect)
{
    // The box holds corners but the cache holds a size: (10, 20) to (110, 70) is stored as 10, 20,
    // 100, 50.
    const int32_t v[4] = {rect.min.x, rect.min.y, rect.max.x - rect.min.x, rect.max.y - rect.min.y};
    if (std::equal(v, v + 4, m_Output.m_anViewport))
        return false;
    std::copy(v, v + 4, m_Output.m_anViewport);
    return true;
}

bool DeviceCore::StoreDepthRange(float fMinimum, float fMaximum)
{
    // Both ends must match exactly for the call to count as unchanged; a change in one stores
    // both.
    if (fMinimum == m_Output.m_fDepthMin && fMaximum == m_Output.m_fDepthMax)
        return false;
    m_Output.m_fDepthMin = fMinimum;
    m_Output.m_fDepthMax = fMaximum;
    return true;
}

void DeviceCore::GetViewport(TAV::Box& out) const
{
    const int32_t* v = m_Output.m_anViewport;
    out.min.x = v[0];
    out.min.y = v[1];
    // Rebuilds the far corner from position and size. While the viewport is unknown (all -1), the
    // box comes out as (-1, -1) to (-2, -2).
    out.max.x = v[0] + v[2];
    out.max.y = v[1] + v[3];
}

void DeviceCore::GetDepthRange(float* pMinimum, float* pMaximum) const
{
    if (pMinimum)
        *pMinimum = m_Output.m_fDepthMin;
    if (pMaximum)
        *pMaximum = m_Output.m_fDepthMax;
}

int32_t DeviceCore::BoundTarget(int32_t nIndex) const
{
    if (nIndex < 0)
        return m_Output.m_nDepthTarget;
    return nIndex <= 1 ? m_Output.m_anColor[nIndex] : kNoResource;
}

}  // namespace GX
