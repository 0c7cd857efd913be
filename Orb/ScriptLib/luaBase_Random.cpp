// Base utilities for random numbers: the session and process generators, the braid step and random colours.
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Random([range]) of a generator; a null generator answers 0.
int DrawRandom(lua_State* L, TAV::IRandomGenerator* pGen, const char* szBinding)
{
    if (lua_gettop(L) == 0)
        return LuaPushInt(L, pGen ? pGen->Random(2147483647) : 0);
    if (lua_type(L, 1) != LUA_TNUMBER)
        return LuaFail(L, szBinding, "lua_type(L, 1) == LUA_TNUMBER", LuaNeutral::Zero);
    const int32_t nRange = lua_tointeger(L, 1);
    if (nRange < 0)
        return LuaFail(L, szBinding, "range >= 0", LuaNeutral::Zero);
    // A range of 0 draws nothing, so the sequence of later draws is unchanged.
    return LuaPushInt(L, nRange && pGen ? pGen->Random(nRange) : 0);
}

}  // namespace

int l_SyncRand(lua_State* L, const char* szLabel)
{
    return DrawRandom(L, g_pSyncRandom, szLabel);
}

int l_AsyncRand(lua_State* L, const char* szLabel)
{
    return DrawRandom(L, TAV::g_pRandom, szLabel);
}

int l_SyncSetSeed(lua_State* L)
{
    const int32_t nSeed = luaL_checkinteger(L, 1);
    if (g_pSyncRandom)
        g_pSyncRandom->Seed(nSeed);
    return 0;
}

int l_AsyncSetSeed(lua_State* L)
{
    if (!TAV::g_pRandom)
        return 0;
    if (lua_isnumber(L, 1)) {
        TAV::g_pRandom->Seed(int32_t(lua_tointeger(L, 1)));
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        // Seeded by whole words: the bytes of a partial last word take no part.
        size_t uLen = 0;
        const char* s = lua_tolstring(L, 1, &uLen);
        TAV::g_pRandom->Seed(s, uint32_t(uLen));
    }
    return 0;
}

int l_BraidRandom(lua_State* L, const char* szLabel)
{
    int32_t nSeed = 0;
    if (lua_gettop(L) >= 1) {
        if (lua_type(L, 1) != LUA_TNUMBER)
            return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
        nSeed = lua_tointeger(L, 1);
    }
    const int32_t nNext = int32_t(TAV::BraidStep(uint32_t(nSeed)));
    int32_t nValue = nNext & 0x7FFFFFFF;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const int32_t nRange = lua_tointeger(L, 2);
        nValue = nRange <= 0 ? 0 : nValue % nRange;
    }
    LuaPushInt(L, nNext);
    return 1 + LuaPushInt(L, nValue);
}

int l_RandColor(lua_State* L)
{
    int32_t v = lua_type(L, 1) == LUA_TNUMBER ? lua_tointeger(L, 1) : 100;
    v = v < 0 ? 0 : v > 100 ? 100 : v;
    if (!TAV::g_pRandom)
        return LuaPushInt(L, 0);
    const uint32_t uHue = uint32_t(TAV::g_pRandom->Random(1020));
    const uint32_t uValue = uint32_t(v * 1020 / 100);
    const uint32_t uRgb = TAV::HsvToRgb((uHue << 20) | (1020u << 10) | uValue);
    return LuaPushInt(L, int32_t(uRgb | 0xFF000000u));
}

}  // namespace ORB
