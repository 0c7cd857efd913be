// Tests of the script RandGenerator type.
#include <gtest/gtest.h>

#include "Orb/ScriptLib/luaRandState.h"
#include "support/ScriptValueState.h"

namespace {

class luaRandState : public TEST::ScriptValueState {};

TEST_F(luaRandState, SequencesAndCounts)
{
    // Drawn values are joined into one string, so a single == compares whole sequences. Equal
    // seeds put a and b on the same sequence.
    Run("function seq(g, n) local t = {} for i = 1, n do t[i] = g:Get() end return table.concat(t, ',') end "
        "a = RandState(42) b = RandState(42)");
    // The rows share generator a, so their order matters. The first row draws five values; the
    // empty ranges Get(0) and Get(5, 5) and the refused Set(nil) must leave the count at 5.
    // Set(42) brings it back to 0, and Count is read there before seq draws again.
    const Case cases[] = {
        {"seq(a, 5) == seq(b, 5), a:Count(), tostring(a) == a:Count() .. ':' .. a:Last()", "true 5 true"},
        {"seq(RandState('ab'), 3) == seq(RandState(''), 3), seq(RandState(1), 3) == seq(RandState(2), 3)", "true false"},
        {"seq(RandState({}), 3) == seq(RandState(0), 3)", "true"},
        {"a:Get(0), a:Get(5, 5), a:Count()", "0 5 5"},
        {"IsRandState(a), IsRandState(point(0, 0))", "true false"},
        {"a:Set(nil), a:Count()", "false 5", "ORB::lua_RandStateSet: lua_type(L, 2) == LUA_TNUMBER || lua_type(L, 2) == LUA_TSTRING"},
        {"a:Set(42), a:Count(), seq(a, 5) == seq(RandState(42), 5)", "true 0 true"},
        {"a.Get(point(0, 0))", "error: eval:1: bad argument #1 to 'Get' ('RandGenerator' expected)"},
    };
    Check(cases);
    // The second call asks for 50 when 100 are already drawn and must not move c back. Generator d
    // reaches the same place by single draws, so the next values agree.
    Run("c = RandState(7) ReachRandCount(c, 100) ReachRandCount(c, 50) d = RandState(7) for i = 1, 100 do d:Get() end");
    EXPECT_EQ(Eval("c:Count(), c:Get() == d:Get()").strValues, "100 true");
}

TEST_F(luaRandState, RangesStayInside)
{
    // The upper bound is excluded: Get(-3) gives 0 to 2, and Get(-10, 10) stops at 9. The widest
    // range leaves out only 2147483647.
    Run("g = RandState(9) ok = true "
        "for i = 1, 2000 do local v = g:Get(-3) if v < 0 or v > 2 then ok = false end "
        "v = g:Get(-10, 10) if v < -10 or v >= 10 then ok = false end "
        "v = g:Get(-2147483647 - 1, 2147483647) if v == 2147483647 then ok = false end end");
    // Each pass draws three times, and 2000 passes make 6000.
    EXPECT_EQ(Eval("ok, g:Count()").strValues, "true 6000");
}

TEST_F(luaRandState, TheWordOfIntMinStaysInRange)
{
    // A state whose next word is 0x80000000: its magnitude is 2^31, which no int32 holds.
    Run("g = RandState(1) g:Get()");
    lua_getglobal(L, "g");
    // The pointer reaches into the state that the script's g uses, so words written through it are
    // what the next Get reads.
    TAV::MTState* p = ORB::LuaGetRandState(-1, L);
    ASSERT_NE(p, nullptr);
    const struct {
        const char* szExpr;
        const char* szValue;
        bool bDraws;
    } cases[] = {
        {"g:Get(10)", "8", true},                           // 2^31 mod 10
        {"g:Get(-5, 5)", "3", true},                        // -5 + 2^31 mod 10
        {"g:Get(0, -2147483647 - 1)", "0", false},          // an empty range draws nothing
        {"g:Get(-2147483647 - 1, 2147483647)", "0", true},  // INT_MIN + 2^31 mod (2^32 - 1)
        {"g:Get(-2147483647 - 1, 0)", "-2147483648", true},  // INT_MIN + 2^31 mod 2^31
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        // The position counts bytes and a word has four, hence the division to find the next
        // word's index.
        p->m_uWords[p->m_uPosition / 4] = 0x80000000u;
        EXPECT_EQ(Eval(c.szExpr).strValues, c.szValue);
        // Stepping back one word undoes the draw, so the next case plants and reads the same word.
        // The empty range has not moved the position, and a step back there would land on an
        // earlier word.
        if (c.bDraws)
            p->m_uPosition -= 4;
    }
}

}  // namespace
