// The numeric-map and measure bindings of the grid script type: round, sqrt, reciproc, sin and their in-place forms, outline, offset, level and fraction.
#include <cstring>

#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridNumeric.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Lets scripts call the grid maps and measures, with argument checks in front of the numeric code.
// A binding reads its arguments, finds the first reason to refuse them and either reports it with
// a neutral result or runs the computation. The maps and the outline exist in two forms chosen by
// a template flag: one gives a new grid, the other overwrites the argument. Nothing is written to
// a grid before the checks have passed. The table at the end ties script names to these functions.
const char s_szEvenFloat[] = "gSrc->m_packing != TAV::Float32 || gSrc->m_uSize % 2 == 0";
const char s_szFloatOrShort[] = "gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16";
const char s_szFloat[] = "g->m_packing == TAV::Float32";

// The two preconditions shared by sqrt, reciproc and sin; null when both hold.
const char* CheckMapPacking(const BaseGrid& grid)
{
    // The reason texts spell out the condition that failed. This one reads as an implication: a
    // Float32 grid must have an even side, while other packings skip the test.
    if (grid.m_packing == TAV::Float32 && grid.m_uSize % 2 != 0)
        return s_szEvenFloat;
    if (grid.m_packing != TAV::Float32 && grid.m_packing != TAV::Int16)
        return s_szFloatOrShort;
    return nullptr;
}

template <bool bInPlace>
int l_GridRound(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridRound";
    BaseGrid* pGrid = nullptr;
    int32_t nPrecision = 1;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int>(L, 1, pGrid, nPrecision);
    const char* szReason = args.m_szError;
    // The tests are chained on szReason, so the first failure is the one reported and pGrid is
    // dereferenced only after a successful read. Odd sides are accepted here, unlike in sqrt.
    if (!szReason && nPrecision <= 0)
        szReason = "precision > 0";
    if (!szReason && pGrid->m_packing != TAV::Float32)
        szReason = "gSrc->m_packing == TAV::Float32";
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    return GridRunAndPush(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) { GridRound(out, *pGrid, nPrecision); });
}

template <bool bInPlace>
int l_GridSqrt(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridSqrt";
    BaseGrid* pGrid = nullptr;
    bool bFlag = true;  // read and checked, but both values compute the same roots
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, bool>(L, 1, pGrid, bFlag);
    // CheckMapPacking dereferences the grid, so it may run only when reading the arguments
    // succeeded.
    const char* szReason = args.m_szError ? args.m_szError : CheckMapPacking(*pGrid);
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    return GridRunAndPush(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) { GridSqrt(out, *pGrid); });
}

// grid [, integer a [, integer b [, flag]]] for reciproc (num, den, approx) and sin (unity, scale,
// fast): the packing is checked, then checkInts(a, b) gives the reason the integers are refused or
// null; pfnRun computes the map.
template <bool bInPlace, class CheckInts>
int GridMapIntsFlag(lua_State* L, const char* szBinding, int32_t a, int32_t b, CheckInts checkInts,
                    void (*pfnRun)(BaseGrid&, const BaseGrid&, int32_t, int32_t, bool))
{
    BaseGrid* pGrid = nullptr;
    // When the script omits the flag, the quicker variant runs: the estimate for reciproc, the
    // short polynomial for sin.
    bool bFlag = true;
    // a and b come in holding the caller's defaults, and the reader replaces those the script
    // supplies.
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, bool>(L, 1, pGrid, a, b, bFlag);
    const char* szReason = args.m_szError ? args.m_szError : CheckMapPacking(*pGrid);
    if (!szReason)
        szReason = checkInts(a, b);
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    return GridRunAndPush(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) { pfnRun(out, *pGrid, a, b, bFlag); });
}

template <bool bInPlace>
int l_GridReciproc(lua_State* L)
{
    // No integer pair is refused. The defaults 100 and 100 give a plain 1 ÷ x on Float32, while an
    // Int16 cell of 4 becomes 100 ÷ 4 = 25.
    return GridMapIntsFlag<bInPlace>(
        L, "ORB::lua_GridReciproc", 100, 100, [](int32_t, int32_t) -> const char* { return nullptr; }, GridReciproc);
}

template <bool bInPlace>
int l_GridSin(lua_State* L)
{
    // nUnity is a divisor in GridSin, so 0 has to be stopped here; it is tested first and is the
    // reason given when both are bad.
    const auto checkInts = [](int32_t nUnity, int32_t nScale) -> const char* {
        if (nUnity <= 0)
            return "nUnity > 0";
        return nScale <= 0 ? "nScale > 0" : nullptr;
    };
    return GridMapIntsFlag<bInPlace>(L, "ORB::lua_GridSin", 100, 100, checkInts, GridSin);
}

template <bool bInPlace>
int l_GridOutline(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridOutline";
    BaseGrid* pGrid = nullptr;
    // The default threshold is 50 ÷ 100, so Float32 cells above 0.5 count as set.
    int32_t nNum = 50, nDen = 100;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 1, pGrid, nNum, nDen);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    // Even the in-place form computes into a separate grid, because a cell's test needs the
    // unmodified values of its neighbours.
    BaseGrid* pOut = GridOutline(*pGrid, nNum, nDen);
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, GridNeutral(bInPlace));
    if (!bInPlace)
        return PushGrid(L, pOut);
    // The copy fits because the outline has the source's packing and side. An empty grid has
    // nothing to copy.
    if (pGrid->m_uBufferSize)
        std::memcpy(pGrid->m_pData, pOut->m_pData, pGrid->m_uBufferSize);
    // The temporary grid was not passed to Lua, so it is freed here before the script's own
    // argument is returned.
    delete pOut;
    return GridPushFirstArg(L);
}

int l_GridOffset(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridOffset";
    BaseGrid* pGrid = nullptr;
    int32_t dx = 0, dy = 0;
    LuaArgs args = ReadLuaArgs<BaseGrid*, int, int>(L, pGrid, dx, dy);
    if (args.m_szError) {
        // A refused call still yields a value: after the report the script gets its first argument
        // back, so a chained expression can go on with the unshifted grid.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return GridPushArgAsRead(L, pGrid);
    }
    if (pGrid->m_packing != TAV::Float32) {
        LuaFail(L, szBinding, s_szFloat, LuaNeutral::Nothing);
        return PushGrid(L, pGrid);
    }
    BaseGrid* pOut = GridOffset(*pGrid, dx, dy);
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    return PushGrid(L, pOut);
}

int l_GridLevel(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridLevel";
    BaseGrid* pGrid = nullptr;
    // With fewer than three arguments hi stays at −100, below lo, which switches the range filter
    // off and counts the whole grid.
    int32_t nPct = 0, nLo = 0, nHi = -100, nDen = 100;
    LuaArgs args;
    if (lua_gettop(L) < 3) {
        args = ReadLuaArgs<BaseGrid*, int>(L, pGrid, nPct);
    } else {
        // From three arguments on the filter defaults to 0..100: a call with percentage 50 and lo
        // 10 counts Float32 cells from 0.10 to 1.00.
        nHi = 100;
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 3, pGrid, nPct, nLo, nHi, nDen);
    }
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    const char* szReason = nullptr;
    if (pGrid->m_packing != TAV::Int16 && pGrid->m_packing != TAV::Float32)
        szReason = "g->m_packing == TAV::Int16 || g->m_packing == TAV::Float32";
    else if (nDen <= 0)
        szReason = "scale > 0";
    if (szReason)
        return LuaFail(L, szBinding, szReason, LuaNeutral::False);
    // 1024 bins resolve the level to about 1/1023 of the span between the grid's extremes.
    return LuaPushInt(L, GridLevel(*pGrid, nPct, nLo, nHi, nDen, 1024));
}

LuaResult<int32_t> GridFractionOf(BaseGrid* pGrid, int32_t nLo, std::optional<int32_t> nHi,
                                  std::optional<int32_t> nScaleArg)
{
    const int32_t nScale = nScaleArg.value_or(kGridScale);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFailure{s_szFloat};
    if (pGrid->m_uSize % 2 != 0)
        return LuaFailure{"g->m_uSize % 2 == 0"};
    if (nScale <= 0)
        return LuaFailure{"nScale > 0"};
    // A missing upper bound becomes INT32_MIN, which no nLo is below, so GridFraction counts the
    // cells equal to nLo instead of a range.
    return GridFraction(*pGrid, nLo, nHi.value_or(INT32_MIN), nScale);
}

}  // namespace

// The suffix _i marks the in-place forms. Both forms report errors under the same binding name, so
// a message does not tell which was called.
const luaL_Reg g_GridNumericMethods[] = {
    {"round", l_GridRound<false>},
    {"round_i", l_GridRound<true>},
    {"sqrt", l_GridSqrt<false>},
    {"sqrt_i", l_GridSqrt<true>},
    {"reciproc", l_GridReciproc<false>},
    {"reciproc_i", l_GridReciproc<true>},
    {"sin", l_GridSin<false>},
    {"sin_i", l_GridSin<true>},
    {"outline", l_GridOutline<false>},
    {"outline_i", l_GridOutline<true>},
    {"offset", l_GridOffset},
    {"level", l_GridLevel},
    LuaBind<"fraction", GridFractionOf, "ORB::lua_GridFraction", LuaNeutral::Zero>,
    {nullptr, nullptr}};

}  // namespace ORB
