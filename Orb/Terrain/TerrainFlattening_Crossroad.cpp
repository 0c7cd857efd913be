// Crossroads: the gift-wrapped hull of their corners, blocked marking, road ends near a point and the plane fitted to the connected roads.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/World/RoadSystem.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>

namespace ORB {
namespace TerrainFlattening {

// Starts at the largest y, taking the smaller x on a tie, then repeatedly moves to the point that
// leaves no other on its left (y up). The corners (0,0), (10,0), (10,10), (0,10) come out as
// (0,10), (10,10), (10,0), (0,0). Whole points are copied, so each corner keeps its z.
int GiftWrap(const TAV::Point pts[4], TAV::Point hull[4])
{
    int nStart = 0;
    for (int i = 1; i < 4; ++i)
        if (pts[i].y > pts[nStart].y || (pts[i].y == pts[nStart].y && pts[i].x < pts[nStart].x))
            nStart = i;
    auto same2D = [](const TAV::Point& a, const TAV::Point& b) { return a.x == b.x && a.y == b.y; };
    int n = 0;
    hull[n++] = pts[nStart];
    TAV::Point p = pts[nStart];
    while (n < 4) {
        const TAV::Point* pChoice = nullptr;
        for (int i = 0; i < 4; ++i) {
            const TAV::Point& c = pts[i];
            if (same2D(c, p))
                continue;
            if (!pChoice) {
                pChoice = &c;
                continue;
            }
            const TAV::Point& r = *pChoice;
            // Widening to 64 bits before subtracting keeps the products from overflowing. On a
            // zero cross product the farther point wins, which drops corners lying in the middle
            // of an edge.
            const int64_t cross = (int64_t(r.x) - p.x) * (int64_t(c.y) - p.y) - (int64_t(r.y) - p.y) * (int64_t(c.x) - p.x);
            if (cross > 0 || (cross == 0 && TAV::Point::Dist2D2(p, c) > TAV::Point::Dist2D2(p, r)))
                pChoice = &c;
        }
        // No choice is left when all four points share one x, y, which gives a count of 1.
        // Reaching the first corner again closes a hull of fewer than four.
        if (!pChoice || same2D(*pChoice, hull[0]))
            break;
        hull[n++] = *pChoice;
        p = *pChoice;
    }
    return n;
}

// Uses Spans() as scratch, so an area gathered there earlier is lost. A hull with fewer than four
// corners leaves the blocked map unchanged.
void MarkCrossroad(Realm* pRealm, GameObject* pCrossroad, bool bValue)
{
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    TAV::Point pts[4];
    if (!pRoads || !pCrossroad || !pRoads->GetSpline(pCrossroad, pts))
        return;
    TAV::Point hull[4];
    if (GiftWrap(pts, hull) != 4)
        return;
    const TAV::Point tris[6] = {hull[0], hull[1], hull[2], hull[0], hull[2], hull[3]};
    Spans().RasterizeTrianglesCover(tris, 2);
    Spans().FillBlocked(bValue);
}

namespace {

int32_t SampleGround(const Terrain& terrain, const TAV::Point& p)
{
    return SampleHeightMap(p, Terrain::HTILE_SIZE, terrain.m_pHeightMap, terrain.GetHMapWidth(),
                           terrain.GetHMapHeight());
}

// Orders the corners by integer 2-D distance to p, nearest first; equal distances keep their
// order.
void SortByDistance(TAV::Point c[4], const TAV::Point& p)
{
    std::stable_sort(c, c + 4, [&p](const TAV::Point& a, const TAV::Point& b) {
        return TAV::Sqrt64(TAV::Point::Dist2D2(a, p)) < TAV::Sqrt64(TAV::Point::Dist2D2(b, p));
    });
}

void SetZFromPlane(const TAV::Planef& plane, TAV::Point& p)
{
    p.z = PlaneTargetAt(plane, p.x, p.y);
}

}  // namespace

// The slope points towards rising spline parameter at either end, whichever way p lies. Its x and
// y come from the spline, its z from the difference of ground heights.
void GetRoadEndNear(Realm* pRealm, GameObject* pRoad, const TAV::Point& p, TAV::Point& end, TAV::Point& slope)
{
    // Callers get no failure signal: without a usable road the end is p itself and the slope is
    // zero.
    end = p;
    slope = TAV::Point(0, 0, 0);
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    const Terrain* pTerrain = GetPreparedTerrain();
    TAV::Point pts[4];
    if (!pRoads || !pTerrain || !pRoad || !pRoads->GetSpline(pRoad, pts))
        return;
    const TAV::BS3Spline spline{pts[0], pts[1], pts[2], pts[3]};
    const TAV::BS3Params params = TAV::BS3_GetParams(spline);
    const int32_t nHalf = GetRoadWidth(pRoad) / 2;
    const int32_t tA = TAV::BS3_GetCoefForLength2D(spline, nHalf, true);
    const int32_t tB = TAV::BS3_GetCoefForLength2D(spline, nHalf, false);
    const TAV::Point a = TAV::BS3_EvalParams2D(params, tA);
    const TAV::Point b = TAV::BS3_EvalParams2D(params, tB);
    const uint32_t uChord = TAV::Point::Length2D(spline.P3 - spline.P0);
    // The step shrinks as the chord grows, so the second sample stays at a similar distance on
    // long and short roads: a chord of 3000 gives 409, one of 200 is capped at 4095. A zero chord
    // must not reach the division.
    const int32_t nStep = uChord ? std::clamp(int32_t(1228800 / uChord), 1, 4095) : 4095;
    // Samples stay on the spline: parameters past its ends are not evaluated.
    if (TAV::Point::Dist2D(p, a) < TAV::Point::Dist2D(p, b)) {
        const TAV::Point q = TAV::BS3_EvalParams2D(params, std::min(tA + nStep, TAV::BS3RANGE));
        end = a;
        slope = TAV::Point(q.x - a.x, q.y - a.y, SampleGround(*pTerrain, q) - SampleGround(*pTerrain, a));
    } else {
        const TAV::Point q = TAV::BS3_EvalParams2D(params, std::max(tB - nStep, 0));
        end = b;
        slope = TAV::Point(b.x - q.x, b.y - q.y, SampleGround(*pTerrain, b) - SampleGround(*pTerrain, q));
    }
}

// One connection continues that road's slope, two fit a plane through three corners, and any other
// count keeps the corner heights from GetSplineOnTerrain. Spans() is emptied first so that an
// early return leaves no stale area for later steps.
void SmoothCrossroad(Realm* pRealm, GameObject* pCrossroad, int32_t nMinHeight)
{
    Spans().Reset();
    GX::IRoadSystem* pRoads = GX::GetRoadSystem(pRealm);
    const Terrain* pTerrain = GetPreparedTerrain();
    TAV::Point c[4];
    if (!pRoads || !pTerrain || !pTerrain->m_pHeightMap || !pCrossroad || !pRoads->GetSplineOnTerrain(pCrossroad, c))
        return;
    GameObject* connections[4] = {};
    const int nConnections = pRoads->GetNeighbours(pCrossroad, connections);
    const TAV::Point centre = (c[0] + c[1] + c[2] + c[3]) / 4;

    if (nConnections == 1) {
        int32_t n = nMinHeight;
        if (n == INT_MIN)
            n = pTerrain->m_pWaterHeightMap ? pTerrain->m_pWaterHeightMap[0] : 0;
        n += 50;
        TAV::Point end, slope;
        GetRoadEndNear(pRealm, connections[0], centre, end, slope);
        SortByDistance(c, end);
        // The two corners nearest the road end stay fixed, and the plane runs from their edge
        // along the road's slope to give the far corners' heights.
        TAV::Planef plane = TrianglePlane(c[0], c[1], c[0] + slope);
        SetZFromPlane(plane, c[2]);
        SetZFromPlane(plane, c[3]);
        bool bClamped = false;
        for (int i = 2; i < 4; ++i) {
            const int32_t t = SampleGround(*pTerrain, c[i]);
            // Far corners stay within 200 of the ground, with the floor raised to n: ground 1000
            // and n 850 allow 850 to 1200.
            const int32_t lo = std::max(t - 200, n), hi = t + 200;
            if (c[i].z < lo) {
                c[i].z = lo;
                bClamped = true;
            } else if (c[i].z > hi) {
                c[i].z = hi;
                bClamped = true;
            }
        }
        if (bClamped) {
            // Corners clamped separately may no longer share a plane with the near edge, so the
            // plane is refitted through the midpoint of the far pair.
            plane = TrianglePlane(c[0], c[1], (c[2] + c[3]) / 2);
            SetZFromPlane(plane, c[2]);
            SetZFromPlane(plane, c[3]);
        }
    } else if (nConnections == 2) {
        TAV::Point e1, e2, slope;
        GetRoadEndNear(pRealm, connections[0], centre, e1, slope);
        GetRoadEndNear(pRealm, connections[1], centre, e2, slope);
        // The three corners nearest the midpoint between both road ends define the plane, and the
        // fourth is moved onto it.
        SortByDistance(c, (e1 + e2) / 2);
        const TAV::Planef plane = TrianglePlane(c[0], c[1], c[2]);
        for (TAV::Point& corner : c)
            SetZFromPlane(plane, corner);
    }

    TAV::Point hull[4];
    // Sorting may have put the corners out of outline order, so the hull restores it before the
    // split along a diagonal.
    const TAV::Point* q = GiftWrap(c, hull) == 4 ? hull : c;
    const TAV::Point tris[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    ApplyTriangles(tris, 2, VertexRule::kCrossroad);
}

}  // namespace TerrainFlattening
}  // namespace ORB
