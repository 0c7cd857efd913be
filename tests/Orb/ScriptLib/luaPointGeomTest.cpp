// Tests of the point geometry functions: averages, lengths, rotations, angles, products, clamping and closeness.
#include <gtest/gtest.h>

#include "support/ScriptValueState.h"

namespace {

// Evaluates the point geometry functions on small inputs with known answers and on extreme
// coordinates. Angles count 60 units to the degree, so a right angle is 5400, and normalized
// vectors have length 4096. Misuse mostly shows as a fallback value together with a message that
// names the function or the failed condition; a missing number for SetLen raises a script error
// instead. Several rows use rawequal to tell a returned argument from an equal new point.
class luaPointGeom : public TEST::ScriptValueState {};

// One point without z makes the average 2D. A table skips entries that are not points, so 2, 4 and
// 6 average to 4, while an argument list stops at the first such value, which leaves (1, 1). No
// points, or an invalid one among them, give the invalid position. Twice 2147483647 averages
// correctly, so the sum has to be wider than 32 bits.
TEST_F(luaPointGeom, Averages)
{
    Run("inv = InvalidPos()");
    const Case cases[] = {
        {"AveragePoint(point(0, 0), point(10, 20)), AveragePoint(point(0, 0, 0), point(10, 20, 30))", "(5, 10) (5, 10, 15)"},
        {"AveragePoint(point(0, 0, 0), point(10, 20)), AveragePoint2D(point(0, 0, 0), point(10, 20, 30))", "(5, 10) (5, 10)"},
        {"AveragePoint({point(2, 2), point(4, 4), 'x', point(6, 6)}), AveragePoint({}), AveragePoint()",
         "(4, 4) (-2147483648, -2147483648, -2147483648) (-2147483648, -2147483648, -2147483648)"},
        {"AveragePoint(point(1, 1), 5, point(3, 3)), AveragePoint(point(1, 1), inv)", "(1, 1) (-2147483648, -2147483648, -2147483648)"},
        {"AveragePoint({point(1, 1)}, 2)", "(-2147483648, -2147483648, -2147483648)", "ORB::lua_PointAverage: "},
        {"AveragePoint(point(2147483647, 0), point(2147483647, 0))", "(2147483647, 0)"},
    };
    Check(cases);
}

TEST_F(luaPointGeom, Lengths)
{
    // The length is exactly 500, which lets SetLen and LimitLen with 500 return the object itself.
    Run("p = point(300, 400)");
    const Case cases[] = {
        {"Normalize(3, 4), Normalize(0, 0, 5), Normalize(point(0, 10)), rawequal(Normalize(point(4096, 0)), nil)",
         "(2457, 3276) (0, 0, 4096) (0, 4096) false"},
        {"SetLen(point(0, 0), 10), SetLen(point(3, 4), 10), SetLen2D(point(3, 4, 9), 10), rawequal(SetLen(p, 500), p)",
         "(0, 10) (6, 8) (6, 8) true"},
        {"SetLen(InvalidPos(), 7)", "(7, 0)", "ORB::lua_PointSetLen: *pt != ptInvalidPos"},
        {"SetLen2D(point(-2147483647 - 1, -2147483647 - 1, -2147483647), 7)", "(7, 0)",
         "ORB::lua_PointSetLen2D: (TAV::int64)pt->Length2() >= 0"},
        {"SetLen(p)", "error: eval:1: bad argument #2 to 'SetLen' (number expected, got no value)"},
        {"ScalePoint(point(1000, -999, 7), 500), ScalePoint(point(10, 10), 2000, 3000), ScalePoint(point(10, 10, 10), 1000, 1000, 0)",
         "(500, -499, 3) (20, 30) (10, 10, 0)"},
        {"ScalePoint(p, p)", "(-1, -1, -1)", "ORB::lua_PointScale: "},
        {"Shorten(point(3, 4), 5), Lengthen(point(3, 4), 5)", "(0, 0) (6, 8)"},
        {"rawequal(LimitLen(p, 500), p), LimitLen(p, 100), LimitLen(point(200000, 0), 100000)", "true (60, 80) (100000, 0)"},
        {"LimitLen(InvalidPos(), 3)", "(3, 0)", "ORB::lua_PointLimitLen: *pt != ptInvalidPos"},
    };
    Check(cases);
}

// Rotate keeps z and builds a new point even for angle 0. RotateRadius returns a point by default,
// but with true it returns separate numbers, here the centre (10, 10) plus (0, 100). In RotateXYZ
// a quarter turn in the third angle takes x to y, and one in the first angle takes y to z.
TEST_F(luaPointGeom, Rotations)
{
    Run("p = point(4096, 0)");
    const Case cases[] = {
        {"Rotate(p, 5400), Rotate(point(100, 0, 7), 10800), rawequal(Rotate(p, 0), p), Rotate(p, 0) == p",
         "(0, 4096) (-100, 0, 7) false true"},
        {"RotatePrecise(point(1000, 0, 5), 5400), RotatePrecise(point(1000, 0), 0)", "(0, 1000) (1000, 0)"},
        {"RotateAxis(point(100, 0, 0), point(0, 0, 4096), 5400), RotateAxis(p)", "(0, 100, 0) (0, 0, 0)",
         "ORB::lua_PointRotateAxis: "},
        {"RotateRadius(100, 0), RotateRadius(100, 5400, true, point(10, 10))", "(100, 0) 10 110"},
        {"RotateRadius(-1, 0)", "nil", "ORB::lua_PointRotateRadius: nRadius >= 0"},
        {"RotateRadius(100, 0, nil)", "nil", "ORB::lua_PointRotateRadius: "},
        {"RotateXYZ(point(100, 0, 0), 0, 0, 5400), RotateXYZ(point(0, 100, 0), 5400, 0, 0)", "(0, 100, 0) (0, 0, 100)"},
        {"RotateXYZ(p, 1, 2)", "(0, 0, 0)", "ORB::lua_PointRotateXYZ: "},
    };
    Check(cases);
    // Script variables can share one point object, so a rotation that wrote into its argument
    // would change the other holders too. The next check catches that.
    Run("q = point(5, 6, 7) r = RotateXYZ(q, 100, 200, 300)");
    EXPECT_EQ(Eval("q").strValues, "(5, 6, 7)");
}

// CalcOrientation counts a full turn upward, so straight down the y axis is 16200, while atan2 is
// signed and gives -5400 for the same direction. Zero vectors give 0.
TEST_F(luaPointGeom, Angles)
{
    // The squared length of (65536, 0) is 2^32, and the product of two such squares is 2^64, which
    // is 0 in 64 bits.
    const Case cases[] = {
        {"CalcOrientation(point(0, -1)), CalcOrientation(point(3, 3), point(3, 3)), CalcOrientation(point(0, 0), point(0, 5))",
         "16200 0 5400"},
        {"CalcOrientation()", "0", "ORB::lua_CalcOrientation: "},
        {"atan2(1, 0), atan2(0, -1), atan2(point(0, -5)), atan2(0, 0)", "5400 10800 -5400 0"},
        {"atan2('1', 0)", "0", "ORB::lua_atan2: "},
        {"CalcSignedAngleBetween(point(1, 0), point(0, -1)), CalcAngleBetween(point(1, 0), point(0, -1))", "-5400 5400"},
        {"GetAngle(point(1, 0), point(0, 7)), GetAngle(point(0, 0), point(0, 7))", "5400 0"},
        // World distances: the squared lengths' product wrapped to a zero divisor (SIGFPE).
        {"GetAngle(point(65536, 0), point(65536, 0)), GetAngle(point(65536, 0), point(0, 65536)), "
         "GetAngle(point(1000000, 0), point(1000000, 1000000))",
         "0 5400 2700"},
        {"GetAxisAngle(point(1, 0, 0), point(0, 1, 0))", "(0, 0, 1) 5400"},
        {"GetAxisAngle(point(1, 0, 0))", "nil", "ORB::lua_GetAxisAngle: "},
    };
    Check(cases);
}

// Dot keeps the low 32 bits: 2500000000 - 2^32 is -1794967296. Dot2D reports the same overflow and
// returns 0. If one point lacks z, Dot leaves z out: 1 * 4 + 2 * 5 is 14. The three squares of
// -2^31 add to 3 * 2^62, whose low 32 bits are zero.
TEST_F(luaPointGeom, Products)
{
    Run("m = point(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1)");
    const Case cases[] = {
        {"Dot(point(50000, 0), point(50000, 0)), Dot(point(1, 2, 3), point(4, 5, 6)), Dot(point(1, 2, 3), point(4, 5))",
         "-1794967296 32 14"},
        {"Dot(point(1, 2))", "0", "ORB::lua_Dot: "},
        {"Dot2D(point(50000, 0), point(50000, 0))", "0", "ORB::lua_Dot2D: nDot >= (1<<31) && nDot <= ~(1<<31)"},
        {"Dot2D(point(1, 2, 3), point(4, 5, 6)), Dot2D(point(1, 2))", "14 0", "ORB::lua_Dot2D: "},
        // Products of -2^31 coordinates add past 64 bits.
        {"Dot(m, m), Dot(m, point(1, 1, 1))", "0 -2147483648"},
        {"Dot2D(m, m)", "0", "ORB::lua_Dot2D: nDot >= (1<<31) && nDot <= ~(1<<31)"},
        {"Cross(point(1, 0), point(0, 1)), Cross(point(1, 0, 0), point(0, 1, 0)), Cross(point(0, 1, 0), point(0, 0, 1))",
         "(0, 0, 1) (0, 0, 1) (1, 0, 0)"},
        {"Cross(point(1, 0))", "(0, 0, 0)", "ORB::lua_Cross: "},
        {"Cross2D(point(1, 0), point(0, 1)), Cross2D(1)", "1 0", "ORB::lua_Cross2D: "},
        {"IsInsideTriangle(point(1, 1), point(0, 0), point(10, 0), point(0, 10)), "
         "IsInsideTriangle(point(9, 9), point(0, 0), point(10, 0), point(0, 10))",
         "true false"},
    };
    Check(cases);
}

// Clamping puts a point on the box's upper edge, which InBox2D does not count as inside: x = 15
// becomes 10 and the test is false. A 2D point ignores the z range of a 3D box. NormalVector2D
// turns a single vector and a pair of points in opposite senses, (0, -1) and (0, 1).
TEST_F(luaPointGeom, ClampAndNormals)
{
    Run("b = box(0, 0, 10, 10) p = point(5, 5)");
    const Case cases[] = {
        {"ClampPoint(point(15, 5), b), ClampPoint(point(15, 5), b):InBox2D(b), rawequal(ClampPoint(p, b), p)",
         "(10, 5) false true"},
        {"ClampPoint(point(5, 5, 50), box(0, 0, 0, 10, 10, 10)), ClampPoint(point(5, 5), box(0, 0, 0, 10, 10, 10))",
         "(5, 5, 10) (5, 5)"},
        {"ClampPoint(p, 1)", "(5, 5)", "ORB::lua_ClampPoint: "},
        {"ClampPoint(1, b)", "nil", "ORB::lua_ClampPoint: "},
        {"NormalVector2D(point(1, 0)), NormalVector2D(point(0, 0), point(1, 0))", "(0, -1) (0, 1)"},
        {"NormalVector2D()", "nil", "ORB::lua_NormalVector2D: "},
    };
    Check(cases);
}

// The comparison is strict: a distance of 5 is not closer than 5. Where a point stands in place of
// the limit, its distance or length is the limit, so (3, 4, 1) with squared length 26 is not
// smaller than (5, 0) with 25.
TEST_F(luaPointGeom, Closeness)
{
    const Case cases[] = {
        {"IsCloser2D(0, 0, 3, 4, 5), IsCloser2D(0, 0, 3, 4, 6), IsCloser2D(0, 0, 1, 1, 2, 2), IsCloser2D(0, 0, 'x', 4, 1, 1)",
         "false true true false"},
        {"IsCloser(point(0, 0, 0), point(3, 4, 12), 14), IsCloser(point(0, 0), point(3, 4), point(0, 6))", "true true"},
        {"IsCloser2D(point(0, 0, 0), point(3, 4, 120), 6), IsCloser(point(0, 0))", "true false", "ORB::lua_IsCloser: "},
        {"IsSmaller(point(3, 4), 5), IsSmaller(point(3, 4), 6), IsSmaller(point(3, 4, 1), point(5, 0))", "false true false"},
        {"IsSmaller2D(point(3, 4, 100), 6), IsSmaller2D(point(1, 1), 'x')", "true false", "ORB::lua_IsSmaller2D: "},
    };
    Check(cases);
}

}  // namespace
