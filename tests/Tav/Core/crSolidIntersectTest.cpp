// Tests of the triangle, box, segment and cylinder tests.
#include <gtest/gtest.h>

#include <vector>

#include "Tav/Core/crPoint.h"
#include "Tav/Core/crSolidIntersect.h"
#include "support/InvalidZ.h"

using namespace TAV;

namespace {
using TEST::Z;
}

TEST(crSolidIntersect, TriangleIntersectsBox)
{
    const Point half{10, 10, 10}, centre{100, 100, 100};
    struct Case { Point v0, v1, v2; bool b; };
    const Case aCases[] = {
        {{95, 95, 95}, {105, 95, 100}, {100, 105, 102}, true},      // inside
        {{0, 0, 100}, {300, 0, 100}, {0, 300, 100}, true},          // large, through the box
        {{110, 80, 80}, {110, 120, 80}, {110, 100, 130}, true},     // touching the +x face
        {{111, 80, 80}, {111, 120, 80}, {111, 100, 130}, false},    // just beside it
        {{60, 60, 0}, {160, 60, 200}, {60, 160, 200}, false},       // plane passes beside the box
        {{60, 60, 0}, {160, 60, 200}, {60, 160, 160}, true},
        {{130, 70, 100}, {150, 90, 100}, {140, 60, 100}, false},    // separated by an edge axis
        {{95, 130, 100}, {130, 95, 100}, {140, 140, 100}, false},   // a diagonal edge beyond the corner
        {{90, 130, 100}, {130, 90, 100}, {140, 140, 100}, true},    // ...and touching it
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        EXPECT_EQ(TriangleIntersectsBox(half, c.v0, centre, c.v1, c.v2), c.b);
        EXPECT_EQ(TriangleIntersectsBox(half, c.v2, centre, c.v0, c.v1), c.b);  // any vertex order
    }
    const int64_t n[3] = {0, 0, 1};
    EXPECT_TRUE(PlaneIntersectsBox({5, 5, 5}, n, {0, 0, 5}));
    EXPECT_FALSE(PlaneIntersectsBox({5, 5, 5}, n, {0, 0, 6}));
}

TEST(crSolidIntersect, DistPointTriangle)
{
    const Point V0{0, 0, 0}, V1{10, 0, 0}, V2{0, 10, 0};
    struct Case { Point p; uint64_t r; };
    const Case aCases[] = {
        {{0, 0, 0}, 0},     {{10, 0, 0}, 0},     {{0, 10, 0}, 0},
        {{20, 0, 0}, 100},  {{0, 20, 0}, 100},   {{-3, -4, 0}, 25},
        {{2, 2, 7}, 49},    {{5, -3, 0}, 9},     {{-3, 5, 0}, 9},
        {{10, 10, 0}, 50},  {{20, 5, 0}, 125},   {{5, 20, 0}, 125},
        {{-5, 20, 0}, 125}, {{20, -5, 0}, 125},  {{-6, -6, 1}, 73},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_EQ(DistPointTriangle2Calc(V0, c.p, V1, V2), c.r);
        EXPECT_EQ(DistPointTriangle2Calc(V0, c.p, V2, V1), c.r);  // either winding
    }
    // A degenerate triangle measures to its first vertex.
    EXPECT_EQ(DistPointTriangle2Calc({0, 0, 0}, {3, 4, 0}, {5, 0, 0}, {10, 0, 0}), 25u);
}

TEST(crSolidIntersect, DistSegmentToPoint)
{
    struct Case { Point p, a, b; uint32_t r; };
    const Case aCases[] = {
        {{5, 5, Z}, {0, 0, Z}, {10, 0, Z}, 5},
        {{20, 0, 0}, {0, 0, 0}, {10, 0, 0}, 10},
        {{-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5},
        {{5, 3, 4}, {0, 0, 0}, {10, 0, 0}, 5},
        {{5, 3, 4}, {0, 0, Z}, {10, 0, 0}, 3},  // any 2-D point makes it 2-D
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DistSegmentToPoint(aCases[i].p, aCases[i].a, aCases[i].b), aCases[i].r);
    }
}

TEST(crSolidIntersect, CylinderAxes)
{
    struct Case { Point a, b; int32_t nLen; Point W, U, V; };
    const Case aCases[] = {
        {{0, 0, 0}, {0, 0, -100}, 100, {0, 0, 32768}, {32768, 0, 0}, {0, 32768, 0}},
        {{0, 0, 0}, {100, 0, 0}, 100, {32768, 0, 0}, {0, 0, 32768}, {0, -32768, 0}},
        {{0, 0, 0}, {0, 30, 40}, 50, {0, 19660, 26214}, {-32768, 0, 0}, {0, -26214, 19660}},
        // 2-D: W keeps the invalid z, so U is the horizontal normal and V only a z.
        {{5, 5, Z}, {8, 9, 0}, 5, {19660, 26214, Z}, {-26214, 19660, 0}, {0, 0, 32766}},
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        Point V, U, W;
        EXPECT_EQ(GetCylinderAxes(c.a, c.b, V, U, W), c.nLen);
        EXPECT_EQ(W, c.W);
        EXPECT_EQ(U, c.U);
        EXPECT_EQ(V, c.V);
    }
    Point V{1, 2, 3}, U = V, W = V;
    EXPECT_EQ(GetCylinderAxes({4, 4, 4}, {4, 4, 4}, V, U, W), 0);
    EXPECT_EQ(V, Point(1, 2, 3));  // untouched
}

TEST(crSolidIntersect, TriangleCylinder)
{
    // Upright cylinder of radius 50 and height 200 at the origin.
    const Point base{0, 0, 0}, U{32768, 0, 0}, V{0, 32768, 0}, W{0, 0, 32768};
    struct Case { Point v0, v1, v2; bool b; };
    const Case aCases[] = {
        {{-100, -100, -50}, {100, -100, -50}, {0, 100, -10}, false},   // entirely below
        {{-100, -100, 250}, {100, -100, 250}, {0, 100, 300}, false},   // entirely above
        {{-100, -100, 100}, {100, -100, 100}, {0, 100, 100}, true},    // crosses the axis
        {{60, -100, 100}, {60, 100, 100}, {200, 0, 100}, false},       // beside it
        {{49, -100, 100}, {49, 100, 100}, {200, 0, 100}, true},        // an edge inside the radius
        {{40, 40, 100}, {200, 200, 100}, {200, 40, 100}, false},       // near corner outside
        {{30, 30, 100}, {200, 200, 100}, {200, 30, 100}, true},
        {{0, 0, -100}, {10, 0, 300}, {0, 10, 300}, true},              // clipped by both faces
        {{1000, -100, -100}, {1000, 100, -100}, {0, 0, 210}, true},    // clipped at both faces
        {{1000, -100, -100}, {1000, 100, -100}, {300, 0, 1000}, false},
        {{0, 0, 200}, {100, 100, 300}, {-100, 100, 300}, true},        // one vertex on the top face
        {{80, 0, 0}, {100, 100, -100}, {-100, 100, -100}, false},      // one vertex on the base, outside
    };
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = aCases[i];
        EXPECT_EQ(IntersectTriangleCylinder(c.v0, U, c.v1, c.v2, base, 200, V, W, 50), c.b);
    }
    // A leaning cylinder from its own frame.
    Point fV, fU, fW;
    const int32_t nLen = GetCylinderAxes({0, 0, 0}, {300, 0, 400}, fV, fU, fW);
    EXPECT_TRUE(IntersectTriangleCylinder({0, -100, 200}, fU, {300, -100, 200}, {150, 100, 200},
                                          {0, 0, 0}, nLen, fV, fW, 20));
    EXPECT_FALSE(IntersectTriangleCylinder({400, -100, 0}, fU, {600, -100, 0}, {500, 100, 0},
                                           {0, 0, 0}, nLen, fV, fW, 20));
}

TEST(crSolidIntersect, PolygonHelpers)
{
    const std::vector<Point> square = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const std::vector<Point> reversed(square.rbegin(), square.rend());
    const std::vector<Point> away = {{2, 2}, {4, 2}, {4, 4}};
    EXPECT_TRUE(OriginInPoly2D(square.data(), 4));
    EXPECT_TRUE(OriginInPoly2D(reversed.data(), 4));
    EXPECT_FALSE(OriginInPoly2D(away.data(), 3));
    EXPECT_TRUE(OriginInPoly2D(nullptr, 0));

    struct Case { Point a, b; uint64_t r; };
    const Case aCases[] = {
        {{3, -5}, {3, 5}, 9}, {{3, 4}, {6, 8}, 25}, {{-6, -8}, {-3, -4}, 25}, {{2, 2}, {2, 2}, 8},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(DistOriginToSegment2D2(c.a, c.b), c.r);
}
