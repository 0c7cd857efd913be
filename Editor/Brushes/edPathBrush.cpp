// The make-path brush: the 500-unit gate, nearest-segment stamping of weights and path heights, the per-segment write keeping the lakes, and its undo operation.
#include "Editor/Brushes/edPathBrush.h"

#include <algorithm>

#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"

namespace EDIT {

namespace {

// Levels ground along a dragged line. BeginStroke saves heights and water into buffers borrowed
// from the editor and resets three per-vertex arrays: weight, distance to the nearest segment, and
// target height. Step accepts a point that is far enough away, Stamp updates the arrays around the
// new segment, and the water operation is run on the terrain with this brush, whose Apply blends
// saved heights toward the targets. EndStroke builds the undo operation from the saved and current
// maps over the dirty box.
constexpr int32_t kVertex = ORB::Terrain::HTILE_SIZE;
// Kept squared so that Step can compare without a square root.
constexpr int64_t kMinSegment2 = 500 * 500;
// Larger than a distance on the map, so the first segment to reach a vertex wins the comparison in
// Stamp.
constexpr float kFarAway = 1.0e38f;

// The vertices a box covers on a W x H grid, both ends included; false for none.
bool BoxVertices(const TAV::Box& box, int32_t nW, int32_t nH, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    // Division rounds down, so the range may take in a vertex just outside the box on the low
    // side; Stamp's distance test drops it. If kVertex were 300, a span from 450 to 1000 would
    // give vertices 1 to 3.
    x0 = std::max(box.min.x / kVertex, 0);
    y0 = std::max(box.min.y / kVertex, 0);
    x1 = std::min(box.max.x / kVertex, nW - 1);
    y1 = std::min(box.max.y / kVertex, nH - 1);
    return x0 <= x1 && y0 <= y1;
}

}  // namespace

void MakePathBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pTerrain = pTerrain;
    m_nInner = m_nOuter = 0;
    if (!pTerrain || !g_pEditor)
        return;
    const size_t uVertices = size_t(std::max(pTerrain->GetHMapWidth(), 0)) * size_t(std::max(pTerrain->GetHMapHeight(), 0));
    const size_t uWater = size_t(std::max(pTerrain->GetWMapWidth(), 0)) * size_t(std::max(pTerrain->GetWMapHeight(), 0));
    // The buffers belong to the editor and must match this terrain's maps, because BeginStroke
    // copies whole maps into them. On a mismatch the terrain is dropped, which makes the stroke
    // methods return at once.
    if (g_pEditor->m_HeightsBefore.size() != uVertices || g_pEditor->m_WaterBefore.size() != uWater) {
        m_pTerrain = nullptr;
        return;
    }
    m_pSavedHeights = g_pEditor->m_HeightsBefore.data();
    m_pSavedWater = g_pEditor->m_WaterBefore.data();
    m_Weights.assign(uVertices, 0.0f);
    m_Distances.assign(uVertices, kFarAway);
    m_Targets.assign(uVertices, 0);
}

void MakePathBrush::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedHeights = nullptr;
    m_pSavedWater = nullptr;
    m_Weights = {};
    m_Distances = {};
    m_Targets = {};
}

void MakePathBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    std::copy_n(m_pTerrain->m_pHeightMap, m_Weights.size(), m_pSavedHeights);
    if (m_pTerrain->m_pWaterHeightMap)
        std::copy_n(m_pTerrain->m_pWaterHeightMap,
                    size_t(m_pTerrain->GetWMapWidth()) * size_t(m_pTerrain->GetWMapHeight()), m_pSavedWater);
    // The three arrays describe one stroke. Distances left over would keep new segments from
    // claiming their vertices.
    std::fill(m_Weights.begin(), m_Weights.end(), 0.0f);
    std::fill(m_Distances.begin(), m_Distances.end(), kFarAway);
    std::fill(m_Targets.begin(), m_Targets.end(), 0);
    m_Prev = m_Last = pos;
    const EditorState& s = g_pEditor->GetState();
    m_nOuter = s.m_nBrushSize;
    m_nInner = s.m_nBrushRadius;
    m_DirtyBox = TAV::Box(TAV::Point(pos.x - m_nOuter, pos.y - m_nOuter), TAV::Point(pos.x + m_nOuter, pos.y + m_nOuter));
    // The distance from the start to itself is 0, so this call stops at the gate and a plain click
    // moves no ground.
    Step(pos);
    MarkBrushOperationExecuted();
}

void MakePathBrush::Stamp(const TAV::Point& A, const TAV::Point& B)
{
    const int32_t nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    const int32_t R = m_nOuter, r = m_nInner;
    TAV::Box range(TAV::Point(std::min(A.x, B.x) - R, std::min(A.y, B.y) - R),
                   TAV::Point(std::max(A.x, B.x) + R, std::max(A.y, B.y) + R));
    int32_t x0, y0, x1, y1;
    if (!BoxVertices(range, nW, nH, x0, y0, x1, y1))
        return;
    const TAV::Point a(A.x, A.y), b(B.x, B.y);
    const float fFallOff = float(R - r);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const TAV::Point P(x * kVertex, y * kVertex);
            const int64_t d = TAV::Sqrt64(TAV::DistSegmentToPoint2D2(a, b, P));
            if (d > R)
                continue;
            // With R = 1000 and r = 400, a distance of 700 gives 1 - 300 / 600 = 0.5. If R equals
            // r the divisor is 0 but goes unused, as a distance above r was already skipped.
            const float w = d <= r ? 1.0f : 1.0f - float(d - r) / fFallOff;
            const size_t i = size_t(y) * nW + x;
            // The nearest segment owns the vertex; on a tie the earlier one keeps it.
            if (float(d) >= m_Distances[i])
                continue;
            TAV::Point Q;
            TAV::ClosestPtLine2D(b, a, Q, P);
            m_Distances[i] = float(d);
            m_Weights[i] = w;
            // Sampled from the current map before this segment is written, so the target includes
            // what earlier segments of the stroke did to the ground there.
            m_Targets[i] = uint16_t(ORB::SampleHeightMap(Q, kVertex, m_pTerrain->m_pHeightMap, nW, nH));
        }
}

void MakePathBrush::Step(const TAV::Point& pos)
{
    if (!m_pTerrain || pos.x == TAV::nInvalidZ || m_Prev.x == TAV::nInvalidZ)
        return;
    // Widened to 64 bits, as the squares of map distances can overflow 32. An offset of (400, 300)
    // squares to exactly 250000 and passes.
    const int64_t dx = int64_t(pos.x) - m_Prev.x, dy = int64_t(pos.y) - m_Prev.y;
    // A refused point leaves m_Prev and m_Last alone, so slow movement adds up until the gate
    // opens.
    if (dx * dx + dy * dy < kMinSegment2)
        return;
    Stamp(m_Prev, pos);
    TAV::Box segment = StrokeSegmentBox(m_Prev, pos, m_nOuter);
    m_DirtyBox.AddBox(segment);
    // Copied before the segment is passed by pointer below, so a change made to it there does not
    // alter what Apply writes.
    m_WriteBox = m_bWholeBoxApply ? m_DirtyBox : segment;
    ModifyWaterOperation op(this);
    m_pTerrain->ApplyOperation(&op, &segment);
    m_pTerrain->InvalidateHeight(segment);
    m_pTerrain->InvalidatePassability(segment);
    // Added again after the call, so that a segment widened by the operation is covered by the
    // undo box too.
    m_DirtyBox.AddBox(segment);
    m_Prev = m_Last;
    m_Last = pos;
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->InvalidateObjectsZ(segment, true);
}

void MakePathBrush::Apply()
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    const int32_t nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    int32_t x0, y0, x1, y1;
    if (!BoxVertices(m_WriteBox, nW, nH, x0, y0, x1, y1))
        return;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const size_t i = size_t(y) * nW + x;
            const float fBefore = float(m_pSavedHeights[i]);
            // Blending starts from the saved height, so writing a vertex twice gives the same
            // result: 4000 with target 4600 and weight 0.5 is 4300 both times. Weights lie between
            // 0 and 1, which keeps the result between two 16-bit heights.
            const float f = fBefore + (float(m_Targets[i]) - fBefore) * m_Weights[i];
            m_pTerrain->m_pHeightMap[i] = uint16_t(int32_t(f));
        }
}

void MakePathBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    // The end point is ignored, so the path stops at the last point Step accepted.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(m_DirtyBox, uint32_t(-1));
    pOp = MakeHeightEditOp(m_pSavedHeights, m_pSavedWater, m_pTerrain->m_pHeightMap, m_pTerrain->m_pWaterHeightMap,
                           m_DirtyBox, m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight());
}

}  // namespace EDIT
