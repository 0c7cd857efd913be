// Tests of spline construction, turn centres and the spline distance searches.
#include "Tav/Core/crSplineBuild.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TAV::BS3Spline;
using TAV::Point;

// Close to a quarter circle of radius 1000 about (0, 1000), entered along +x and left along +y.
// The inner points lie 552 along the tangents from each end, which is why P2 has y = 1000 - 552 =
// 448.
const BS3Spline kSplineTurn = {Point(0, 0), Point(552, 0), Point(1000, 448), Point(1000, 1000)};

TEST(crSplineBuild, SmoothSplines)
{
    Point d0(1, 0), zero(0, 0), back(-1, 0);
    struct Case {
        Point start, end;
        // Each direction points from its own end into the curve, so the one at the end point runs
        // back towards the start. The arm is half the distance but at least 10: for a distance of
        // 8 the inner points land at 10 and 8 - 10 = -2. Without a direction, or with a zero one,
        // the inner point goes halfway to the other inner point, or to the middle if both are
        // free.
        const Point *pD0, *pD1;
        Point P1, P2;
    } cases[] = {
        {Point(0, 0), Point(1000, 0), nullptr, nullptr, Point(500, 0), Point(500, 0)},
        {Point(0, 0), Point(1000, 0), &zero, &zero, Point(500, 0), Point(500, 0)},
        {Point(0, 0), Point(1000, 0), &d0, nullptr, Point(500, 0), Point(750, 0)},
        {Point(0, 0), Point(1000, 0), nullptr, &back, Point(250, 0), Point(500, 0)},
        {Point(0, 0), Point(8, 0), &d0, &back, Point(10, 0), Point(-2, 0)},  // arms of 10 units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << " " << (c.pD0 != nullptr) << (c.pD1 != nullptr));
        BS3Spline s;
        // The end point is passed before the start point, here and in the 3D calls below.
        TAV::BS3_CreateSmoothSpline2D(c.end, c.start, s, c.pD0, c.pD1);
        EXPECT_EQ(s.P0, c.start);
        EXPECT_EQ(s.P1, c.P1);
        EXPECT_EQ(s.P2, c.P2);
        EXPECT_EQ(s.P3, c.end);
    }
    BS3Spline s;
    TAV::BS3_CreateSmoothSpline3D(Point(0, 0, 1000), Point(0, 0, 0), s, nullptr, nullptr);
    EXPECT_EQ(s.P1, Point(0, 0, 500));
    Point d3(1, 0, 0);
    TAV::BS3_CreateSmoothSpline3D(Point(1000, 0, 0), Point(0, 0, 0), s, &d3, nullptr);
    EXPECT_EQ(s.P1, Point(500, 0, 0));
    EXPECT_EQ(s.P2, Point(750, 0, 0));
}

TEST(crSplineBuild, MinCurveSplines)
{
    struct Case {
        // Unlike the directions in the smooth splines, d2 is the direction of travel at B, so P2
        // lies behind B. In the last case the chord is 1414 long: P1 is A + 1414 * d1 = (-1414, 0)
        // and P2 is B - 1414 * d2 = (1000, -414).
        Point A, d1, B, d2, P1, P2;
    } cases[] = {
        // Tangent lines meet ahead of both ends.
        {Point(0, 0), Point(1, 0), Point(1000, 1000), Point(0, 1), Point(1000, 0), Point(1000, 0)},
        // Heading along the chord: both at the middle.
        {Point(0, 0), Point(1, 0), Point(1000, 0), Point(1, 0), Point(500, 0), Point(500, 0)},
        // Parallel offset headings: feet of the middle on each tangent.
        {Point(0, 0), Point(1, 0), Point(1000, 200), Point(1, 0), Point(500, 0), Point(500, 200)},
        // The crossing lies behind the start: arms of the chord's length.
        {Point(0, 0), Point(-1, 0), Point(1000, 1000), Point(0, 1), Point(-1414, 0), Point(1000, -414)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.B.x << "," << c.B.y << " d1 " << c.d1.x);
        BS3Spline s;
        TAV::BS3_GetMinCurveSpline2D(c.B, c.d1, c.A, c.d2, s);
        EXPECT_EQ(s.P0, c.A);
        EXPECT_EQ(s.P1, c.P1);
        EXPECT_EQ(s.P2, c.P2);
        EXPECT_EQ(s.P3, c.B);
    }
    // The two calls differ only in the last argument: the same points pass with 0 and fail with
    // 100.
    EXPECT_FALSE(TAV::BS3_MinCurveCheck2D(Point(5, 0), Point(0, 0), Point(1, 0), Point(10, 0), Point(1, 0), Point(8, 0), 100));
    EXPECT_TRUE(TAV::BS3_MinCurveCheck2D(Point(5, 0), Point(0, 0), Point(1, 0), Point(10, 0), Point(1, 0), Point(8, 0), 0));
}

TEST(crSplineBuild, TurnCentre)
{
    const BS3Spline straight = {Point(0, 0), Point(100, 0), Point(200, 0), Point(300, 0)};
    // A straight line has no turn centre, so the call reports false; both output pointers may be
    // null.
    EXPECT_FALSE(TAV::BS3_GetTurnCenterPrecise2D(TAV::BS3_GetParams(straight), 2048, nullptr, nullptr));
    Point c, p;
    // The parameter runs from 0 to 4096, so 2048 is the middle of the curve.
    ASSERT_TRUE(TAV::BS3_GetTurnCenterPrecise2D(TAV::BS3_GetParams(kSplineTurn), 2048, &c, &p));
    EXPECT_EQ(p, TAV::BS3_GetPos2D(kSplineTurn, 2048));
    // Near the centre (0, 1000) of the arc the spline follows.
    EXPECT_NEAR(c.x, 0, 60);
    EXPECT_NEAR(c.y, 1000, 60);
}

TEST(crSplineBuild, DistanceSearches)
{
    TAV::BS3Params p = TAV::BS3_GetParams(kSplineTurn);
    // A point on the curve.
    Point on = TAV::BS3_GetPos2D(kSplineTurn, 1500), found;
    int32_t t = -1;
    // The searches return squared distances.
    EXPECT_EQ(TAV::BS3_GetClosestPoint2D(&found, kSplineTurn, on, &t, 0), 0u);
    EXPECT_EQ(found, on);
    // The points are compared and not the parameters. The curve is roughly 1570 units long but has
    // 4097 parameters, so neighbouring ones can fall on the same integer point.
    EXPECT_EQ(TAV::BS3_GetPos2D(kSplineTurn, t), on);

    // Against brute force over every parameter.
    const Point targets[] = {Point(0, 1000), Point(-500, -300), Point(1500, 1500), Point(700, 200)};
    for (const Point& q : targets) {
        SCOPED_TRACE(testing::Message() << q.x << "," << q.y);
        uint64_t nBrute = UINT64_MAX;
        for (int i = 0; i <= 4096; ++i)
            nBrute = std::min(nBrute, Point::Dist2D2(TAV::BS3_EvalParams2D(p, i), q));
        // The returned distance must belong to the returned point, and may exceed the best of all
        // parameters by at most 2 units once the roots are taken.
        uint64_t d = TAV::BS3_GetSplineToPointDist2D(p, q.x, q.y, &found, 0, 0, 4096, &t);
        EXPECT_EQ(d, Point::Dist2D2(found, q));
        EXPECT_LE(std::sqrt((double)d), std::sqrt((double)nBrute) + 2.0);
    }
    // A large c stops after the first round, at one of the five samples.
    TAV::BS3_GetSplineToPointDist2D(p, 700, 200, &found, 100000, 0, 4096, &t);
    // The samples of the first round lie at 0, 1024, 2048, 3072 and 4096.
    EXPECT_EQ(t % 1024, 0);
    // An empty range measures its single parameter.
    EXPECT_EQ(TAV::BS3_GetSplineToPointDist2D(p, 0, 0, nullptr, 0, 4096, 4096, &t), 2000000u);
    // The curve ends at (1000, 1000), so the squared distance to the origin is 1000 * 1000 * 2 =
    // 2000000.
    EXPECT_EQ(t, 4096);

    // The second point is an extent, not an end: the segment runs straight up from (1200, -500) to
    // (1200, 2500). The curve comes nearest where it reaches x = 1000, which leaves a gap of 200.
    TAV::BS3Segment seg = {Point(1200, -500), Point(0, 3000)};
    Point onSeg;
    uint64_t d = TAV::BS3_GetSplineToLineDist2D(seg, p, &found, &onSeg, 0, 0, 4096, &t);
    // The truncating evaluation may overshoot x = 1000 by a unit near the end.
    EXPECT_NEAR(std::sqrt((double)d), 200, 2);
    EXPECT_NEAR(found.x, 1000, 1);
    EXPECT_EQ(onSeg.x, 1200);
    // On a vertical segment the nearest point lies level with the point on the curve.
    EXPECT_EQ(onSeg.y, found.y);

    const BS3Spline other = {Point(2000, 0), Point(1800, 300), Point(1600, 600), Point(1400, 900)};
    TAV::BS3Params p2 = TAV::BS3_GetParams(other);
    int32_t t1, t2;
    Point a, b;
    d = TAV::BS3_GetSplineToSplineDist2D(p, 0, 4096, p2, 0, 4096, 0, &t1, &t2, &a, &b);
    EXPECT_EQ(d, Point::Dist2D2(a, b));
    uint64_t nBrute = UINT64_MAX;
    // Steps of 16 keep this to 257 * 257 pairs instead of about 16.8 million. The search may beat
    // this grid, so only an upper limit is checked.
    for (int i = 0; i <= 4096; i += 16)
        for (int j = 0; j <= 4096; j += 16)
            nBrute = std::min(nBrute, Point::Dist2D2(TAV::BS3_EvalParams2D(p, i), TAV::BS3_EvalParams2D(p2, j)));
    EXPECT_LE(std::sqrt((double)d), std::sqrt((double)nBrute) + 3.0);
}

}  // namespace
