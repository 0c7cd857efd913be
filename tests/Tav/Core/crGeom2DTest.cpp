// Tests of the integer 2-D geometry: crossings, distances, polygons, hulls, offsets, rectangles.
#include "Tav/Core/crGeom2D.h"

#include <gtest/gtest.h>

#include "support/MonotoneChainHull.h"

#include <algorithm>
#include <random>
#include <set>

namespace {

using TAV::Point;
using TAV::PointVector;

// Checks the integer 2-D geometry against results worked out by hand and, for hulls and smallest
// rectangles, against a reference hull and a direct search over random points. Fixed cases sit in
// tables, and SCOPED_TRACE names the failing row. XYSet drops order, duplicates and z, so it
// compares corner lists whose starting corner doesn't matter; winding then needs a check of its
// own. Output points and vectors are reused from call to call, so later expectations also show
// that old results were replaced.
std::set<std::pair<int, int>> XYSet(const PointVector& v)
{
    std::set<std::pair<int, int>> s;
    for (const Point& p : v)
        s.insert({p.x, p.y});
    return s;
}

TEST(crGeom2D, IntersectLines)
{
    struct Case {
        Point a, b, c, d;
        bool bHit;
        Point x;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
        {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false, {}},
        {{0, 0}, {10, 0}, {3, -7}, {3, 1}, true, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.x << "," << c.c.y);
        // z starts at a value no crossing would produce, so a hit can be seen to leave it alone.
        Point out(-1, -1, 77);
        ASSERT_EQ(TAV::IntersectLines2D(c.a, c.b, c.c, c.d, out), c.bHit);
        if (c.bHit) {
            EXPECT_EQ(out, Point(c.x.x, c.x.y, 77));  // only x and y are written
        }
    }
    Point out;
    // The second segment would reach y = 0 only if extended, so it misses; started at (3, 0) it
    // merely touches, and touching counts as a hit.
    EXPECT_FALSE(TAV::IntersectSegments2D({0, 0}, {10, 0}, {3, 1}, {3, 9}, out));
    EXPECT_TRUE(TAV::IntersectSegments2D({0, 0}, {10, 0}, {3, 0}, {3, 9}, out));
    // The two directions come first, then a point on each line: y = 0 through the origin and x =
    // 1000 through (1000, 1000) meet at (1000, 0).
    EXPECT_TRUE(TAV::IntersectLinesDir2D({1, 0}, {0, 1}, {0, 0}, {1000, 1000}, out));
    EXPECT_EQ(out.x, 1000);
    EXPECT_EQ(out.y, 0);
    float f = 0;
    // The factor counts lengths of the ray's own vector and may exceed 1: the segment at x = 30 is
    // three times 10 away.
    EXPECT_TRUE(TAV::IntersectRayWithSegment2D({0, 0}, {10, 0}, {30, -5}, {30, 5}, f));
    EXPECT_FLOAT_EQ(f, 3.0f);
    // Two equal points give the ray no direction, so the call must report no hit.
    EXPECT_FALSE(TAV::IntersectRayWithSegment2D({1, 1}, {1, 1}, {30, -5}, {30, 5}, f));
}

TEST(crGeom2D, LineAndSegmentAgainstCircle)
{
    // All rows use the circle of radius 5 around the origin. A segment with only one crossing
    // inside its length reports that point in both outputs, as (0, 0)-(10, 0) does with (5, 0).
    // The order of two crossings matters too, since o1 and o2 are compared one by one.
    struct Case {
        Point a, b;
        bool bSegment, bHit;
        Point o1, o2;
    } cases[] = {
        {{0, 5}, {10, 5}, false, false, {}, {}},  // tangent
        {{0, 0}, {10, 0}, false, true, {-5, 0}, {5, 0}},
        {{0, 0}, {10, 0}, true, true, {5, 0}, {5, 0}},
        {{0, 0}, {0, 10}, false, true, {0, 5}, {0, -5}},
        {{6, 0}, {10, 0}, true, false, {}, {}},
        {{5, 0}, {5, 0}, false, true, {5, 0}, {5, 0}},  // a point on the circle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " seg " << c.bSegment);
        Point o1, o2;
        bool bHit = c.bSegment ? TAV::IntersectSegmentCircle2D(c.a, c.b, {0, 0}, 5, o1, o2)
                               : TAV::IntersectLineCircle2D(c.a, c.b, {0, 0}, 5, o1, o2);
        ASSERT_EQ(bHit, c.bHit);
        if (bHit) {
            EXPECT_EQ(o1, c.o1);
            EXPECT_EQ(o2, c.o2);
        }
    }
}

TEST(crGeom2D, Distances)
{
    Point closest;
    // These results are squared distances: 3 * 3 = 9 above the middle. Past either end the nearest
    // point is the end itself, giving 3 * 3 + 4 * 4 = 25.
    EXPECT_EQ(TAV::DistSegmentToPoint2D2({0, 0}, {10, 0}, {5, 3}, &closest), 9u);
    EXPECT_EQ(closest, Point(5, 0));
    EXPECT_EQ(TAV::DistSegmentToPoint2D2({0, 0}, {10, 0}, {-3, 4}), 25u);
    EXPECT_EQ(TAV::DistSegmentToPoint2D2({0, 0}, {10, 0}, {13, 4}), 25u);
    // Unlike the point version, this distance is not squared: from (10, 0) to (13, 4) it is 5.
    // Crossing segments are 0 apart.
    EXPECT_EQ(TAV::DistSegmentToSegment2D({0, 0}, {10, 0}, {5, -5}, {5, 5}), 0);
    EXPECT_EQ(TAV::DistSegmentToSegment2D({0, 0}, {10, 0}, {13, 4}, {20, 4}), 5);
    // Projects (10, 0) onto the diagonal: the dot product 100 over the squared length 200 gives
    // half of (10, 10).
    TAV::ClosestPtLine2D({10, 10}, {0, 0}, closest, {10, 0});
    EXPECT_EQ(closest, Point(5, 5));
}

TEST(crGeom2D, PointInConvexPolygon)
{
    // The same square in both windings, because the inside test must accept either one while the
    // orientation is -1 for clockwise and 1 for counter-clockwise, with y pointing up.
    const Point cw[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const Point ccw[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(TAV::IsPointInPoly2D(4, {5, 5}, cw));
    EXPECT_TRUE(TAV::IsPointInPoly2D(4, {5, 5}, ccw));
    EXPECT_FALSE(TAV::IsPointInPoly2D(4, {15, 5}, cw));
    EXPECT_FALSE(TAV::IsPointInPoly2D(4, {15, 5}, ccw));
    // Fewer than three corners or a null corner array means no polygon, so nothing is inside.
    EXPECT_FALSE(TAV::IsPointInPoly2D(2, {0, 0}, cw));
    EXPECT_FALSE(TAV::IsPointInPoly2D(4, {0, 0}, nullptr));
    EXPECT_EQ(TAV::GetPolyOrientation2D(cw, 4), -1);
    EXPECT_EQ(TAV::GetPolyOrientation2D(ccw, 4), 1);
    EXPECT_EQ(TAV::GetPolyOrientation2D(cw, 2), 0);
}

TEST(crGeom2D, PolygonCentresAndBounds)
{
    Point poly[] = {{0, 0, 6}, {10, 0, 3}, {10, 20, 3}, {0, 20}};
    EXPECT_EQ(TAV::Poly2DGetCenter(poly, 4), Point(5, 10));
    // The average includes z, (6 + 3 + 3 + 0) / 4 = 3, and an empty polygon gives the origin
    // instead of dividing by zero.
    EXPECT_EQ(TAV::PolyAverage(poly, 4), Point(5, 10, 3));
    EXPECT_EQ(TAV::PolyAverage(poly, 0), Point(0, 0));
    TAV::Box b = TAV::Poly2DBoundingBox(poly, 4);
    // The box's maximum lies one past the largest coordinates, so 10 and 20 become 11 and 21.
    EXPECT_EQ(b, TAV::Box(Point(0, 0), Point(11, 21)));
    Point c;
    int32_t r;
    TAV::Poly2DBoundingCircle(poly, 4, c, r);
    EXPECT_EQ(r, 11);  // sqrt(125)
    // Besides returning the centre, this call moves the polygon so that the centre becomes the
    // origin; z stays. The transform below works on these moved corners, so the order of the calls
    // matters.
    EXPECT_EQ(TAV::Poly2DCenter(poly, 4), Point(5, 10));
    EXPECT_EQ(poly[0], Point(-5, -10, 6));
    // Only the first corner is transformed. The matrix 0, 1, 1, 0 swaps x and y before the shift:
    // (-5, -10) becomes (-10 + 100, -5 + 200) = (90, 195).
    TAV::Poly2DTransform(poly, 1, 0, 1, 1, 0, 100, 200);
    EXPECT_EQ(poly[0], Point(90, 195, 6));
}

TEST(crGeom2D, PolygonOverlaps)
{
    const Point sq[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const Point inner[] = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
    const Point cross[] = {{5, -5}, {5, 15}, {6, 15}, {6, -5}};
    const Point far[] = {{20, 20}, {20, 30}, {30, 30}, {30, 20}};
    EXPECT_TRUE(TAV::SegmentIntersectsPoly2D({-5, 5}, {15, 5}, sq, 4));
    EXPECT_FALSE(TAV::SegmentIntersectsPoly2D({-5, 15}, {15, 15}, sq, 4));
    // One square inside the other has no crossing edges, so containment must be found whichever
    // polygon comes first. The narrow bar is the opposite case: neither polygon has a corner
    // inside the other, and only the edges show the overlap.
    EXPECT_TRUE(TAV::IntersectPolyWithPoly2D(4, inner, sq, 4));
    EXPECT_TRUE(TAV::IntersectPolyWithPoly2D(4, sq, inner, 4));
    EXPECT_TRUE(TAV::IntersectPolyWithPoly2D(4, cross, sq, 4));
    EXPECT_FALSE(TAV::IntersectPolyWithPoly2D(4, far, sq, 4));
    EXPECT_FALSE(TAV::IntersectPolyWithPoly2D(2, far, sq, 4));

    struct Case {
        Point c;
        int32_t r;
        bool bHit;
        // Expected size of the output afterwards. The circle at (5, -3) with radius 5 meets y = 0
        // at x = 5 - 4 and 5 + 4, hence two.
        size_t nCrossings;
    } cases[] = {
        {{5, 5}, 2, true, 0},     // inside the polygon
        {{5, -3}, 5, true, 2},    // crosses the bottom edge
        {{50, 50}, 5, false, 0},
        {{-1, -1}, 2, true, 2},   // covers the first vertex
        {{5, 5}, -1, false, 1},  // refused before the output is touched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.x << "," << c.c.y << " r " << c.r);
        TAV::PolyCircleQuery q = {4, c.c.x, c.c.y, 0, c.r, nullptr};
        EXPECT_EQ(TAV::IntersectPolyCircle2D(q, sq), c.bHit);
        // A leftover point tells a cleared output from an untouched one: a valid query without
        // crossings ends at size 0, a refused one still holds this point.
        PointVector out = {Point(9, 9)};
        q.pOut = &out;
        EXPECT_EQ(TAV::IntersectPolyCircle2D(q, sq), c.bHit);
        EXPECT_EQ(out.size(), c.nCrossings);
    }
}

TEST(crGeom2D, ConvexHullOfSmallSets)
{
    PointVector out;
    const Point pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}};
    TAV::ConvexHull2D(pts, 5, out);
    // Compared as a vector, so the starting corner and the clockwise order are fixed here as well
    // as the removal of the inner point.
    EXPECT_EQ(out, (PointVector{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));
    TAV::ConvexHull2D(pts, 0, out);
    EXPECT_TRUE(out.empty());
    // Points that differ only in z count as one hull corner.
    const Point same[] = {{3, 3, 1}, {3, 3, 2}};
    TAV::ConvexHull2D(same, 2, out);
    EXPECT_EQ(out.size(), 1u);
    // Points on one line, one of them repeated, reduce to the two ends.
    const Point line[] = {{0, 0}, {5, 0}, {10, 0}, {5, 0}};
    TAV::ConvexHull2D(line, 4, out);
    EXPECT_EQ(XYSet(out), (std::set<std::pair<int, int>>{{0, 0}, {10, 0}}));
}

// The reference hull's corners as a set.
std::set<std::pair<int, int>> BruteHull(const std::vector<Point>& p)
{
    std::vector<Point> h;
    TEST::MonotoneChainHull(p, h);
    std::set<std::pair<int, int>> s;
    for (const Point& q : h)
        s.insert({q.x, q.y});
    return s;
}

TEST(crGeom2D, ConvexHullAndMinRectangleAgainstBruteForce)
{
    std::mt19937 rng(11);
    for (int nRound = 0; nRound < 60; ++nRound) {
        SCOPED_TRACE(nRound);
        // Sizes run from 3 to 42 points. Odd rounds use the small range, where repeated and
        // collinear points are far more likely; even rounds use large coordinates.
        int n = 3 + nRound % 40, nRange = nRound % 2 ? 50 : 5000;
        std::uniform_int_distribution<int> u(-nRange, nRange);
        std::vector<Point> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back(Point(u(rng), u(rng)));
        PointVector hull;
        TAV::ConvexHull2D(pts.data(), n, hull);
        ASSERT_EQ(XYSet(hull), BruteHull(pts));
        // Clockwise: every point on the right of or on each edge.
        for (size_t i = 0; i < hull.size(); ++i) {
            const Point &a = hull[i], &b = hull[(i + 1) % hull.size()];
            for (const Point& p : pts)
                ASSERT_LE((int64_t)(b.x - a.x) * (p.y - a.y) - (int64_t)(b.y - a.y) * (p.x - a.x), 0);
        }

        // The rectangle holds every point (within rounding) and no edge-aligned rectangle of the
        // hull is clearly smaller.
        PointVector rect;
        TAV::MinOrientedRectangle2D(pts.data(), n, rect, 0);
        ASSERT_EQ(rect.size(), 4u);
        // Corner 0 is joined to corners 3 and 1, so these two vectors are the rectangle's sides
        // and their lengths multiply to its area.
        double ax = rect[3].x - rect[0].x, ay = rect[3].y - rect[0].y;
        double bx = rect[1].x - rect[0].x, by = rect[1].y - rect[0].y;
        double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        double fArea = la * lb;
        // Integer axes of length 100 are off by up to about a degree and 1.5% in length, so the
        // rectangle misses by a few percent of its size.
        double fTol = 0.05 * std::max(la, lb) + 3;
        for (const Point& p : pts) {
            double px = p.x - rect[0].x, py = p.y - rect[0].y;
            // A side of length zero has no direction to project onto, and dividing by it would
            // spoil the check.
            if (la > 0) {
                double s = (px * ax + py * ay) / la;
                ASSERT_GE(s, -fTol);
                ASSERT_LE(s, la + fTol);
            }
            if (lb > 0) {
                double t = (px * bx + py * by) / lb;
                ASSERT_GE(t, -fTol);
                ASSERT_LE(t, lb + fTol);
            }
        }
        // A smallest enclosing rectangle has a side along some hull edge, so trying each edge
        // finds the best area. The extents along the edge and its normal need only the hull's
        // points.
        double fBest = 1e300;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Point &a = hull[i], &b = hull[(i + 1) % hull.size()];
            double ex = b.x - a.x, ey = b.y - a.y, l = std::hypot(ex, ey);
            if (l == 0)
                continue;
            ex /= l, ey /= l;
            double s0 = 1e300, s1 = -1e300, t0 = 1e300, t1 = -1e300;
            for (const Point& p : hull) {
                double s = p.x * ex + p.y * ey, t = -p.x * ey + p.y * ex;
                s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
            }
            fBest = std::min(fBest, (s1 - s0) * (t1 - t0));
        }
        // The slack grows with the longer side: for 100 x 50, fTol is 8, so the limit is 5000 *
        // 1.06 + 4 * 64 = 5556.
        ASSERT_LE(fArea, fBest * 1.06 + 4 * fTol * fTol) << "rect " << la << "x" << lb;
    }
}

TEST(crGeom2D, MinRectangleFollowsRotatedSquare)
{
    const Point axis[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    PointVector out;
    TAV::MinOrientedRectangle2D(axis, 4, out, 0);
    EXPECT_EQ(XYSet(out), XYSet(PointVector(axis, axis + 4)));

    // A diamond: its own edges give half the area of the axis-aligned box. The integer axes of
    // length 100 put the corners a few units off.
    const Point diamond[] = {{0, 100}, {100, 0}, {0, -100}, {-100, 0}};
    TAV::MinOrientedRectangle2D(diamond, 4, out, 0);
    ASSERT_EQ(out.size(), 4u);
    for (const Point& c : out) {
        // An axis-aligned answer would have corners such as (100, 100), 100 units from the nearest
        // diamond corner in one coordinate, and would fail here.
        bool bNear = false;
        for (const Point& d : diamond)
            bNear |= std::abs(c.x - d.x) <= 5 && std::abs(c.y - d.y) <= 5;
        EXPECT_TRUE(bNear) << c.x << "," << c.y;
    }
}

TEST(crGeom2D, ClipAndOffset)
{
    const Point sq[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    PointVector out;
    TAV::OffsetConvexPoly2D(sq, 4, 5, out);
    // Edges move by 5 and corners stay sharp, so (0, 0) goes to (-5, -5), more than 5 away.
    EXPECT_EQ(XYSet(out), (std::set<std::pair<int, int>>{{-5, -5}, {-5, 15}, {15, 15}, {15, -5}}));
    EXPECT_EQ(TAV::GetPolyOrientation2D(out.data(), (int32_t)out.size()), -1);
    EXPECT_TRUE(TAV::OffsetConvexPoly2D(sq, 4, -2, out));
    EXPECT_EQ(XYSet(out), (std::set<std::pair<int, int>>{{2, 2}, {2, 8}, {8, 8}, {8, 2}}));
    // Moving each side in by 6 would leave a width of 10 - 12 = -2, so the call reports failure; a
    // single point is refused too.
    EXPECT_FALSE(TAV::OffsetConvexPoly2D(sq, 4, -6, out));
    EXPECT_FALSE(TAV::OffsetConvexPoly2D(sq, 1, 5, out));

    // Keeps the part right of the upward line x = 4.
    TAV::ClipPolyByLine2D({4, 0}, {4, 1}, sq, 4, out);
    EXPECT_EQ(XYSet(out), (std::set<std::pair<int, int>>{{4, 0}, {4, 10}, {10, 10}, {10, 0}}));
    // The whole square lies left of x = 20, and the four corners left by the previous clip must be
    // gone.
    TAV::ClipPolyByLine2D({20, 0}, {20, 1}, sq, 4, out);
    EXPECT_TRUE(out.empty());
}

TEST(crGeom2D, Capsules)
{
    TAV::Capsule2D cap = {Point(0, 0), Point(100, 0), 20};
    EXPECT_TRUE(cap.Contains({50, 20}));
    EXPECT_FALSE(cap.Contains({50, 21}));
    // The ends are round and their rim belongs to the capsule: 12 * 12 + 16 * 16 = 400 = 20 * 20.
    EXPECT_TRUE(cap.Contains({-12, 16}));
    struct Case {
        TAV::Box box;
        // 0 means apart, 1 the box wholly inside the capsule, 2 a partial overlap, including a
        // tall box that crosses it with no corner inside.
        int32_t nResult;
    } cases[] = {
        {{Point(500, 500), Point(510, 510)}, 0},
        {{Point(45, -5), Point(55, 5)}, 1},
        {{Point(45, -50), Point(55, 50)}, 2},
        {{Point(-30, 30), Point(-25, 35)}, 0},  // near the corner of the grown box only
        {{Point(90, 10), Point(130, 30)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.min.x << "," << c.box.min.y);
        EXPECT_EQ(TAV::CapsuleIntersectsBox2D(cap, c.box), c.nResult);
    }
}

}  // namespace
