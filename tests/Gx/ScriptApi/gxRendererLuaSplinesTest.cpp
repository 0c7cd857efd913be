// Tests of the renderer's 2-D spline queries: shape tests and bounding shapes of a straight spline, distances to points, lines and splines, the closeness test, stepping along a spline, and the reports of bad splines, counts and parameter bounds.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RendererLuaFixture.h"

namespace {

class gxRendererLuaSplines : public TEST::RendererLuaFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        GX::LuaRegisterRenderer(L);
        // A straight spline with evenly spaced control points, the same moved 700 up, and a bend.
        Run(R"(
S = {point(0, 0), point(1000, 0), point(2000, 0), point(3000, 0)}
U = {point(0, 700), point(1000, 700), point(2000, 700), point(3000, 700)}
C = {point(0, 0), point(0, 2000), point(2000, 2000), point(2000, 0)}
function near(a, b, tol) return a - b <= tol and b - a <= tol end
)");
    }
};

TEST_F(gxRendererLuaSplines, ShapeTestsCoefficientsAndBoundsOfAStraightSpline)
{
    Check({
        {"BS3_IsSplineValid(S), BS3_IsSplineValid({point(0, 0), point(0, 0), point(5, 5), point(9, 9)})", "true false"},
        {"BS3_IsSplineLinear2D(S), BS3_IsSplineLinear2D(C), BS3_IsSplineLinear2D(S, 0)", "true false true"},
        {"BS3_IsTooSharp2D(C, 0, 8), BS3_IsTooSharp2D(C, -5, 8), BS3_IsTooSharp2D(S, 100, 8)", "false false false"},
        {"BS3_GetSplineCurvature2D(S, 200)", "0"},
        {"BS3_GetSplineLengthEst(S)", "3000 3000 3000"},
        {"BS3_GetSplineLengthEst(point(0, 0), point(1000, 0), point(2000, 0), point(3000, 0))", "3000 3000 3000"},
        // Chord 2000, control polygon 6000: the estimate is their mean.
        {"BS3_GetSplineLengthEst(C)", "4000 2000 6000"},
        {"select('#', BS3_GetTurnCenterPrecise2D(S, 2048))", "0"},
        {"select('#', BS3_GetTurnCenterPrecise2D(C, 2048))", "2"},
        {"BS3_BCircle(S):x(), BS3_BCircle(S):y(), BS3_BCircle(S):z()", "1500 0 1500"},
        {"BS3_BBox(C):minx(), BS3_BBox(C):miny(), BS3_BBox(C):maxx(), BS3_BBox(C):maxy()", "0 0 2001 2001"},
        {"near(BS3_GetSplineCoefForLength2D(S, 1500), 2048, 8)", "true"},
        {"select('#', BS3_StatsUsage()), select('#', BS3_StatsReset())", "0 0"},
    });
    // Power-basis coefficients of the bend: P0, 3(P1 - P0), 3(P2 - 2P1 + P0), P3 - 3P2 + 3P1 - P0.
    EXPECT_EQ(Eval("(function(t) local s = '' for i = 1, 4 do s = s .. t[i]:x() .. ',' .. t[i]:y() .. ' ' end "
                   "return s end)(BS3_GetSplineParams(C))"),
              "0,0 0,6000 6000,-6000 -4000,0 ");
}

TEST_F(gxRendererLuaSplines, DistancesToPointsLinesAndSplines)
{
    Run(R"(
pd, pp, pt = BS3_GetSplineToPointDist2D(S, point(1500, 400))
ld, lsp, lsg, lt = BS3_GetSplineToLineDist2D(S, point(0, 500), point(3000, 500))
sd, s1, s2, t1, t2 = BS3_GetSplineToSplineDist2D(S, U)
cp, ct = BS3_GetSplineClosestPoint2D(S, point(750, -300))
)");
    Check({
        {"pd, near(pp:x(), 1500, 2), pp:y(), near(pt, 2048, 4)", "400 true 0 true"},
        {"ld, lsp:y(), lsg:y()", "500 0 500"},
        {"sd, s1:y(), s2:y(), near(t1, t2, 4)", "700 0 700 true"},
        {"near(cp:x(), 750, 2), cp:y(), near(ct, 1024, 4)", "true 0 true"},
        // An iteration count of 0 still finds the closest point.
        {"select(2, BS3_GetSplineClosestPoint2D(S, point(750, -300), 0)) == ct", "true"},
        // Only the part 0..1024 counts: the point over the middle is nearest to its end.
        {"(function(d, p, t) return d, p:x(), t end)(BS3_GetSplineToPointDist2D(S, point(1500, 0), 0, 0, 1024))",
         "750 750 1024"},
    });
}

TEST_F(gxRendererLuaSplines, ClosenessAnswersFromTheBoxesAndThenExactly)
{
    Check({
        // A distance below 1 answers without looking at the splines.
        {"BS3_IsCloser2D({}, point(0, 0), 0), BS3_IsCloser2D({}, {}, -3)", "true true"},
        {"BS3_IsCloser2D(S, point(1500, 400), 401), BS3_IsCloser2D(S, point(1500, 400), 400)", "true false"},
        {"BS3_IsCloser2D(S, U, 701), BS3_IsCloser2D(S, U, 700)", "true false"},
        // Control-point boxes 300 apart while the curve keeps 1000 away: the box test alone says yes.
        {"BS3_IsCloser2D(C, point(1000, 2300), 400, -1), BS3_IsCloser2D(C, point(1000, 2300), 400)", "true false"},
        {"BS3_IsCloser2D({point(0, 0)}, point(0, 0), 10)", "false", "GX::l_BS3_IsCloser2D: tSpline.Get(i+1, ptSpline[i])"},
        {"BS3_IsCloser2D(S, {point(0, 0)}, 10)", "false", "GX::l_BS3_IsCloser2D: tSpline2.Get(i+1, ptSpline2[i])"},
        {"BS3_IsCloser2D({1}, S, 10)", "false", "GX::l_BS3_IsCloser2D: tSpline1.Get(i+1, ptSpline1[i])"},
    });
}

TEST_F(gxRendererLuaSplines, AdvancingStepsByAChordBetweenTheLimits)
{
    Run("ap, ad, at = BS3_AdvanceSpline2D(S, 0, 4096, 500, 600)");
    Check({
        {"ap:x() >= 500 and ap:x() <= 600, ap:y(), ad:x(), ad:y(), at > 0 and at < 4096", "true 0 3000 0 true"},
        {"BS3_AdvanceSpline2D(S, 100, 100, 10, 20)", "false 0"},
        {"BS3_AdvanceSpline2D(S, 200, 100, 10, 20)", "false 0"},
        // The end is nearer than the shortest step: the missing length comes back.
        {"BS3_AdvanceSpline2D(S, 4095, 4096, 500, 600)", "false 0"},
        {"select(3, BS3_AdvanceSpline2D(S, 0, 1000, 10, 5000))", "1000"},
    });
}

TEST_F(gxRendererLuaSplines, BadSplinesCountsAndBoundsReportTheirReason)
{
    Check({
        {"BS3_BBox({point(0, 0), point(1, 1), point(2, 2)})", "false", "GX::l_BS3_BBox: s_Lua_spline.size() == 4"},
        {"BS3_IsSplineValid({point(0, 0), point(1, 1), point(2, 2), point(3, 3), point(4, 4)})", "false",
         "GX::l_BS3_IsSplineValid: s_Lua_spline.size() == 4"},
        {"BS3_GetSplineLengthEst({point(0, 0)})", "0", "GX::l_BS3_GetSplineLengthEst: s_Lua_spline.size() == 4"},
        {"BS3_BCircle({})", "false", "GX::l_BS3_BCircle: s_Lua_spline.size() == 4"},
        {"BS3_IsSplineValid()", "0", "GX::l_BS3_IsSplineValid: "},
        {"BS3_IsSplineValid(S, 1)", "0", "GX::l_BS3_IsSplineValid: "},
        {"BS3_IsTooSharp2D(S, 1)", "0", "GX::l_BS3_IsTooSharp2D: "},
        {"BS3_GetSplineLengthEst(S, S)", "0", "GX::l_BS3_GetSplineLengthEst: "},
        {"BS3_AdvanceSpline2D(S, 1, 2)", "false", "GX::l_BS3_AdvanceSpline2D: "},
        {"BS3_GetMinCurveSpline2D(point(0, 0))", "false", "GX::l_GetMinCurveSpline2D: "},
        {"BS3_GetSplineClosestPoint2D(S)", "nil", "GX::l_BS3_GetSplineClosestPoint2D: "},
        {"BS3_GetSplineToPointDist2D(S, point(0, 0), 0, 5000)", "false",
         "GX::l_GetSplineToPointDist2D: nCoefStart >= 0 && nCoefStart <= BS3RANGE"},
        {"BS3_GetSplineToPointDist2D(S, point(0, 0), 0, 0, -1)", "false",
         "GX::l_GetSplineToPointDist2D: nCoefEnd >= 0 && nCoefEnd <= BS3RANGE"},
        {"BS3_GetSplineToLineDist2D(S, point(0, 0), point(1, 1), 0, -1)", "false",
         "GX::l_GetSplineToLineDist2D: nCoefStart >= 0 && nCoefStart <= BS3RANGE"},
        {"BS3_GetSplineToSplineDist2D(S, U, 0, 0, 4096, 4097)", "false",
         "GX::l_GetSplineToSplineDist2D: nCoefStart2 >= 0 && nCoefStart2 <= BS3RANGE"},
        {"BS3_GetSplineToSplineDist2D(S, U, 0, 0, 5000)", "false",
         "GX::l_GetSplineToSplineDist2D: nCoefEnd1 >= 0 && nCoefEnd1 <= BS3RANGE"},
    });
}

TEST_F(gxRendererLuaSplines, MinimalCurveAndLineFromOnePoint)
{
    // The connecting spline leaves the start along its direction and reaches the end.
    Run("a, b, c, d = BS3_GetMinCurveSpline2D(point(0, 0), point(1, 0), point(4000, 4000), point(0, 1))");
    EXPECT_EQ(Eval("a:x(), a:y(), d:x(), d:y(), b:y(), b:x() > 0"), "0 0 4000 4000 0 true");
    // Given only A, the line runs from A to the origin.
    EXPECT_EQ(Eval("BS3_GetSplineToLineDist2D(U, point(1500, 5000))"), Eval("BS3_GetSplineToLineDist2D(U, point(1500, 5000), point(0, 0))"));
}

}  // namespace
