// Gathering obstacle triangles and unit circles into the collision plane, and the moving-circle sweeps with their corner, edge and circle contacts.
#include "Orb/Movement/CollisionObstacles.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crVecMath.h"
#include "lua.h"

#include <algorithm>
#include <cmath>

namespace ORB {

namespace {

// Turns object surfaces, terrain cells and units into flat lists of triangles and circles at ten
// times world scale, then stops a moving circle against them. The map walk clips surfaces straight
// into the triangle list but only queues units; Finish must follow it to run the script filter and
// append the unit circles. The sweeps share one end point E between their contact tests. A test
// that hits pulls E back towards S, so later tests see only the shortened move and the last hit
// recorded stands for the nearest obstacle.
constexpr float kSplitLength = 150.0f;
// Bounds the recursion: six halvings give at most 64 pieces per surface triangle, even if edges
// are still longer than kSplitLength.
constexpr int kMaxSplitDepth = 6;
constexpr float kSteepStep = 300.0f;
// About 300 times the square root of two, so the diagonal of a cell is allowed the same slope as
// its sides.
constexpr float kSteepDiagonal = 424.2f;
constexpr float kFloodDepth = 60.0f;
// In plane units, so one step back is one world unit.
constexpr float kWalkBackStep = 10.0f;

PlanePoint Sub(const PlanePoint& a, const PlanePoint& b) { return {a.x - b.x, a.y - b.y}; }
float Dot(const PlanePoint& a, const PlanePoint& b) { return a.x * b.x + a.y * b.y; }
float Cross(const PlanePoint& a, const PlanePoint& b) { return a.x * b.y - a.y * b.x; }
float Len(const PlanePoint& a) { return std::sqrt(Dot(a, a)); }

// Projects p onto the segment and clamps to its ends. A zero-length segment gives t = 0, which
// makes the result the distance to a.
float DistToSegment(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b)
{
    const PlanePoint ab = Sub(b, a), ap = Sub(p, a);
    const float l2 = Dot(ab, ab);
    float t = l2 > 0 ? Dot(ap, ab) / l2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return Len(PlanePoint{ap.x - ab.x * t, ap.y - ab.y * t});
}

// Steps E back towards S by 10 while the keep-going test holds (and m > 10); bAtLeastOne takes
// the first step whatever the test says. Returns the length left.
template <class KeepGoing>
float WalkBack(const PlanePoint& S, PlanePoint& E, bool bAtLeastOne, KeepGoing keepGoing)
{
    const PlanePoint d = Sub(E, S);
    float m = Len(d);
    if (m <= 0)
        return 0;
    const PlanePoint dir{d.x / m, d.y / m};
    bool bFirst = bAtLeastOne;
    // The test reads E through the caller's reference, so it must run again after each update of
    // E. Steps stop at 10 or less, so E never passes S: a length of 25 goes to 15, then 5, and 5
    // is returned.
    while (m > kWalkBackStep && (bFirst || keepGoing())) {
        bFirst = false;
        m -= kWalkBackStep;
        E = PlanePoint{S.x + dir.x * m, S.y + dir.y * m};
    }
    return m;
}

// The parameters u of the line S + u·d meeting the circle (c, R); false when it misses.
bool LineCircle(const PlanePoint& S, const PlanePoint& d, const PlanePoint& c, float R, float& u1, float& u2)
{
    const float A = Dot(d, d);
    // A move of no length has no direction, and the division by 2A below would fail.
    if (A <= 0)
        return false;
    const PlanePoint f = Sub(S, c);
    const float B = 2 * Dot(f, d);
    const float C = Dot(f, f) - R * R;
    const float disc = B * B - 4 * A * C;
    if (disc < 0)
        return false;
    const float s = std::sqrt(disc);
    // A is positive, so u1 is never greater than u2: u1 is where the line enters the circle and u2
    // where it leaves. Neither is limited to 0..1; callers must check the range.
    u1 = (-B - s) / (2 * A);
    u2 = (-B + s) / (2 * A);
    return true;
}

// The moving circle against a corner t.
bool PointTest(const PlanePoint& S, float a, PlanePoint& E, PlanePoint& tangent, const PlanePoint& t)
{
    const PlanePoint d = Sub(E, S);
    float u[2];
    if (!LineCircle(S, d, t, a, u[0], u[1]))
        return false;
    // The box around the move stands in for the test 0 <= u <= 1, as both points lie on the same
    // line.
    const float fMinX = std::min(S.x, E.x), fMaxX = std::max(S.x, E.x);
    const float fMinY = std::min(S.y, E.y), fMaxY = std::max(S.y, E.y);
    bool bFound = false;
    PlanePoint best;
    float fBest = 0;
    for (float k : u) {
        const PlanePoint p{S.x + d.x * k, S.y + d.y * k};
        if (p.x < fMinX || p.x > fMaxX || p.y < fMinY || p.y > fMaxY)
            continue;
        const float fDist = std::fabs(k);
        if (!bFound || fDist < fBest) {
            bFound = true;
            fBest = fDist;
            best = p;
        }
    }
    if (!bFound)
        return false;
    E = best;
    // The first step is forced, then E backs off until it is 5 clear of touching. With S = (0,0),
    // E = (100,0), a corner at (80,0) and a = 30, the roots are 0.5 and 1.1; the second is outside
    // the box, E becomes 50, and one step to 40 leaves a distance of 40, which is not below 35.
    const float m = WalkBack(S, E, true, [&] { return Len(Sub(E, t)) < a + 5.0f; });
    // Too little of the move is left to be worth keeping, so the circle stays at its start.
    if (m < kWalkBackStep)
        E = S;
    // The tangent is at right angles to the line from the stopped centre to the corner. It is not
    // normalised.
    const PlanePoint v = Sub(t, E);
    tangent = PlanePoint{v.y, -v.x};
    return true;
}

// The moving circle against the sides of an edge p-q.
bool SegmentTest(const PlanePoint& S, float a, PlanePoint& E, PlanePoint& tangent, const PlanePoint& p,
                 const PlanePoint& q)
{
    const PlanePoint e = Sub(q, p);
    const float fLen = Len(e);
    if (fLen <= 0)
        return false;
    // The edge is shifted by the radius to either side, so the circle's centre can be tested as a
    // point against two parallel lines.
    const PlanePoint n{-e.y / fLen * a, e.x / fLen * a};
    bool bHit = false;
    for (float fSide : {1.0f, -1.0f}) {
        const PlanePoint p2{p.x + n.x * fSide, p.y + n.y * fSide};
        // Taken again for each side because a hit on the first side has already shortened E; the
        // second side can then only win if it is nearer, within the small tolerance.
        const PlanePoint d = Sub(E, S);
        const float fDenom = Cross(d, e);
        // A move parallel to the edge never crosses the shifted lines; the distance test after the
        // loop catches one that ends too close.
        if (fDenom == 0)
            continue;
        const PlanePoint w = Sub(p2, S);
        const float s = Cross(w, e) / fDenom;
        const float t = Cross(w, d) / fDenom;
        // s is the position along the move and t along the edge. For S = (0,0), E = (0,100), an
        // edge from (-50,80) to (50,80) and a = 30, the far side gives s = 1.1 and misses, while
        // the near side gives s = 0.5 and puts E at (0,50).
        if (s >= -0.001f && s <= 1.001f && t >= -0.001f && t <= 1.001f) {
            E = PlanePoint{S.x + d.x * s, S.y + d.y * s};
            bHit = true;
        }
    }
    // Also catches ends near the edge's tips, and moves an end resting on a shifted line away from
    // it. In the example above, the distance 30 is below 31, so E steps back from 50 to 40.
    if (DistToSegment(E, p, q) < a + 1.0f) {
        const float m = WalkBack(S, E, false, [&] { return DistToSegment(E, p, q) < a + 1.0f; });
        if (m <= kWalkBackStep)
            E = S;
        bHit = true;
    }
    if (bHit)
        tangent = Sub(p, q);
    return bHit;
}

// The moving circle (radius a) against a circle (c, rc).
bool CircleTest(const PlanePoint& S, float a, PlanePoint& E, PlanePoint& tangent, const CollisionCircle& circle)
{
    const PlanePoint c{circle.x, circle.y};
    // Adding the radii reduces the test to a point moving against one larger circle.
    const float R = a + circle.r;
    const PlanePoint d = Sub(E, S);
    float u1, u2;
    if (!LineCircle(S, d, c, R, u1, u2))
        return false;
    float u;
    // When the end overlaps the circle, the root nearer to S is taken. With S = (0,0), E =
    // (100,0), a circle of radius 50 at (120,0) and a = 30, R is 80, the roots are 0.4 and 2, and
    // E becomes (40,0).
    if (Len(Sub(E, c)) <= R) {
        u = std::fabs(u1) <= std::fabs(u2) ? u1 : u2;
    } else {
        // An end beyond the circle is a contact too when the move enters it on the way: a long
        // move would otherwise pass through a unit standing in its path.
        if (!(u1 >= 0 && u1 <= 1))
            return false;
        u = u1;
    }
    E = PlanePoint{S.x + d.x * u, S.y + d.y * u};
    const PlanePoint v = Sub(c, E);
    tangent = PlanePoint{v.y, -v.x};
    return true;
}

struct PlaneBox {
    float fMinX, fMinY, fMaxX, fMaxY;
    bool Meets(const PlaneBox& o) const
    {
        // Boxes that only touch count as meeting, so a borderline obstacle still gets the exact
        // test.
        return fMinX <= o.fMaxX && o.fMinX <= fMaxX && fMinY <= o.fMaxY && o.fMinY <= fMaxY;
    }
};

PlaneBox SweepBox(const PlanePoint& S, const PlanePoint& E, float fGrow)
{
    return {std::min(S.x, E.x) - fGrow, std::min(S.y, E.y) - fGrow, std::max(S.x, E.x) + fGrow,
            std::max(S.y, E.y) + fGrow};
}

// The margin of 1 keeps a triangle with no width or height from being lost to rounding.
PlaneBox TriangleBox(const CollisionTriangle& t)
{
    return {std::min({t.x0, t.x1, t.x2}) - 1, std::min({t.y0, t.y1, t.y2}) - 1, std::max({t.x0, t.x1, t.x2}) + 1,
            std::max({t.y0, t.y1, t.y2}) + 1};
}

PlaneBox CircleBox(const CollisionCircle& c) { return {c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r}; }

// Heights are ignored here; surfaces are cut by height later, in ClipSurfaceTriangle.
bool Overlap2D(const TAV::Box& a, const TAV::Box& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

float GroundAt(const Terrain* pTerrain, const TAV::Point& p)
{
    if (!pTerrain || !pTerrain->m_pHeightMap)
        return 0;
    return float(SampleHeightMap(p, Terrain::HTILE_SIZE, pTerrain->m_pHeightMap, pTerrain->GetHMapWidth(),
                                 pTerrain->GetHMapHeight()));
}

void AppendPlaneTriangle(CollisionTriangleList& out, GameObject* pObject, float x0, float y0, float x1, float y1,
                         float x2, float y2)
{
    // Callers pass world units. Scaling happens only here, so coordinates must not be scaled
    // beforehand.
    const float k = kCollisionPlaneScale;
    out.push_back(CollisionTriangle{x0 * k, y0 * k, x1 * k, y1 * k, x2 * k, y2 * k, pObject});
}

}  // namespace

// The two lists are held by reference and must outlive this object. With a filter state, the
// function must still be on top of its stack when Finish runs.
EnumCollectObstacles::EnumCollectObstacles(const TAV::Box& box, CollisionTriangleList& triangles,
                                           CollisionCircleList& circles, const TAV::Point& mover,
                                           TAV::StrID unitClass, lua_State* L, const Terrain* pTerrain)
    : m_box(box), m_triangles(triangles), m_circles(circles), m_mover(mover), m_unitClass(unitClass),
      m_pFilterState(L), m_pTerrain(pTerrain)
{
}

uint32_t EnumCollectObstacles::GetRequiredMask() { return efCollision | efVisible; }

EEnumerationStatus EnumCollectObstacles::Visit(GameObject* pObject)
{
    if (!pObject->m_pEntity)
        return esContinue;
    // The surface box is a cheap rejection before the surfaces are fetched. Failing it does not
    // end the visit, since the object may still count as a unit.
    TAV::Box local;
    if (pObject->m_pEntity->GetSurfacesBBox(pObject->m_state, 0xFFFFFFFF, local) != 0 &&
        Overlap2D(pObject->LocalBoxToWorld(local), m_box)) {
        SurfaceList surfaces;
        pObject->GetSurfaces(m_nSurfaceList, surfaces);
        for (const WorldSurface& s : surfaces)
            ClipSurfaceTriangle(pObject, m_triangles, s.m_Corners, m_pTerrain);
    }
    // Queued without a test against the query box; Finish makes that test with the unit's radius.
    // One object can add both triangles and a circle.
    if (!m_unitClass.IsEmpty() && pObject->m_pClass &&
        ClassManagerIsKindOf(pObject->m_pClass->m_Name, m_unitClass))
        m_units.push_back(pObject);
    return esContinue;
}

void EnumCollectObstacles::Finish()
{
    lua_State* L = m_pFilterState;
    for (GameObject* pObject : m_units) {
        // A filter may have destroyed an object seen earlier in the list.
        if (!pObject->IsLive())
            continue;
        if (L) {
            // With a filter, objects that lack this flag are dropped unasked; without one, they
            // are kept.
            if (!(pObject->m_classFlags & cfLuaObject))
                continue;
            // The call consumes the function and its argument, so a copy is pushed and the
            // original stays on top for the next unit.
            lua_pushvalue(L, -1);
            LuaPushObject(L, pObject);
            // A failed call leaves one error value. It is popped to keep the stack level, and the
            // unit is skipped.
            if (lua_pcall(L, 1, 1, 0) != 0) {
                lua_pop(L, 1);
                continue;
            }
            const bool bTake = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            // Checked again because the filter may have destroyed the very object it was asked
            // about.
            if (!bTake || !pObject->IsLive())
                continue;
        }
        const TAV::Point pos = pObject->GetVisualPos();
        // Leaves out the mover itself, along with any unit at exactly the same position, height
        // included.
        if (pos.x == m_mover.x && pos.y == m_mover.y && pos.z == m_mover.z)
            continue;
        const int32_t r = pObject->GetRadius();
        const TAV::Box box(TAV::Point(pos.x - r, pos.y - r), TAV::Point(pos.x + r, pos.y + r));
        if (Overlap2D(box, m_box))
            m_circles.push_back(MakeCollisionCircle(pObject));
    }
    // Emptied so that a second call does not append the same circles again.
    m_units.clear();
}

void ClipSurfaceTriangle(GameObject* pObject, CollisionTriangleList& out, const TAV::Point tri[3],
                         const Terrain* pTerrain, float fLower, float fUpper, int nDepth)
{
    float h[3];
    for (int i = 0; i < 3; ++i)
        h[i] = float(tri[i].z) - GroundAt(pTerrain, tri[i]);
    // Only corners all on the same side allow a rejection; a triangle with corners above and below
    // the band may still cross it.
    if ((h[0] > fUpper && h[1] > fUpper && h[2] > fUpper) || (h[0] < fLower && h[1] < fLower && h[2] < fLower))
        return;

    // Ties between equal lengths go to the first edge in this order.
    static const int s_aEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    int nLongest = 0;
    int64_t nLongest2 = -1;
    for (int e = 0; e < 3; ++e) {
        const TAV::Point& a = tri[s_aEdges[e][0]];
        const TAV::Point& b = tri[s_aEdges[e][1]];
        // 64-bit, as the squares of world coordinate differences could overflow 32 bits.
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        const int64_t n2 = dx * dx + dy * dy;
        if (n2 > nLongest2) {
            nLongest2 = n2;
            nLongest = e;
        }
    }
    // Ground height is sampled only at corners, so long triangles are halved to follow the terrain
    // more closely. Length is measured in x and y alone: a 600 edge is cut to 300 and then 150,
    // which is no longer above the limit.
    if (float(std::sqrt(double(nLongest2))) > kSplitLength && nDepth < kMaxSplitDepth) {
        const int i = s_aEdges[nLongest][0], j = s_aEdges[nLongest][1];
        const TAV::Point mid(int32_t((int64_t(tri[i].x) + tri[j].x) / 2), int32_t((int64_t(tri[i].y) + tri[j].y) / 2),
                             int32_t((int64_t(tri[i].z) + tri[j].z) / 2));
        // Both halves keep the corner order of the original triangle.
        TAV::Point a[3] = {tri[0], tri[1], tri[2]};
        TAV::Point b[3] = {tri[0], tri[1], tri[2]};
        a[j] = mid;
        b[i] = mid;
        ClipSurfaceTriangle(pObject, out, a, pTerrain, fLower, fUpper, nDepth + 1);
        ClipSurfaceTriangle(pObject, out, b, pTerrain, fLower, fUpper, nDepth + 1);
        return;
    }

    auto inBand = [&](int i) { return h[i] >= fLower && h[i] <= fUpper; };
    if (inBand(0) && inBand(1) && inBand(2)) {
        AppendPlaneTriangle(out, pObject, float(tri[0].x), float(tri[0].y), float(tri[1].x), float(tri[1].y),
                            float(tri[2].x), float(tri[2].y));
        return;
    }

    // The crossing of a level on the edge from corner a to corner b, truncated to whole units.
    auto crossing = [&](int a, int b, float fLevel) {
        // Called only with one corner strictly below the level and the other strictly above, so
        // the divisor is never zero. Heights -25 and 15 at level -5 give t = 0.5.
        const float t = (fLevel - h[a]) / (h[b] - h[a]);
        return PlanePoint{std::trunc(float(tri[a].x) + t * float(tri[b].x - tri[a].x)),
                          std::trunc(float(tri[a].y) + t * float(tri[b].y - tri[a].y))};
    };
    // Each corner adds at most two points, so six is enough. Walking the corners in order, with
    // the crossing from the previous corner before the one to the next, keeps the points in
    // outline order.
    PlanePoint poly[6];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int prev = (i + 2) % 3, next = (i + 1) % 3;
        if (inBand(i)) {
            poly[n++] = PlanePoint{float(tri[i].x), float(tri[i].y)};
        } else if (h[i] < fLower) {
            if (h[prev] > fLower)
                poly[n++] = crossing(prev, i, fLower);
            if (h[next] > fLower)
                poly[n++] = crossing(i, next, fLower);
        } else {
            if (h[prev] < fUpper)
                poly[n++] = crossing(prev, i, fUpper);
            if (h[next] < fUpper)
                poly[n++] = crossing(i, next, fUpper);
        }
    }
    // The clipped shape is convex, so a fan from its first point covers it; fewer than three
    // points add nothing. Heights 0, 50 and 300 keep two corners and gain two crossings at 200,
    // which makes two triangles.
    for (int i = 1; i + 1 < n; ++i)
        AppendPlaneTriangle(out, pObject, poly[0].x, poly[0].y, poly[i].x, poly[i].y, poly[i + 1].x, poly[i + 1].y);
}

void CollectTerrainObstacles(const TAV::Box& box, CollisionTriangleList& out, const Terrain& terrain)
{
    const int nW = terrain.GetHMapWidth(), nH = terrain.GetHMapHeight();
    if (nW < 2 || nH < 2 || !terrain.m_pHeightMap)
        return;
    const int32_t T = Terrain::HTILE_SIZE;
    // The range is in grid vertices, rounded outwards and held inside the map. With a tile of 100,
    // a box from 250 to 610 would take vertices 2 to 7.
    const int i0 = std::max(box.min.x / T, 0), i1 = std::min(int((int64_t(box.max.x) + T - 1) / T), nW - 1);
    const int j0 = std::max(box.min.y / T, 0), j1 = std::min(int((int64_t(box.max.y) + T - 1) / T), nH - 1);
    if (i0 > i1 || j0 > j1)
        return;
    const int nCols = i1 - i0 + 1;
    std::vector<float> ground(size_t(nCols) * size_t(j1 - j0 + 1)), water(ground.size());
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const TAV::Point p(i * T, j * T);
            const size_t k = size_t(j - j0) * size_t(nCols) + size_t(i - i0);
            // The higher of terrain and walkable surface counts as ground, so a walkable surface
            // above water or a steep drop can keep the cell open.
            ground[k] = float(std::max<int32_t>(terrain.m_pHeightMap[j * nW + i],
                                                WalkableSurfaces::GetWalkableZ(p.x, p.y, 0, nullptr, false, -1)));
            water[k] = terrain.m_pWaterHeightMap
                           ? float(SampleHeightMap(p, Terrain::WTILE_SIZE, terrain.m_pWaterHeightMap,
                                                   terrain.GetWMapWidth(), terrain.GetWMapHeight()))
                           : 0.0f;
        }
    auto at = [&](const std::vector<float>& v, int i, int j) {
        return v[size_t(j - j0) * size_t(nCols) + size_t(i - i0)];
    };
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i) {
            const int32_t x0 = i * T - 1, y0 = j * T - 1, x1 = (i + 1) * T + 1, y1 = (j + 1) * T + 1;
            // Drops cells that only the rounding of the vertex range brought in; the margin of 1
            // keeps those that touch the box.
            if (!(x0 < box.max.x && box.min.x < x1 && y0 < box.max.y && box.min.y < y1))
                continue;
            const float gSW = at(ground, i, j), gSE = at(ground, i + 1, j), gNW = at(ground, i, j + 1),
                        gNE = at(ground, i + 1, j + 1);
            const float wSW = at(water, i, j), wSE = at(water, i + 1, j), wNW = at(water, i, j + 1),
                        wNE = at(water, i + 1, j + 1);
            const float fx0 = float(i * T), fy0 = float(j * T), fx1 = float((i + 1) * T), fy1 = float((j + 1) * T);
            // Each cell is split along its SW-NE diagonal and the halves are judged separately.
            // This is the NW half: corners of 0, 290 and 430 pass both side limits but exceed the
            // diagonal one. Flooding compares averages, so ground averaging 30 is blocked by water
            // averaging above 90.
            if (std::fabs(gNW - gSW) > kSteepStep || std::fabs(gNW - gNE) > kSteepStep ||
                std::fabs(gNE - gSW) > kSteepDiagonal ||
                (wNW + wSW + wNE) / 3 > (gSW + gNW + gNE) / 3 + kFloodDepth)
                AppendPlaneTriangle(out, nullptr, fx0, fy0, fx1, fy1, fx0, fy1);
            // The SE half. A diagonal that is too steep blocks both halves, as they share it.
            if (std::fabs(gSE - gSW) > kSteepStep || std::fabs(gSE - gNE) > kSteepStep ||
                std::fabs(gNE - gSW) > kSteepDiagonal ||
                (wSE + wSW + wNE) / 3 > (gSW + gSE + gNE) / 3 + kFloodDepth)
                AppendPlaneTriangle(out, nullptr, fx0, fy0, fx1, fy0, fx1, fy1);
        }
}

CollisionCircle MakeCollisionCircle(GameObject* pObject)
{
    const TAV::Point pos = pObject->GetVisualPos();
    return CollisionCircle{float(pos.x) * kCollisionPlaneScale, float(pos.y) * kCollisionPlaneScale,
                           float(pObject->GetRadius()) * kCollisionPlaneScale, pObject};
}

void ShrinkOverlappingCircles(CollisionCircleList& circles, const PlanePoint& pt, float fRadius)
{
    for (CollisionCircle& c : circles) {
        const float d = Len(PlanePoint{c.x - pt.x, c.y - pt.y});
        // The extra 0.001 leaves a gap, so the point starts just outside the combined circle:
        // distance 60 and radius 30 leave 29.999. A centre nearer than the radius gives 0. The
        // list is changed in place, so this must come before the sweep.
        if (d < c.r + fRadius)
            c.r = std::max(d - fRadius - 0.001f, 0.0f);
    }
}

bool IsCircleClear(const CollisionTriangleList& triangles, const PlanePoint& pt, float fRadius)
{
    for (const CollisionTriangle& t : triangles) {
        const PlanePoint a{t.x0, t.y0}, b{t.x1, t.y1}, c{t.x2, t.y2};
        if (DistToSegment(pt, a, b) < fRadius || DistToSegment(pt, a, c) < fRadius ||
            DistToSegment(pt, b, c) < fRadius)
            return false;
        // A triangle with two equal corners has no inside, and the edge distances above already
        // cover it. The inside test is needed for points deep in a large triangle, far from every
        // edge.
        const bool bDegenerate = (a.x == b.x && a.y == b.y) || (a.x == c.x && a.y == c.y) || (b.x == c.x && b.y == c.y);
        if (!bDegenerate && TAV::IsInsideTriangle(TAV::Vec3f{pt.x, pt.y, 0}, TAV::Vec3f{a.x, a.y, 0},
                                                  TAV::Vec3f{b.x, b.y, 0}, TAV::Vec3f{c.x, c.y, 0}))
            return false;
    }
    return true;
}

bool SweepCircle(const PlanePoint& S, float fRadius, PlanePoint& E, PlanePoint& tangent, int32_t& nTriangle,
                 int32_t& nCircle, const CollisionTriangleList& triangles, const CollisionCircleList& circles)
{
    nTriangle = -1;
    nCircle = -1;
    bool bHit = false;
    // Built once from the full move. E only gets shorter, so the box stays large enough, and its
    // margin exceeds the radius plus 1 at which SegmentTest still reacts.
    const PlaneBox sweep = SweepBox(S, E, std::trunc(fRadius) + 2);
    for (size_t i = 0; i < triangles.size(); ++i) {
        const CollisionTriangle& t = triangles[i];
        if (!TriangleBox(t).Meets(sweep))
            continue;
        const PlanePoint p0{t.x0, t.y0}, p1{t.x1, t.y1}, p2{t.x2, t.y2};
        bool bThis = PointTest(S, fRadius, E, tangent, p0);
        // The |= matters: every test must run, since each may shorten E further, and a
        // short-circuit || would skip the rest after the first hit.
        bThis |= PointTest(S, fRadius, E, tangent, p1);
        bThis |= PointTest(S, fRadius, E, tangent, p2);
        bThis |= SegmentTest(S, fRadius, E, tangent, p0, p1);
        bThis |= SegmentTest(S, fRadius, E, tangent, p0, p2);
        bThis |= SegmentTest(S, fRadius, E, tangent, p1, p2);
        if (bThis) {
            // Overwritten by each later hit, which was found on the already shortened move.
            nTriangle = int32_t(i);
            nCircle = -1;
            bHit = true;
        }
    }
    for (size_t i = 0; i < circles.size(); ++i) {
        if (!CircleBox(circles[i]).Meets(sweep) || !CircleTest(S, fRadius, E, tangent, circles[i]))
            continue;
        nTriangle = -1;
        nCircle = int32_t(i);
        bHit = true;
        const PlanePoint d = Sub(E, S);
        const float m = Len(d);
        // Nothing can be nearer than the start, so the remaining circles are not tested.
        if (m <= 1.0f) {
            E = S;
            return true;
        }
        // Stops one plane unit short of touching, so the next move does not begin in contact: a
        // contact at 40 gives 39.
        E = PlanePoint{S.x + d.x * (m - 1) / m, S.y + d.y * (m - 1) / m};
    }
    return bHit;
}

// List order decides, not distance, and E is left exactly at the contact without the one-unit gap
// of SweepCircle. E and tangent stay untouched when nothing is hit.
bool SweepCircleUnits(const PlanePoint& S, float fRadius, PlanePoint& E, PlanePoint& tangent, int32_t& nCircle,
                      const CollisionCircleList& circles)
{
    nCircle = -1;
    const PlaneBox sweep = SweepBox(S, E, std::trunc(fRadius) + 1);
    for (size_t i = 0; i < circles.size(); ++i)
        if (CircleBox(circles[i]).Meets(sweep) && CircleTest(S, fRadius, E, tangent, circles[i])) {
            nCircle = int32_t(i);
            return true;
        }
    return false;
}

}  // namespace ORB
