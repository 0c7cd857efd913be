// Tests of value marshalling and the argument readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "support/EngineScriptTest.h"

namespace {

// Fixture for the readers and pushers: Args fills the stack from Lua source, and PushPointTable
// leaves a table of points on top of it.
class luaArgs : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // A stand-in point type: any metatable in slot 2 makes userdata points.
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefPoint);
    }
    // Replaces the stack with the values of a Lua expression list.
    void Args(const char* szExprs)
    {
        // Clearing first makes the values start at index 1, so a test can name an argument by its
        // absolute index.
        lua_settop(L, 0);
        lua_pushcfunction(L, [](lua_State* L) {
            lua_pushinteger(L, lua_gettop(L));
            return 1;
        });
        lua_setglobal(L, "count");
        // The added return turns the list into a chunk: "'a', 5" runs as return 'a', 5. An empty
        // list is valid too and leaves an empty stack.
        std::string strCode = std::string("return ") + szExprs;
        ASSERT_EQ(luaL_loadbuffer(L, strCode.data(), strCode.size(), "=args"), 0);
        // LUA_MULTRET keeps every result, trailing nils included, so the stack height equals the
        // number of values given. A failed ASSERT leaves only this helper; the calling test runs
        // on.
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
    }
    void PushPointTable(int nCount)
    {
        lua_newtable(L);
        for (int i = 1; i <= nCount; ++i) {
            // Point i is (i, 2i, 3i), so a value alone tells which element was read. The push puts
            // the point above the table, hence index -2 in the next call, which pops the point
            // again.
            ORB::LuaPushPoint(L, TAV::Point(i, 2 * i, 3 * i));
            lua_rawseti(L, -2, i);
        }
    }
};

// The getters return nullptr on success and an error text on failure, and that text may be empty:
// here "" means that the type did not fit. They convert nothing: the string '12' is no integer and
// the number 12 no string.
TEST_F(luaArgs, StrictGetters)
{
    Args("'12', 12, true, nil");
    int32_t n = -1;
    const char* sz = nullptr;
    bool b = false;
    EXPECT_STREQ(ORB::LuaGetInt(1, L, n), "");
    EXPECT_EQ(ORB::LuaGetInt(2, L, n), nullptr);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(ORB::LuaGetString(2, L, sz), "");
    EXPECT_EQ(ORB::LuaGetString(1, L, sz), nullptr);
    EXPECT_STREQ(sz, "12");
    EXPECT_STREQ(ORB::LuaGetBool(4, L, b), "");
    EXPECT_EQ(ORB::LuaGetBool(3, L, b), nullptr);
    EXPECT_TRUE(b);
    // Index 5 lies past the four arguments; the truth reader accepts that and gives false. Since b
    // was true just before, the next check also proves that it was written.
    EXPECT_EQ(ORB::LuaGetTruth(5, L, b), nullptr);
    EXPECT_FALSE(b);
    // lua_tolstring would turn a number on the stack into a string, so the refused string read of
    // slot 2 must leave the number as it was.
    EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER);  // no conversion in place

    std::vector<int32_t> ints;
    // The array reader is lenient where the getters are not: '12' becomes 12, while 'x' and false
    // become 0 and keep their place, so later elements do not shift.
    Args("{ '12', 3, 'x', false, 5 }");
    EXPECT_TRUE(ORB::LuaReadIntArray(L, 1, ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{12, 3, 0, 0, 5}));

    // A plain cast to uint8_t would turn 256 into 0 and -1 into 255, so both neighbours of the
    // range 0 to 255 have to be refused.
    const struct {
        int nValue;
        bool bOk;
    } bytes[] = {{0, true}, {255, true}, {256, false}, {-1, false}};
    for (const auto& c : bytes) {
        SCOPED_TRACE(c.nValue);
        lua_pushinteger(L, c.nValue);
        uint8_t u = 0;
        EXPECT_EQ(ORB::LuaGetByte(L, u) == nullptr, c.bOk);
        lua_pop(L, 1);
    }
}

TEST_F(luaArgs, Pushers)
{
    const struct {
        float f;
        int nPushed;
    } floats[] = {{-2.7f, -2}, {2.7f, 2}, {0.0f, 0}};
    for (const auto& c : floats) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(ORB::LuaPushFloat(L, c.f), 1);
        EXPECT_EQ(lua_tointeger(L, -1), c.nPushed);
    }
    // A null string is pushed as false, not as nil, and the result 1 still counts one pushed
    // value.
    EXPECT_EQ(ORB::LuaPushString(L, nullptr), 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
    EXPECT_FALSE(lua_toboolean(L, -1));

    ORB::LuaSetConst(L, "A", 1, "const");
    ORB::LuaSetConst(L, "B", 2, "const");
    ORB::LuaSetConstString(L, "C", "c", "const");
    Args("const.A, const.B, const.C");
    EXPECT_EQ(lua_tointeger(L, 1), 1);
    EXPECT_EQ(lua_tointeger(L, 2), 2);
    EXPECT_STREQ(lua_tostring(L, 3), "c");
}

TEST_F(luaArgs, PointArrays)
{
    std::vector<TAV::Point> points;
    Args("{}");
    EXPECT_TRUE(ORB::LuaReadPointArray(1, L, points));
    EXPECT_TRUE(points.empty());
    Args("{ 1, 2 }");
    EXPECT_FALSE(ORB::LuaReadPointArray(1, L, points));

    TAV::Point fixed[3];
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    PushPointTable(2);
    // Two points where three are wanted: the read stops at element 3 and names it. The elements
    // before it are already written, so a failed read can leave the output partly changed.
    EXPECT_STREQ(ORB::LuaGetPointsFixed(L, 2, fixed, 3), "\narg 2, table element 3 - ");
    EXPECT_EQ(fixed[1], TAV::Point(2, 4, 6));
    lua_settop(L, 0);
    PushPointTable(3);
    EXPECT_EQ(ORB::LuaGetPointsFixed(L, 1, fixed, 3), nullptr);
    EXPECT_EQ(fixed[2], TAV::Point(3, 6, 9));
}

TEST_F(luaArgs, ExactReaders)
{
    // The count is checked before any value is read: with three arguments for two outputs even the
    // fitting 'a' is not stored. With the right count, values are read from left to right up to
    // the first misfit, so "'a', '5'" stores "a" and leaves n at -1.
    const struct {
        const char* szArgs;
        const char* szError;
        const char* szText;
        int nValue;
    } cases[] = {
        {"'a', 5", nullptr, "a", 5},
        {"'a', 5, 6", "", nullptr, -1},
        {"'a'", "", nullptr, -1},
        {"5, 5", "", nullptr, -1},
        {"'a', '5'", "", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArgs);
        Args(c.szArgs);
        const char* sz = nullptr;
        int32_t n = -1;
        ORB::LuaArgs args = ORB::ReadLuaArgs<const char*, int>(L, sz, n);
        EXPECT_EQ(args.m_pL, L);
        if (c.szError)
            EXPECT_STREQ(args.m_szError, c.szError);
        else
            EXPECT_EQ(args.m_szError, nullptr);
        EXPECT_STREQ(sz, c.szText);
        EXPECT_EQ(n, c.nValue);
    }
}

TEST_F(luaArgs, OptionalReaders)
{
    // Only the first value is required. A missing second one leaves nB at -1, and a surplus third
    // is ignored. A nil that is present does not count as missing: "1, nil" fails after 1 has been
    // stored.
    const struct {
        const char* szArgs;
        bool bOk;
        int nA, nB;
    } cases[] = {
        {"", false, -1, -1},
        {"1", true, 1, -1},
        {"1, 2", true, 1, 2},
        {"nil, 2", false, -1, -1},
        {"1, nil", false, 1, -1},
        {"1, 2, 3", true, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArgs);
        Args(c.szArgs);
        int32_t nA = -1, nB = -1;
        ORB::LuaArgs args = ORB::ReadLuaArgsOpt<int, int>(L, 1, nA, nB);
        EXPECT_EQ(args.m_szError == nullptr, c.bOk);
        EXPECT_EQ(nA, c.nA);
        EXPECT_EQ(nB, c.nB);
    }

    Args("'skipped', 7");
    int32_t n = 0;
    EXPECT_EQ((ORB::ReadLuaArgsOpt<ORB::LuaSkip, int>(L, 1, ORB::LuaSkip{}, n).m_szError), nullptr);
    EXPECT_EQ(n, 7);

    lua_settop(L, 0);
    PushPointTable(3);
    lua_pushinteger(L, 4);
    TAV::Point fixed[4];
    int32_t nAfter = -1;
    // The table holds three of the four points wanted. That failure ends the read, so the integer
    // behind the table is not stored although it would fit.
    ORB::LuaArgs args = ORB::ReadLuaArgsOpt<ORB::LuaFixedPoints<4>, int>(L, 1, fixed, nAfter);
    EXPECT_STREQ(args.m_szError, "\narg 1, table element 4 - ");
    EXPECT_EQ(nAfter, -1);

    lua_settop(L, 0);
    PushPointTable(2);
    std::vector<TAV::Point>* pScratch = nullptr;
    EXPECT_EQ(ORB::ReadLuaArgs<ORB::LuaScratchPoints>(L, pScratch).m_szError, nullptr);
    // The reader hands out a pointer to one shared vector, so the caller must not free it, and a
    // further scratch read would work on the same storage.
    ASSERT_EQ(pScratch, &ORB::LuaScratchPointVector());
    EXPECT_EQ(pScratch->size(), 2u);
}

}  // namespace

namespace {

TEST_F(luaArgs, GeometryReadersAndPointLists)
{
    lua_newtable(L);
    ORB::LuaSetRegistrySlot(L, ORB::nLuaRefBox);
    const TAV::Box boxA{{1, 2, 3}, {4, 5, 6}};
    const TAV::Point ptA(7, 8);

    // Box values are copies; the exact reader with one argument too many writes nothing.
    lua_settop(L, 0);
    ORB::LuaPushBox(L, boxA);
    ORB::LuaPushPoint(L, ptA);
    TAV::Box boxOut;
    TAV::Point ptOut(-1, -1, -1);
    EXPECT_EQ((ORB::ReadLuaArgs<TAV::Box, TAV::Point>(L, boxOut, ptOut).m_szError), nullptr);
    EXPECT_EQ(boxOut, boxA);
    EXPECT_EQ(ptOut, ptA);
    EXPECT_STREQ((ORB::ReadLuaArgs<TAV::Box, TAV::Box>(L, boxOut, boxOut).m_szError), "");
    lua_pushinteger(L, 1);
    TAV::Box boxUntouched;
    TAV::Point ptUntouched(-1, -1, -1);
    EXPECT_STREQ((ORB::ReadLuaArgs<TAV::Box, TAV::Point>(L, boxUntouched, ptUntouched).m_szError), "");
    EXPECT_EQ(boxUntouched, TAV::Box());
    EXPECT_EQ(ptUntouched, TAV::Point(-1, -1, -1));

    // A numeric string is no int; a present nil fails an optional argument.
    lua_settop(L, 0);
    ORB::LuaPushPoint(L, ptA);
    lua_pushstring(L, "5");
    TAV::Point* pPoint = nullptr;
    int32_t n = -1;
    EXPECT_STREQ((ORB::ReadLuaArgs<TAV::Point*, int>(L, pPoint, n).m_szError), "");
    EXPECT_EQ(n, -1);
    // Two values are required, so "100" alone fails, while the flag and the point may be absent.
    // No case passes a point, so ptCenter must keep its value throughout.
    const struct {
        const char* szArgs;
        bool bOk;
    } optCases[] = {{"100, 0", true}, {"100, 0, nil", false}, {"100", false}, {"100, 0, true", true}};
    for (const auto& c : optCases) {
        SCOPED_TRACE(c.szArgs);
        Args(c.szArgs);
        int32_t a = 0, b = 0;
        bool bFlag = false;
        TAV::Point ptCenter(0, 0, 0);
        EXPECT_EQ((ORB::ReadLuaArgsOpt<int, int, bool, TAV::Point>(L, 2, a, b, bFlag, ptCenter).m_szError == nullptr),
                  c.bOk);
        EXPECT_EQ(ptCenter, TAV::Point(0, 0, 0));
    }

    // Point lists: an empty list is an empty table; GetPoint reads t[i] as passed.
    lua_settop(L, 0);
    EXPECT_EQ(ORB::LuaPushPointVector(L, {}), 1);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    const TAV::Point aPoints[] = {{1, 1}, {2, 2, 2}};
    EXPECT_EQ(ORB::LuaPushPointArray(L, aPoints, 2), 1);
    lua_pushinteger(L, 5);
    // Element 3 is a number: Count includes it and gives 3, but GetPoint(3) must refuse it.
    lua_rawseti(L, -2, 3);
    const ORB::LuaStackRef ref{L, 2};
    const int nTop = lua_gettop(L);
    TAV::Point pt;
    EXPECT_EQ(ref.Count(), 3);
    EXPECT_FALSE(ref.GetPoint(0, pt));
    EXPECT_TRUE(ref.GetPoint(2, pt));
    EXPECT_EQ(pt, TAV::Point(2, 2, 2));
    EXPECT_FALSE(ref.GetPoint(3, pt));
    EXPECT_FALSE((ORB::LuaStackRef{L, 1}).GetPoint(1, pt));
    EXPECT_FALSE((ORB::LuaStackRef{nullptr, 2}).GetPoint(1, pt));
    EXPECT_EQ(lua_gettop(L), nTop);
}

}  // namespace

namespace {

TEST_F(luaArgs, StackRefElementReaders)
{
    // An object description: element 1 a class name, 4 an integer, 7 a string, 8 and 9 numbers
    // in and out of the byte range; element 10 comes through __index.
    Args("setmetatable({'Tree', 5, nil, 90, nil, nil, 'Moss', 255, 256}, {__index = function(t, k) return k * 2 end}), 7");
    const ORB::LuaStackRef ref{L, 1};
    const int nTop = lua_gettop(L);
    TAV::StrID id;
    EXPECT_TRUE(ref.GetInternedAt1(id));
    EXPECT_EQ(id, TAV::StrID("Tree"));
    struct Case {
        int32_t i;
        bool bInt, bByte;
        int32_t nValue;
    };
    // 256 fits an integer but not a byte, so element 9 passes only the first reader. Element 10 is
    // not in the table: __index computes 10 * 2 = 20, which raw access would miss.
    const Case cases[] = {
        {1, false, false, 0}, {2, true, true, 5}, {4, true, true, 90}, {7, false, false, 0},
        {8, true, true, 255}, {9, true, false, 256}, {10, true, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        int32_t n = -1;
        // The start values -1 and 7 must still be there after a failed read, which proves that
        // failure leaves the output alone.
        uint8_t u = 7;
        EXPECT_EQ(ref.GetIntAt(c.i, n), c.bInt);
        EXPECT_EQ(n, c.bInt ? c.nValue : -1);
        EXPECT_EQ(ref.GetByteAt(c.i, u), c.bByte);
        EXPECT_EQ(u, c.bByte ? uint8_t(c.nValue) : 7);
    }
    const char* sz = nullptr;
    EXPECT_TRUE(ref.GetStringAt7(sz));
    EXPECT_STREQ(sz, "Moss");
    EXPECT_TRUE(ref.PushIndex(4));
    EXPECT_EQ(lua_tointeger(L, -1), 90);
    lua_pop(L, 1);
    // Not a table, or no state: nothing is pushed and nothing read.
    for (const ORB::LuaStackRef& bad : {ORB::LuaStackRef{L, 2}, ORB::LuaStackRef{nullptr, 1}, ORB::LuaStackRef{L, -1}}) {
        // With two values on the stack, indices 2 and -1 both name the number 7.
        EXPECT_FALSE(bad.PushIndex(1));
        EXPECT_FALSE(bad.GetInternedAt1(id));
        EXPECT_FALSE(bad.GetStringAt7(sz));
    }
    EXPECT_EQ(lua_gettop(L), nTop);
}

TEST_F(luaArgs, StackRefIntFieldReader)
{
    // Numbers, a numeric string and a boolean as fields; the field meta comes through __index.
    Args("setmetatable({n = 42, neg = -7, s = '12', b = true},"
         " {__index = function(t, k) if k == 'meta' then return 9 end end}), 7");
    const ORB::LuaStackRef ref{L, 1};
    const int nTop = lua_gettop(L);
    struct Case {
        const char* szName;
        bool bRead;
        int32_t nValue;
    };
    // The string '12' is not converted and the boolean is not read as a number. The name missing
    // also reaches __index, but the function returns nothing for it, so the read fails.
    const Case cases[] = {
        {"n", true, 42}, {"neg", true, -7}, {"meta", true, 9},
        {"s", false, 0}, {"b", false, 0}, {"missing", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        int32_t n = -1;
        EXPECT_EQ(ref.GetIntField(c.szName, n), c.bRead);
        EXPECT_EQ(n, c.bRead ? c.nValue : -1);
        EXPECT_EQ(lua_gettop(L), nTop);
    }
    // Not a table, or no state: nothing read.
    for (const ORB::LuaStackRef& bad : {ORB::LuaStackRef{L, 2}, ORB::LuaStackRef{nullptr, 1}, ORB::LuaStackRef{L, -1}}) {
        int32_t n = -1;
        EXPECT_FALSE(bad.GetIntField("n", n));
        EXPECT_EQ(n, -1);
    }
    EXPECT_EQ(lua_gettop(L), nTop);
}

TEST_F(luaArgs, LightUserdataNeverPassAsValueTypes)
{
    // Every light userdata shares one metatable, which a script can set: only full userdata
    // may be recognised by their metatable.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "ORB.TestType");
    lua_settop(L, 0);
    int nTarget = 0;
    lua_pushlightuserdata(L, &nTarget);
    lua_getfield(L, LUA_REGISTRYINDEX, "ORB.TestType");
    lua_setmetatable(L, 1);
    EXPECT_EQ(ORB::LuaToUserdataOfType(1, L, "ORB.TestType"), nullptr);
    lua_pushlightuserdata(L, &nTarget);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefPoint);
    // This replaces the metatable of the value at index 1 as well, since the whole type shares it;
    // the check by name therefore has to come before.
    lua_setmetatable(L, 2);
    EXPECT_EQ(ORB::LuaToRefUserdata(2, L, ORB::nLuaRefPoint), nullptr);
    TAV::Point* p = nullptr;
    EXPECT_STREQ(ORB::LuaGetPoint(2, L, p), "");

    // A full userdata carries its own metatable, so here the same name must give back the block's
    // address, also through a negative index.
    void* pFull = lua_newuserdata(L, 4);
    lua_getfield(L, LUA_REGISTRYINDEX, "ORB.TestType");
    lua_setmetatable(L, -2);
    EXPECT_EQ(ORB::LuaToUserdataOfType(-1, L, "ORB.TestType"), pFull);
    EXPECT_EQ(lua_gettop(L), 3);
}

}  // namespace
