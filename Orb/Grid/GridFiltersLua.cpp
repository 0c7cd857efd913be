// The neighbourhood bindings of the grid script type: filter, blur, the morphology methods, ApplyNeighbourDiff, gradient, slope, extrem and orientation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Orb/Grid/GridFilters.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Lets Lua scripts run neighbourhood operations on grids. A binding reads its arguments, checks
// the packing, side and count rules its kernel relies on, and hands the broken rule to LuaFail as
// text, so the checks have to come before the kernel call. Repeated filtering and morphology go
// through RunPasses, which owns the intermediate grids, while the other bindings make a single
// kernel call. Where a binding has a bInPlace parameter, true returns the script's own first
// argument and false pushes a new grid. The method table at the end ties script names to these
// instantiations.
const char s_szFloat[] = "g->m_packing == TAV::Float32";

// Passes of op (fn(out, src)) through two alternating buffers: the first pass makes a new grid,
// the second writes into the grid itself (in place) or a second new grid, and every later pass
// into the destination of two passes earlier. Returns the last destination (the grid itself
// in place, after copying), or null when memory runs out; the other buffer is deleted.
template <class Fn>
BaseGrid* RunPasses(BaseGrid& grid, bool bInPlace, uint64_t uPasses, Fn fn)
{
    // Needs at least one pass: with none, the loop is skipped and the source grid itself would be
    // returned as if it were a new one, so the callers deal with a count of zero first.
    BaseGrid* pSrc = &grid;
    BaseGrid* pSpare = nullptr;  // the destination of two passes earlier
    BaseGrid* pOwned[2] = {nullptr, nullptr};
    // Three passes in place run grid to A, A to grid, grid to A, and A is then copied back. Three
    // passes into a new grid run grid to A, A to B, B to A, and B is deleted. Source and
    // destination differ in every pass, as the filter and morphology kernels require.
    for (uint64_t i = 0; i < uPasses; ++i) {
        BaseGrid* pDst = pSpare;
        if (i == 1 && bInPlace) {
            pDst = &grid;
        } else if (i < 2) {
            // Every pass (filter, erosion, dilation) stores every cell of its destination.
            pDst = CreateGridForOverwrite(grid.m_packing, int32_t(grid.m_uSize));
            // In place, only pass 0 allocates, so running out of memory leaves the script's grid
            // unchanged. Otherwise pass 1 can fail too, and the first buffer has to be released
            // here.
            if (!pDst) {
                delete pOwned[0];
                return nullptr;
            }
            pOwned[i] = pDst;
        }
        fn(uint64_t(i), *pDst, *pSrc);
        pSpare = pSrc;
        pSrc = pDst;
    }
    BaseGrid* pLast = pSrc;
    // A grid of side 0 has no buffer to copy from or to.
    if (bInPlace && pLast != &grid && grid.m_uBufferSize)
        std::memcpy(grid.m_pData, pLast->m_pData, grid.m_uBufferSize);
    // In place both entries go, since the result now lives in the grid; otherwise the last
    // destination survives and passes to the caller.
    for (BaseGrid* p : pOwned)
        if (p != pLast || bInPlace)
            delete p;
    return bInPlace ? &grid : pLast;
}

template <bool bInPlace>
int l_GridFilter(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridFilter";
    // Reused by every call; calls are serialised by the script lock.
    static std::vector<int32_t> s_Kernel;
    // The vector outlives the call, so weights left by an earlier script call must be dropped
    // before the size check below counts them.
    s_Kernel.clear();
    BaseGrid *pGrid = nullptr, *pMask = nullptr;
    LuaStackRef table;
    int32_t nDiv = 0, nPasses = 1;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, LuaTableArg, int, int, BaseGrid*>(L, 2, pGrid, table, nDiv, nPasses, pMask);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    LuaReadIntArray(L, 2, s_Kernel);
    // The filter reads both grids as Float32 cells of one side and needs all nine weights.
    const char* szReason = nullptr;
    if (pGrid->m_packing != TAV::Float32)
        szReason = "gSrc->m_packing == TAV::Float32";
    else if (pMask && (pMask->m_packing != TAV::Float32 || pMask->m_uSize != pGrid->m_uSize))
        szReason = "!mask || (mask->m_packing == TAV::Float32 && mask->m_uSize == gSrc->m_uSize)";
    else if (s_Kernel.size() < 9)
        szReason = "kernel has 9 numbers";
    else if (nDiv < 0)
        szReason = "div >= 0";
    else if (nPasses < 0)
        szReason = "passes >= 0";
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    // Handled before the divisor is derived, so zero passes succeed even when the weights add up
    // to nothing usable.
    if (nPasses == 0) {
        if (bInPlace)
            return GridPushFirstArg(L);
        BaseGrid* pCopy = pGrid->Clone();
        return pCopy ? PushGrid(L, pCopy) : LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    }
    // A divisor of 0 asks for the sum of the nine weights. Weights 1 2 1 2 4 2 1 2 1 give 16, so
    // the centre coefficient becomes 4 / 16 = 0.25. The sum is formed unsigned because signed
    // overflow is undefined, and a sum below 1 is refused, which also keeps zero out of the
    // reciprocal.
    if (nDiv == 0) {
        for (int j = 0; j < 9; ++j)
            nDiv = int32_t(uint32_t(nDiv) + uint32_t(s_Kernel[size_t(j)]));
        if (nDiv < 1)
            return LuaFail(L, szBinding, "div > 0", GridPushFirstArg);
    }
    float fRecip = 1.0f / float(nDiv);
    float c[9];
    for (int j = 0; j < 9; ++j)
        c[j] = float(s_Kernel[size_t(j)]) * fRecip;
    // The mask applies in every pass, blending that pass's result with that pass's source, not
    // with the original grid.
    BaseGrid* pOut = RunPasses(*pGrid, bInPlace, uint64_t(nPasses),
                               [&](uint64_t, BaseGrid& out, const BaseGrid& src) { GridFilter(out, src, c, pMask); });
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, GridNeutral(bInPlace));
    return bInPlace ? GridPushFirstArg(L) : PushGrid(L, pOut);
}

template <bool bInPlace>
int l_GridBlur(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridBlur";
    BaseGrid *pGrid = nullptr, *pMask = nullptr;
    int32_t r = 1;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, BaseGrid*>(L, 2, pGrid, r, pMask);
    // The later tests run only while no reason is set, because the grid pointers may be used only
    // after the arguments were read successfully.
    const char* szReason = args.m_szError;
    if (!szReason && pGrid->m_packing != TAV::Float32)
        szReason = s_szFloat;
    if (!szReason && pMask && pMask->m_packing != TAV::Float32)
        szReason = "!mask || mask->m_packing == TAV::Float32";
    // A mask of another side would be read past its cells.
    if (!szReason && pMask && pMask->m_uSize != pGrid->m_uSize)
        szReason = "!mask || mask->m_uSize == g->m_uSize";
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    int32_t n = int32_t(pGrid->m_uSize);
    // The lower bound is applied first so that the side has the last word. On a side of 8 a
    // request of 0 becomes 1 and 20 becomes 7; on a side of 1 the radius is 0.
    r = std::min(std::max(r, 1), n - 1);
    return GridRunAndPush<true>(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) {
        if (pMask)
            GridBoxBlurMasked(out, *pGrid, *pMask, r);
        else
            GridBoxBlur(out, *pGrid, r);
    });
}

// Compile-time choice for l_GridMorph. Open is erosion followed by dilation, Close the reverse;
// the other two have a single stage.
enum class EMorph { Erode, Dilate, Open, Close };

template <EMorph op, bool bInPlace>
int l_GridMorph(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridMorph";
    BaseGrid* pGrid = nullptr;
    // The second count matters only to Open and Close, where zero or a negative value means the
    // same number as the first.
    int32_t nCount = 1, nCount2 = 0;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 1, pGrid, nCount, nCount2);
    const char* szReason = args.m_szError;
    if (!szReason && nCount < 0)
        szReason = "nCountApply >= 0";
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    // Tests the first count alone: opening with counts 0 and 3 gives the grid back unchanged,
    // without running the second stage.
    if (nCount == 0) {
        if (bInPlace)
            return GridPushFirstArg(L);
        BaseGrid* pCopy = pGrid->Clone();
        return pCopy ? PushGrid(L, pCopy) : LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    }
    // After the first pass every cell is 0 or 1 and the edge keeps its value; each later pass
    // grows (dilation) or shrinks (erosion) the set by one cell, so within side passes a run
    // stops changing. Longer runs, which no instruction count could interrupt, end there.
    const uint64_t uStable = std::max<uint64_t>(pGrid->m_uSize, 1);
    uint64_t uFirst = std::min<uint64_t>(uint64_t(nCount), uStable), uSecond = 0;
    if (op == EMorph::Open || op == EMorph::Close)
        uSecond = std::min<uint64_t>(uint64_t(nCount2 > 0 ? nCount2 : nCount), uStable);
    bool bErodeFirst = op == EMorph::Erode || op == EMorph::Open;
    BaseGrid* pOut = RunPasses(*pGrid, bInPlace, uFirst + uSecond, [&](uint64_t i, BaseGrid& out, const BaseGrid& src) {
        // For Open with counts 2 and 3, passes 0 and 1 erode and passes 2 to 4 dilate; Close flips
        // both. With a single stage the index stays below uFirst, so the operation does not
        // change.
        if ((i < uFirst) == bErodeFirst)
            GridErode(out, src);
        else
            GridDilate(out, src);
    });
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, GridNeutral(bInPlace));
    return bInPlace ? GridPushFirstArg(L) : PushGrid(L, pOut);
}

template <bool bInPlace>
int l_ApplyNeighbourDiff(lua_State* L)
{
    const char* szBinding = "ORB::lua_ApplyNeighbourDiff";
    BaseGrid* pGrid = nullptr;
    bool bDiff = false;
    LuaArgs args = ReadLuaArgs<BaseGrid*, bool>(L, pGrid, bDiff);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing == TAV::UInt1)
        return LuaFail(L, szBinding, "gSrc->m_packing != TAV::UInt1", LuaNeutral::Nil);
    // The kernels below rewrite the cells they are given, so the variant that must spare the
    // source works on a clone.
    BaseGrid* pOut = bInPlace ? pGrid : pGrid->Clone();
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    int32_t n = int32_t(pOut->m_uSize);
    if (pOut->m_packing == TAV::Int8)
        GridNeighbourDiffInt8(static_cast<int8_t*>(pOut->m_pData), n, bDiff);
    else if (pOut->m_packing == TAV::Int16)
        GridNeighbourDiffInt16(static_cast<int16_t*>(pOut->m_pData), n, bDiff);
    else
        GridNeighbourDiffFloat32(static_cast<float*>(pOut->m_pData), n, bDiff);
    return bInPlace ? GridPushFirstArg(L) : PushGrid(L, pOut);
}

int l_GridGradient(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridGradient";
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nMaxPoints = -1, nIgnore = -1;
    bool bDescend = false;
    LuaArgs args;
    // Accepts either grid, x, y or grid, point, with the same optional arguments behind. The type
    // of the second argument decides, and the point is read only once the arguments were accepted.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, bool, int, int>(L, 3, pGrid, x, y, bDescend, nMaxPoints, nIgnore);
    } else {
        TAV::Point* pPoint = nullptr;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point*, bool, int, int>(L, 2, pGrid, pPoint, bDescend, nMaxPoints, nIgnore);
        if (!args.m_szError) {
            x = pPoint->x;
            y = pPoint->y;
        }
    }
    const char* szReason = args.m_szError;
    if (!szReason && pGrid->m_packing != TAV::Float32 && pGrid->m_packing != TAV::Int16)
        szReason = "gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16";
    // Only -1 means no limit; 0 and other negative values are refused.
    if (!szReason && nMaxPoints != -1 && nMaxPoints <= 0)
        szReason = "maxpts == -1 || maxpts > 0";
    if (szReason)
        return LuaFail(L, szBinding, szReason, LuaNeutral::EmptyString);
    // Only a size hint for the table, which still grows if the walk is longer. Side 512 without a
    // limit reserves 1024 slots, a limit of 10 reserves 10. Doubling in 64 bits avoids overflow.
    int32_t nRoom = int32_t(std::min<int64_t>(2 * int64_t(pGrid->m_uSize), nMaxPoints == -1 ? INT32_MAX : nMaxPoints));
    lua_createtable(L, nRoom, 0);
    LuaStackRef table{L, lua_gettop(L)};
    std::vector<TAV::Point> points;
    GridGradientWalk(*pGrid, x, y, bDescend, nMaxPoints, nIgnore, points);
    // Lua sequences start at 1. A start outside the grid yields no points, so the script receives
    // an empty table rather than an error.
    for (size_t k = 0; k < points.size(); ++k)
        table.SetPoint(int32_t(k + 1), points[k]);
    return 1;
}

template <bool bExtrem>
int l_GridMagnitude(lua_State* L)
{
    const char* szBinding = bExtrem ? "ORB::lua_GridExtrem" : "ORB::lua_GridSlope";
    BaseGrid* pGrid = nullptr;
    int32_t nMul = 100, nDiv = 100;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 1, pGrid, nMul, nDiv);
    if (args.m_szError) {
        // Reports the error without a result of its own; the value returned to the script comes
        // from the next call.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return GridPushArgAsRead(L, pGrid);
    }
    const char* szReason = pGrid->m_packing != TAV::Float32 ? s_szFloat : nDiv == 0 ? "nScale" : nullptr;
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridPushFirstArg);
    // Uses the zero-filling creation because GridSlope and GridExtrem expect a cleared
    // destination.
    BaseGrid* pOut = CreateGrid(TAV::Float32, int32_t(pGrid->m_uSize));
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    // Dividing as floats keeps fractions: 50 over 200 gives 0.25, then 0.0625 after the fixed
    // quarter. The defaults give 0.25.
    float fFactor = float(nMul) / float(nDiv) * 0.25f;
    if (bExtrem)
        GridExtrem(*pOut, *pGrid, fFactor);
    else
        GridSlope(*pOut, *pGrid, fFactor);
    return PushGrid(L, pOut);
}

int l_GridOrientation(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridOrientation";
    BaseGrid* pGrid = nullptr;
    int32_t r = 0;
    LuaArgs args = ReadLuaArgs<BaseGrid*, int>(L, pGrid, r);
    if (args.m_szError) {
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return GridPushArgAsRead(L, pGrid);
    }
    // The toroidal window holds each cell once at most; the blur clamps its radius the same way.
    r = std::min(r, int32_t(pGrid->m_uSize) - 1);
    // The kernel creates the result grid itself, so null here means memory ran out.
    BaseGrid* pOut = GridOrientation(*pGrid, r);
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    return PushGrid(L, pOut);
}

}  // namespace

// Names ending in _i select the in-place instantiation. The null pair must stay last, since it
// marks the end of the list for Lua's registration.
const luaL_Reg g_GridFilterMethods[] = {
    {"filter", l_GridFilter<false>},
    {"filter_i", l_GridFilter<true>},
    {"blur", l_GridBlur<false>},
    {"blur_i", l_GridBlur<true>},
    {"erode", l_GridMorph<EMorph::Erode, false>},
    {"dilate", l_GridMorph<EMorph::Dilate, false>},
    {"open", l_GridMorph<EMorph::Open, false>},
    {"close", l_GridMorph<EMorph::Close, false>},
    {"erode_i", l_GridMorph<EMorph::Erode, true>},
    {"dilate_i", l_GridMorph<EMorph::Dilate, true>},
    {"open_i", l_GridMorph<EMorph::Open, true>},
    {"close_i", l_GridMorph<EMorph::Close, true>},
    {"ApplyNeighbourDiff", l_ApplyNeighbourDiff<false>},
    {"ApplyNeighbourDiff_i", l_ApplyNeighbourDiff<true>},
    {"gradient", l_GridGradient},
    {"slope", l_GridMagnitude<false>},
    {"extrem", l_GridMagnitude<true>},
    {"orientation", l_GridOrientation},
    {nullptr, nullptr}};

}  // namespace ORB
