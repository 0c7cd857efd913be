// The script debug shapes: vectors, splines, polygons, terrain rectangles and terrain circles that scripts add and clear, each list under its own lock, with the global vector offset.
#include "Gx/Debug/gxDebugDrawLists.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "Gx/Debug/gxDebugShapes.h"
#include "Orb/World/ITerrain.h"

namespace GX {

namespace {

// Collects the debug shapes that scripts add and keeps them until they are cleared. An add
// resolves missing heights against the terrain, applies the global offset and stores the result in
// its list, which the debug drawing later walks with ForEach. Vectors stay in integer world units,
// while the other four lists store finished polylines in renderer units. The offset and each list
// have separate locks, and the offset's lock is released before a list's lock is taken. A later
// change of offset therefore affects only shapes added after it.
std::mutex g_OffsetLock;
TAV::Point g_Offset(0, 0, 10);

// A point's height when it has none: the larger of terrain and water, 0 without a terrain.
int32_t GroundHeight(const ORB::ITerrain* pTerrain, const TAV::Point& p)
{
    if (!pTerrain)
        return 0;
    // Taking the larger height puts a point over a lake on the water surface and not on its bed.
    return std::max(pTerrain->GetHeight(p), pTerrain->GetWaterHeight(p));
}

// The stored point of a world point: the height rule, then the offset.
TAV::Point Placed(const ORB::ITerrain* pTerrain, TAV::Point p, const TAV::Point& offset)
{
    // The ground is sampled before x and y are moved, so the height belongs to the point as given
    // and not to the shifted one.
    if (p.z == INT_MAX)
        p.z = GroundHeight(pTerrain, p);
    p.x += offset.x;
    p.y += offset.y;
    // Ground at 1200 with offset z 10 is stored as 1210. An offset z of INT_MAX replaces the
    // height altogether and is not added, which would overflow.
    p.z = offset.z == INT_MAX ? INT_MAX : p.z + offset.z;
    return p;
}

TAV::Vec3f Renderer(const TAV::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

}  // namespace

TAV::Point GetDbgVectorOffset()
{
    std::lock_guard<std::mutex> lock(g_OffsetLock);
    // The value is copied while the lock is held, so a caller can't see x from one offset and z
    // from another.
    return g_Offset;
}

void SetDbgVectorOffset(const TAV::Point& offset)
{
    std::lock_guard<std::mutex> lock(g_OffsetLock);
    g_Offset = offset;
}

DbgVectorsRenderable& DbgVectorsRenderable::Get()
{
    static DbgVectorsRenderable s_List;
    return s_List;
}

void DbgVectorsRenderable::Add(const ORB::ITerrain* pTerrain, const TAV::Point& start, const TAV::Point& vector,
                               uint32_t color)
{
    DbgVector v;
    // Only the start is placed and shifted. The vector is a difference between two points, so
    // adding the offset to it as well would count it twice.
    v.start = Placed(pTerrain, start, GetDbgVectorOffset());
    v.vector = vector;
    // A vector without a z is made level; left at INT_MAX, its end would be drawn millions of
    // units up.
    if (v.vector.z == INT_MAX)
        v.vector.z = 0;
    v.color = color;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.push_back(v);
}

void DbgVectorsRenderable::Clear()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.clear();
}

std::vector<DbgVector> DbgVectorsRenderable::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Entries;
}

void DbgPolylineList::Clear()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lines.clear();
}

std::vector<DbgPolyline> DbgPolylineList::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<DbgPolyline> out;
    // The points are copied along with each line, so the result stays valid after the list is
    // cleared.
    for (const auto& p : m_Lines)
        out.push_back(*p);
    return out;
}

void DbgPolylineList::Append(std::unique_ptr<DbgPolyline> pLine)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The list takes ownership, and the line can be drawn as soon as the lock is released. Callers
    // therefore finish it first, which also keeps their terrain queries outside the lock.
    m_Lines.push_back(std::move(pLine));
}

DbgSplinesRenderable& DbgSplinesRenderable::Get()
{
    static DbgSplinesRenderable s_List;
    return s_List;
}

void DbgSplinesRenderable::Add(const ORB::ITerrain* pTerrain, int32_t nSegments, const TAV::BS3Spline& spline,
                               uint32_t color)
{
    if (!pTerrain)
        return;
    // The length matters only when the segment count is to be derived from it, so it is not
    // measured for a count given by the caller.
    const int32_t nLength = nSegments < 0 ? TAV::BS3_GetLength(spline, 20) : 0;
    const std::vector<int32_t> params = DebugSplineParameters(nSegments, nLength);
    if (params.empty())
        return;
    const bool b3D = TAV::BS3_IsSpline3D(spline);
    // The offset is read once for the whole line, so a change from another thread can't shift half
    // of its points.
    const TAV::Point offset = GetDbgVectorOffset();
    auto pLine = std::make_unique<DbgPolyline>();
    pLine->color = color;
    for (int32_t t : params) {
        const TAV::Point p = b3D ? TAV::BS3_GetPos64(spline, t) : TAV::BS3_GetPos2D64(spline, t);
        pLine->points.push_back(Renderer(Placed(pTerrain, p, offset)));
    }
    Append(std::move(pLine));
}

DbgPolygonesRenderable& DbgPolygonesRenderable::Get()
{
    static DbgPolygonesRenderable s_List;
    return s_List;
}

void DbgPolygonesRenderable::Add(const ORB::ITerrain* pTerrain, int32_t nCount, const TAV::Point* pPoints, uint32_t color)
{
    // Unlike the other polyline lists, this one accepts a null terrain; points without a height
    // then start from ground 0.
    if (nCount < 1 || !pPoints)
        return;
    const TAV::Point offset = GetDbgVectorOffset();
    auto pLine = std::make_unique<DbgPolyline>();
    pLine->color = color;
    for (int32_t i = 0; i < nCount; ++i)
        pLine->points.push_back(Renderer(Placed(pTerrain, pPoints[i], offset)));
    Append(std::move(pLine));
}

DbgTerrainRectRenderable& DbgTerrainRectRenderable::Get()
{
    static DbgTerrainRectRenderable s_List;
    return s_List;
}

void DbgTerrainRectRenderable::Add(const ORB::ITerrain* pTerrain, uint32_t color, const TAV::Point& a, const TAV::Point& b)
{
    if (!pTerrain)
        return;
    const TAV::Point offset = GetDbgVectorOffset();
    const TAV::Point corners[5] = {TAV::Point(a.x, a.y), TAV::Point(b.x, a.y), TAV::Point(b.x, b.y), TAV::Point(a.x, b.y),
                                   TAV::Point(a.x, a.y)};
    auto pLine = std::make_unique<DbgPolyline>();
    pLine->color = color;
    for (int e = 0; e < 4; ++e) {
        const TAV::Point& p = corners[e];
        const TAV::Point& q = corners[e + 1];
        // Each edge runs along one axis, so one difference is zero and the larger is the edge's
        // length. The subtraction is done in 64 bits because two int32 corners can lie further
        // apart than int32 holds.
        const int64_t nLength = std::max(std::abs(int64_t(q.x) - p.x), std::abs(int64_t(q.y) - p.y));
        // An edge of 1000 units gets 10 steps and one of 250 gets 2, at 0 and 125. An edge under
        // 100 would get none, so it is raised to 1, which also keeps the division below from
        // dividing by zero.
        const int64_t nSteps = std::max<int64_t>(1, std::min<int64_t>(nLength / 100, 100000));
        // The end corner is left out because the next edge starts with it.
        for (int64_t k = 0; k < nSteps; ++k) {
            const TAV::Point s(int32_t(p.x + (int64_t(q.x) - p.x) * k / nSteps), int32_t(p.y + (int64_t(q.y) - p.y) * k / nSteps));
            pLine->points.push_back(Renderer(Placed(pTerrain, s, offset)));
        }
    }
    // The loop is closed by copying the first placed point, so the drawer must treat this list as
    // open strips.
    pLine->points.push_back(pLine->points.front());
    Append(std::move(pLine));
}

DbgTerrainCircleRenderable& DbgTerrainCircleRenderable::Get()
{
    static DbgTerrainCircleRenderable s_List;
    return s_List;
}

void DbgTerrainCircleRenderable::Add(const ORB::ITerrain* pTerrain, int32_t nRadius, const TAV::Point& centre,
                                     uint32_t color, int32_t nSegments)
{
    if (nRadius <= 0 || !pTerrain)
        return;
    if (nSegments < 0)
        nSegments = int32_t(int64_t(nRadius) * 44 / 700);
    // The limits apply to a count passed in as well: 0, 1 or 2 becomes 3, the fewest that enclose
    // an area.
    nSegments = std::clamp(nSegments, 3, 100000);
    const TAV::Point offset = GetDbgVectorOffset();
    auto pLine = std::make_unique<DbgPolyline>();
    pLine->color = color;
    for (int32_t i = 0; i < nSegments; ++i) {
        // The angles stop one step short of a full turn, and the drawer adds the closing line.
        // Radius 700 with 4 segments gives offsets (700, 0), (0, 700), (-700, 0) and (0, -700)
        // from the centre.
        const double a = 2.0 * std::numbers::pi * i / nSegments;
        const TAV::Point p(centre.x + int32_t(std::lround(nRadius * std::cos(a))),
                           centre.y + int32_t(std::lround(nRadius * std::sin(a))));
        pLine->points.push_back(Renderer(Placed(pTerrain, p, offset)));
    }
    Append(std::move(pLine));
}

void DbgClearAll()
{
    // The lists are emptied one after another and not as a single step, so a shape added from
    // another thread during the call may remain.
    DbgVectorsRenderable::Get().Clear();
    DbgSplinesRenderable::Get().Clear();
    DbgPolygonesRenderable::Get().Clear();
    DbgTerrainRectRenderable::Get().Clear();
    DbgTerrainCircleRenderable::Get().Clear();
}

}  // namespace GX
