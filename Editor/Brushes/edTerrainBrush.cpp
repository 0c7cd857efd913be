// The terrain brushes' shared stroke steps: borrowing the editor's scratch grids, stamping, the height write's limits, forced-passability clearing, the water-keeping commit and the end-of-stroke operation.
#include "Editor/Brushes/edTerrainBrush.h"

#include <algorithm>
#include <cmath>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

// StartStroke fills only the slot of its own kind, and must do so before the first stamp, since
// the combine functions get no brush pointer to read a strength from.
int32_t TerrainBrushStrength[kTerrainBrushKinds] = {};

namespace {

// Everything stamped into the editor's weight grids since they were last cleared, by any terrain
// brush (the grids are shared): a stroke clears only that, not the whole grids. The passability
// mask alone has sixteen cells per vertex, 64 MB on the largest map.
TAV::Box g_StampedSinceClear;

// Zeroes the cells of a grid of nCell units that the box covers (its corners / nCell, included).
void ClearCells(float* pGrid, int32_t nW, int32_t nH, int32_t nCell, const TAV::Box& box)
{
    // Division truncates toward zero, so a corner slightly below 0 already maps to cell 0; the
    // clamps handle boxes reaching farther out.
    const int32_t x0 = std::max(box.min.x / nCell, 0), x1 = std::min(box.max.x / nCell, nW - 1);
    const int32_t y0 = std::max(box.min.y / nCell, 0), y1 = std::min(box.max.y / nCell, nH - 1);
    // A box off the grid leaves the first index above the last. The x test matters because a
    // negative count would turn into a huge size_t.
    for (int32_t y = y0; y <= y1; ++y)
        if (x0 <= x1)
            std::fill_n(pGrid + size_t(y) * size_t(nW) + size_t(x0), size_t(x1 - x0 + 1), 0.0f);
}

}  // namespace

template <int Kind>
void CombineVertexWeight(float w, float& v)
{
    // The weight builds up over overlapping stamps: strength 2, multiplier 0.1 and w 0.5 add 0.1
    // each time. Only the upper end is capped here; StrokeMask clamps the lower.
    v = float(TerrainBrushStrength[Kind]) * g_fStrengthMultiplier.m_fValue * w + v;
    v = std::min(v, 1.0f);
}

void CombineSmoothVertexWeight(float w, float& v)
{
    v = g_fStrengthMultiplier.m_fValue * 10.0f * float(TerrainBrushStrength[kStrengthSmooth]) * w + v;
    v = std::min(v, 1.0f);
}

template <int Kind>
void CombinePassWeight(float w, float& v)
{
    // The cell keeps just 0 or 1, so partial weights don't build up: with a threshold of 0.5, a
    // stamp worth 0.3 leaves 0 however often it is repeated. A cell already at 1 starts from 1 at
    // the next stamp.
    const float t = float(TerrainBrushStrength[Kind]) * g_fStrengthMultiplier.m_fValue * w + v;
    v = t > g_fPassabilityThreshold.m_fValue ? 1.0f : 0.0f;
}

// The template bodies live in this file and the header only declares them, so each kind used
// elsewhere needs its instantiation here or the link fails.
template void CombineVertexWeight<kStrengthChangeHeight>(float, float&);
template void CombineVertexWeight<kStrengthSetHeight>(float, float&);
template void CombineVertexWeight<kStrengthSmooth>(float, float&);
template void CombineVertexWeight<kStrengthVertexPush>(float, float&);
template void CombinePassWeight<kStrengthChangeHeight>(float, float&);
template void CombinePassWeight<kStrengthSetHeight>(float, float&);
template void CombinePassWeight<kStrengthSmooth>(float, float&);
template void CombinePassWeight<kStrengthVertexPush>(float, float&);

void MarkBrushOperationExecuted()
{
    if (g_nOperationExecuted.m_nValue != 1)
        g_nOperationExecuted.Set(1);
}

template <class Base>
void TerrainBrushBase<Base>::Attach(ORB::Terrain* pTerrain)
{
    // A virtual call, so a derived brush drops its own buffers too, and the early returns below
    // leave the grid pointers null.
    Detach();
    m_pTerrain = pTerrain;
    m_nInner = 0;
    m_nOuter = 0;
    if (!pTerrain || !g_pEditor)
        return;
    Editor& editor = *g_pEditor;
    // Negative sizes are raised to 0 before the cast, which would otherwise make them enormous.
    const size_t uVertices = size_t(std::max(pTerrain->GetHMapWidth(), 0)) * size_t(std::max(pTerrain->GetHMapHeight(), 0));
    const size_t uWater = size_t(std::max(pTerrain->GetWMapWidth(), 0)) * size_t(std::max(pTerrain->GetWMapHeight(), 0));
    const size_t uPass = size_t(std::max(pTerrain->GetPMapWidth(), 0)) * size_t(std::max(pTerrain->GetPMapHeight(), 0));
    // The editor sizes its grids for the terrain it attaches; a brush attached to another one
    // works on nothing rather than past their ends.
    if (editor.m_HeightsBefore.size() != uVertices || editor.m_VertexWeights.size() != uVertices ||
        editor.m_WaterBefore.size() != uWater || editor.m_PassWeights.size() != uPass) {
        m_pTerrain = nullptr;
        return;
    }
    // Borrowed, not owned: the editor's vectors must not be resized while a brush is attached, or
    // these pointers dangle.
    m_pSavedHeights = editor.m_HeightsBefore.data();
    m_pSavedWater = editor.m_WaterBefore.data();
    m_pVertexWeights = editor.m_VertexWeights.data();
    m_pPassMask = editor.m_PassWeights.data();
}

// Only the pointers are dropped. Weights stamped so far stay in the editor's grids and in
// g_StampedSinceClear, and the next stroke of whichever terrain brush clears them.
template <class Base>
void TerrainBrushBase<Base>::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedHeights = nullptr;
    m_pSavedWater = nullptr;
    m_pVertexWeights = nullptr;
    m_pPassMask = nullptr;
}

// Needs an attached terrain, which the caller checks, and must run before the first StampSegment
// of the stroke.
template <class Base>
void TerrainBrushBase<Base>::StartStroke(const TAV::Point& p, TerrainBrushKind kind)
{
    const size_t uVertices = size_t(m_pTerrain->GetHMapWidth()) * size_t(m_pTerrain->GetHMapHeight());
    const size_t uWater = size_t(m_pTerrain->GetWMapWidth()) * size_t(m_pTerrain->GetWMapHeight());
    // This copy is both the base that Apply blends from and the before state for the edit
    // operation, so it has to precede the first height write.
    if (m_pTerrain->m_pHeightMap)
        std::copy_n(m_pTerrain->m_pHeightMap, uVertices, m_pSavedHeights);
    if (m_pTerrain->m_pWaterHeightMap)
        std::copy_n(m_pTerrain->m_pWaterHeightMap, uWater, m_pSavedWater);
    if (!g_StampedSinceClear.IsEmpty()) {
        // The stamps reach a cell beyond their box's corner cells at most by rounding: one more
        // cell each way.
        const TAV::Box stamped = TAV::GrowBoxSaturated(g_StampedSinceClear, ORB::Terrain::HTILE_SIZE);
        ClearCells(m_pVertexWeights, m_pTerrain->GetHMapWidth(), m_pTerrain->GetHMapHeight(), ORB::Terrain::HTILE_SIZE,
                   stamped);
        ClearCells(m_pPassMask, m_pTerrain->GetPMapWidth(), m_pTerrain->GetPMapHeight(), ORB::Terrain::PTILE_SIZE,
                   stamped);
        // Emptied only after both grids are cleared; from here it gathers the boxes of the new
        // stroke.
        g_StampedSinceClear = TAV::Box();
    }
    const EditorState& s = g_pEditor->GetState();
    m_nOuter = s.m_nBrushSize;
    m_nInner = s.m_nBrushRadius;
    // Copied once, so a strength changed in the editor during the drag waits for the next stroke,
    // while the multiplier is read afresh at each cell.
    TerrainBrushStrength[kind] = s.m_nStrength;
    m_StrokeBox = TAV::Box(TAV::Point(p.x - m_nOuter, p.y - m_nOuter), TAV::Point(p.x + m_nOuter, p.y + m_nOuter));
    m_WriteBox = m_StrokeBox;
}

template <class Base>
TAV::Box TerrainBrushBase<Base>::StampSegment(const TAV::Point& A, const TAV::Point& B, StrokeCombineFn pfnVertex,
                                        StrokeCombineFn pfnPass)
{
    StrokeMask(m_pVertexWeights, m_pTerrain->GetHMapWidth(), m_pTerrain->GetHMapHeight(), ORB::Terrain::HTILE_SIZE, A,
               B, m_nInner, m_nOuter, pfnVertex);
    // The mask uses the same segment and radii on its own PTILE_SIZE cells, and stays unstamped
    // when height strokes leave forced passability alone.
    if (g_nClearsForcedPassability.m_nValue != 0)
        StrokeMask(m_pPassMask, m_pTerrain->GetPMapWidth(), m_pTerrain->GetPMapHeight(), ORB::Terrain::PTILE_SIZE, A, B,
                   m_nInner, m_nOuter, pfnPass);
    const TAV::Box box = StrokeSegmentBox(A, B, m_nOuter);
    // The write box stays at the stamped area even when the commit later grows the caller's copy
    // of the box.
    m_WriteBox = box;
    g_StampedSinceClear.AddBox(box);
    return box;
}

template <class Base>
void TerrainBrushBase<Base>::CommitKeepingWater(TAV::Box& segment)
{
    ModifyWaterOperation op(this);
    // ApplyOperation runs the operation's Apply, which calls back into this brush's own Apply and
    // so into WriteHeights over m_WriteBox. The segment may come back larger.
    m_pTerrain->ApplyOperation(&op, &segment);
}

template <class Base>
void TerrainBrushBase<Base>::CommitPullSegment(TAV::Box& segment)
{
    m_StrokeBox.AddBox(segment);
    CommitKeepingWater(segment);
    // Takes in what the commit added for water; FinishStroke builds the edit operation from this
    // box, so an area left out here would be missing from it.
    m_StrokeBox.AddBox(segment);
    // Works on the whole stroke box, not just the segment, because the mask holds the stamps of
    // the entire stroke.
    if (g_nClearsForcedPassability.m_nValue != 0)
        ClearForcedPassability(m_StrokeBox);
    NotifySegment(segment);
}

template <class Base>
bool TerrainBrushBase<Base>::VertexRange(const TAV::Box& box, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const
{
    const int32_t nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    // With 300 units per vertex, a box from 650 to 1300 covers vertices 2 to 4. A box ending at
    // -900 gives a last index of -3, below the first, and the result is false.
    x0 = std::max(box.min.x / ORB::Terrain::HTILE_SIZE, 0);
    y0 = std::max(box.min.y / ORB::Terrain::HTILE_SIZE, 0);
    x1 = std::min(box.max.x / ORB::Terrain::HTILE_SIZE, nW - 1);
    y1 = std::min(box.max.y / ORB::Terrain::HTILE_SIZE, nH - 1);
    return x0 <= x1 && y0 <= y1;
}

// The fraction is cut off, so 12.9 becomes 12. The first test is negated so that a NaN, which
// fails every comparison, also ends as 0.
template <class Base>
uint16_t TerrainBrushBase<Base>::ClampHeight(float f)
{
    // Clamped before the conversion: a float beyond the int32 range has no defined truncation.
    if (!(f > 0.0f))
        return 0;
    if (f >= 64999.0f)
        return 64999;
    return uint16_t(int32_t(f));
}

template <class Base>
uint16_t TerrainBrushBase<Base>::LimitHeight(int32_t x, int32_t y, uint16_t uValue, bool bLimit)
{
    // WriteHeights works this flag out once per write, so the lookup per vertex is skipped when no
    // walkable surface lies in the box.
    if (!bLimit)
        return uValue;
    ORB::GameObject* pObject = nullptr;
    // With a surface at 500 the ground is held to 499 at most; without an object found, the value
    // passes unchanged.
    const int32_t z = ORB::WalkableSurfaces::GetWalkableZ(x * ORB::Terrain::HTILE_SIZE, y * ORB::Terrain::HTILE_SIZE,
                                                          TAV::nInvalidZ, &pObject, false, -1);
    // A surface at height 0 gives 65535 here, above every written height: no limit.
    if (pObject)
        uValue = std::min<uint16_t>(uValue, uint16_t(z - 1));
    return uValue;
}

template <class Base>
void TerrainBrushBase<Base>::ClearForcedPassability(const TAV::Box& box)
{
    // The mask spans the whole map, so its row length is the map's passability width, not the
    // box's.
    const int32_t nStride = m_pTerrain->GetPMapWidth();
    m_pTerrain->ForcePassableByMask(box, m_pPassMask, nStride);
    m_pTerrain->ForceImpassableByMask(box, m_pPassMask, nStride);
}

template <class Base>
void TerrainBrushBase<Base>::NotifySegment(const TAV::Box& segment)
{
    m_pTerrain->InvalidateHeight(segment);
    m_pTerrain->InvalidatePassability(segment);
}

template <class Base>
void TerrainBrushBase<Base>::FinishStroke(TAV::RefPtr<IEditOp>& pOp)
{
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(m_StrokeBox, uint32_t(-1));
    // Pairs the saved grids with the live maps, so it must run before another StartStroke
    // overwrites the saved heights and water.
    pOp = MakeHeightEditOp(m_pSavedHeights, m_pSavedWater, m_pTerrain->m_pHeightMap, m_pTerrain->m_pWaterHeightMap,
                           m_StrokeBox, m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight());
}

template <class Base>
void TerrainBrushBase<Base>::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    // Without a terrain the caller's pOp is left as it was.
    if (m_pTerrain)
        FinishStroke(pOp);
}

// These match the extern declarations in the header; a further Base type needs a line in both
// places.
template class TerrainBrushBase<IEditBrush>;
template class TerrainBrushBase<IEditBrushWithTick>;

}  // namespace EDIT
