// The terrain ramp brush: clamping into the map, the ramp's corners and triangles, the plane written on release, its undo operation and the slope-coloured cursor.
#include "Editor/Brushes/edRampBrush.h"

#include <algorithm>
#include <cmath>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

namespace {

// Lays a sloped strip between two points of the height map and makes one undo operation of it.
// Attach borrows the editor's buffer for the heights before the stroke, and BeginStroke fills it
// and fixes the width and the start. Each move drops the previous outline and builds a new one;
// the release builds the same shape once more in the writing mode. m_aTriangles and m_RampBox
// carry the last shape from one step to the next, so DropPrevious has to run before Build replaces
// them.
constexpr int kRampInvalidateOnly = 0;
constexpr int kRampOutline = 2;
constexpr int kRampWrite = 3;
constexpr uint32_t kRampDropMask = 0x4000;

}  // namespace

// The borrowed buffer must hold exactly one height per vertex of the map, because BeginStroke
// copies the whole map into it; on a mismatch the brush gives up its terrain and the stroke steps
// do nothing. The pointer goes straight into the editor's vector, which must not be resized while
// the brush is attached.
void TerrainRampBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pTerrain = pTerrain;
    m_nHalfWidth = 0;
    if (!pTerrain || !g_pEditor)
        return;
    const size_t uVertices = size_t(std::max(pTerrain->GetHMapWidth(), 0)) * size_t(std::max(pTerrain->GetHMapHeight(), 0));
    if (g_pEditor->m_HeightsBefore.size() != uVertices) {
        m_pTerrain = nullptr;
        return;
    }
    m_pSavedHeights = g_pEditor->m_HeightsBefore.data();
}

void TerrainRampBrush::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedHeights = nullptr;
    m_bDragging = false;
}

// Needs a terrain. The corners lie at most one half width from the end points, so a margin of two
// keeps them inside the map: with a half width of 500 on a map 10000 wide, x stays within
// 1000..9000.
TAV::Point TerrainRampBrush::ClampIntoMap(const TAV::Point& p) const
{
    const int32_t nMargin = 2 * m_nHalfWidth;
    auto Clamp = [nMargin](int32_t v, int32_t nExtent) {
        if (v < nMargin)
            return nMargin;
        return std::min(v, nExtent - nMargin);
    };
    TAV::Point q(Clamp(p.x, m_pTerrain->GetMapWidth()), Clamp(p.y, m_pTerrain->GetMapHeight()));
    q.z = ORB::SampleHeightMap(q, ORB::Terrain::HTILE_SIZE, m_pTerrain->m_pHeightMap, m_pTerrain->GetHMapWidth(),
                               m_pTerrain->GetHMapHeight());
    return q;
}

void TerrainRampBrush::Build(int nMode)
{
    const float dx = float(m_B.x - m_A.x), dy = float(m_B.y - m_A.y);
    const float fLen2 = dx * dx + dy * dy;
    float ux = 0.0f, uy = 0.0f;
    // When both ends coincide the direction stays zero, which avoids a division by zero and folds
    // all corners onto the one point.
    if (fLen2 != 0.0f) {
        const float fInv = 1.0f / std::sqrt(fLen2);
        ux = dx * fInv;
        uy = dy * fInv;
    }
    const float S = float(m_nHalfWidth);
    auto Corner = [&](const TAV::Point& p, float fx, float fy) {
        return TAV::Point(int32_t(float(p.x) + fx), int32_t(float(p.y) + fy), p.z);
    };
    // The corners are offset by the half width at right angles to the ramp and keep the height of
    // their own end. For A (1000, 1000), B (2000, 1000) and half width 200 they are (1000, 1200),
    // (2000, 1200), (2000, 800) and (1000, 800), cut along C0-C2 into two triangles.
    const TAV::Point C0 = Corner(m_A, -S * uy, S * ux), C1 = Corner(m_B, -S * uy, S * ux);
    const TAV::Point C2 = Corner(m_B, S * uy, -S * ux), C3 = Corner(m_A, S * uy, -S * ux);
    m_aTriangles[0][0] = C0, m_aTriangles[0][1] = C1, m_aTriangles[0][2] = C2;
    m_aTriangles[1][0] = C0, m_aTriangles[1][1] = C2, m_aTriangles[1][2] = C3;
    m_pTerrain->SetHeightRamp(m_aTriangles[0], nMode);
    m_pTerrain->SetHeightRamp(m_aTriangles[1], nMode);
    m_RampBox = TAV::Box{};
    for (const auto& tri : m_aTriangles)
        for (const TAV::Point& c : tri)
            m_RampBox.AddPoint(TAV::Point(c.x, c.y));
    m_pTerrain->InvalidateHeight(m_RampBox);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->InvalidateObjectsZ(m_RampBox, true);
}

// Works on the shape the last Build left. The box is emptied at each press, so the first move of a
// stroke has nothing to drop and leaves the ramp of the stroke before alone.
void TerrainRampBrush::DropPrevious()
{
    if (m_RampBox.IsEmpty())
        return;
    m_pTerrain->SetHeightRamp(m_aTriangles[0], kRampInvalidateOnly);
    m_pTerrain->SetHeightRamp(m_aTriangles[1], kRampInvalidateOnly);
    m_pTerrain->InvalidateHeight(m_RampBox);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm()) {
        pRealm->OnTerrainChanged(m_RampBox, kRampDropMask);
        pRealm->InvalidateObjectsZ(m_RampBox, true);
    }
}

void TerrainRampBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || !m_pSavedHeights)
        return;
    std::copy_n(m_pTerrain->m_pHeightMap,
                size_t(m_pTerrain->GetHMapWidth()) * size_t(m_pTerrain->GetHMapHeight()), m_pSavedHeights);
    // Must be set before ClampIntoMap, which takes its margin from it.
    m_nHalfWidth = g_pEditor->GetState().m_nBrushSize;
    m_A = ClampIntoMap(pos);
    m_bDragging = true;
    m_bMoved = false;
    m_RampBox = TAV::Box{};
    MarkBrushOperationExecuted();
}

void TerrainRampBrush::ContinueStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || !m_bDragging)
        return;
    DropPrevious();
    m_B = ClampIntoMap(pos);
    m_bMoved = true;
    Build(kRampOutline);
}

// The release position is ignored: the ramp is written to the end point of the last move, where
// the outline was shown. Without a move pOp is left untouched.
void TerrainRampBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_pTerrain || !m_bDragging)
        return;
    m_bDragging = false;
    // Without a move there is no end point of this stroke to build toward.
    if (!m_bMoved)
        return;
    DropPrevious();
    Build(kRampWrite);
    // Made only after the write, since it takes the saved heights and the current map as before
    // and after, within the ramp's box.
    pOp = MakeHeightEditOp(m_pSavedHeights, nullptr, m_pTerrain->m_pHeightMap, nullptr, m_RampBox,
                           m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight());
}

// Compares the sine of the slope angle, height over 3-D distance, with the threshold in 1/4096
// units. A rise of 400 over 300 across gives 400 / 500 = 0.8, which passes a threshold of 2048
// (0.5). Equal points count as flat rather than dividing by zero.
uint32_t TerrainRampBrush::SlopeColor(const TAV::Point& A, const TAV::Point& P, int32_t h)
{
    const float vx = float(P.x - A.x), vy = float(P.y - A.y);
    const float vz = A.HasZ() ? float(std::abs(h - A.z)) : float(TAV::nInvalidZ);
    const float fLen = std::sqrt(vx * vx + vy * vy + vz * vz);
    const float fSlope = fLen == 0.0f ? 0.0f : vz / fLen;
    return fSlope > float(g_nRampThreshold.m_nValue) * 0.000244140625f ? 0x00FF4040u : 0xFFFFFFFFu;
}

void TerrainRampBrush::DrawPreview(const TAV::Point& pos, int32_t nRadius, int32_t nSize, int32_t nHeightChange)
{
    const int32_t h = CursorGroundHeight(pos.x, pos.y);
    DrawHeightChangeCursor(pos, nRadius, nSize, SlopeColor(m_A, pos, h), nHeightChange);
}

}  // namespace EDIT
