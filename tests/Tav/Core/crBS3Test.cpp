// Tests of the BS3 splines: evaluation widths, lengths, split, straightness and curvature.
#include "Tav/Core/crBS3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TAV::BS3Spline;
using TAV::Point;

// Checks cubic splines given by four control points, with the parameter running from 0 to 4096 and
// points with or without a z. Expected values come from the straight spline, whose evenly spaced
// points make position proportional to the parameter, and from a near circular turn. The overflow
// test marks the coordinate range of the narrow evaluation; inside it the narrow and 64-bit forms
// must agree, and beyond it the 64-bit forms are checked alone. Lengths, splits, curvature and
// polygon distance are compared within tolerances where integer rounding shows.
const BS3Spline kStraight = {Point(0, 0), Point(100, 0), Point(200, 0), Point(300, 0)};
// A quarter-circle-like turn of radius about 1000.
const BS3Spline kTurn = {Point(0, 0), Point(552, 0), Point(1000, 448), Point(1000, 1000)};

TEST(crBS3, StraightSpline)
{
    EXPECT_EQ(TAV::BS3_GetLength2D(kStraight, 20), 300);
    EXPECT_TRUE(TAV::BS3_IsSplineLinear2D(kStraight, 0));
    EXPECT_EQ(TAV::BS3_GetMaxCurvature2D(kStraight, 100), Point(0, 0, 0));
    // A split at the very start would leave an empty first half and is refused, just as one at
    // 4096 is further down.
    EXPECT_FALSE(TAV::BS3_Split2D(0, kStraight, nullptr, nullptr));
    EXPECT_FALSE(TAV::BS3_IsTooSharp2D(kStraight, 1000, 10));
    TAV::BS3Params p = TAV::BS3_GetParams(kStraight);
    EXPECT_EQ(TAV::BS3_EvalParams2D(p, 0), kStraight.P0);
    EXPECT_EQ(TAV::BS3_EvalParams2D(p, 4096), kStraight.P3);
    EXPECT_EQ(TAV::BS3_EvalParams2D(p, 2048), Point(150, 0));
    // The direction is the unscaled derivative, 3 * (P1 - P0) = 300 here, and not a unit vector.
    EXPECT_EQ(TAV::BS3_GetDir2D(kStraight, 1000), Point(300, 0));
}

TEST(crBS3, OverflowBoundary)
{
    struct Case {
        BS3Spline s;
        // The first row sits just inside the limit: alternating 43690 and -43690 gives C2 = 3 *
        // (P0 - 2 * P1 + P2) = 3 * 4 * 43690 = 524280, which passes, while rows reaching 600000
        // fail. A z counts only if all four points have one, apart from that of the first point,
        // which is tested by itself.
        bool bOverflow;
    } cases[] = {
        {{Point(43690, -43690), Point(-43690, 43690), Point(43690, -43690), Point(-43690, 43690)}, false},
        {{Point(-43690, 0, 43690), Point(43690, 0, -43690), Point(-43690, 0, 43690), Point(43690, 0, -43690)}, false},
        {{Point(600000, 0), Point(600001, 0), Point(600002, 0), Point(600003, 0)}, true},
        {{Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0), Point(3, 0, 600000)}, true},
        {{Point(0, 0), Point(1, 0), Point(2, 0), Point(3, 0, 600000)}, false},  // z only where valid
        {{Point(0, 0), Point(400000000, 0), Point(0, 0), Point(1, 0)}, true},
        // The first point alone is tested as C0, the middle points only through C2.
        {{Point(600000, 0), Point(0, 0), Point(0, 0), Point(0, 0)}, true},
        {{Point(100000, 0), Point(0, 0), Point(100000, 0), Point(0, 0)}, true},
        {{Point(0, 0, 600000), Point(0, 0), Point(0, 0), Point(0, 0)}, true},
        {{Point(0, 0, 0), Point(0, 0, 100000), Point(0, 0), Point(0, 0)}, false},
        // Control points within 0..80000 on every axis never exceed 480000.
        {{Point(0, 0, 0), Point(80000, 80000, 80000), Point(0, 0, 0), Point(80000, 80000, 80000)}, false},
        {{Point(80000, 0, 80000), Point(0, 80000, 0), Point(80000, 0, 80000), Point(0, 80000, 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.P0.x << "," << c.s.P1.x);
        EXPECT_EQ(TAV::BS3_IsSplineOverflow(c.s), c.bOverflow);
    }
}

TEST(crBS3, ThreeDimensionalOnlyWithEveryZ)
{
    const Point flat(5, 5);
    const Point high(5, 5, 10);
    EXPECT_TRUE(TAV::BS3_IsSpline3D({high, high, high, high}));
    EXPECT_TRUE(TAV::BS3_IsSpline3D({Point(0, 0, 0), high, high, high}));  // z 0 is valid
    // One point without z is enough to make the spline 2-D, whichever it is. Indexing from P0
    // counts on the four points lying next to each other in order.
    for (int i = 0; i < 4; ++i) {
        BS3Spline s = {high, high, high, high};
        (&s.P0)[i] = flat;
        EXPECT_FALSE(TAV::BS3_IsSpline3D(s)) << i;
    }
}

TEST(crBS3, WidthsAgreeWithinRangeAndWideFormsHoldBeyond)
{
    // The odd step varies the low bits of the parameter. The last value tested is 42 * 97 = 4074,
    // not the end point.
    for (int t = 0; t <= 4096; t += 97) {
        SCOPED_TRACE(t);
        EXPECT_EQ(TAV::BS3_GetPos2D(kTurn, t), TAV::BS3_GetPos2D64(kTurn, t));
        EXPECT_EQ(TAV::BS3_GetDir2D(kTurn, t), TAV::BS3_GetDir2D64(kTurn, t));
        EXPECT_EQ(TAV::BS3_GetPos2D(kTurn, t), TAV::BS3_EvalParams2D(TAV::BS3_GetParams(kTurn), t));
        Point pos, dir;
        TAV::BS3_GetPosDir2D(kTurn, t, pos, dir);
        EXPECT_EQ(pos, TAV::BS3_GetPos2D(kTurn, t));
        EXPECT_EQ(dir, TAV::BS3_GetDir2D(kTurn, t));
    }
    BS3Spline big = {Point(0, 0, 0), Point(2000000, 0, 100), Point(4000000, 1000, 200), Point(6000000, 0, 300)};
    // Guards the purpose of the checks below: they say something about the wide forms only if the
    // spline really is out of the narrow range.
    ASSERT_TRUE(TAV::BS3_IsSplineOverflow(big));
    EXPECT_EQ(TAV::BS3_GetPos64(big, 4096), big.P3);
    EXPECT_EQ(TAV::BS3_GetPos64(big, 2048).x, 3000000);
    // The y values 0, 0, 1000, 0 give 3 * (0.25 * 0 + 0.5 * 1000 - 0.25 * 1000) = 750 at the
    // middle; x and z rise evenly, so theirs is three times one step.
    EXPECT_EQ(TAV::BS3_GetDir64(big, 2048), Point(6000000, 750, 300));
}

TEST(crBS3, LengthsAndParameters)
{
    double fArc = 0;  // a fine polyline as the reference length
    for (int i = 16; i <= 4096; i += 16) {
        Point a = TAV::BS3_GetPos2D(kTurn, i - 16), b = TAV::BS3_GetPos2D(kTurn, i);
        fArc += std::hypot(b.x - a.x, b.y - a.y);
    }
    int32_t L = TAV::BS3_GetLength2D(kTurn, 20);
    // Chords and floored roots measure a little short.
    EXPECT_LE(L, fArc);
    EXPECT_GE(L, fArc * 0.98);
    EXPECT_EQ(TAV::BS3_GetLength(kTurn, 20), L);  // 2-D points measure in 2-D
    // A step count of 1 is too low to measure with and is expected to give 0 rather than the
    // chord.
    EXPECT_EQ(TAV::BS3_GetLength2D(kTurn, 1), 0);

    int32_t n = 100;
    // The limit is passed by reference: it keeps its value when the spline is not shorter and
    // receives the measured length when it is.
    EXPECT_FALSE(TAV::BS3_IsShorter2D(kTurn, n, 20));
    EXPECT_EQ(n, 100);
    n = 100000;
    EXPECT_TRUE(TAV::BS3_IsShorter2D(kTurn, n, 20));
    EXPECT_EQ(n, L);
    n = L - 5;
    EXPECT_FALSE(TAV::BS3_IsShorter(kTurn, n, 20));

    int32_t nChord = 0, nPoly = 0;
    int32_t nEst = TAV::BS3_GetLengthEst(kTurn, &nChord, &nPoly);
    EXPECT_EQ(nEst, (nChord + nPoly) / 2);
    // The chord runs from (0, 0) to (1000, 1000), and 1414.2 is cut to 1414.
    EXPECT_EQ(nChord, 1414);

    struct Case {
        // A length to walk along the spline, from its start or its end. Lengths beyond the spline
        // stop at the far end, 4096 or 0, and -5 gives 0 even from the end. In the last row the
        // exact answer would be 2048, but floored lengths of 146 at 1995 and 153 at 2100 shift the
        // interpolation to 2055.
        int32_t a;
        bool bFromStart;
        int32_t t;
    } cases[] = {{0, true, 0}, {-5, false, 0}, {100000, true, 4096}, {100000, false, 0}, {150, true, 2055}};  // 1995 + (150 - 146)·105 / 7
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(TAV::BS3_GetCoefForLength2D(kStraight, c.a, c.bFromStart), c.t);
    }
    int32_t tHalf = TAV::BS3_GetCoefForLength2D(kTurn, L / 2, true);
    // The turn is symmetric, both outer arms being 552 long, so half its length lies near the
    // middle parameter from either side.
    EXPECT_NEAR(tHalf, 2048, 30);
    EXPECT_NEAR(TAV::BS3_GetCoefForLength2D(kTurn, L / 2, false), tHalf, 30);
}

TEST(crBS3, SplitKeepsTheCurve)
{
    BS3Spline a, b;
    ASSERT_TRUE(TAV::BS3_Split2D(1024, kTurn, &a, &b));
    EXPECT_EQ(a.P0, kTurn.P0);
    EXPECT_EQ(b.P3, kTurn.P3);
    EXPECT_EQ(a.P3, b.P0);
    Point mid = TAV::BS3_GetPos2D(kTurn, 1024);
    // The split point and the evaluated point round separately, so they may differ by a unit or so
    // per axis.
    EXPECT_LE(std::abs(a.P3.x - mid.x) + std::abs(a.P3.y - mid.y), 2);
    // The first half at its middle is the whole at a eighth.
    Point q = TAV::BS3_GetPos2D(a, 2048), r = TAV::BS3_GetPos2D(kTurn, 512);
    EXPECT_LE(std::abs(q.x - r.x) + std::abs(q.y - r.y), 3);
    BS3Spline s3 = {Point(0, 0, 0), Point(100, 0, 40), Point(200, 0, 80), Point(300, 0, 120)};
    ASSERT_TRUE(TAV::BS3_Split(2048, s3, &a, nullptr));
    EXPECT_EQ(a.P3, Point(150, 0, 60));
    EXPECT_FALSE(TAV::BS3_Split(4096, s3, nullptr, &b));
}

TEST(crBS3, StraightnessCurvatureAndSharpness)
{
    struct Case {
        BS3Spline s;
        // Behaves as an angle in arc-minutes: with 60, an arm that is 1 off in 100 (about 34)
        // passes and one that is 10 off in 100 (about 343) does not. An arm of zero length has no
        // direction and does not count as straight.
        int32_t nTol;
        bool bLinear;
    } cases[] = {
        {kStraight, 0, true},
        {{Point(0, 0), Point(100, 1), Point(200, 0), Point(300, 0)}, 0, false},
        {{Point(0, 0), Point(100, 1), Point(200, 0), Point(300, 0)}, 60, true},   // 0.57 degrees
        {{Point(0, 0), Point(100, 10), Point(200, 0), Point(300, 0)}, 60, false},
        {{Point(0, 0), Point(-100, 0), Point(400, 0), Point(300, 0)}, 0, true},   // arms backwards
        {{Point(0, 0), Point(0, 0), Point(200, 0), Point(300, 0)}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.P1.x << "," << c.s.P1.y << " tol " << c.nTol);
        EXPECT_EQ(TAV::BS3_IsSplineLinear2D(c.s, c.nTol), c.bLinear);
    }
    Point m = TAV::BS3_GetMaxCurvature2D(kTurn, 100);
    // About 100 units of a radius-1000 arc turn by 0.1 rad, 344 arc-minutes.
    EXPECT_EQ(m.x, m.y);
    EXPECT_EQ(m.z, 0);
    // Loose bounds around the 344 arc-minutes estimated above, since the curve is no exact circle
    // and is sampled in steps.
    EXPECT_GT(m.x, 200);
    EXPECT_LT(m.x, 600);
    BS3Spline ramp = {Point(0, 0, 0), Point(1000, 0, 100), Point(2000, 0, 200), Point(3000, 0, 300)};
    Point mc = TAV::BS3_GetMaxCurvature(ramp);
    // The turn takes a 2-D dot product over 3-D lengths, so a straight ramp of slope a reports
    // acos(cos² a), about 487 arc-minutes for a slope of 0.1.
    EXPECT_NEAR(mc.x, 487, 5);
    EXPECT_NEAR(mc.z, 343, 10);  // atan(0.1)
    EXPECT_EQ(TAV::BS3_GetMaxCurvature(BS3Spline{}), Point(0, 0, 0));
    // Very short splines once gave a zero step.
    BS3Spline tiny = {Point(0, 0), Point(1, 1), Point(1, 0), Point(2, 0)};
    // No result is compared; the call just has to return without dividing by zero or looping
    // forever.
    TAV::BS3_GetMaxCurvature2D(tiny, 100);

    // The turn has a radius of about 1000, so it breaks a minimum of 2000 and meets one of 300. A
    // minimum of 0 is expected to object to nothing.
    EXPECT_TRUE(TAV::BS3_IsTooSharp2D(kTurn, 2000, 10));
    EXPECT_FALSE(TAV::BS3_IsTooSharp2D(kTurn, 300, 10));
    EXPECT_FALSE(TAV::BS3_IsTooSharp2D(kTurn, 0, 10));
}

TEST(crBS3, SplineAgainstPolygon)
{
    const Point sq[] = {Point(400, -300), Point(400, -100), Point(600, -100), Point(600, -300)};
    // The curve passes about 234 units above the square.
    EXPECT_FALSE(TAV::BS3_IntersectPoly2D(kTurn, sq, 4, 150, 5));
    EXPECT_TRUE(TAV::BS3_IntersectPoly2D(kTurn, sq, 4, 300, 5));
    // With the first two corners alone the edge is no nearer to the curve than the whole square,
    // so 150 still misses.
    EXPECT_FALSE(TAV::BS3_IntersectPoly2D(kTurn, sq, 2, 150, 5));
    const Point around[] = {Point(-10, -10), Point(-10, 10), Point(10, 10), Point(10, -10)};
    // The curve starts at the centre of this square, 10 units from each side, and crosses out of
    // it, so even a distance of 1 must report a hit.
    EXPECT_TRUE(TAV::BS3_IntersectPoly2D(kTurn, around, 4, 1, 5));
}

}  // namespace
