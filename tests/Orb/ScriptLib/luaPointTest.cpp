// Tests of the script point type: constructor, methods, metamethods, the same-value rule and the opener.
#include <gtest/gtest.h>

#include "Orb/Script/ScriptServices.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "support/ScriptValueState.h"

namespace {

// Checks the script point type from both sides: expressions cover the constructor, methods and
// operators, and direct C++ calls cover the ordering and the conversion from a Lua value. Points
// behave as values: an operation that changes nothing commonly returns its operand, which the
// rawequal rows pin, and one that changes something returns a new point and leaves the operand
// alone. A 2D point holds 2147483647, the script's const.InvalidZ, in place of a z. That marker
// explains several results for mixed 2D and 3D operands.
class luaPoint : public TEST::ScriptValueState {};

// An absent z differs from a z of 0, so the two points are unequal, and xyz() returns two values
// for a 2D point. One coordinate of -2147483648 is enough to make a position invalid.
TEST_F(luaPoint, ConstructorAndAccessors)
{
    const Case cases[] = {
        {"point(1, 2), point(1, 2, nil), point(1, 2, 0), point('3', 4)", "(1, 2) (1, 2) (1, 2, 0) (3, 4)"},
        {"point(1)", "error: eval:1: bad argument #2 to 'point' (number expected, got no value)"},
        {"point(1, {})", "error: eval:1: bad argument #2 to 'point' (number expected, got table)"},
        {"point(1, 2) == point(1, 2, 0), point(1, 2) == point(1, 2)", "false true"},
        {"point(1, 2):z(), point(1, 2, 3):z(), point(1, 2):xyz()", "nil 3 1 2"},
        {"point(1, 2, 3):xyz()", "1 2 3"},
        {"IsPoint(point(0, 0)), IsPoint(box()), IsPoint(nil)", "true false false"},
        {"InvalidPos(), InvalidPos():IsValid(), point(0, -2147483647 - 1):IsValid()",
         "(-2147483648, -2147483648, -2147483648) false false"},
        {"point(1, 2).x(box())", "error: eval:1: bad argument #1 to 'x' ('point' expected)"},
        {"const.InvalidZ", "2147483647"},
    };
    Check(cases);
}

TEST_F(luaPoint, SetAndAdd)
{
    // The globals keep their values from row to row: after p:SetX(5), p:AddZ(-4) still starts from
    // x = 1. Setting z to the marker makes the point 2D, and adding -1 to a missing z counts down
    // from the marker to 2147483646. The methods refuse '5', although the constructor takes
    // numeric strings.
    Run("p = point(1, 2, 3) q = point(1, 2)");
    const Case cases[] = {
        {"rawequal(p:SetX(1), p), rawequal(p:AddY(0), p), p:SetX(5), p:AddZ(-4)", "true true (5, 2, 3) (1, 2, -1)"},
        {"p:SetZ(2147483647), q:AddZ(-1), q:SetZ(7)", "(1, 2) (1, 2, 2147483646) (1, 2, 7)"},
        {"point(2147483647, 0):AddX(1)", "(-2147483648, 0)"},
        {"p:SetX()", "nil", "ORB::lua_PointSetX: "},
        {"p:AddY('5')", "nil", "ORB::lua_PointAddY: "},
        {"q:SetTerrainZ(), q:SetTerrainZ(25), rawequal(p:SetTerrainZ(3), p)", "(1, 2, 0) (1, 2, 25) true"},
        {"p:SetTerrainZ(nil)", "nil", "ORB::lua_PointSetTerrainZ: "},
        {"q:SetInvalidZ() == q, rawequal(q:SetInvalidZ(), q), p:SetInvalidZ()", "true true (1, 2)"},
    };
    Check(cases);
}

// The argument is an offset above the surface: 10 + 20 from the hook plus 5 is 35.
TEST_F(luaPoint, SetTerrainZUsesTheSurfaceHook)
{
    struct SlopedSurface final : ORB::IWorldQueries {
        int32_t GetSurfaceZ(int32_t x, int32_t y) override { return x + y; }
    } surface;
    ORB::GetScriptServices().SetWorldQueries(&surface);
    const TEST::ScriptResult r = Eval("point(10, 20):SetTerrainZ(5), rawequal(point(1, 1, 2), point(1, 1, 2):SetTerrainZ())");
    // The hook points to a local object, so it is taken out before that object dies. Doing this
    // ahead of the expectation keeps the services clean whatever the result.
    ORB::GetScriptServices().SetWorldQueries(nullptr);
    EXPECT_EQ(r.strValues, "(10, 20, 35) false");
}

// 50000 squared does not fit a signed 32-bit number. Len2D2 and Dist2D2 then return the wrapped
// value with a message, while Len2 returns false.
TEST_F(luaPoint, LengthsAndDistances)
{
    const Case cases[] = {
        {"point(3, 4):Len(), point(3, 4, 12):Len(), point(3, 4, 12):Len2D(), point(3, 4, 12):Len2()", "5 13 5 169"},
        {"point(50000, 0):Len2D2()", "-1794967296", "ORB::lua_PointLen2D2: l2D2 <= ~(1<<31)"},
        {"point(50000, 0):Len2()", "false", "ORB::lua_PointLen2: l2 <= ~(1<<31)"},
        {"point(0, 0):Dist(point(3, 4)), point(0, 0, 0):Dist2(point(3, 4, 12)), point(0, 0, 0):Dist2D(point(3, 4, 12))",
         "5 169 5"},
        {"point(0, 0):Dist2D2(point(50000, 0))", "-1794967296", "ORB::lua_PointDist2D2: d2 <= INT_MAX"},
        {"point(1, 2):Equal2D(point(1, 2, 5)), point(1, 2):Equal2D(point(2, 1))", "true false"},
        {"point(0, 0):Dist(1)", "error: eval:1: bad argument #1 to 'Dist' ('point' expected)"},
    };
    Check(cases);
}

// InBox wants point and box of the same dimension and raises an error otherwise, while InBox2D
// ignores z. Upper edges are outside: z = 10 fails in a box that ends at 10.
TEST_F(luaPoint, InBox)
{
    const Case cases[] = {
        {"point(0, 0):InBox(box(0, 0, 0, 10, 10, 10))",
         "error: eval:1: bad argument #1 to 'InBox' (2D 'box' expected instead of 3D 'box')"},
        {"point(0, 0, 0):InBox(box(0, 0, 10, 10))",
         "error: eval:1: bad argument #1 to 'InBox' (3D 'box' expected instead of 2D 'box')"},
        {"point(5, 5, 5):InBox(box(0, 0, 0, 10, 10, 10)), point(5, 5, 10):InBox(box(0, 0, 0, 10, 10, 10))", "true false"},
        {"point(10, 5):InBox2D(box(0, 0, 10, 10)), point(9, 5, 99):InBox2D(box(0, 0, 10, 10))", "false true"},
        {"point(0, 0):InBox(point(0, 0))", "error: eval:1: bad argument #1 to 'InBox' ('box' expected)"},
    };
    Check(cases);
}

// Both ends return the operand itself, and a zero duration counts as the end. In between, 10 * 1 /
// 3 is cut to 3, and one 2D operand makes the result 2D.
TEST_F(luaPoint, Lerp)
{
    Run("a = point(0, 0) b = point(10, 10)");
    const Case cases[] = {
        {"rawequal(a:Lerp(b, 0, 3), a), rawequal(a:Lerp(b, 3, 3), b), a:Lerp(b, 1, 3)", "true true (3, 3)"},
        {"rawequal(a:Lerp(b, 1, 0), b)", "true"},
        {"point(0, 0, 0):Lerp(point(10, 20, 30), 1, 2), point(0, 0, 0):Lerp(b, 1, 2)", "(5, 10, 15) (5, 5)"},
        {"a:Lerp(b, 1)", "nil", "ORB::lua_Lerp: "},
    };
    Check(cases);
}

// Neutral operands (adding zero, multiplying or dividing by 1) return the same object. Division
// and remainder by 0 give zero coordinates. The smallest number divided by -1 is undefined in
// plain C++, so the operators have to handle it apart: the quotient wraps and the remainder is 0.
// Remainders take the sign of the left side.
TEST_F(luaPoint, Arithmetic)
{
    Run("a = point(5, 6) a3 = point(5, 6, 7) imin = -2147483647 - 1");
    const Case cases[] = {
        {"rawequal(a + point(0, 0), a), rawequal(point(0, 0) + a, a), a + point(1, 1)", "true true (6, 7)"},
        {"rawequal(a3 - point(0, 0, 0), a3), rawequal(a - point(0, 0, 0), a), a3 + a", "true true (10, 12)"},
        {"rawequal(a * 1, a), rawequal(1 * a, a), a * 2, 3 * a3", "true true (10, 12) (15, 18, 21)"},
        {"rawequal(a / 1, a), a / 0, a % 0", "true (0, 0) (0, 0)"},
        {"point(7, -7, 3) % 2, point(-7, 7) / 2, -a3, -a", "(1, -1, 1) (-3, 3) (-5, -6, -7) (-5, -6)"},
        {"point(imin, 1) / -1, point(imin, 5, imin) % -1", "(-2147483648, -1) (0, 0, 0)"},
        {"point(2147483647, 0) + point(1, 0), point(65536, 0) * 65536", "(-2147483648, 0) (0, 0)"},
        {"a * {}", "error: eval:1: bad argument #2 to '?' (number expected, got table)"},
        {"{} * a", "error: eval:1: bad argument #1 to '?' (number expected, got table)"},
        {"point(1, 2) < point(1, 2, 5), point(1, 2, 5) < point(1, 2), point(0, 9) < point(1, 0)", "false true true"},
    };
    Check(cases);
}

TEST_F(luaPoint, PointLessOrdersByXThenYThenZ)
{
    // A missing z compares as the largest value, so the 3D point comes first. Equal points are not
    // less than each other, as sorting needs.
    EXPECT_TRUE(ORB::PointLess(TAV::Point(1, 2, 5), TAV::Point(1, 2)));
    EXPECT_FALSE(ORB::PointLess(TAV::Point(1, 2), TAV::Point(1, 2)));
    EXPECT_TRUE(ORB::PointLess(TAV::Point(-1, 9, 9), TAV::Point(0, 0, 0)));
}

TEST_F(luaPoint, ForgedLightUserdataIsNoPoint)
{
    // Every light userdata shares one metatable: giving it the point metatable must not make
    // an arbitrary address a point.
    lua_pushlightuserdata(L, this);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefPoint);
    // This goes through the C interface because the script's own setmetatable accepts just tables.
    lua_setmetatable(L, -2);
    lua_setglobal(L, "forged");
    const Case cases[] = {
        {"IsPoint(forged)", "false"},
        {"2 * forged", "error: eval:1: bad argument #2 to '?' ('point' expected)"},
        {"point(1, 1) + forged", "error: eval:1: bad argument #2 to '?' ('point' expected)"},
    };
    Check(cases);
    lua_getglobal(L, "forged");
    // The C++ conversion has to refuse the value by more than its metatable, which here really is
    // that of points.
    EXPECT_EQ(ORB::LuaToRefUserdata(-1, L, ORB::nLuaRefPoint), nullptr);
}

}  // namespace
