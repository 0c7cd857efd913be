// The vertex push brush: vertex snapping, the push step over its disc of growing weights, relative mouse strokes, the marker-grid preview and VertexPushHeight.
#include "Editor/Brushes/edVertexPushBrush.h"

#include <algorithm>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Terminal/tmInput.h"

namespace EDIT {

// Raises or lowers the ground around one vertex. Attach borrows the editor's saved height and
// water grids without owning them, so they must keep their storage while the brush is attached.
// Snap picks the vertex, Reset saves the terrain, clears the weights and builds the box around
// that vertex, and PushStep writes saved height plus weight times amount. A mouse stroke repeats
// PushStep with a running amount, while PushOnce does it a single time for scripts; both end in
// MakeOp, which pairs the saved grids with the current ones.
void VertexPushBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pTerrain = pTerrain;
    if (!pTerrain || !g_pEditor)
        return;
    Editor& editor = *g_pEditor;
    const size_t uVertices = size_t(std::max(pTerrain->GetHMapWidth(), 0)) * size_t(std::max(pTerrain->GetHMapHeight(), 0));
    const size_t uWater = size_t(std::max(pTerrain->GetWMapWidth(), 0)) * size_t(std::max(pTerrain->GetWMapHeight(), 0));
    // Grids sized for another terrain would be read past their ends: such a brush does nothing.
    if (editor.m_HeightsBefore.size() != uVertices || editor.m_WaterBefore.size() != uWater) {
        m_pTerrain = nullptr;
        return;
    }
    m_pSavedHeights = editor.m_HeightsBefore.data();
    m_pSavedWater = editor.m_WaterBefore.data();
    m_Weights.assign(uVertices, 0.0f);
    Reset();
}

void VertexPushBrush::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedHeights = nullptr;
    m_pSavedWater = nullptr;
    m_Weights.clear();
    m_Weights.shrink_to_fit();
}

TAV::Point VertexPushBrush::SnapToVertex(const TAV::Point& pos)
{
    // The division drops the remainder, giving the cell's low corner. For (440, 100) that is (300,
    // 0), which also wins: its squared distance is 29600, against 35600 for (600, 0).
    const int32_t x0 = (pos.x / 300) * 300, y0 = (pos.y / 300) * 300;
    const TAV::Point corners[4] = {{x0, y0}, {x0 + 300, y0}, {x0 + 300, y0 + 300}, {x0, y0 + 300}};
    TAV::Point best = corners[0];
    int64_t nBest = INT64_MAX;
    for (const TAV::Point& c : corners) {
        const int64_t dx = int64_t(c.x) - pos.x, dy = int64_t(c.y) - pos.y;
        const int64_t d2 = dx * dx + dy * dy;
        if (d2 < nBest) {
            nBest = d2;
            best = c;
        }
    }
    return best;
}

void VertexPushBrush::Snap(const TAV::Point& pos)
{
    // SnapToVertex works in the plane only; the height is sampled from the terrain afterwards, or
    // is 0 without one.
    m_Vertex = SnapToVertex(pos);
    m_Vertex.z = m_pTerrain ? ORB::SampleHeightMap(m_Vertex, ORB::Terrain::HTILE_SIZE, m_pTerrain->m_pHeightMap,
                                                   m_pTerrain->GetHMapWidth(), m_pTerrain->GetHMapHeight())
                            : 0;
}

void VertexPushBrush::Reset()
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    const size_t uVertices = m_Weights.size();
    // This copy is both the base that every push step starts from and the before state of the undo
    // operation. Attach has checked that the grids match in size.
    std::copy_n(m_pTerrain->m_pHeightMap, uVertices, m_pSavedHeights);
    if (m_pTerrain->m_pWaterHeightMap)
        std::copy_n(m_pTerrain->m_pWaterHeightMap,
                    size_t(m_pTerrain->GetWMapWidth()) * size_t(m_pTerrain->GetWMapHeight()), m_pSavedWater);
    std::fill(m_Weights.begin(), m_Weights.end(), 0.0f);
    const EditorState& s = g_pEditor->GetState();
    m_nOuter = s.m_nBrushSize;
    m_nInner = s.m_nBrushRadius;
    // PushStep reads the strength from this shared table, not from the editor state, so it has to
    // be stored before the first step.
    TerrainBrushStrength[kStrengthVertexPush] = s.m_nStrength;
    // The box is centred on m_Vertex, so a new vertex must be snapped before Reset runs.
    m_PushBox = TAV::Box(TAV::Point(m_Vertex.x - m_nOuter, m_Vertex.y - m_nOuter),
                         TAV::Point(m_Vertex.x + m_nOuter, m_Vertex.y + m_nOuter));
}

void VertexPushBrush::PushStep(int32_t nAmount)
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    const int32_t nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    const int32_t x0 = std::max(m_PushBox.min.x / 300, 0), y0 = std::max(m_PushBox.min.y / 300, 0);
    const int32_t x1 = std::min(m_PushBox.max.x / 300, nW - 1), y1 = std::min(m_PushBox.max.y / 300, nH - 1);
    // Strength counts in thousandths: 100 adds a tenth of the full weight per step at the centre.
    const float fStrength = float(TerrainBrushStrength[kStrengthVertexPush]) * 0.001f;
    const int64_t nOuter = m_nOuter, nInner = m_nInner;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t dx = int64_t(x) * 300 - m_Vertex.x, dy = int64_t(y) * 300 - m_Vertex.y;
            const int64_t d = TAV::Sqrt64(uint64_t(dx * dx + dy * dy));
            if (d > nOuter)
                continue;
            // Full weight up to the inner radius, then a linear fall to 0 at the outer one: with
            // 300 and 900, a distance of 600 gives 0.5. The division is reached only when inner <
            // d <= outer, so its divisor is above 0.
            const float fStamp = d <= nInner ? 1.0f : 1.0f - float(d - nInner) / float(nOuter - nInner);
            float& w = m_Weights[size_t(y) * nW + x];
            // The weight builds up with each step and stops at 1, so the edge of the disc keeps
            // catching up with its centre as the stroke goes on.
            w = std::clamp(fStrength * fStamp + w, 0.0f, 1.0f);
        }
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const size_t i = size_t(y) * nW + x;
            // Starting from the saved height keeps steps from adding to each other: saved 10000,
            // weight 0.25 and amount 40 give 10010, and an amount of 0 brings the saved ground
            // back.
            const float f = m_Weights[i] * float(nAmount) + float(m_pSavedHeights[i]);
            // The clamp comes before the narrowing to 16 bits; otherwise a push below 0 would wrap
            // around to a very high value.
            m_pTerrain->m_pHeightMap[i] = uint16_t(std::clamp<int64_t>(int64_t(f), 0, 64999));
        }
    // The vertex is already on the grid and stays put; this only refreshes its z from the heights
    // just written.
    Snap(m_Vertex);
    m_pTerrain->InvalidateHeight(m_PushBox);
    m_pTerrain->InvalidatePassability(m_PushBox);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm()) {
        pRealm->OnTerrainChanged(m_PushBox, uint32_t(-1));
        pRealm->InvalidateObjectsZ(m_PushBox, true);
    }
}

TAV::RefPtr<IEditOp> VertexPushBrush::MakeOp() const
{
    // Callers must have checked the terrain and the saved grids, which are used here without a
    // test.
    return MakeHeightEditOp(m_pSavedHeights, m_pSavedWater, m_pTerrain->m_pHeightMap, m_pTerrain->m_pWaterHeightMap,
                            m_PushBox, m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight());
}

void VertexPushBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    m_bPushing = true;
    // Snap goes before Reset, which builds the push box around the new vertex.
    Snap(pos);
    Reset();
    m_nPush = 0;
    TAV::Terminal::SetMouseRelative(true);
    MarkBrushOperationExecuted();
}

void VertexPushBrush::ContinueStroke(const TAV::Point&)
{
    if (!m_bPushing || !m_pTerrain)
        return;
    const TAV::Point delta = TAV::Terminal::TakeMouseDeltaUnscaled();
    // Screen y grows downwards, so a delta of -12 (mouse up) raises the push by 12. PushStep
    // follows even when the mouse did not move, and the weights still grow.
    m_nPush -= delta.y;
    PushStep(m_nPush);
}

void VertexPushBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_bPushing)
        return;
    // Leaving relative mode depends only on the push flag, so the mouse is released even if the
    // terrain was detached during the stroke.
    TAV::Terminal::SetMouseRelative(false);
    m_bPushing = false;
    if (m_pTerrain && m_pSavedHeights)
        pOp = MakeOp();
}

void VertexPushBrush::Preview(const TAV::Point& pos, int32_t nRadius, int32_t nSize)
{
    // Snapping here would move the vertex out from under a running push.
    if (m_bPushing || !m_pTerrain)
        return;
    Snap(pos);
    MarkerStyle style;
    style.m_uColor = 0xFFFFFFFF;
    style.m_bLine = true;
    style.m_bCross = true;
    style.m_fLineScale = 3.0f;
    style.m_fCrossHeight = 0.0f;
    style.m_fCrossSize = 3.0f;
    DrawMarkerGrid(m_Vertex, nRadius, nSize, 300, style);
}

TAV::RefPtr<IEditOp> VertexPushBrush::PushOnce(int32_t nAmount)
{
    // During a stroke Reset would overwrite the saved heights that the stroke's undo depends on.
    if (!m_pTerrain || !m_pSavedHeights || m_bPushing)
        return {};
    Reset();
    // Just one step on cleared weights: with a strength of 500, an amount of 100 moves the vertex
    // by 50.
    PushStep(nAmount);
    return MakeOp();
}

void VertexPushHeight(int32_t nAmount)
{
    if (!g_pEditor)
        return;
    auto* pBrush = dynamic_cast<VertexPushBrush*>(g_pEditor->GetCurrentBrush());
    if (!pBrush)
        return;
    // No EndStroke runs for a script call, so the operation is put on the undo queue here.
    if (TAV::RefPtr<IEditOp> pOp = pBrush->PushOnce(nAmount))
        g_pEditor->GetUndoQueue().Push(pOp);
}

}  // namespace EDIT
