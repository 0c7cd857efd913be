// The row span tables, the blocked-vertex map, preparation, plane targets, the vertex rules and the falloff of terrain flattening.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/World/RoadSystem.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crBitMask.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace ORB {
namespace TerrainFlattening {

// Moves terrain vertices onto the planes of given triangles and blends the ground around them,
// while blocked vertices stay put unless the rule is the crossroad one. Prepare comes first: it
// selects the terrain, sizes the row span tables and has buildings and roads marked in the blocked
// map. ApplyTriangles then rasterises one triangle at a time into TriangleSpans(), writes heights
// by rule and gathers the touched rows in Spans(), from which SmoothBorder takes the area to
// blend. This state is shared by the whole process, so one terrain is worked on at a time.
BlockedMap* g_pBlockedMap = nullptr;

namespace {

Terrain* s_pTerrain = nullptr;
int32_t s_nSerial = 0;
// Tables of no rows stand in while no terrain's tables are prepared.
WorkTables s_noTables;
WorkTables* s_pTables = &s_noTables;

// The blocked map goes with the process.
struct BlockedMapOwner {
    ~BlockedMapOwner()
    {
        delete g_pBlockedMap;
        g_pBlockedMap = nullptr;
    }
} s_blockedOwner;

// A quarter of a cell per step, so a walk along the longer axis cannot jump over a cell.
constexpr int kEdgeStep = kCell / 4;

int32_t RoundUp32(int32_t n)
{
    return (n + 31) / 32 * 32;
}

// Calls fn(x, y) for the samples of the edge p-q along its longer axis and then for q, as the
// plain rasteriser walks it. Products are 64-bit so long edges cannot overflow.
template <class Fn>
void WalkEdge(const TAV::Point& p, const TAV::Point& q, Fn fn)
{
    if (p.x == q.x && p.y == q.y)
        return;
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    if ((dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx)) {
        const int32_t x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
        for (int64_t x = x0; x <= x1; x += kEdgeStep)
            fn(int32_t(x), int32_t(p.y + (x - p.x) * dy / dx));
    } else {
        const int32_t y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
        for (int64_t y = y0; y <= y1; y += kEdgeStep)
            fn(int32_t(p.x + (y - p.y) * dx / dy), int32_t(y));
    }
    // Steps can stop short of the far end, as 0 to 110 in steps of 25 ends at 100, so q gets its
    // own call.
    fn(q.x, q.y);
}

}  // namespace

bool IsBlocked(int32_t nCol, int32_t nRow)
{
    return g_pBlockedMap && g_pBlockedMap->Get(nCol, nRow);
}

void SpanTable::Resize(int32_t nRows, int32_t nCols)
{
    // An empty row is stored as INT_MAX to -1, so a loop from minimum to maximum does nothing and
    // the first cell added replaces both.
    m_min.assign(size_t(std::max(nRows, 0)), INT_MAX);
    m_max.assign(size_t(std::max(nRows, 0)), -1);
    m_nCols = nCols;
    SetLiveAll();
}

void SpanTable::Reset()
{
    std::fill(m_min.begin(), m_min.end(), INT_MAX);
    std::fill(m_max.begin(), m_max.end(), -1);
    SetLiveAll();
}

void SpanTable::ResetRows(int32_t nFirst, int32_t nLast)
{
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, Rows() - 1);
    for (int32_t r = nFirst; r <= nLast; ++r) {
        m_min[r] = INT_MAX;
        m_max[r] = -1;
    }
}

void SpanTable::SetLive(int32_t nFirst, int32_t nEnd)
{
    // The live range is half open and stays inside the table: with 10 rows, 8 to 15 becomes 8 to
    // 10, and 12 to 15 the empty 10 to 10.
    m_nFirst = std::clamp(nFirst, 0, Rows());
    m_nEnd = std::clamp(nEnd, m_nFirst, Rows());
}

void SpanTable::GetBounds(int32_t& nMinC, int32_t& nMinR, int32_t& nMaxC, int32_t& nMaxR) const
{
    nMinC = nMinR = INT_MAX;
    nMaxC = nMaxR = INT_MIN;
    for (int32_t r = m_nFirst; r < m_nEnd; ++r) {
        if (IsRowEmpty(r))
            continue;
        nMinC = std::min(nMinC, m_min[r]);
        nMaxC = std::max(nMaxC, m_max[r]);
        nMinR = std::min(nMinR, r);
        nMaxR = r;
    }
}

bool SpanTable::HasLiveSpans() const
{
    for (int32_t r = m_nFirst; r < m_nEnd; ++r)
        if (!IsRowEmpty(r))
            return true;
    return false;
}

void SpanTable::AddCell(int32_t nRow, int32_t nCol)
{
    if (nRow < 0 || nRow >= Rows() || nCol < 0 || nCol >= m_nCols)
        return;
    // Adding columns 5, 3 and 8 to an empty row gives the spans 5-5, 3-5 and 3-8. Columns in
    // between count as covered even if no edge passed through them.
    if (m_min[nRow] >= nCol) {
        m_min[nRow] = nCol;
        if (m_max[nRow] == -1)
            m_max[nRow] = nCol;
    } else if (m_max[nRow] < nCol) {
        m_max[nRow] = nCol;
    }
}

void SpanTable::AddEdge(const TAV::Point& p, const TAV::Point& q)
{
    WalkEdge(p, q, [this](int32_t x, int32_t y) { AddCell(y / kCell, x / kCell); });
}

void SpanTable::AddPointCover(const TAV::Point& p)
{
    // Takes in the corners of the grid square around the point: one if it lies on a vertex, two on
    // a grid line, four inside.
    const int32_t c = p.x / kCell, r = p.y / kCell;
    const bool bOffX = p.x % kCell != 0, bOffY = p.y % kCell != 0;
    AddCell(r, c);
    if (bOffX)
        AddCell(r, c + 1);
    if (bOffY)
        AddCell(r + 1, c);
    if (bOffX && bOffY)
        AddCell(r + 1, c + 1);
}

void SpanTable::AddEdgeCover(const TAV::Point& p, const TAV::Point& q)
{
    WalkEdge(p, q, [this](int32_t x, int32_t y) { AddPointCover(TAV::Point(x, y)); });
}

// Builds the union of the triangles, but a row holds one span, so the gap between two triangles
// side by side is covered too.
void SpanTable::RasterizeTriangles(const TAV::Point* pPoints, int nTriangles)
{
    Reset();
    for (int i = 0; i < nTriangles; ++i)
        AddTriangleEdges(pPoints + 3 * i);
    SetLiveAll();
}

void SpanTable::AddTriangleEdges(const TAV::Point* t)
{
    AddEdge(t[0], t[1]);
    AddEdge(t[0], t[2]);
    AddEdge(t[1], t[2]);
}

void SpanTable::RasterizeTrianglesCover(const TAV::Point* pPoints, int nTriangles)
{
    Reset();
    for (int i = 0; i < nTriangles; ++i) {
        const TAV::Point* t = pPoints + 3 * i;
        AddEdgeCover(t[0], t[1]);
        AddEdgeCover(t[0], t[2]);
        AddEdgeCover(t[1], t[2]);
    }
    SetLiveAll();
}

void SpanTable::FillBlocked(bool bValue) const
{
    if (!g_pBlockedMap)
        return;
    const int32_t nW = int32_t(g_pBlockedMap->m_nWidth), nH = int32_t(g_pBlockedMap->m_nHeight);
    for (int32_t r = m_nFirst; r < m_nEnd && r < nH; ++r) {
        if (IsRowEmpty(r))
            continue;
        const int32_t c1 = std::min(m_max[r], nW - 1);
        if (m_min[r] <= c1)
            g_pBlockedMap->FillRowSpan(bValue, uint32_t(m_min[r]), uint32_t(c1), uint32_t(r));
    }
}

Terrain* GetPreparedTerrain()
{
    return s_pTerrain;
}

SpanTable& Spans()
{
    return s_pTables->m_spans;
}

SpanTable& TriangleSpans()
{
    return s_pTables->m_triangleSpans;
}

RoadVertexMap& RoadParams()
{
    return s_pTables->m_roadParams;
}

void ForgetTables(const WorkTables* pTables)
{
    if (pTables && pTables == s_pTables)
        s_pTables = &s_noTables;
}

namespace {

// The vertices under the "build" triangles of a building that changes the terrain height stay
// where the building put them.
void MarkBuilding(GameObject* pObject)
{
    if (!pObject->GetPropertyBool(TAV::StrID("change_terrain_height")))
        return;
    SurfaceTriangleLists lists;
    TAV::Box box;
    uint8_t uCounter = 0;
    pObject->CollectSurfaceTriangles(box, lists, kSurfBuild, uCounter, false);
    const int nBuild = std::countr_zero(kSurfBuild);
    if (lists.m_Counts[nBuild] <= 0 || lists.m_Points[nBuild].empty())
        return;
    Spans().RasterizeTrianglesCover(lists.m_Points[nBuild].data(), lists.m_Counts[nBuild]);
    Spans().FillBlocked(true);
    // Spans() was borrowed as scratch; left filled, SmoothBorder would take the building for
    // flattened ground.
    Spans().Reset();
}

}  // namespace

void Prepare(Terrain* pTerrain, Realm* pRealm)
{
    // A repeated call for the same terrain returns early, so the marks left by earlier operations
    // stay in the blocked map.
    const int32_t nW = pTerrain->GetHMapWidth(), nH = pTerrain->GetHMapHeight();
    // The size is compared too: a terrain re-initialised in place keeps its serial, and tables
    // of the old size would be indexed out of range.
    if (pTerrain == s_pTerrain && pTerrain->GetSerial() == s_nSerial && Spans().Rows() == nH &&
        Spans().m_nCols == nW)
        return;
    s_pTerrain = pTerrain;
    s_nSerial = pTerrain->GetSerial();
    if (!pTerrain->m_pFlattening)
        pTerrain->m_pFlattening = std::make_unique<WorkTables>();
    // Has to be set before the Resize calls, because Spans() goes through it.
    s_pTables = pTerrain->m_pFlattening.get();
    Spans().Resize(nH, nW);
    TriangleSpans().Resize(nH, nW);
    delete g_pBlockedMap;
    g_pBlockedMap = new BlockedMap(uint32_t(RoundUp32(nW)), uint32_t(RoundUp32(nH)));

    if (!pRealm || !pRealm->m_pMap)
        return;
    MapObjectList objects;
    pRealm->m_pMap->CollectAll(objects, efLive, efRoad | efBuilding);
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    for (GameObject* pObject : objects) {
        if (pObject->m_enumFlags & efBuilding) {
            MarkBuilding(pObject);
        } else if (pRoads) {
            if (pRoads->IsCrossroad(pObject))
                MarkCrossroad(pRealm, pObject, true);
            else
                MarkRoad(pRealm, pObject, true);
        }
    }
    g_pBlockedMap->Compact();
}

void Release()
{
    delete g_pBlockedMap;
    g_pBlockedMap = nullptr;
    s_pTerrain = nullptr;
    s_nSerial = 0;
    Spans().Resize(0, 0);
    TriangleSpans().Resize(0, 0);
    RoadParams().clear();
    s_pTables = &s_noTables;
}

TAV::Planef TrianglePlane(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2)
{
    auto metres = [](const TAV::Point& p) {
        return TAV::Vec3f{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
    };
    TAV::Planef plane{};
    TAV::PlaneFromPoints(metres(p0), metres(p1), metres(p2), plane);
    return plane;
}

uint16_t PlaneTargetAt(const TAV::Planef& plane, int32_t x, int32_t y)
{
    if (plane.c >= -0.0001f && plane.c <= 0.0001f)
        return 0;
    const float fx = float(x) * 0.01f, fy = float(y) * 0.01f;
    // Solves a*x + b*y + c*z + d = 0 for z. A level plane with c = 1 and d = -12.5 gives 12.5,
    // which is stored as 1250.
    const float z = -(plane.a * fx + plane.b * fy + plane.d) / plane.c;
    // Written as a negation so that NaN is turned away along with negative heights.
    if (!(z >= 0.0f))
        return 0;
    // Targets above the 16-bit range are stored as the highest height rather than wrapped.
    const float h = z * 100.0f;
    return h >= 65535.0f ? uint16_t(65535) : uint16_t(h);
}

namespace {

// Empties the triangle's rows, adds its three edges and makes those rows live; false when no
// row inside the table was touched.
bool RasterizeOne(SpanTable& table, const TAV::Point* t)
{
    const int32_t yMin = std::min({t[0].y, t[1].y, t[2].y});
    const int32_t yMax = std::max({t[0].y, t[1].y, t[2].y});
    // Rows are rounded outward: with a cell of 100, y from 150 to 420 takes rows 1 to 5. The sum
    // is 64-bit so a large y cannot overflow.
    const int32_t r0 = std::max(yMin / kCell, 0);
    const int32_t r1 = std::min(int32_t((int64_t(yMax) + kCell - 1) / kCell), table.Rows() - 1);
    table.ResetRows(r0, r1);
    table.AddTriangleEdges(t);
    // Older spans outside these rows may remain, so the live range is narrowed to hide them.
    // Callers widen it again with SetLiveAll when done.
    table.SetLive(r0, r1 + 1);
    return table.HasLiveSpans();
}

void ApplyRuleToVertex(uint16_t* pHeights, int32_t nW, int32_t nCol, int32_t nRow, uint16_t t, VertexRule rule)
{
    if (!g_pBlockedMap)
        return;
    // kCrossroad writes through blocked vertices; the other rules give way. With those that mark,
    // the first triangle to reach a shared vertex therefore decides its height.
    const bool bBlocked = g_pBlockedMap->Get(nCol, nRow);
    if (bBlocked && rule != VertexRule::kCrossroad)
        return;
    uint16_t& h = pHeights[nRow * nW + nCol];
    // The marking rules block the vertex even if its height stays, as when a vertex at 500 is
    // raised to 450.
    bool bMark = true;
    switch (rule) {
    case VertexRule::kRaise:
        bMark = false;
        [[fallthrough]];
    case VertexRule::kRaiseMark:
        if (t > h)
            h = t;
        break;
    case VertexRule::kLower:
        bMark = false;
        [[fallthrough]];
    case VertexRule::kLowerMark:
        if (t < h)
            h = t;
        break;
    case VertexRule::kSet:
        bMark = false;
        [[fallthrough]];
    case VertexRule::kSetMark:
    case VertexRule::kCrossroad:
        h = t;
        break;
    }
    if (bMark)
        g_pBlockedMap->Set(nCol, nRow, true);
}

}  // namespace

void ApplyTriangles(const TAV::Point* pPoints, int nTriangles, VertexRule rule)
{
    Terrain* pTerrain = s_pTerrain;
    if (!pTerrain || !pTerrain->m_pHeightMap)
        return;
    const int32_t nW = pTerrain->GetHMapWidth();
    SpanTable& tri = TriangleSpans();
    SpanTable& spans = Spans();
    for (int i = 0; i < nTriangles; ++i) {
        const TAV::Point* t = pPoints + 3 * i;
        if (!RasterizeOne(tri, t))
            continue;
        const TAV::Planef plane = TrianglePlane(t[0], t[1], t[2]);
        for (int32_t r = tri.m_nFirst; r < tri.m_nEnd; ++r) {
            if (tri.IsRowEmpty(r))
                continue;
            for (int32_t c = tri.m_min[r]; c <= tri.m_max[r]; ++c)
                ApplyRuleToVertex(pTerrain->m_pHeightMap, nW, c, r, PlaneTargetAt(plane, c * kCell, r * kCell), rule);
            // The two ends suffice, since a span covers what lies between. Spans() is not reset
            // here, so the calls made by Apply add up to one area.
            spans.AddCell(r, tri.m_min[r]);
            spans.AddCell(r, tri.m_max[r]);
        }
    }
    tri.SetLiveAll();
    spans.SetLiveAll();
}

namespace {

// The falloff's area around Spans(): bounds, margins, origin and size in vertices; false when
// there is nothing to cover.
struct BorderArea {
    int32_t minC, minR, maxC, maxR;
    int32_t left, top, right, bottom;
    int32_t x0, y0, w, ht;
};

bool GetBorderArea(int32_t nRadius, BorderArea& a)
{
    Spans().GetBounds(a.minC, a.minR, a.maxC, a.maxR);
    if (a.minC == INT_MAX || !s_pTerrain)
        return false;
    const int32_t nW = s_pTerrain->GetHMapWidth(), nH = s_pTerrain->GetHMapHeight();
    // Keeps the blended vertices off the map's edge, since blending reads a neighbour on either
    // side. With width 100, radius 8 and columns 5 to 95, left and right are 4, x0 is 1 and x0 + w
    // is 99, the last column.
    a.left = std::min(nRadius, a.minC - 1);
    a.top = std::min(nRadius, a.minR - 1);
    a.right = std::min(nRadius, nW - 1 - a.maxC);
    a.bottom = std::min(nRadius, nH - 1 - a.maxR);
    a.w = (a.maxC - a.minC) + a.left + a.right;
    a.ht = (a.maxR - a.minR) + a.top + a.bottom;
    if (a.w < 0 || a.ht < 0)
        return false;
    a.x0 = a.minC - a.left;
    a.y0 = a.minR - a.top;
    return true;
}

TAV::Box BorderBox(const BorderArea& a)
{
    return TAV::Box(TAV::Point(a.x0 * kCell, a.y0 * kCell), TAV::Point((a.x0 + a.w) * kCell, (a.y0 + a.ht) * kCell));
}

void FillBorderMask(const BorderArea& a, TAV::BitMask2D& mask)
{
    if (!g_pBlockedMap)
        return;
    const SpanTable& spans = Spans();
    for (int32_t r = a.minR; r < a.maxR; ++r) {
        if (r < spans.m_nFirst || r >= spans.m_nEnd || spans.IsRowEmpty(r))
            continue;
        // Marks the unblocked vertices within the margins of a span cell. The exclusive upper end
        // keeps x - a.x0 at a.w - 1 or less, the mask's last column.
        for (int32_t c = spans.m_min[r]; c < spans.m_max[r]; ++c)
            for (int32_t dy = -a.top; dy <= a.bottom; ++dy)
                for (int32_t dx = -a.left; dx <= a.right; ++dx) {
                    const int32_t x = c + dx, y = r + dy;
                    if (!g_pBlockedMap->Get(x, y))
                        mask.Set(x - a.x0, y - a.y0, true);
                }
    }
}

}  // namespace

TAV::Box SmoothBorder(int32_t nRadius)
{
    BorderArea a;
    if (!GetBorderArea(nRadius, a))
        return Realm::EmptyBox();
    TAV::BitMask2D mask(TAV::Point(a.w, a.ht), false);  // cells relative to (x0, y0)
    FillBorderMask(a, mask);

    const int32_t nW = s_pTerrain->GetHMapWidth();
    uint16_t* h = s_pTerrain->m_pHeightMap;
    auto at = [&](int32_t r, int32_t c) -> uint16_t& { return h[r * nW + c]; };
    auto isSet = [&](int32_t c, int32_t r) { return mask.Get(c - a.x0, r - a.y0); };
    // Each blend reads heights written earlier in the same pass, so the shape spreads outward.
    auto blend = [](int near, int far) { return uint16_t((3 * near + 2 * far) / 5); };
    const SpanTable& spans = Spans();

    for (int32_t r = a.y0; r < a.y0 + a.ht; ++r) {
        if (r < spans.m_nFirst || r >= spans.m_nEnd || spans.IsRowEmpty(r))
            continue;
        const int32_t s0 = spans.m_min[r], s1 = spans.m_max[r];
        // The flattened vertices leave the mask, so the passes below do not change their heights.
        for (int32_t c = s0; c <= s1; ++c)
            mask.Set(c - a.x0, r - a.y0, false);
        // Walks outward from the span, so the nearer height has already been blended. From 1000
        // beside ground at 500 the results are 800, then 680, then 608.
        for (int32_t c = s0 - 1; c >= a.x0 + 1; --c)
            if (isSet(c, r))
                at(r, c) = blend(at(r, c + 1), at(r, c - 1));
        for (int32_t c = s1 + 1; c <= a.x0 + a.w - 1; ++c)
            if (isSet(c, r))
                at(r, c) = blend(at(r, c - 1), at(r, c + 1));
    }
    // The vertical passes walk away from the middle row. Vertices beside a span still have their
    // mask bit and are blended again.
    const int32_t mid = a.minR + (a.maxR - a.minR) / 2;
    for (int32_t r = mid; r >= a.y0; --r)
        for (int32_t c = a.x0 + 1; c <= a.x0 + a.w - 1; ++c)
            if (isSet(c, r))
                at(r, c) = blend(at(r + 1, c), at(r - 1, c));
    for (int32_t r = mid; r <= a.y0 + a.ht - 1; ++r)
        for (int32_t c = a.x0 + 1; c <= a.x0 + a.w - 1; ++c)
            if (isSet(c, r))
                at(r, c) = blend(at(r - 1, c), at(r + 1, c));

    const TAV::Box box = BorderBox(a);
    s_pTerrain->InvalidateHeight(box);
    return box;
}

// Writes no heights; it invalidates the box that SmoothBorder would cover for the same radius and
// spans.
void RestoreArea(int32_t nRadius)
{
    BorderArea a;
    if (GetBorderArea(nRadius, a))
        s_pTerrain->InvalidateHeight(BorderBox(a));
}

// Uses Spans() for one triangle after another, so spans gathered there earlier are replaced in the
// rows touched. A false bValue unblocks the vertices.
void MarkTriangles(const TAV::Point* pPoints, int nTriangles, bool bValue)
{
    for (int i = 0; i < nTriangles; ++i)
        if (RasterizeOne(Spans(), pPoints + 3 * i))
            Spans().FillBlocked(bValue);
    Spans().SetLiveAll();
}

template <int Mode>
void FlattenTerrainOperation<Mode>::Apply()
{
    constexpr bool bMark = Mode == 1;
    // With two lists the first can only lift the ground and the second only cut it. In Mode 1 the
    // first leaves its vertices blocked, so the second skips those they share.
    if (m_pSecondary && m_nSecondary > 0) {
        ApplyTriangles(m_pPrimary, m_nPrimary, bMark ? VertexRule::kRaiseMark : VertexRule::kRaise);
        ApplyTriangles(m_pSecondary, m_nSecondary, bMark ? VertexRule::kLowerMark : VertexRule::kLower);
    } else {
        ApplyTriangles(m_pPrimary, m_nPrimary, bMark ? VertexRule::kSetMark : VertexRule::kSet);
    }
    // Smoothing needs the spans of both lists, and objects are invalidated once the heights are
    // final.
    const TAV::Box box = SmoothBorder(m_nRadius);
    if (m_pRealm && !box.IsEmpty())
        m_pRealm->InvalidateObjectsZ(box, false);
    if (bMark && g_pBlockedMap)
        g_pBlockedMap->Compact();
}

// Apply is defined in this source file, so both modes are instantiated here for other code to
// link.
template class FlattenTerrainOperation<0>;
template class FlattenTerrainOperation<1>;

}  // namespace TerrainFlattening
}  // namespace ORB
