// Tests of the script quaternion type.
#include <gtest/gtest.h>

#include "Orb/ScriptLib/luaQuaternion.h"
#include "support/ScriptValueState.h"

namespace {

// Each test holds a list of script expressions with their expected results and walks it in order.
// The globals a test sets through Run stay in the script state for its later expressions.
class luaQuaternion : public TEST::ScriptValueState {
protected:
    // The four stored components of the quaternion a script expression gives.
    TAV::Quat Components(const char* szExpr)
    {
        // No unit quaternion has a component of -9, so a read that writes nothing shows up as a
        // mismatch.
        TAV::Quat q{{-9, -9, -9, -9}};
        // The stack is emptied first, so the one result pcall keeps lands at index 1, where the
        // value is read.
        lua_settop(L, 0);
        const std::string strCode = std::string("return ") + szExpr;
        EXPECT_EQ(luaL_loadstring(L, strCode.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        EXPECT_EQ(ORB::LuaGetQuaternionValue(1, L, q), nullptr);
        lua_settop(L, 0);
        return q;
    }
};

TEST_F(luaQuaternion, Construction)
{
    // The expected components stand with w first. Input is normalized: (0, 3, 0, 4) has length 5
    // and gives 0.6 and 0.8, with '3' read as a number and 'x' as 0. A zero length gives the
    // identity. Angles are in minutes of arc, so 10800 is 180 degrees and w is cos 90° = 0.
    const struct {
        const char* szExpr;
        float w, x, y, z;
    } cases[] = {
        {"quaternion()", 1, 0, 0, 0},
        {"quaternion(point(0, 0, 4096), 0)", 1, 0, 0, 0},
        {"quaternion(0, 0, 0, 2)", 0, 0, 0, 1},
        {"quaternion(0, 0, 0, 0)", 1, 0, 0, 0},
        {"quaternion(0, '3', 'x', 4)", 0, 0.6f, 0, 0.8f},
        {"quaternion(point(0, 0, 4096), 10800)", 0, 0, 0, 1},
        {"-quaternion(0, 0, 0, 2)", 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        const TAV::Quat q = Components(c.szExpr);
        EXPECT_NEAR(q.v[0], c.w, 1e-6);
        EXPECT_NEAR(q.v[1], c.x, 1e-6);
        EXPECT_NEAR(q.v[2], c.y, 1e-6);
        EXPECT_NEAR(q.v[3], c.z, 1e-6);
    }
}

TEST_F(luaQuaternion, Operations)
{
    Run("q = quaternion(point(0, 0, 4096), 5400) n = quaternion(0, 0, 0, 2)");
    // Unary minus gives the inverse rotation rather than negating all four components, hence -q ==
    // q:Inv() but q ~= -q. Equality compares rotations: (1, 2, 3, 4) equals its full negation. Dot
    // is scaled by 4096, so opposite unit quaternions give -4096.
    const Case cases[] = {
        {"q * point(100, 0, 0), q:GetAxisAngle()", "(0, 100, 0) (0, 0, 4096) 5400"},
        {"tostring(q), tostring(quaternion())", "(0, 0, 4096) 5400 (0, 0, 4096) 0"},
        {"q * q:Inv() == quaternion(), -q == q:Inv(), q == -q, q:Dot(q)", "true true false 4096"},
        {"n == quaternion(0, 0, 0, -2), n:Dot(quaternion(0, 0, 0, -1))", "true -4096"},
        {"quaternion(1, 0, 0, 1) == -quaternion(1, 0, 0, 1), quaternion(1, 2, 3, 4) == quaternion(-1, -2, -3, -4)", "false true"},
        {"IsQuaternion(q), IsQuaternion(point(0, 0)), IsQuaternion(RandRotation())", "true false true"},
        {"q * q == quaternion(point(0, 0, 4096), 10800)", "true"},
        {"q * 5", "error: eval:1: bad argument #2 to '?' ('quaternion' or 'point' expected)"},
        {"q.Norm(point(0, 0))", "error: eval:1: bad argument #1 to 'Norm' ('quaternion' expected)"},
    };
    Check(cases);
}

}  // namespace
