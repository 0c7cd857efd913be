// The script RandGenerator type: a seedable generator whose whole state lives in the script value.
#include "Orb/ScriptLib/luaRandState.h"

#include <cstdio>
#include <cstring>

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::MTState;

// Gives scripts random generators that are independent of each other, each kept whole in its own
// userdata. The functions work through a pointer into that userdata, so a draw changes the value
// in place, and script variables that refer to the same generator share its sequence. Creating or
// setting a generator goes through Seed, and bounded draws go through Draw, which makes the raw
// signed word non-negative before the modulo.
TAV::MTState* LuaGetRandState(int nIndex, lua_State* L)
{
    return static_cast<MTState*>(LuaToRefUserdata(nIndex, L, nLuaRefRandState));
}

namespace {

MTState& Check(lua_State* L, int nIndex)
{
    MTState* p = LuaGetRandState(nIndex, L);
    if (!p)
        luaL_argerror(L, nIndex, "'RandGenerator' expected");
    return *p;
}

// A string seeds with its bytes, a number with its four little-endian bytes.
void Seed(lua_State* L, MTState& state, int nIndex)
{
    // The exact type is tested, so the string "5" seeds with its single character and the number 5
    // with the bytes 5, 0, 0, 0.
    if (lua_type(L, nIndex) == LUA_TSTRING) {
        size_t uLen = 0;
        const char* sz = lua_tolstring(L, nIndex, &uLen);
        TAV::MTSeed(&state, sz, uint32_t(uLen));
        return;
    }
    // Values that are neither string nor number seed as 0. For a number such as 258 the bytes are
    // 2, 1, 0, 0 on any platform.
    const int32_t n = lua_type(L, nIndex) == LUA_TNUMBER ? int32_t(lua_tointeger(L, nIndex)) : 0;
    const uint8_t aBytes[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    TAV::MTSeed(&state, aBytes, sizeof(aBytes));
}

// The magnitude of a draw, unsigned: the word 0x80000000 gives 2^31 instead of INT_MIN.
uint32_t Draw(MTState& state)
{
    const int32_t n = TAV::MTNext(&state);
    return n < 0 ? 0u - uint32_t(n) : uint32_t(n);
}

int l_RandState(lua_State* L)
{
    auto* p = static_cast<MTState*>(lua_newuserdata(L, sizeof(MTState)));
    // Lua does not clear new userdata, so the state is zeroed before seeding.
    std::memset(p, 0, sizeof(MTState));
    // With no argument, index 1 is the new userdata itself; Seed takes it as neither string nor
    // number, so RandState() starts like RandState(0).
    Seed(L, *p, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefRandState);
    lua_setmetatable(L, -2);
    return 1;
}

int l_IsRandState(lua_State* L)
{
    lua_pushboolean(L, LuaGetRandState(1, L) != nullptr);
    return 1;
}

// Brings a generator forward to a given draw count by drawing and discarding values. It cannot go
// back: a count already reached changes nothing, and the loop relies on MTNext raising
// m_uDrawCount.
int l_ReachRandCount(lua_State* L)
{
    MTState& state = Check(L, 1);
    if (!lua_isnumber(L, 2))
        return 0;
    const uint32_t uCount = uint32_t(int32_t(lua_tointeger(L, 2)));
    // Compared signed, as the count is a number to scripts.
    while (int32_t(uCount) > int32_t(state.m_uDrawCount))
        TAV::MTNext(&state);
    return 0;
}

int l_Get(lua_State* L)
{
    MTState& state = Check(L, 1);
    if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER) {
        const int32_t nMin = int32_t(lua_tointeger(L, 2));
        const int32_t nMax = int32_t(lua_tointeger(L, 3));
        // An empty or reversed range returns the lower bound without a draw, so the draw count
        // does not move.
        if (nMax <= nMin) {
            lua_pushinteger(L, nMin);
            return 1;
        }
        // The upper bound is excluded, and unsigned arithmetic keeps wide ranges from overflowing.
        // For Get(-3, 4) the range is 7; a draw of 12 leaves 5, and -3 + 5 gives 2.
        const uint32_t uRange = uint32_t(nMax) - uint32_t(nMin);
        lua_pushinteger(L, int32_t(uint32_t(nMin) + Draw(state) % uRange));
        return 1;
    }
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const int32_t n = int32_t(lua_tointeger(L, 2));
        // Returns before the modulo, which would divide by zero, and uses up no draw.
        if (n == 0) {
            lua_pushinteger(L, 0);
            return 1;
        }
        // The sign of n is ignored: Get(-10) with a draw of 27 gives 7, just as Get(10) does.
        const uint32_t uAbs = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
        lua_pushinteger(L, int32_t(Draw(state) % uAbs));
        return 1;
    }
    // Without a numeric first bound the raw word is returned, which may be negative.
    lua_pushinteger(L, TAV::MTNext(&state));
    return 1;
}

int l_Set(lua_State* L)
{
    MTState& state = Check(L, 1);
    const int nType = lua_type(L, 2);
    // Checked before seeding, so a rejected value leaves the generator as it was.
    if (nType != LUA_TNUMBER && nType != LUA_TSTRING)
        return LuaFail(L, "ORB::lua_RandStateSet", "lua_type(L, 2) == LUA_TNUMBER || lua_type(L, 2) == LUA_TSTRING",
                       LuaNeutral::False);
    Seed(L, state, 2);
    lua_pushboolean(L, 1);
    return 1;
}

int l_Count(lua_State* L)
{
    lua_pushinteger(L, int32_t(Check(L, 1).m_uDrawCount));
    return 1;
}

int l_Last(lua_State* L)
{
    lua_pushinteger(L, TAV::MTLastValue(&Check(L, 1)));
    return 1;
}

int l_tostring(lua_State* L)
{
    // The reference is const, so printing a generator uses up no draw.
    const MTState& state = Check(L, 1);
    char sz[256];
    std::snprintf(sz, sizeof(sz), "%u:%d", state.m_uDrawCount, TAV::MTLastValue(&state));
    lua_pushstring(L, sz);
    return 1;
}

const luaL_Reg s_RandStateMethods[] = {
    {"Get", l_Get},
    {"Set", l_Set},
    {"Count", l_Count},
    {"Last", l_Last},
    {"__tostring", l_tostring},
    {nullptr, nullptr}};

// ReachRandCount is a global that takes the generator as its first argument, not a method of the
// type.
const luaL_Reg s_RandStateLib[] = {
    {"RandState", l_RandState},
    {"IsRandState", l_IsRandState},
    {"ReachRandCount", l_ReachRandCount},
    {nullptr, nullptr}};

}  // namespace

void OpenRandStateLib(lua_State* L)
{
    LuaOpenValueType(L, nLuaRefRandState, s_RandStateMethods, s_RandStateLib);
    lua_pop(L, 1);
}

}  // namespace ORB
