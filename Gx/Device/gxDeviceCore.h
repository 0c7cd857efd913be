// The part of a render device every back end shares: draw statistics, the reset lists and count, the resource-failure flag, the render targets' names and filled/resolved marks, and the viewport, depth range and bound targets last applied.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/Device/gxResetLists.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crStrID.h"

namespace TAV {
struct Box;
}

namespace GX {

// What a back end last applied of the output, for the queries: the viewport (x, y, width,
// height; -1 while unknown), the depth range and the bound targets (colour 0 and 1, depth). The
// back end writes it as it applies them; it starts as OpenGL's state after creation.
struct OutputState {
    int32_t m_anViewport[4] = {-1, -1, -1, -1};
    float m_fDepthMin = 0.0f, m_fDepthMax = 1.0f;
    int32_t m_anColor[2] = {-1, -1};
    int32_t m_nDepthTarget = -1;

    // Whether the viewport is the whole of a target of that size.
    bool ViewportIsWhole(int32_t nWidth, int32_t nHeight) const
    {
        return m_anViewport[0] == 0 && m_anViewport[1] == 0 && m_anViewport[2] == nWidth && m_anViewport[3] == nHeight;
    }
    void SetWholeViewport(int32_t nWidth, int32_t nHeight)
    {
        m_anViewport[0] = m_anViewport[1] = 0;
        m_anViewport[2] = nWidth;
        m_anViewport[3] = nHeight;
    }
    // Records nTarget as bound at slot nIndex (0 and 1 colour, negative depth); false, with
    // nothing recorded, for a slot past 1 or a target already bound there.
    bool BindTarget(int32_t nIndex, int32_t nTarget)
    {
        if (nIndex > 1)
            return false;
        int32_t& nCached = nIndex < 0 ? m_nDepthTarget : m_anColor[nIndex];
        if (nCached == nTarget)
            return false;
        nCached = nTarget;
        return true;
    }
    // Everything unknown, as after a state-cache reset that leaves the API's state alone: no
    // viewport, the depth range kKeepFloat and the targets kStateReset, which no call equals.
    void Forget();
};

// Counters of indexed draws: draw calls, indices (the vertex figure), triangles and the draw
// calls instancing saved.
struct DrawCounters {
    int64_t m_nDraws = 0, m_nVertices = 0, m_nTriangles = 0, m_nSaved = 0;
};

// Triangles of nCount vertices or indices: a third for lists, two fewer for strips, none else.
int32_t TrianglesOf(int32_t nPrimitive, int32_t nCount);

// Kept by the device object, written only by its back end's calls; render thread only. Holds no
// API object, so it outlives any back-end state and needs no device to answer.
class DeviceCore {
public:
    // Statistics. A back end counts each indexed draw, ends each presented frame, and is told
    // once per frame (AccumulateFrame) to add the frame to the report's totals.
    void CountIndexedDraw(int32_t nPrimitive, int32_t nIndexCount, int32_t nInstanceCount);
    // The frame just presented becomes the last frame; its time is the time since the previous
    // end (or since StartFrameClock).
    void EndFrame();
    void StartFrameClock();
    void AccumulateFrame();
    // Zeroes the report's totals (after a report).
    void ClearTotals();
    const DrawCounters& Totals() const { return m_Total; }
    // Frames accumulated since the last report.
    int64_t TotalFrames() const { return m_nFrames; }
    // Per-frame averages of the totals (with at least one frame): draws, triangles / 1024 and a
    // third figure, indices / 1024, or saved draws / 1024 where vertices are not counted.
    void GetAverages(int32_t* pDraws, int32_t* pKiloTriangles, int32_t* pThird) const;
    const DrawCounters& LastFrame() const { return m_Last; }
    int32_t LastFrameTime() const { return m_nFrameTime; }
    void Mark() { m_Mark = m_Running; }
    void GetSinceMark(int32_t* pDraws, int32_t* pVertices, int32_t* pTriangles) const;
    // Set by a back end that does not count vertices: its vertex figures stay 0 and the third
    // average is the saved draws.
    bool m_bCountsSavedDraws = false;

    // Reset notification: the lists, and NotifyReset after a reset the back end made (the lists,
    // then the count, then the scripts' event "OnDeviceReset").
    DeviceResetLists& ResetLists() { return m_Resets; }
    const DeviceResetLists& ResetLists() const { return m_Resets; }
    void NotifyReset();
    int32_t ResetCount() const { return m_nResetCount; }

    bool ResourceFailed() const { return m_bResourceFailed; }
    void SetResourceFailed(bool bFailed) { m_bResourceFailed = bFailed; }

    // Render targets by handle. Tracking starts unfilled; forgetting ends every answer. Untracked
    // handles answer false, -1 or an empty name, and are ignored by the setters.
    void TrackTarget(int32_t nHandle, TAV::StrID name, bool bResolved);
    void ForgetTarget(int32_t nHandle);
    bool IsTargetFilled(int32_t nHandle) const;
    bool IsTargetResolved(int32_t nHandle) const;
    void SetTargetFilled(int32_t nHandle, bool bFilled);
    void SetTargetResolved(int32_t nHandle, bool bResolved);
    // The first tracked target whose name equals szName ignoring case; -1 when none.
    int32_t FindTarget(const char* szName) const;
    void SetTargetName(int32_t nHandle, const char* szName);
    TAV::StrID TargetName(int32_t nHandle) const;

    // The output last applied, and the queries over it. Storing answers whether the value
    // changed (the back end applies it only then).
    OutputState& Output() { return m_Output; }
    const OutputState& Output() const { return m_Output; }
    bool StoreViewport(const TAV::Box& rect);
    bool StoreDepthRange(float fMinimum, float fMaximum);
    // x and y of both corners (z untouched).
    void GetViewport(TAV::Box& out) const;
    void GetDepthRange(float* pMinimum, float* pMaximum) const;
    // 0 or 1: the colour target; negative: the depth target; -1 for other indices.
    int32_t BoundTarget(int32_t nIndex) const;

private:
    struct TargetMarks {
        TAV::StrID m_Name;
        bool m_bTracked = false, m_bFilled = false, m_bResolved = false;
    };
    TargetMarks* Target(int32_t nHandle);
    const TargetMarks* Target(int32_t nHandle) const;

    DrawCounters m_Frame, m_Last, m_Total, m_Running, m_Mark;
    int64_t m_nFrames = 0;
    int32_t m_nFrameTime = 0;
    uint64_t m_uLastFrameMs = 0;
    DeviceResetLists m_Resets;
    int32_t m_nResetCount = 0;
    bool m_bResourceFailed = false;
    std::vector<TargetMarks, TAV::StdAlloc<TargetMarks>> m_Targets;
    OutputState m_Output;
};

}  // namespace GX
