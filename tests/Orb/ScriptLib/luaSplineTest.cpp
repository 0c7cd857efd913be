// Tests of the spline script functions.
#include <gtest/gtest.h>

#include "Orb/ScriptLib/luaSpline.h"
#include "support/ScriptValueState.h"

namespace {

class luaSpline : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        // The base sets up the script state that Run needs.
        TEST::ScriptValueState::SetUp();
        // The points of s are evenly spaced along x, so the curve is a straight line of 300 and
        // its position is proportional to the coefficient. The line in s3 runs up z: 300 long in
        // 3-D, 0 in 2-D. The list three is one point short, for the size checks.
        Run("s = {point(0, 0), point(100, 0), point(200, 0), point(300, 0)} "
            "s3 = {point(0, 0, 0), point(0, 0, 100), point(0, 0, 200), point(0, 0, 300)} "
            "three = {point(0, 0), point(1, 0), point(2, 0)}");
    }
};

TEST_F(luaSpline, Lengths)
{
    // A spline may come as one list or as four separate points. A limit equal to the length still
    // passes, and the answer is then the length itself: 300 for limit 300, false for 299. An extra
    // argument is ignored, while a non-number after the list is reported.
    const Case cases[] = {
        {"BS3_GetSplineLength2D(s), BS3_GetSplineLength2D(s, 1), BS3_GetSplineLength3D(s3), BS3_GetSplineLength2D(s3)",
         "300 0 300 0"},
        {"BS3_GetSplineLength2D(point(0, 0), point(100, 0), point(200, 0), point(300, 0), 5)", "300"},
        {"BS3_GetSplineLength2D(s, 5, 'unread'), BS3_GetSplineLength2D(s, 's')", "300 0", "GX::l_BS3_GetSplineLength: "},
        {"BS3_GetSplineLength2D(three)", "0", "GX::l_BS3_GetSplineLength: s_Lua_spline.size() == 4"},
        {"BS3_GetSplineLength2D({point(0, 0), point(1, 0), point(2, 0), point(3, 0), point(4, 0)})", "0",
         "GX::l_BS3_GetSplineLength: s_Lua_spline.size() == 4"},
        {"BS3_GetSplineLength3D(5)", "0", "GX::l_BS3_GetSplineLength: "},
        {"BS3_IsSplineShorter2D(s, 300), BS3_IsSplineShorter2D(s, 299), BS3_IsSplineShorter2D(s, -1)", "300 false false"},
        {"BS3_IsSplineShorter3D(point(0, 0, 0), point(0, 0, 100), point(0, 0, 200), point(0, 0, 300), 400, 4)", "300"},
        {"BS3_IsSplineShorter2D(three, 5)", "false", "GX::l_BS3_IsSplineShorter: s_Lua_spline.size() == 4"},
    };
    Check(cases);
}

TEST_F(luaSpline, PositionsAndDirections)
{
    // Coefficients run from 0 to 4096, so 2048 on s is half of 300, at x 150. The direction at 0
    // is three times the first span, 3 × 100 = 300, unless a length is given. A coefficient of
    // 5000 is accepted for a position but refused for a direction. In PosDir the third argument,
    // 100, both shifts the position across the line and sets the direction's length.
    const Case cases[] = {
        {"BS3_GetSplinePos(s, 2048), BS3_GetSplinePos(s3, 4096), BS3_GetSplinePos2D(s3, 4096)", "(150, 0) (0, 0, 300) (0, 0)"},
        {"BS3_GetSplinePos(s, 5000) ~= nil", "true"},
        {"BS3_GetSplinePos(5)", "0", "GX::l_BS3_GetSplinePos: "},
        {"BS3_GetSplinePos(three, 0)", "false", "GX::l_BS3_GetSplinePos: s_Lua_spline.size() == 4"},
        {"BS3_GetSplineDir(s, 0), BS3_GetSplineDir(s, 0, 50), BS3_GetSplineDir2D(s3, 0)", "(300, 0) (50, 0) (0, 0)"},
        {"BS3_GetSplineDir(s, 5000)", "false", "GX::l_BS3_GetSplineDir: nCoef >= 0 && nCoef <= BS3RANGE"},
        {"BS3_GetSplineDir(s, 0, -1)", "false", "GX::l_BS3_GetSplineDir: nDirLen >= 0"},
        {"BS3_GetSplinePosDir(s, 2048, 100)", "(150, 100) (100, 0)"},
        {"BS3_GetSplinePosDir(s, 2048)", "(150, 0) (300, 0)"},
        {"BS3_GetSplinePosDir()", "0", "GX::l_BS3_GetSplinePosDir: "},
        {"BS3_GetSplinePosDir2D(three)", "false", "GX::l_BS3_GetSplinePosDir: s_Lua_spline.size() == 4"},
    };
    Check(cases);
}

TEST_F(luaSpline, OverflowUsesTheWideEvaluation)
{
    // At these sizes a coordinate times 4096 leaves the int32 range: 12000000 × 4096 is about
    // 4.9e10.
    Run("big = {point(0, 0), point(4000000, 0), point(8000000, 0), point(12000000, 0)}");
    // The position comes out right with or without the third argument; passing true only silences
    // the message. The length is reported and still answered, while the shorter test answers false
    // although 12000000 is below the limit.
    const Case cases[] = {
        {"BS3_GetSplinePos(big, 4096)", "(12000000, 0)", "Spline too long!"},
        {"BS3_GetSplinePos(big, 4096, true)", "(12000000, 0)"},
        {"BS3_GetSplineLength2D(big)", "12000000", "GX::l_BS3_GetSplineLength: !BS3_IsSplineOverflow(ptSpline)"},
        {"BS3_IsSplineShorter2D(big, 20000000)", "false", "GX::l_BS3_IsSplineShorter: !BS3_IsSplineOverflow(ptSpline)"},
    };
    Check(cases);
}

TEST_F(luaSpline, SmoothSplines)
{
    // With zero for the second and fourth points, both inner control points fall halfway between
    // the ends, at 50. The 2-D form drops the height 5 from its result.
    const Case cases[] = {
        {"BS3_CreateSmoothSpline2D(point(0, 0), point(0, 0), point(100, 0), point(0, 0))", "(0, 0) (50, 0) (50, 0) (100, 0)"},
        {"BS3_CreateSmoothSpline2D(point(0, 0, 5), point(0, 0), point(100, 0, 5), point(0, 0))",
         "(0, 0) (50, 0) (50, 0) (100, 0)"},
        {"BS3_CreateSmoothSpline3D(point(0, 0, 5))", "false", "GX::l_BS3_CreateSmoothSpline: "},
    };
    Check(cases);
}

TEST_F(luaSpline, TheListIsShared)
{
    Run("BS3_GetSplineLength2D(s)");
    // An assertion, because the next line indexes the fourth element. The points of the last call
    // stay in the shared list after it returns.
    ASSERT_EQ(ORB::LuaSplineList().size(), 4u);
    EXPECT_EQ(ORB::LuaSplineList()[3], TAV::Point(300, 0));
    int n = 0;
    // The function table ends with an entry whose name is null.
    for (const luaL_Reg* p = ORB::g_SplineLib; p->name; ++p)
        ++n;
    EXPECT_EQ(n, 12);
}

}  // namespace
