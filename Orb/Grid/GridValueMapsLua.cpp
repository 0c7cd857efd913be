// The value-mapping operators of the grid script type: normalize, the exclusion products, invert, interpolate, the affine updates, remap and repack.
#include <cfloat>
#include <map>

#include "Orb/Grid/GridDispatch_Local.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridValueMaps.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Implements script operators that rescale, invert, blend, remap and repack grids. A typical call
// reads and checks its arguments, scans a grid for its extremes where the formula needs them,
// builds an operator record with float lanes and int32 numbers, and runs it over the cells. The
// in-place and new-grid variants share one template and differ in the grid handed to the transform
// as output. Scans run before the first write, because an in-place transform overwrites the cells
// they read. An even side makes the cell count a multiple of four, so a Float32 grid fills whole
// lane blocks.
const char s_szEvenSide[] = "grid->m_packing != TAV::Float32 || grid->m_uSize % 2 == 0";

// out (packing G) = a × M + A where the mask (if any) holds a value above 2^-23, else a; the
// lanes past the last cell keep their value.
template <TAV::EPacking G, TAV::EPacking M>
void AffineLanes(void* pOut, const void* pGrid, const void* pMask, uint32_t n, const GridOp::Affine& op)
{
    for (uint32_t i = 0; i < n; i += 4) {
        GridLanes a = GridLoad4<G>(pGrid, i);
        // Without a mask, the selection is just the lanes that hold cells; with one, the next test
        // removes the lanes past n from the last block.
        GridLanes sel = pMask ? LanesGreater(GridLoad4<M>(pMask, i), GridLanes::Epsilon()) : GridCellLanes(i, n);
        if (i + 4 > n)
            sel = sel & GridCellLanes(i, n);
        // All four lanes are stored, the unselected ones with their old value, so a new output
        // grid also receives the cells the mask leaves out.
        GridStore4<G>(pOut, i, LanesSelect(a, op.Lanes(a), sel));
    }
}

// Reads and writes use the packing of grid, so out must have the same one. Without a mask, Float32
// only fills the template parameter; the null pointer keeps it from being loaded.
void AffineAny(BaseGrid& out, const BaseGrid& grid, const BaseGrid* pMask, const GridOp::Affine& op)
{
    uint32_t n = GridCells(grid);
    GridWithPacking(grid.m_packing, [&](auto g) {
        if (!pMask)
            AffineLanes<g(), TAV::Float32>(out.m_pData, grid.m_pData, nullptr, n, op);
        else
            GridWithPacking(pMask->m_packing, [&](auto m) {
                AffineLanes<g(), m()>(out.m_pData, grid.m_pData, pMask->m_pData, n, op);
            });
    });
}

// Maps the extremes of the grid, or of its masked cells, onto nNewMin and nNewMax with a linear
// formula. On success it returns three values: the grid and the old minimum and maximum, which for
// a Float32 grid are multiplied by nScale and truncated.
template <bool bInPlace>
int l_GridNormalize(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridNormalize";
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    int32_t nNewMin = 0, nNewMax = 100, nScale = kGridScale;
    // The type of the second argument picks the form: a number there means no mask was given and
    // the new range starts at once.
    LuaArgs args = lua_type(L, 2) == LUA_TNUMBER
                       ? ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 1, pGrid, nNewMin, nNewMax, nScale)
                       : ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int, int>(L, 1, pGrid, pMask, nNewMin, nNewMax, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    bool bFloat = pGrid->m_packing == TAV::Float32;
    if (bFloat && pGrid->m_uSize % 2 != 0)
        return LuaFail(L, szBinding, s_szEvenSide, GridNeutral(bInPlace));
    if (pMask && pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, szBinding, "!mask || mask->m_uSize == grid->m_uSize", GridNeutral(bInPlace));
    // Equal bounds would make the multiplier 0 and flatten the cells to a single value.
    if (nNewMin == nNewMax)
        return LuaFail(L, szBinding, "new_min != new_max", GridNeutral(bInPlace));
    GridMinMaxTracker tracker;
    tracker.Reset();
    if (pMask)
        GridScanMinMaxMasked(*pGrid, *pMask, tracker);
    else
        GridScanMinMax(tracker, *pGrid);
    // Mirrors the choice made in the scan: with a Float32 grid or mask the extremes are in the
    // lanes, otherwise in the int32 fields.
    bool bLanes = bFloat || (pMask && pMask->m_packing == TAV::Float32);
    int32_t r1 = 0, r2 = 0;
    bool bSame = false;
    GridOp::Affine op{};
    if (bFloat) {
        if (nScale == 0)
            return LuaFail(L, szBinding, "scale", GridNeutral(bInPlace));
        float lo = tracker.LaneMin(), hi = tracker.LaneMax();
        r1 = LanesTruncate(float(nScale) * lo);
        r2 = LanesTruncate(float(nScale) * hi);
        // With equal extremes the division below has a zero divisor; bSame keeps the transform
        // from using the resulting factors.
        bSame = hi == lo;
        float t = 1.0f / ((hi - lo) * float(nScale));
        // Writes the mapping as x * fMul + fAdd. For extremes 2 and 6, a new range of 0 to 100 and
        // a scale of 1, t is 0.25, fMul is 25 and fAdd is -50, so 2 becomes 0 and 6 becomes 100.
        float fMul = float(int32_t(uint32_t(nNewMax) - uint32_t(nNewMin))) * t;
        float fAdd = (float(nNewMin) * hi - float(nNewMax) * lo) * t;
        op = {GridLanes::Splat(fMul), GridLanes::Splat(fAdd), LanesTruncate(fMul), LanesTruncate(fAdd), 1};
    } else {
        int32_t lo = tracker.m_nMin, hi = tracker.m_nMax;
        // A Float32 mask puts the extremes of an integer grid into the lanes. Minimum above
        // maximum means no cell was selected, and the int32 reset values are kept instead.
        if (bLanes && tracker.LaneMin() <= tracker.LaneMax()) {
            // Exact integers: the lanes only ever held integer cells.
            lo = LanesTruncate(tracker.LaneMin());
            hi = LanesTruncate(tracker.LaneMax());
        }
        // A mask that selects nothing leaves lo and hi at their reset values; it also selects
        // nothing to transform.
        r1 = lo;
        r2 = hi;
        bSame = lo == hi;
        // The unsigned arithmetic makes overflow wrap instead of being undefined. For the reset
        // values left by an empty mask, the difference wraps to 1.
        int32_t nDiv = int32_t(uint32_t(hi) - uint32_t(lo));
        int32_t nMul = int32_t(uint32_t(nNewMax) - uint32_t(nNewMin));
        // The offset is kept undivided so that the division comes last. For extremes 2 and 6 and a
        // new range of 0 to 100, the numbers are mul 100, add -200 and div 4, so a cell of 3 gives
        // (300 - 200) / 4 = 25.
        int32_t nAdd = int32_t(uint32_t(hi) * uint32_t(nNewMin) - uint32_t(lo) * uint32_t(nNewMax));
        // The lane factors already contain the division, while the integer kernels divide by nDiv
        // themselves.
        op = {GridLanes::Splat(float(nMul) / float(nDiv)), GridLanes::Splat(float(nAdd) / float(nDiv)), nMul, nAdd, nDiv};
    }
    auto transform = [&](BaseGrid& out) {
        // With no spread there is nothing to stretch: in place the grid stays as it is, and a new
        // grid still has to be filled with a copy.
        if (bSame) {
            if (&out != pGrid)
                ConvertGrid(out, *pGrid);
            return;
        }
        if (bLanes) {
            AffineAny(out, *pGrid, pMask, op);
            return;
        }
        uint32_t n = GridCells(*pGrid);
        if (pMask) {
            int nPair = GridPairIndex(pGrid->m_packing, pMask->m_packing);
            // The in-place kernel takes grid and mask; the other also takes the output, and copies
            // the cells the mask does not select.
            if (&out == pGrid)
                g_GridSelectKernels.m_AffineMasked[nPair](out.m_pData, pMask->m_pData, int32_t(n), op);
            else
                g_GridSelectKernels.m_AffineMasked3[nPair](out.m_pData, pGrid->m_pData, pMask->m_pData, int32_t(n), op);
            return;
        }
        int nIndex = GridPackingIndex(pGrid->m_packing);
        if (&out == pGrid)
            g_GridConvertKernels.m_AffineDiv[nIndex](out.m_pData, int32_t(n), op);
        else
            g_GridSelectKernels.m_Affine3[nIndex](out.m_pData, pGrid->m_pData, int32_t(n), op);
    };
    GridRunAndPush(L, szBinding, *pGrid, bInPlace, transform);
    // A nil result stands alone, without the two extremes.
    if (lua_isnil(L, -1))
        return 1;
    LuaPushInt(L, r1);
    LuaPushInt(L, r2);
    return 3;
}

// k: the sum of the extremes of the scanned grid, int32 or single precision.
template <bool bInvMul, bool bInPlace>
int l_GridExclude(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridExclude";
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    int32_t nNum = 1, nDiv = 1;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int>(L, 2, pA, pB, nNum, nDiv);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    if (pA->m_packing == TAV::Float32 && pA->m_uSize % 2 != 0)
        return LuaFail(L, szBinding, "grid1->m_packing != TAV::Float32 || grid1->m_uSize % 2 == 0",
                       GridNeutral(bInPlace));
    if (pA->m_uSize != pB->m_uSize)
        return LuaFail(L, szBinding, g_szGridSameSide, GridNeutral(bInPlace));
    if (pA->m_packing != pB->m_packing)
        return LuaFail(L, szBinding, "grid1->m_packing == grid2->m_packing", GridNeutral(bInPlace));
    if (nDiv == 0)
        return LuaFail(L, szBinding, g_szGridDivisor, GridNeutral(bInPlace));
    GridMinMaxTracker tracker;
    tracker.Reset();
    // k comes from the first grid for invmul and from the second for mulinv. It is fixed before
    // the run, so writing the first grid in place cannot change it.
    GridScanMinMax(tracker, bInvMul ? *pA : *pB);
    bool bFloat = pA->m_packing == TAV::Float32;
    // Both sums are computed, but the scan filled only one half of the tracker; bFloat below
    // selects the sum that belongs to it.
    float fK = tracker.LaneMax() + tracker.LaneMin();
    int32_t nK = int32_t(uint32_t(tracker.m_nMin) + uint32_t(tracker.m_nMax));
    const GridRowKernels& k = g_GridRowKernels;
    return GridRunAndPush(L, szBinding, *pA, bInPlace, [&](BaseGrid& out) {
        // A ratio of 1 uses the operators without a ratio, so the multiplication and division by
        // equal numbers are left out.
        if (nNum == nDiv) {
            if constexpr (bInvMul) {
                GridOp::InvMul op = bFloat ? GridOp::InvMul(fK) : GridOp::InvMul(nK);
                GridBinaryDispatch(out, *pA, *pB, op, GridPairKernels<GridOp::InvMul>{&k.m_InvMul, &k.m_InvMul3});
            } else {
                GridOp::MulInv op = bFloat ? GridOp::MulInv(fK) : GridOp::MulInv(nK);
                GridBinaryDispatch(out, *pA, *pB, op, GridPairKernels<GridOp::MulInv>{&k.m_MulInv, &k.m_MulInv3});
            }
        } else if constexpr (bInvMul) {
            GridOp::InvMulScaled op = bFloat ? GridOp::InvMulScaled(fK, nNum, nDiv) : GridOp::InvMulScaled(nK, nNum, nDiv);
            GridBinaryDispatch(out, *pA, *pB, op,
                               GridPairKernels<GridOp::InvMulScaled>{&k.m_InvMulScaled, &k.m_InvMulScaled3});
        } else {
            GridOp::MulInvScaled op = bFloat ? GridOp::MulInvScaled(fK, nNum, nDiv) : GridOp::MulInvScaled(nK, nNum, nDiv);
            GridBinaryDispatch(out, *pA, *pB, op,
                               GridPairKernels<GridOp::MulInvScaled>{&k.m_MulInvScaled, &k.m_MulInvScaled3});
        }
    });
}

// Subtracts each cell from the sum of the grid's extremes, which swaps the two ends and keeps the
// range: the cells 2, 3 and 6 have the sum 8 and become 6, 5 and 2.
template <bool bInPlace>
int l_GridInvert(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridInvert";
    BaseGrid* pGrid = nullptr;
    LuaArgs args = ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    if (pGrid->m_packing == TAV::Float32 && pGrid->m_uSize % 2 != 0)
        return LuaFail(L, szBinding, s_szEvenSide, GridNeutral(bInPlace));
    GridMinMaxTracker tracker;
    tracker.Reset();
    GridScanMinMax(tracker, *pGrid);
    GridOp::ConstMinus op = pGrid->m_packing == TAV::Float32
                                ? GridOp::ConstMinus(tracker.LaneMax() + tracker.LaneMin())
                                : GridOp::ConstMinus(int32_t(uint32_t(tracker.m_nMin) + uint32_t(tracker.m_nMax)));
    return GridRunAndPush(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) {
        GridUnaryDispatch(out, *pGrid, op,
                          GridOneKernels<GridOp::ConstMinus>{g_GridSelectKernels.m_ConstMinus, g_GridSelectKernels.m_ConstMinus3});
    });
}

// Moves each cell of the first grid towards the cell at the same index in the second. The packings
// may differ, since the kernels exist for each pair.
template <bool bInPlace>
int l_GridInterpolate(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridInterpolate";
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    int32_t nPct = 0, nStep = 0, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int, int>(L, 3, pA, pB, nPct, nStep, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    // A target of another side would be read past its end.
    if (pA->m_uSize != pB->m_uSize)
        return LuaFail(L, szBinding, g_szGridSameSide, GridNeutral(bInPlace));
    GridOp::Interpolate op(nPct, nStep, nScale);
    return GridRunAndPush(L, szBinding, *pA, bInPlace, [&](BaseGrid& out) {
        GridBinaryDispatch(out, *pA, *pB, op,
                           GridPairKernels<GridOp::Interpolate>{&g_GridInterpolateKernels.m_Interpolate,
                                                                &g_GridInterpolateKernels.m_Interpolate3});
    });
}

int l_GridAddScaled(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridAddScaled";
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    int32_t nK = 0, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int>(L, 3, pA, pB, nK, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridPushFirstArg);
    if (pA->m_uSize != pB->m_uSize)
        return LuaFail(L, szBinding, g_szGridSameSide, GridPushFirstArg);
    GridOp::AddMul op = GridOp::AddMul::FromScript(nK, nScale);
    // Output and first operand are the same grid, so no kernel for a new grid is supplied.
    GridBinaryDispatch(*pA, *pA, *pB, op, GridPairKernels<GridOp::AddMul>{&g_GridRowKernels.m_AddMul, nullptr});
    return GridPushFirstArg(L);
}

int l_GridMulAdd(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridMulAdd";
    BaseGrid* pGrid = nullptr;
    int32_t nMul = 0, nAdd = 0, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 3, pGrid, nMul, nAdd, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridPushFirstArg);
    // The scale divides both lane factors below, so zero is refused, and negative values with it.
    if (nScale <= 0)
        return LuaFail(L, szBinding, "scale > 0", GridPushFirstArg);
    // The scale goes into the lane factors only; the integer numbers are used as given, with
    // divisor 1. With nMul 3, nAdd 500 and nScale 1000, a cell of 2 becomes 506 in the integer
    // form and 0.506 in the float form.
    GridOp::Affine op{GridLanes::Splat(float(nMul) / float(nScale)), GridLanes::Splat(float(nAdd) / float(nScale)),
                      nMul, nAdd, 1};
    GridUnaryDispatch(*pGrid, *pGrid, op, GridOneKernels<GridOp::Affine>{g_GridConvertKernels.m_Affine, g_GridSelectKernels.m_Affine3});
    return GridPushFirstArg(L);
}

// Computes (x * nMul + nAdd) / nDiv cell by cell: the addend comes last in the argument list but
// is added before the division. The quotient truncates towards zero, so x = -7 with 3, 6 and 1
// gives -20 / 6 = -3.
int l_GridMulDivAddInt(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridMulDivAddInt";
    BaseGrid* pGrid = nullptr;
    int32_t nMul = 0, nDiv = 1, nAdd = 0;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 3, pGrid, nMul, nDiv, nAdd);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridPushFirstArg);
    // Integer division in every packing: a zero divisor is refused.
    if (nDiv == 0)
        return LuaFail(L, szBinding, g_szGridDivisor, GridPushFirstArg);
    uint32_t n = GridCells(*pGrid);
    for (uint32_t i = 0; i < n; ++i) {
        // |v × mul + add| < 2^63, so the 64-bit quotient is exact (−2147483648 ÷ −1 included).
        int64_t r = (int64_t(pGrid->GetInt(i)) * nMul + nAdd) / nDiv;
        // Keeps the low 32 bits of the quotient, so 2147483648 is passed on as -2147483648.
        pGrid->SetInt(i, int32_t(uint32_t(uint64_t(r))));
    }
    return GridPushFirstArg(L);
}

// Replaces cell values through a table of integers and returns nothing to the script on success.
// The whole table is read before the first cell changes, so a table that cannot be read leaves the
// grid untouched.
int l_GridRemap(lua_State* L)
{
    const char* szBinding = "ORB::l_GridRemap";
    int32_t nDefault = 0;
    // The default counts only when the third argument is a number that reads as an int. Otherwise
    // cells without an entry keep their value, which differs from a default of 0.
    bool bDefault = lua_gettop(L) >= 3 && lua_type(L, 3) == LUA_TNUMBER &&
                    LuaArgTraits<int>::Read(L, 3, nDefault) == nullptr;
    BaseGrid* pGrid = nullptr;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*>(L, 2, pGrid);
    std::map<int32_t, int32_t> map;
    const char* szReason = args.m_szError;
    if (!szReason && !LuaReadIntMap(L, 2, map))
        szReason = g_szLuaArgMismatch;
    if (szReason)
        return LuaFail(L, szBinding, szReason, LuaNeutral::Nil);
    uint32_t n = GridCells(*pGrid);
    for (uint32_t i = 0; i < n; ++i) {
        // Each cell is looked up once, by its old value, so entries do not chain: with 1 to 2 and
        // 2 to 3, a cell of 1 becomes 2.
        auto it = map.find(pGrid->GetInt(i));
        if (it != map.end())
            pGrid->SetInt(i, it->second);
        else if (bDefault)
            pGrid->SetInt(i, nDefault);
    }
    return 0;
}

// The repacked grid and the bits per cell of the grid itself; nothing for a width that is no
// packing.
using GridRepacked = std::optional<std::tuple<BaseGrid*, int32_t>>;

// Leaves the source grid unchanged and returns a new one. Omitted numbers mean 32 bits and a ratio
// of 1 to 1.
LuaResult<GridRepacked> GridRepackTo(BaseGrid* pGrid, std::optional<int32_t> nBits, std::optional<int32_t> nMulArg,
                                     std::optional<int32_t> nDivArg)
{
    const int32_t nMul = nMulArg.value_or(1), nDiv = nDivArg.value_or(1);
    if (nMul == 0)
        return LuaFailure{"nMul != 0"};
    if (nDiv == 0)
        return LuaFailure{"nDiv != 0"};
    // A negative packing marks an unsupported width. That is an empty result and not a failure,
    // unlike a zero in the ratio or a grid that could not be created.
    int32_t nPacking = PackingForBits(nBits.value_or(32));
    if (nPacking < 0)
        return GridRepacked();
    BaseGrid* pOut = RepackGrid(*pGrid, nPacking, nMul, nDiv);
    if (!pOut)
        return LuaFailure{g_szGridNoMemory};
    return GridRepacked(std::tuple(pOut, pGrid->GetBitsPerCell()));
}

}  // namespace

// In the order of the grid type's method table.
const luaL_Reg g_GridValueMapMethods[] = {
    {"normalize", l_GridNormalize<false>},
    {"invert", l_GridInvert<false>},
    {"interpolate", l_GridInterpolate<false>},
    LuaBind<"repack", GridRepackTo, "ORB::lua_Repack", LuaNeutral::Nil>,
    {"mulinv", l_GridExclude<false, false>},
    {"invmul", l_GridExclude<true, false>},
    {"addmul_i", l_GridAddScaled},
    {"muladd_i", l_GridMulAdd},
    {"normalize_i", l_GridNormalize<true>},
    {"invert_i", l_GridInvert<true>},
    {"muldivadd_i_int", l_GridMulDivAddInt},
    {"interpolate_i", l_GridInterpolate<true>},
    {"mulinv_i", l_GridExclude<false, true>},
    {"invmul_i", l_GridExclude<true, true>},
    {"remap", l_GridRemap},
    {nullptr, nullptr}};

}  // namespace ORB
