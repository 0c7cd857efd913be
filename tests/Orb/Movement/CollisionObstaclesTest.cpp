// Tests of the obstacle collection: surface triangles cut to the ground band and split, steep and flooded terrain, unit circles, clearance and the circle sweeps.
#include "Orb/Movement/CollisionObstacles.h"

#include "support/CollisionFixture.h"

#include <algorithm>
#include <cmath>

namespace {

using ORB::CollisionCircle;
using ORB::CollisionCircleList;
using ORB::CollisionTriangle;
using ORB::CollisionTriangleList;
using ORB::PlanePoint;
using TAV::Point;

class CollisionObstacles : public TEST::CollisionFixture {
protected:
    CollisionTriangleList Clip(const Point a, const Point b, const Point c, int nDepth = 0)
    {
        const Point tri[3] = {a, b, c};
        CollisionTriangleList out;
        ORB::ClipSurfaceTriangle(nullptr, out, tri, &T(), -5.0f, 200.0f, nDepth);
        return out;
    }
    CollisionTriangleList TerrainIn(const TAV::Box& box)
    {
        CollisionTriangleList out;
        ORB::CollectTerrainObstacles(box, out, T());
        return out;
    }
};

float Area(const CollisionTriangle& t)
{
    return std::fabs((t.x1 - t.x0) * (t.y2 - t.y0) - (t.x2 - t.x0) * (t.y1 - t.y0)) / 2;
}
float LongestEdge(const CollisionTriangle& t)
{
    auto len = [](float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); };
    return std::max({len(t.x0, t.y0, t.x1, t.y1), len(t.x0, t.y0, t.x2, t.y2), len(t.x1, t.y1, t.x2, t.y2)});
}

TEST_F(CollisionObstacles, SurfaceTrianglesAreCutToTheGroundBand)
{
    struct Case {
        const char* szWhat;
        Point a, b, c;
        size_t uTriangles;
        float fArea;  // in the plane (world area times 100)
    };
    const Case aCases[] = {
        {"all corners more than 200 above", {0, 0, 201}, {100, 0, 250}, {0, 100, 300}, 0, 0},
        {"all corners more than 5 below", {0, 0, -6}, {100, 0, -50}, {0, 100, -6}, 0, 0},
        {"inside the band", {0, 0, -5}, {100, 0, 200}, {0, 100, 0}, 1, 500000},
        // Cut at 200 halfway up the edges to the high corner: a quad of 100 x 50 less a corner.
        {"crossing 200", {0, 0, 100}, {100, 0, 100}, {0, 100, 300}, 2, 375000},
        // Cut at -5 halfway along both edges of the low corner.
        {"crossing -5", {0, 0, -20}, {90, 0, 10}, {0, 90, 10}, 2, 303750},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        const CollisionTriangleList out = Clip(c.a, c.b, c.c);
        ASSERT_EQ(out.size(), c.uTriangles);
        float fArea = 0;
        for (const CollisionTriangle& t : out) {
            fArea += Area(t);
            EXPECT_EQ(t.m_pObject, nullptr);
        }
        EXPECT_NEAR(fArea, c.fArea, 1.0f);
    }
    // Nothing of the part above 200 remains: no corner beyond y = 50 (500 in the plane).
    for (const CollisionTriangle& t : Clip({0, 0, 100}, {100, 0, 100}, {0, 100, 300}))
        EXPECT_LE(std::max({t.y0, t.y1, t.y2}), 500.0f);
}

TEST_F(CollisionObstacles, LongTrianglesAreHalvedAtTheirLongestEdge)
{
    // A 400-unit edge: halved until no piece has an edge above 150; the pieces cover it exactly.
    CollisionTriangleList out = Clip({0, 0, 0}, {400, 0, 0}, {200, 10, 0});
    ASSERT_GT(out.size(), 2u);
    float fArea = 0;
    for (const CollisionTriangle& t : out) {
        fArea += Area(t);
        EXPECT_LE(LongestEdge(t), 1500.0f);
    }
    EXPECT_NEAR(fArea, 200000.0f, 1.0f);

    // Depth 6 ends the halving: 64 pieces, still longer than 150.
    out = Clip({0, 0, 0}, {40000, 0, 0}, {0, 40000, 0});
    ASSERT_EQ(out.size(), 64u);
    for (const CollisionTriangle& t : out)
        EXPECT_GT(LongestEdge(t), 1500.0f);

    // Edges 0-1 and 0-2 tie for the longest: 0-1 is halved, the first piece keeps corner 0 and
    // takes the midpoint of 0-1 for corner 1.
    out = Clip({0, 0, 0}, {200, 100, 0}, {200, -100, 0}, 5);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x1, 1000.0f);
    EXPECT_EQ(out[0].y1, 500.0f);
    EXPECT_EQ(out[0].x2, 2000.0f);
    EXPECT_EQ(out[0].y2, -1000.0f);
    // Edges 0-2 and 1-2 tie (0-1 shorter): 0-2 is halved.
    out = Clip({0, 0, 0}, {200, 0, 0}, {100, 200, 0}, 5);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x2, 500.0f);
    EXPECT_EQ(out[0].y2, 1000.0f);
}

TEST_F(CollisionObstacles, SteepAndFloodedTerrainIsAnObstacle)
{
    const TAV::Box box(Point(1000, 1000), Point(2000, 2000));
    struct Case {
        const char* szWhat;
        int nStep;   // height added east of x = 1500
        int nWater;  // water level over flat ground at 0
        bool bObstacle;
    };
    const Case aCases[] = {
        {"flat and dry", 0, 0, false},
        {"water 59 above the ground", 0, 59, false},
        {"water 61 above the ground", 0, 61, true},
        {"a step of 300", 300, 0, false},
        {"a step of 301", 301, 0, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        Ground([&](int x, int) { return x > 1500 ? c.nStep : 0; });
        Water(c.nWater);
        const CollisionTriangleList out = TerrainIn(box);
        EXPECT_EQ(!out.empty(), c.bObstacle);
        for (const CollisionTriangle& t : out) {
            EXPECT_EQ(t.m_pObject, nullptr);
            // Whole cells in the plane, overlapping the box.
            EXPECT_EQ(std::fmod(t.x0, 3000.0f), 0.0f);
            EXPECT_LT(std::min({t.x0, t.x1, t.x2}), 20000.0f);
            EXPECT_GT(std::max({t.x0, t.x1, t.x2}), 10000.0f);
        }
    }
}

TEST_F(CollisionObstacles, ObjectsGiveTrianglesAndUnitsCircles)
{
    TEST::CodeEntity box("Crate");
    AddBox(box, Point(-100, -100, 0), Point(100, 100, 100));
    TEST::CodeEntity man("Man");
    MakeUnitEntity(man, 30);
    ORB::GameObject* pCrate = Place("Crate", ORB::efCollision | ORB::efVisible, &box, Point(2000, 2000, 0));
    ORB::GameObject* pUnit = Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(2500, 2000, 0));
    Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(3000, 2000, 0));  // where the mover stands
    Place("Unit", ORB::efVisible, &man, Point(2600, 2000, 0));                    // no collision flag

    CollisionTriangleList triangles;
    CollisionCircleList circles;
    const TAV::Box query(Point(1000, 1000), Point(4000, 3000));
    ORB::EnumCollectObstacles e(query, triangles, circles, Point(3000, 2000, 0), TAV::StrID("Unit"), nullptr, &T());
    m_pRealm->m_pMap->EnumBox(query, e);
    e.Finish();
    // The crate's side walls stand in the band; its floor and roof too (0 and 100 above ground).
    ASSERT_FALSE(triangles.empty());
    for (const CollisionTriangle& t : triangles) {
        EXPECT_EQ(t.m_pObject, pCrate);
        EXPECT_GE(std::min({t.x0, t.x1, t.x2}), 19000.0f);
        EXPECT_LE(std::max({t.x0, t.x1, t.x2}), 21000.0f);
    }
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].m_pObject, pUnit);
    EXPECT_EQ(circles[0].x, 25000.0f);
    EXPECT_EQ(circles[0].r, 300.0f);

    // Without a unit class no circles; with a filter only the units it accepts.
    triangles.clear();
    circles.clear();
    ORB::EnumCollectObstacles noUnits(query, triangles, circles, Point(0, 0, 0), TAV::StrID(), nullptr, &T());
    m_pRealm->m_pMap->EnumBox(query, noUnits);
    noUnits.Finish();
    EXPECT_TRUE(circles.empty());
}

TEST_F(CollisionObstacles, OverlappingCirclesShrinkAndClearanceLooksAtEdgesAndInsides)
{
    CollisionCircleList circles = {{0, 0, 100, nullptr}, {500, 0, 100, nullptr}};
    ORB::ShrinkOverlappingCircles(circles, PlanePoint{50, 0}, 20);
    EXPECT_NEAR(circles[0].r, 29.999f, 1e-4f);
    EXPECT_EQ(circles[1].r, 100.0f);
    ORB::ShrinkOverlappingCircles(circles, PlanePoint{0, 0}, 20);
    EXPECT_EQ(circles[0].r, 0.0f);

    const CollisionTriangleList tris = {{0, 0, 1000, 0, 0, 1000, nullptr}};
    struct Case {
        const char* szWhat;
        PlanePoint pt;
        float fRadius;
        bool bClear;
    };
    const Case aCases[] = {
        {"inside", {200, 200}, 1, false},
        {"near the long edge outside", {510, 510}, 20, false},
        {"clear of it", {600, 600}, 20, true},
        {"below an edge, within the radius", {500, -10}, 11, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(ORB::IsCircleClear(tris, c.pt, c.fRadius), c.bClear);
    }
    EXPECT_TRUE(ORB::IsCircleClear({}, PlanePoint{0, 0}, 100));
    // Two equal corners: a line, which holds no point.
    EXPECT_TRUE(ORB::IsCircleClear({{0, 0, 0, 0, 1000, 1000, nullptr}}, PlanePoint{600, 400}, 1));
}

TEST_F(CollisionObstacles, TheNearestContactOfTheSweepWins)
{
    // Two walls across the path; whichever comes first in the list, the nearer one stops it.
    const CollisionTriangle nearWall{4000, -1000, 4000, 1000, 4050, 0, nullptr};
    const CollisionTriangle farWall{8000, -1000, 8000, 1000, 8050, 0, nullptr};
    for (bool bNearFirst : {true, false}) {
        SCOPED_TRACE(bNearFirst ? "near wall first" : "far wall first");
        const CollisionTriangleList tris = bNearFirst ? CollisionTriangleList{nearWall, farWall}
                                                      : CollisionTriangleList{farWall, nearWall};
        PlanePoint E{10000, 0}, T;
        int32_t nTri = 0, nCircle = 0;
        ASSERT_TRUE(ORB::SweepCircle(PlanePoint{0, 0}, 100, E, T, nTri, nCircle, tris, {}));
        EXPECT_EQ(nTri, bNearFirst ? 0 : 1);
        EXPECT_EQ(nCircle, -1);
        EXPECT_GT(E.x, 3800.0f);
        EXPECT_LE(E.x, 3899.0f);
        EXPECT_EQ(E.y, 0.0f);
        EXPECT_EQ(T.x, 0.0f);  // along the wall
    }
    // Off the path: no hit, the end stays.
    PlanePoint E{10000, 5000}, T;
    int32_t nTri = 0, nCircle = 0;
    EXPECT_FALSE(ORB::SweepCircle(PlanePoint{0, 5000}, 100, E, T, nTri, nCircle, {nearWall}, {}));
    EXPECT_EQ(E.x, 10000.0f);
    EXPECT_EQ(nTri, -1);
}

TEST_F(CollisionObstacles, AMoverInsideAUnitCircleLeavesItOnceTheCircleShrinks)
{
    for (bool bShrink : {false, true}) {
        SCOPED_TRACE(bShrink ? "shrunk" : "as found");
        CollisionCircleList circles = {{0, 0, 500, nullptr}};
        const PlanePoint S{100, 0};
        if (bShrink)
            ORB::ShrinkOverlappingCircles(circles, S, 50);
        PlanePoint E{300, 0}, T;
        int32_t nTri = 0, nCircle = 0;
        EXPECT_EQ(ORB::SweepCircle(S, 50, E, T, nTri, nCircle, {}, circles), !bShrink);
        if (bShrink) {
            EXPECT_EQ(E.x, 300.0f);
        }
    }
    // Units: the first circle of the list that is hit stops the sweep, without pulling back, even
    // when the move would end beyond the unit.
    const CollisionCircleList units = {{1000, 0, 100, nullptr}, {600, 0, 100, nullptr}};
    PlanePoint E{2000, 0}, T;
    int32_t nCircle = -1;
    ASSERT_TRUE(ORB::SweepCircleUnits(PlanePoint{0, 0}, 50, E, T, nCircle, units));
    EXPECT_EQ(nCircle, 0);
    EXPECT_NEAR(E.x, 850.0f, 0.01f);
}

}  // namespace
