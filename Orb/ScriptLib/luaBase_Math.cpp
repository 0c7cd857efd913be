// Base utilities for integer math: absolute value, roots, rounding, extremes, angles and trigonometry, bit operations, flag words and the rating change.
#include <cmath>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// An argument of the bit functions: a number or numeric string, anything else 0.
uint32_t BitArg(lua_State* L, int i)
{
    return uint32_t(lua_tointeger(L, i));
}

int PushBits(lua_State* L, uint32_t u)
{
    return LuaPushInt(L, int32_t(u));
}

int32_t Wrap(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// Smallest (bSmallest) or largest of at least one integer argument.
int Extreme(lua_State* L, bool bSmallest)
{
    const int nCount = lua_gettop(L);
    if (nCount < 1) {
        LuaReportError(1, L, "Invalid number of arguments at least 1 expected, got 0");
        return LuaPushInt(L, 0);
    }
    int32_t nBest = 0;
    for (int i = 1; i <= nCount; ++i) {
        int32_t n = 0;
        if (LuaGetInt(i, L, n)) {
            LuaReportError(1, L, "");
            return LuaPushInt(L, 0);
        }
        if (i == 1 || (bSmallest ? n < nBest : n > nBest))
            nBest = n;
    }
    return LuaPushInt(L, nBest);
}

}  // namespace

int32_t AbsWrapping(int32_t n)
{
    // Negated in unsigned arithmetic: -2147483648 has no positive form and stays itself.
    return n < 0 ? Wrap(-int64_t(n)) : n;
}

LuaResult<int32_t> SqrtOfInt(int32_t n)
{
    if (n < 0)
        return LuaFailure{"n >= 0"};
    return int32_t(TAV::Sqrt(uint32_t(n)));
}

std::tuple<int32_t, int32_t> SinCosOf(int32_t nAngle)
{
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(nAngle, nSin, nCos);
    return {nSin, nCos};
}

int l_Round(lua_State* L)
{
    int32_t n = 0, g = 0;
    LuaArgs args = ReadLuaArgs<int, int>(L, n, g);
    if (args.m_szError)
        return LuaFail(L, "ORB::l_Round", args.m_szError, LuaNeutral::Zero);
    if (g < 1) {
        LuaFail(L, "ORB::l_Round", "granularity > 0", LuaNeutral::Nothing);
        return LuaPushInt(L, n);
    }
    // The half step is added in 32 bits and wraps at the ends of the range, as script
    // arithmetic does; the product then fits again.
    const int32_t nShifted = n >= 0 ? Wrap(int64_t(n) + g / 2) : Wrap(int64_t(n) - g / 2);
    return LuaPushInt(L, g * (nShifted / g));
}

int l_xor(lua_State* L)
{
    return LuaPushBool(L, (lua_toboolean(L, 1) != 0) != (lua_toboolean(L, 2) != 0));
}

int l_band(lua_State* L)
{
    const int nCount = lua_gettop(L);
    uint32_t u = nCount ? ~0u : 0u;
    for (int i = 1; i <= nCount; ++i)
        u &= BitArg(L, i);
    return PushBits(L, u);
}

int l_bor(lua_State* L)
{
    uint32_t u = 0;
    for (int i = 1, nCount = lua_gettop(L); i <= nCount; ++i)
        u |= BitArg(L, i);
    return PushBits(L, u);
}

int l_bxor(lua_State* L)
{
    uint32_t u = 0;
    for (int i = 1, nCount = lua_gettop(L); i <= nCount; ++i)
        u ^= BitArg(L, i);
    return PushBits(L, u);
}

int l_bnot(lua_State* L)
{
    return PushBits(L, ~BitArg(L, 1));
}

int l_maskset(lua_State* L)
{
    const uint32_t uMask = BitArg(L, 2);
    return PushBits(L, (BitArg(L, 1) & ~uMask) | (BitArg(L, 3) & uMask));
}

int l_shift(lua_State* L)
{
    const uint32_t uValue = BitArg(L, 1);
    if (!lua_isnumber(L, 2))
        return PushBits(L, uValue);
    const int32_t n = lua_tointeger(L, 2);
    // Counts are taken modulo 32 (a shift by 32 leaves the value as it is).
    if (n >= 1)
        return PushBits(L, uValue << (uint32_t(n) & 31));
    return PushBits(L, uValue >> ((0u - uint32_t(n)) & 31));
}

bool IsFlagSet(int32_t nFlags, int32_t nMask)
{
    return (nFlags & nMask) != 0;
}

int l_FlagSet(lua_State* L)
{
    return l_bor(L);
}

int l_FlagClear(lua_State* L)
{
    uint32_t u = BitArg(L, 1);
    for (int i = 2, nCount = lua_gettop(L); i <= nCount; ++i)
        u &= ~BitArg(L, i);
    return PushBits(L, u);
}

int l_Min(lua_State* L)
{
    return Extreme(L, true);
}

int l_Max(lua_State* L)
{
    return Extreme(L, false);
}

int l_Clamp(lua_State* L)
{
    const int32_t x = luaL_checkinteger(L, 1);
    const int32_t lo = luaL_checkinteger(L, 2);
    const int32_t hi = luaL_checkinteger(L, 3);
    return LuaPushInt(L, x < lo ? lo : (x < hi ? x : hi));
}

int l_GetEloRatingChange(lua_State* L)
{
    const int32_t D = lua_tointeger(L, 1);
    const int32_t P = lua_tointeger(L, 2);
    const int32_t N = lua_tointeger(L, 3);
    int32_t K = lua_tointeger(L, 4);
    if (K == 0)
        K = 1;
    float F = 10.0f;
    if (N > 0 && int64_t(P) > 10 * int64_t(N))
        F = 10.0f * std::log10(float(P) / float(N));
    // K·400 in 64 bits: in 32 bits a factor such as 2^28 makes it 0.
    const int64_t e = int64_t(D) / (int64_t(K) * 400);
    float W = 1.0f, fBase = 10.0f;
    for (uint64_t uExp = uint64_t(e < 0 ? -e : e); uExp; uExp >>= 1, fBase *= fBase)
        if (uExp & 1)
            W *= fBase;
    if (e < 0)
        W = 1.0f / W;
    const float c = float(K) * F / (W + 1.0f);
    // Saturating conversion: a huge factor must not overflow the integer result.
    return LuaPushFloat(L, c >= 0 ? c + 0.5f : c - 0.5f);
}

}  // namespace ORB
