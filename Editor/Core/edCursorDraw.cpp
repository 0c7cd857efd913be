// The brush cursors: markers and their grids, the seven cursor styles, ground-following lines and outlines, and the two-pass height grid, each batch through the immediate drawer in metres.
#include "Editor/Core/edCursorDraw.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxImmDraw.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

namespace {

// Draws the editing cursors as coloured line batches. Positions arrive in world units, take their
// height from the current terrain and become metres just before they are sent as vertices. The
// brush cursors are DrawMarkerGrid calls with their own radii, step and style; quads and
// rectangles are built from DrawTerrainLine, and the height grid from HeightGridLines. A batch
// must keep its order: BeginBatch, state and colour, vertices, Flush.
constexpr float kMetres = 0.01f;

ORB::Terrain* CursorTerrain()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    ORB::Terrain* pTerrain = pRealm ? ORB::GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
    // A map with fewer than two samples on a side has no cell between samples, so it counts as no
    // terrain.
    return pTerrain && pTerrain->m_pHeightMap && pTerrain->GetHMapWidth() >= 2 && pTerrain->GetHMapHeight() >= 2
               ? pTerrain
               : nullptr;
}

void BeginBatch(int32_t nKind)
{
    GX::ImmDraw::ResetState();
    GX::ImmDraw::Begin(GX::ImmDraw::kFormatColor, 0, nKind);
}

// The height grid's point (i, j), placed with the grid's own width and rows.
void HeightGridPoint(int32_t i, int32_t j, int32_t nWidth, int32_t nRows, const TAV::Point& centre, float fSin,
                     float fCos, float fScale, const uint16_t* pOffsets, int32_t nBase)
{
    // Centres the grid on the cursor: with five columns at scale 1, column 0 lies at -600, column
    // 2 at 0 and column 4 at 600.
    const float lx = (float(i) - float(nWidth - 1) * 0.5f) * 300.0f * fScale;
    const float ly = (float(j) - float(nRows - 1) * 0.5f) * 300.0f * fScale;
    const float X = lx * fCos - ly * fSin + float(centre.x);
    const float Y = lx * fSin + ly * fCos + float(centre.y);
    // The ground is sampled at the turned position, so the grid follows the terrain under it. The
    // scale applies to the offset but not to the base: ground 1000, base 50, offset 200 and scale
    // 0.5 give 1150.
    float z = float(nBase + CursorGroundHeight(int32_t(X), int32_t(Y))) + float(pOffsets[size_t(i) + size_t(nWidth) * size_t(j)]) * fScale;
    if (z < 0.0f)
        z = 0.0f;
    GX::ImmDraw::Vertex(X * kMetres, Y * kMetres, z * kMetres);
}

void HeightGridLines(int32_t nWidth, int32_t nRows, const TAV::Point& centre, float fAngle, float fScale,
                     const uint16_t* pOffsets, int32_t nBase)
{
    const HeightGridThinning t = ThinHeightGrid(nWidth, nRows);
    const float theta = fAngle * 3.14159265358979f / 180.0f;
    const float s = std::sin(theta), c = std::cos(theta);
    auto Line = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
        HeightGridPoint(i0, j0, nWidth, nRows, centre, s, c, fScale, pOffsets, nBase);
        HeightGridPoint(i1, j1, nWidth, nRows, centre, s, c, fScale, pOffsets, nBase);
    };
    const int32_t k = t.k;
    // Each cell draws only the two edges that start at its own corner, so edges shared by
    // neighbours are not drawn twice.
    for (int32_t j = 0; j < t.nRows - k; j += k)
        for (int32_t i = 0; i < t.nWidth - k; i += k) {
            Line(i, j, i + k, j);
            Line(i, j, i, j + k);
        }
    // The last column and row start no cell, so their edges are added here; without them two sides
    // of the grid would stay open.
    for (int32_t j = 0, i = t.nWidth - k; j < t.nRows - k; j += k)
        Line(i, j, i, j + k);
    for (int32_t i = 0, j = t.nRows - k; i < t.nWidth - k; i += k)
        Line(i, j, i + k, j);
}

}  // namespace

int32_t MarkerWeight(int64_t d2, int64_t nInner, int64_t nOuter)
{
    // This also keeps the division below away from a zero radius.
    if (d2 <= nInner * nInner || nOuter <= 100)
        return 300;
    const int64_t R2 = nOuter * nOuter;
    // The fall is measured from the centre, not from the inner radius. With radii 500 and 1000 the
    // weight is 300 up to 500, drops to about 225 just outside it and reaches 0 at the rim.
    // Callers must keep d2 within the outer radius, as ForEachMarker does, or the result turns
    // negative.
    return int32_t(300 * (R2 - d2) / R2);
}

int32_t CursorGroundHeight(int32_t x, int32_t y)
{
    ORB::Terrain* pTerrain = CursorTerrain();
    if (!pTerrain)
        return 0;
    return ORB::SampleHeightMap(TAV::Point(x, y), ORB::Terrain::HTILE_SIZE, pTerrain->m_pHeightMap,
                                pTerrain->GetHMapWidth(), pTerrain->GetHMapHeight());
}

void DrawMarker(int32_t x, int32_t y, int32_t z, int32_t nWeight, const MarkerStyle& style)
{
    const float X = float(x) * kMetres, Y = float(y) * kMetres, f = float(nWeight);
    GX::ImmDraw::SetColor(style.m_uColor);
    if (style.m_bLine) {
        GX::ImmDraw::Vertex(X, Y, float(z) * kMetres);
        GX::ImmDraw::Vertex(X, Y, float(z + int32_t(style.m_fLineScale * f)) * kMetres);
    }
    if (style.m_bCross) {
        const float g = style.m_fCrossSize * 0.4f * 0.5f;
        // The X uses the line scale even when no line is drawn: weight 300, line scale 1 and
        // height 0.1 put it 30 units above z.
        const float H = float(z + int32_t(style.m_fCrossHeight * (style.m_fLineScale * f))) * kMetres;
        GX::ImmDraw::Vertex(X - g, Y - g, H);
        GX::ImmDraw::Vertex(X + g, Y + g, H);
        GX::ImmDraw::Vertex(X + g, Y - g, H);
        GX::ImmDraw::Vertex(X - g, Y + g, H);
    }
}

void DrawMarkerGrid(const TAV::Point& centre, int64_t nInner, int64_t nOuter, int32_t nStep, const MarkerStyle& style)
{
    // One batch holds the whole grid. DrawMarker sends complete pairs of vertices, so leaving out
    // the line or the X cannot shift the pairing of a line list.
    BeginBatch(GX::kPrimLineList);
    ForEachMarker(centre, nInner, nOuter, nStep, [&](int32_t x, int32_t y, int32_t nWeight) {
        DrawMarker(x, y, CursorGroundHeight(x, y), nWeight, style);
    });
    GX::ImmDraw::Flush();
}

void DrawPlacementCursor(const TAV::Point& pos, int32_t nSize, int32_t nDensity)
{
    // Equal inner and outer radii give each marker the full weight of 300, so the X marks all
    // float at the same height above the ground.
    DrawMarkerGrid(pos, nSize, nSize, nDensity, MarkerStyle{0xFFFFFFFF, false, true, 1.0f, 0.1f, 1.0f});
}

void DrawDeleteCursor(const TAV::Point& pos, int32_t nSize)
{
    DrawMarkerGrid(pos, nSize, nSize, 100, MarkerStyle{0xFFFF0000, false, true, 1.0f, 0.3f, 1.0f});
}

void DrawSmoothCursor(const TAV::Point& pos, int32_t nSize)
{
    DrawMarkerGrid(pos, nSize, nSize, 300, MarkerStyle{0xFFFFFFFF, false, true, 1.0f, 0.3f, 10.0f});
}

void DrawHeightChangeCursor(const TAV::Point& pos, int32_t nRadius, int32_t nSize, uint32_t uColor, int32_t nHeightChange)
{
    // The X shows the direction: at the top of the line when lowering, at its foot otherwise. At
    // full weight the line is 900 units long.
    DrawMarkerGrid(pos, nRadius, nSize, 300, MarkerStyle{uColor, true, true, 3.0f, nHeightChange < 0 ? 1.0f : 0.0f, 3.0f});
}

void DrawSetHeightCursor(const TAV::Point& pos, int32_t nRadius, int32_t nSize)
{
    DrawMarkerGrid(pos, nRadius, nSize, 300, MarkerStyle{0xFFFFFFFF, true, true, 1.0f, 1.0f, 5.0f});
}

void DrawPassabilityCursor(const TAV::Point& pos, int32_t nRadius)
{
    DrawMarkerGrid(pos, nRadius, nRadius, 75, MarkerStyle{0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f});
}

void DrawTerrainTypeCursor(const TAV::Point& pos, int32_t nSize)
{
    DrawMarkerGrid(pos, nSize, nSize, 300, MarkerStyle{0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f});
}

void TerrainPointVertex(const TAV::Point& p)
{
    // The extra unit lifts the line off the ground surface, where the two could flicker against
    // each other.
    GX::ImmDraw::Vertex(float(p.x) * kMetres, float(p.y) * kMetres, float(CursorGroundHeight(p.x, p.y) + 1) * kMetres);
}

void DrawTerrainLine(const TAV::Point& A, const TAV::Point& B, uint32_t uColor)
{
    // Without this test the heights would fall back to 0 and the line would be drawn at level
    // zero.
    if (!CursorTerrain())
        return;
    BeginBatch(GX::kPrimLineStrip);
    GX::ImmDraw::SetColor(uColor);
    ForEachTerrainLinePoint(A, B, [](const TAV::Point& p) { TerrainPointVertex(p); });
    GX::ImmDraw::Flush();
}

void DrawTerrainQuad(const TAV::Point& p1, const TAV::Point& p2, const TAV::Point& p3, const TAV::Point& p4)
{
    // The corners must come in order around the outline. The last side may be given as p1 to p4,
    // since ForEachTerrainLinePoint picks its own starting end.
    DrawTerrainLine(p1, p2, 0xFFFFFFFF);
    DrawTerrainLine(p2, p3, 0xFFFFFFFF);
    DrawTerrainLine(p3, p4, 0xFFFFFFFF);
    DrawTerrainLine(p1, p4, 0xFFFFFFFF);
}

void DrawTerrainRect(const TAV::Box& box)
{
    // a and d are opposite corners, as are b and c; pairing either two would draw a diagonal.
    const TAV::Point a(box.min.x, box.min.y), b(box.max.x, box.min.y), c(box.min.x, box.max.y), d(box.max.x, box.max.y);
    DrawTerrainLine(a, b, 0xFFFFFFFF);
    DrawTerrainLine(a, c, 0xFFFFFFFF);
    DrawTerrainLine(b, d, 0xFFFFFFFF);
    DrawTerrainLine(c, d, 0xFFFFFFFF);
}

HeightGridThinning ThinHeightGrid(int32_t nWidth, int32_t nRows)
{
    // A longer side of 199 gives k = 1, one of 500 gives k = 3. The sides are cut down to
    // multiples of k, so 500 becomes 498 and the last line drawn is 495.
    const int32_t k = std::max(nWidth, nRows) / 200 + 1;
    return {k, nWidth - nWidth % k, nRows - nRows % k};
}

void DrawHeightGrid(int32_t nWidth, const TAV::Point& centre, int32_t nRows, float fAngle, float fScale,
                    const uint16_t* pOffsets, int32_t nBase)
{
    if (!pOffsets || nWidth <= 0 || nRows <= 0)
        return;
    GX::RenderDevice* pDevice = GX::g_pRenderDevice;
    struct Pass {
        uint32_t uColor;
        int32_t nCompare;
    };
    // The order matters: the grey pass ignores depth and goes first, so the depth-tested white
    // covers it where the grid is in view.
    const Pass passes[] = {{0x00909090, GX::kCmpAlways}, {0x00FFFFFF, GX::kCmpLessEqual}};
    for (const Pass& pass : passes) {
        // Small grids also show through the ground.
        if (pass.nCompare == GX::kCmpAlways && (nWidth >= 200 || nRows >= 200))
            continue;
        BeginBatch(GX::kPrimLineList);
        // Set after BeginBatch, which starts by resetting the drawer's state.
        if (pDevice)
            pDevice->SetDepthState(1, pass.nCompare, 0);
        GX::ImmDraw::SetColor(pass.uColor);
        HeightGridLines(nWidth, nRows, centre, fAngle, fScale, pOffsets, nBase);
        GX::ImmDraw::Flush();
    }
}

}  // namespace EDIT
