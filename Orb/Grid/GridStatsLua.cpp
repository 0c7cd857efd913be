// The statistics and search methods of the grid script type: minmax, average, stddev, histogram, equals, FirstPos, foreach, RandomPos, GetPositiveCells, minmaxdist, FindLocalMax and FindLocalMin.
#include <cfloat>
#include <climits>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Orb/Grid/GridBrushKernels.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Measures and searches grids for Lua: extremes, means, histograms, comparisons, value searches,
// random picks and callbacks per cell. A handler settles which argument form it was given, checks
// what its scan relies on, such as packing, side or mask, and then goes over the cells. For
// extremes and sums, Float32 grids use four-lane scans that decide how ties and rounding come out,
// while integer grids take plain loops or a bit count. Float values cross to Lua as integers
// multiplied by a scale. GridCallCellFunc, near the end, is how foreach hands a cell to a script
// function.
struct LuaRandArg {};

}  // namespace

// Lets a random state stand in an argument list. A value that yields no state counts as a type
// mismatch and leaves the destination unwritten.
template <>
struct LuaArgTraits<LuaRandArg> {
    using Dest = TAV::MTState*;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        TAV::MTState* p = LuaGetRandState(i, L);
        if (!p)
            return g_szLuaArgMismatch;
        d = p;
        return nullptr;
    }
};

namespace {

const char s_szMinMax[] = "ORB::lua_GridMinMax";
const char s_szAverage[] = "ORB::lua_GridAverage";
const char s_szStdDev[] = "ORB::lua_GridStandardDeviation";
const char s_szHistogram[] = "ORB::lua_GridHistogram";
const char s_szEquals[] = "ORB::lua_GridEquals";
const char s_szForEach[] = "ORB::lua_GridForEach";
const char s_szRandomPos[] = "ORB::lua_GridRandomPos";
const char s_szPositiveCells[] = "ORB::lua_GetPositiveCells";
const char s_szDistMinMax[] = "ORB::lua_GridDistMinMax";
const char s_szSide[] = "grid->m_uSize > 0";
const char s_szEvenSide[] = "grid->m_packing != TAV::Float32 || grid->m_uSize % 2 == 0";
const char s_szMaskSide[] = "!mask || mask->m_uSize == grid->m_uSize";
const char s_szFloatOnly[] = "gSrc->m_packing == TAV::Float32";
const char s_szScale[] = "nScale > 0";
constexpr float kMaskEpsilon = 1.1920929e-7f;

// Whether the mask selects cell i: an integer mask with an integer grid when its cell is not
// 0, else when its value read as a float is above 2^-23.
bool MaskSelects(const BaseGrid* pMask, bool bFloatRule, uint32_t i)
{
    if (!pMask)
        return true;
    // Callers pass true when the grid or the mask is Float32. The mask may have another packing
    // than the grid, which is why it is read through GetFloat and not as raw floats.
    if (bFloatRule)
        return pMask->GetFloat(i) > kMaskEpsilon;
    return GridCellGet(pMask->m_packing, pMask->m_pData, i) != 0;
}

// Reinterprets the raw cells without a check, so callers must have made sure the packing is
// Float32.
const float* FloatCells(const BaseGrid& grid) { return static_cast<const float*>(grid.m_pData); }

// The extremes of four float lanes with their first positions: a lane takes a value strictly
// beyond its extreme; the lanes are combined so that ties go to the lowest lane.
struct LaneExtremes {
    float m_fMin[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    float m_fMax[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Positions hold the first index of the block of four, not the cell itself; Combine adds the
    // lane number. -1 marks a lane that took no value.
    int32_t m_nMinPos[4] = {-1, -1, -1, -1};
    int32_t m_nMaxPos[4] = {-1, -1, -1, -1};

    // Lane k sees cells k, k + 4, k + 8 and so on. The extremes are not reset here, so each scan
    // needs a fresh object.
    void Scan(const BaseGrid& grid, const BaseGrid* pMask)
    {
        const uint32_t uCells = grid.m_uSize * grid.m_uSize;
        for (uint32_t b = 0; b < uCells; b += 4)
            for (uint32_t k = 0; k < 4 && b + k < uCells; ++k) {
                if (!MaskSelects(pMask, true, b + k))
                    continue;
                const float v = grid.GetFloat(b + k);
                if (v < m_fMin[k]) {
                    m_fMin[k] = v;
                    m_nMinPos[k] = int32_t(b);
                }
                if (v > m_fMax[k]) {
                    m_fMax[k] = v;
                    m_nMaxPos[k] = int32_t(b);
                }
            }
    }
    // Picks the best lane, and a later lane must be strictly better to win. Equal extremes
    // therefore need not give the first cell of the grid: with the minimum at cells 2 and 5, lane
    // 2 holds block 0 and lane 1 holds block 4, lane 1 wins and the position is 4 + 1 = 5.
    template <class Better>
    static void Combine(const float (&f)[4], const int32_t (&pos)[4], Better better, float& fOut, int32_t& nPos)
    {
        int k = 0;
        for (int j = 1; j < 4; ++j)
            if (better(f[j], f[k]))
                k = j;
        fOut = f[k];
        nPos = pos[k] < 0 ? -1 : pos[k] + k;
    }
};

// Turns a cell index into a point: index 7 with side 4 is (3, 1). The -1 of a search that selected
// no cell becomes (0, 0), so a script can't tell it from the first cell.
void PushCellPoint(lua_State* L, int32_t nIndex, int32_t n)
{
    if (nIndex < 0 || n <= 0)
        LuaPushPoint(L, TAV::Point(0, 0));
    else
        LuaPushPoint(L, TAV::Point(nIndex % n, nIndex / n));
}

// Returns the minimum and maximum, followed by their positions when bWithPos is set. A grid in
// argument 2 is taken as the mask; otherwise the optional arguments start there.
int l_GridMinMax(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    bool bWithPos = false;
    int32_t nScale = kGridScale;
    LuaArgs args = CheckGridArg(L, 2, pMask) == nullptr
                       ? ReadLuaArgsOpt<BaseGrid*, BaseGrid*, bool, int>(L, 2, pGrid, pMask, bWithPos, nScale)
                       : ReadLuaArgsOpt<BaseGrid*, bool, int>(L, 1, pGrid, bWithPos, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szMinMax, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_uSize == 0)
        return LuaFail(L, s_szMinMax, s_szSide, LuaNeutral::False);
    if (pGrid->m_packing == TAV::Float32 && pGrid->m_uSize % 2 != 0)
        return LuaFail(L, s_szMinMax, s_szEvenSide, LuaNeutral::False);
    if (pMask && pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, s_szMinMax, s_szMaskSide, LuaNeutral::False);
    if (nScale <= 0)
        return LuaFail(L, s_szMinMax, "scale > 0", LuaNeutral::False);
    const int32_t n = int32_t(pGrid->m_uSize);
    int32_t nMin = INT32_MAX, nMax = INT32_MIN, nMinPos = -1, nMaxPos = -1;
    if (pGrid->m_packing == TAV::Float32) {
        LaneExtremes lanes;
        lanes.Scan(*pGrid, pMask);
        float fMin, fMax;
        LaneExtremes::Combine(lanes.m_fMin, lanes.m_nMinPos, [](float a, float b) { return a < b; }, fMin, nMinPos);
        LaneExtremes::Combine(lanes.m_fMax, lanes.m_nMaxPos, [](float a, float b) { return a > b; }, fMax, nMaxPos);
        // Only float extremes are multiplied by nScale and cut to integers. Integer grids return
        // their cell values as they are, and INT32_MAX with INT32_MIN when the mask selects
        // nothing.
        nMin = GridTruncate(float(nScale) * fMin);
        nMax = GridTruncate(float(nScale) * fMax);
    } else {
        // An integer grid still needs the float rule when its mask is Float32.
        const bool bFloatMask = pMask && pMask->m_packing == TAV::Float32;
        for (uint32_t i = 0, uCells = uint32_t(n * n); i < uCells; ++i) {
            if (!MaskSelects(pMask, bFloatMask, i))
                continue;
            const int32_t v = GridCellGet(pGrid->m_packing, pGrid->m_pData, i);
            // The first selected cell sets both; later ones only when strictly beyond.
            if (nMinPos < 0 || v < nMin) {
                nMin = v;
                nMinPos = int32_t(i);
            }
            if (nMaxPos < 0 || v > nMax) {
                nMax = v;
                nMaxPos = int32_t(i);
            }
        }
    }
    LuaPushInt(L, nMin);
    LuaPushInt(L, nMax);
    if (!bWithPos)
        return 2;
    PushCellPoint(L, nMinPos, n);
    PushCellPoint(L, nMaxPos, n);
    return 4;
}

// The sums of average and stddev over the selected cells.
struct Sums {
    int32_t m_nSum = 0;  // integer grids; wraps
    int64_t m_nSquares = 0;
    int32_t m_nCount = 0;
    float m_fSum = 0, m_fSquares = 0, m_fCount = 0;  // Float32 grids
};

// Picks one of four ways by packing and mask: a bit count, a tight loop over unmasked 8- or 16-bit
// cells, a general integer loop, or float lanes. Only the integer fields or only the float fields
// are filled, so the caller must read the set that belongs to the packing.
Sums GatherSums(const BaseGrid& grid, const BaseGrid* pMask)
{
    Sums s;
    const uint32_t uCells = grid.m_uSize * grid.m_uSize;
    if (grid.m_packing == TAV::UInt1 && !pMask) {
        // Cells of 0 and 1: the sum and the sum of squares are both the count of set bits.
        const uint32_t uSet = GridCountBits(grid.m_pData, uCells);
        s.m_nSum = int32_t(uSet);
        s.m_nSquares = uSet;
        s.m_nCount = int32_t(uCells);
        return s;
    }
    if ((grid.m_packing == TAV::Int16 || grid.m_packing == TAV::Int8) && !pMask) {
        auto sum = [&](const auto* pCells) {
            uint32_t uSum = 0;  // wraps, as the cell-by-cell sum does
            int64_t nSquares = 0;
            for (uint32_t i = 0; i < uCells; ++i) {
                const int32_t v = pCells[i];
                uSum += uint32_t(v);
                // The product fits in 32 bits because cells have at most 16: the largest square is
                // 32768 * 32768 = 2^30.
                nSquares += int64_t(v * v);
            }
            s.m_nSum = int32_t(uSum);
            s.m_nSquares = nSquares;
        };
        if (grid.m_packing == TAV::Int16)
            sum(static_cast<const int16_t*>(grid.m_pData));
        else
            sum(static_cast<const int8_t*>(grid.m_pData));
        s.m_nCount = int32_t(uCells);
        return s;
    }
    if (grid.m_packing != TAV::Float32) {
        const bool bFloatMask = pMask && pMask->m_packing == TAV::Float32;
        for (uint32_t i = 0; i < uCells; ++i) {
            if (!MaskSelects(pMask, bFloatMask, i))
                continue;
            const int32_t v = GridCellGet(grid.m_packing, grid.m_pData, i);
            s.m_nSum = int32_t(uint32_t(s.m_nSum) + uint32_t(v));
            s.m_nSquares += int64_t(v) * v;
            ++s.m_nCount;
        }
        return s;
    }
    // Four lanes of sums, added at the end, as the four-lane scan forms them.
    float fSum[4] = {}, fSquares[4] = {}, fCount[4] = {};
    for (uint32_t b = 0; b < uCells; b += 4)
        for (uint32_t k = 0; k < 4 && b + k < uCells; ++k) {
            if (!MaskSelects(pMask, true, b + k))
                continue;
            const float v = FloatCells(grid)[b + k];
            fSum[k] += v;
            fSquares[k] += v * v;
            fCount[k] += 1.0f;
        }
    // Float addition depends on its order, so regrouping these sums could change the last digits
    // of the averages.
    s.m_fSum = ((fSum[0] + fSum[1]) + fSum[2]) + fSum[3];
    s.m_fSquares = ((fSquares[0] + fSquares[1]) + fSquares[2]) + fSquares[3];
    s.m_fCount = pMask ? ((fCount[0] + fCount[1]) + fCount[2]) + fCount[3] : float(uCells);
    return s;
}

// Serves both average, which returns the mean, and stddev, which returns the deviation and then
// the mean. When no cell is selected the results stay 0.
template <bool bStdDev>
int l_GridAverage(lua_State* L)
{
    const char* szBinding = bStdDev ? s_szStdDev : s_szAverage;
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    int32_t nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int>(L, 2, pGrid, pMask, nScale);
    if (args.m_szError) {
        // The form with a mask is tried first. A failed read may already have set pMask, so it is
        // cleared before trying without one.
        pMask = nullptr;
        args = ReadLuaArgsOpt<BaseGrid*, int>(L, 1, pGrid, nScale);
    }
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Zero);
    if (pGrid->m_uSize == 0)
        return LuaFail(L, szBinding, s_szSide, LuaNeutral::Zero);
    if (pMask && pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, szBinding, s_szMaskSide, LuaNeutral::Zero);
    const Sums s = GatherSums(*pGrid, pMask);
    int32_t nMean = 0, nDev = 0;
    if (pGrid->m_packing == TAV::Float32) {
        if (s.m_fCount != 0.0f) {
            const float fInv = 1.0f / s.m_fCount;
            // Multiplying by the reciprocal and dividing can round differently, so merging the two
            // branches could change one of the results.
            nMean = bStdDev ? TAV::RoundToInt(s.m_fSum * float(nScale) * fInv)
                            : TAV::RoundToInt(s.m_fSum * float(nScale) / s.m_fCount);
            // The deviation is sqrt(N * squares - sum * sum) / N. Cells 1, 1, 3, 3 have sum 8 and
            // squares 20, so sqrt(80 - 64) / 4 = 1, which a scale of 100 returns as 100. The
            // integer branch uses the same formula but applies no scale.
            nDev = TAV::RoundToInt(std::sqrt(s.m_fSquares * s.m_fCount - s.m_fSum * s.m_fSum) * float(nScale) * fInv);
        }
    } else if (s.m_nCount > 0) {
        nMean = DivRound(s.m_nSum, s.m_nCount);
        const int64_t nVar = int64_t(s.m_nCount) * s.m_nSquares - int64_t(s.m_nSum) * s.m_nSum;
        nDev = DivRound(int32_t(TAV::Sqrt64(uint64_t(nVar))), s.m_nCount);
    }
    if (!bStdDev)
        return LuaPushInt(L, nMean);
    LuaPushInt(L, nDev);
    LuaPushInt(L, nMean);
    return 2;
}

// Counts the cells of a Float32 grid into nLevels levels and returns the counts and both ends of
// the range in the script's scale. The default limits, 0 and -100, are in the wrong order on
// purpose of the test below: nMin >= nMax means the range comes from the grid's own extremes.
int l_GridHistogram(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t nLevels = 101, nMin = 0, nMax = -100, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 1, pGrid, nLevels, nMin, nMax, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szHistogram, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFail(L, s_szHistogram, "g->m_packing == TAV::Float32", GridPushFirstArg);
    if (pGrid->m_uSize % 2 != 0)
        return LuaFail(L, s_szHistogram, "g->m_uSize % 2 == 0", LuaNeutral::False);
    if (nScale <= 0)
        return LuaFail(L, s_szHistogram, s_szScale, LuaNeutral::False);
    // Must come before the vector is made, since a negative count would turn into a huge size_t.
    if (nLevels <= 0)
        return LuaFail(L, s_szHistogram, "nLevels > 0", LuaNeutral::False);
    std::vector<int32_t> counts(size_t(nLevels), 0);
    float fLo, fHi;
    if (nMin < nMax) {
        const float fInv = 1.0f / float(nScale);
        fLo = float(nMin) * fInv;
        fHi = float(nMax) * fInv;
    } else {
        LaneExtremes lanes;
        lanes.Scan(*pGrid, nullptr);
        int32_t nPos;
        LaneExtremes::Combine(lanes.m_fMin, lanes.m_nMinPos, [](float a, float b) { return a < b; }, fLo, nPos);
        LaneExtremes::Combine(lanes.m_fMax, lanes.m_nMaxPos, [](float a, float b) { return a > b; }, fHi, nPos);
    }
    // With equal ends the width is 0 and can't be divided by, so the counts stay 0.
    if (fLo != fHi) {
        // Level 0 is centred on fLo and the last level on fHi. With 101 levels over 0 to 1, b is
        // 100, so a cell of 0.256 gives 25.6 and lands in level 26.
        const float b = float(nLevels - 1) / (fHi - fLo);
        const float fOffset = b * fLo;
        const float* pCells = FloatCells(*pGrid);
        for (uint32_t i = 0, uCells = pGrid->m_uSize * pGrid->m_uSize; i < uCells; ++i) {
            const float f = std::nearbyint(pCells[i] * b - fOffset);
            // Tested while still a float, before the value becomes an index. Cells outside the
            // range are dropped rather than put in the end levels, and NaN fails the test too.
            if (f >= 0.0f && f <= float(nLevels - 1))
                ++counts[size_t(f)];
        }
    }
    LuaPushIntVector(L, counts);
    LuaPushInt(L, GridTruncate(float(nScale) * fLo));
    LuaPushInt(L, GridTruncate(float(nScale) * fHi));
    return 3;
}

int l_GridEquals(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    BaseGrid* pOther = nullptr;
    // The grid form is chosen by the value's type, so a freed grid is read (and refused) here.
    if (LuaToUserdataOfType(2, L, g_szGridType)) {
        LuaArgs args = ReadLuaArgs<BaseGrid*, BaseGrid*>(L, pGrid, pOther);
        if (args.m_szError)
            return LuaFail(L, s_szEquals, args.m_szError, LuaNeutral::False);
        return LuaPushBool(L, pGrid->Equals(pOther));
    }
    // Comparing with something that is neither a grid nor a number is an ordinary false, not an
    // error.
    if (lua_type(L, 2) != LUA_TNUMBER)
        return LuaPushBool(L, false);
    int32_t nValue = 0, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 2, pGrid, nValue, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szEquals, args.m_szError, LuaNeutral::Nil);
    if (nScale <= 0)
        return LuaFail(L, s_szEquals, s_szScale, LuaNeutral::False);
    return LuaPushBool(L, pGrid->AllEqual(nValue, nScale));
}

// The first cell in (min, max], as x and y; nothing when no cell is.
using GridCell = std::optional<std::tuple<int32_t, int32_t>>;

// Scans row by row and stops at the first match. The lower limit is excluded and the upper one
// included: with a scale of 100, limits 20 and 50 accept 0.3 but not 0.6. Limits that leave an
// empty interval are refused instead of returning no cell.
LuaResult<GridCell> GridFirstPos(BaseGrid* pGrid, int32_t nMin, int32_t nMax, std::optional<int32_t> nScaleArg)
{
    const int32_t nScale = nScaleArg.value_or(kGridScale);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFailure{s_szFloatOnly};
    if (nScale <= 0)
        return LuaFailure{s_szScale};
    if (nMin >= nMax)
        return LuaFailure{"nMin < nMax"};
    const float fInv = 1.0f / float(nScale);
    const float fLo = float(nMin) * fInv, fHi = float(nMax) * fInv;
    const int32_t n = int32_t(pGrid->m_uSize);
    const float* pCells = FloatCells(*pGrid);
    for (int32_t i = 0; i < n * n; ++i)
        if (fLo < pCells[i] && pCells[i] <= fHi)
            return GridCell(std::tuple(i % n, i / n));
    return GridCell();
}

// Calls a script function for the cells that a mask, a value range or a single value picks out, or
// for all of them. Returns true after a full pass and false as soon as GridCallCellFunc asks to
// stop.
int l_GridForEach(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    LuaStackRef func{};
    int32_t nMin = 0, nMax = 0, nScale = kGridScale;
    enum { kMask, kRange, kValue, kAll } form;
    LuaArgs args;
    // The order of these tests matters. The range and value forms both begin with a number, so two
    // numbers must be looked for before one.
    if (CheckGridArg(L, 2, pMask) == nullptr) {
        form = kMask;
        args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, LuaFunctionArg, int>(L, 3, pGrid, pMask, func, nScale);
    } else if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER) {
        form = kRange;
        args = ReadLuaArgsOpt<BaseGrid*, int, int, LuaFunctionArg, int>(L, 4, pGrid, nMin, nMax, func, nScale);
    } else if (lua_type(L, 2) == LUA_TNUMBER) {
        form = kValue;
        args = ReadLuaArgsOpt<BaseGrid*, int, LuaFunctionArg, int>(L, 3, pGrid, nMin, func, nScale);
    } else {
        form = kAll;
        args = ReadLuaArgsOpt<BaseGrid*, LuaFunctionArg, int>(L, 2, pGrid, func, nScale);
    }
    if (args.m_szError)
        return LuaFail(L, s_szForEach, args.m_szError, LuaNeutral::False);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFail(L, s_szForEach, s_szFloatOnly, LuaNeutral::False);
    if (pMask && (pMask->m_uSize != pGrid->m_uSize || pMask->m_packing != pGrid->m_packing))
        return LuaFail(L, s_szForEach,
                       "!gMask || gMask->m_uSize == gSrc->m_uSize && gMask->m_packing == gSrc->m_packing",
                       LuaNeutral::False);
    if (nScale <= 0)
        return LuaFail(L, s_szForEach, s_szScale, LuaNeutral::False);
    const float fInv = 1.0f / float(nScale);
    // The single value is divided directly, not multiplied by fInv, because it is compared for
    // equality: a cell holding the float nearest to nMin / nScale then matches.
    const float fLo = float(nMin) * fInv, fHi = float(nMax) * fInv, fValue = float(nMin) / float(nScale);
    // Script code runs inside the loop while pCells is used throughout, so grid and mask are held
    // until the loop is left.
    GridHold hold(pGrid), holdMask(pMask);
    const int32_t n = int32_t(pGrid->m_uSize);
    const float* pCells = FloatCells(*pGrid);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const size_t i = size_t(y) * n + x;
            const float v = pCells[i];
            bool bVisit = true;
            if (form == kMask)
                bVisit = FloatCells(*pMask)[i] != 0.0f;
            else if (form == kRange)
                bVisit = nMin < nMax && fLo < v && v <= fHi;
            else if (form == kValue)
                bVisit = v == fValue;
            if (bVisit && !GridCallCellFunc(L, func.m_nIndex, TAV::RoundToInt(v * float(nScale)), x, y))
                return LuaPushBool(L, false);
        }
    return LuaPushBool(L, true);
}

// Picks random cells among those GridCollectRange gathers. A negative nCount, the default, returns
// one point and the number of candidates, with (0, 0) when there are none. Otherwise it returns a
// table of at most nCount different points and that number.
int l_GridRandomPos(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    int32_t nMin = 0, nMax = 100, nScale = kGridScale, nCount = -1, nReserve = 128;
    TAV::MTState* pState = nullptr;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int, int, LuaRandArg, int, int>(
        L, 2, pGrid, pMask, nMin, nMax, nScale, pState, nCount, nReserve);
    if (args.m_szError) {
        // The failed first attempt may have filled some of the variables, so they go back to their
        // defaults before the form without a mask is read. If both fail, the reason from the first
        // is reported.
        const char* szMaskReason = args.m_szError;
        pMask = nullptr;
        pState = nullptr;
        nMin = 0, nMax = 100, nScale = kGridScale, nCount = -1, nReserve = 128;
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, LuaRandArg, int, int>(L, 1, pGrid, nMin, nMax, nScale, pState,
                                                                              nCount, nReserve);
        if (args.m_szError)
            return LuaFail(L, s_szRandomPos, szMaskReason, LuaNeutral::Origin);
    }
    if (nScale <= 0)
        return LuaFail(L, s_szRandomPos, "scale > 0", LuaNeutral::Origin);
    // A mask of another side would be read past its cells.
    if (pMask && pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, s_szRandomPos, s_szMaskSide, LuaNeutral::Origin);
    std::vector<int32_t> candidates;
    candidates.reserve(size_t(nReserve > 128 ? nReserve : 128));
    GridCollectRange(*pGrid, pMask, nMin, nMax, nScale, candidates);
    const int32_t nFound = int32_t(candidates.size());
    TAV::RandState state(pState);
    // Without a state from the script the shared generator is used, and it is set up here if
    // nothing has done so yet.
    if (!pState && !TAV::g_pRandom)
        TAV::InitRandom();
    TAV::IRandomGenerator& rng = pState ? static_cast<TAV::IRandomGenerator&>(state) : *TAV::g_pRandom;
    const int32_t n = int32_t(pGrid->m_uSize);
    if (nCount < 0) {
        if (nFound == 0)
            LuaPushPoint(L, TAV::Point(0, 0));
        else
            PushCellPoint(L, candidates[size_t(rng.Random(nFound))], n);
        LuaPushInt(L, nFound);
        return 2;
    }
    const int32_t nTake = nCount < nFound ? nCount : nFound;
    lua_createtable(L, nTake, 0);
    // Draws without replacement: each pick is erased, so asking for 5 among 3 candidates gives 3
    // distinct points. erase keeps the order of the rest; filling the gap with the last element
    // would be faster but would change which cells a given random state yields.
    for (int32_t k = 1; k <= nTake; ++k) {
        const size_t i = size_t(rng.Random(int32_t(candidates.size())));
        PushCellPoint(L, candidates[i], n);
        lua_rawseti(L, -2, k);
        candidates.erase(candidates.begin() + ptrdiff_t(i));
    }
    LuaPushInt(L, nFound);
    return 2;
}

// Lists the set cells of a one-bit grid as points, row by row, and returns the box around them as
// a second result. An optional box limits the search.
int l_GetPositiveCells(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::Box* pBox = nullptr;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, TAV::Box*>(L, 1, pGrid, pBox);
    if (args.m_szError)
        return LuaFail(L, s_szPositiveCells, args.m_szError, LuaNeutral::False);
    if (pGrid->m_packing != TAV::UInt1)
        return LuaFail(L, s_szPositiveCells, "g->m_packing == TAV::UInt1", LuaNeutral::False);
    const int32_t n = int32_t(pGrid->m_uSize);
    TAV::Box scan(TAV::Point(0, 0), TAV::Point(n, n));
    if (pBox) {
        // The clipping is written through pBox, not just to the local copy, and keeps the bit
        // index within the grid.
        pBox->min.x = std::max(pBox->min.x, 0);
        pBox->min.y = std::max(pBox->min.y, 0);
        pBox->max.x = std::min(pBox->max.x, n);
        pBox->max.y = std::min(pBox->max.y, n);
        scan = *pBox;
    }
    // Starts inside out so that the first set cell fixes all four sides. If no cell is set, the
    // box is returned in this state.
    TAV::Box bounds(TAV::Point(INT32_MAX, INT32_MAX), TAV::Point(INT32_MIN, INT32_MIN));
    // Reserves room for a tenth of the cells; the table can still grow. The product is formed in
    // 64 bits to avoid overflow for a large side.
    lua_createtable(L, int(int64_t(n) * n / 10), 0);
    int k = 0;
    for (int32_t y = scan.min.y; y < scan.max.y; ++y)
        for (int32_t x = scan.min.x; x < scan.max.x; ++x) {
            if (!GetBitCell(uint32_t(y * n + x), pGrid->m_pData))
                continue;
            LuaPushPoint(L, TAV::Point(x, y));
            lua_rawseti(L, -2, ++k);
            bounds.min.x = std::min(bounds.min.x, x);
            bounds.min.y = std::min(bounds.min.y, y);
            // The upper corner is exclusive, so a lone cell (2, 3) gives the box (2, 3) to (3, 4).
            bounds.max.x = std::max(bounds.max.x, x + 1);
            bounds.max.y = std::max(bounds.max.y, y + 1);
        }
    LuaPushBox(L, bounds);
    return 2;
}

// Returns the near and the far cell as four integers. The second point is optional: q starts as
// (-1, -1), and a negative coordinate in it selects the scan with one point.
int l_GridDistMinMax(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::Point p, q(-1, -1);
    LuaArgs args = lua_type(L, 2) == LUA_TNUMBER
                       ? ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 3, pGrid, p.x, p.y, q.x, q.y)
                       : ReadLuaArgsOpt<BaseGrid*, TAV::Point, TAV::Point>(L, 2, pGrid, p, q);
    if (args.m_szError)
        return LuaFail(L, s_szDistMinMax, args.m_szError, LuaNeutral::Nil);
    GridDistTracker tracker;
    tracker.Reset();
    const int32_t n = int32_t(pGrid->m_uSize);
    if (q.x < 0 || q.y < 0)
        GridMinMaxDistScan(pGrid->m_packing, pGrid->m_pData, n, p.x, p.y, tracker);
    else
        GridMinMaxDistScan(pGrid->m_packing, pGrid->m_pData, n, p.x, p.y, q.x, q.y, tracker);
    LuaPushInt(L, tracker.m_nNearX);
    LuaPushInt(L, tracker.m_nNearY);
    LuaPushInt(L, tracker.m_nFarX);
    LuaPushInt(L, tracker.m_nFarY);
    return 4;
}

template <bool bMax>
LuaResult<TAV::Point> FindLocalExtremum(BaseGrid* pGrid, int32_t x, int32_t y)
{
    // The start must lie in the grid before the climb reads it. bMax then chooses the comparison,
    // so one body serves both FindLocalMax and FindLocalMin.
    if (!GridInBounds(pGrid, x, y))
        return LuaFailure{g_szGridCoordinates};
    return GridHillClimb(*pGrid, x, y, bMax ? FloatAtLeast : FloatAtMost);
}

}  // namespace

// Calls the script function with value, x and y, and returns whether the caller should go on. A
// true result from the function stops the loop, and so does a failed call; returning nothing
// continues. nFunc must be an absolute stack index, because the error handler is pushed before it
// is used.
bool GridCallCellFunc(lua_State* L, int nFunc, int32_t nValue, int32_t x, int32_t y)
{
    const int nTop = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
    lua_pushvalue(L, nFunc);
    lua_pushinteger(L, nValue);
    lua_pushinteger(L, x);
    lua_pushinteger(L, y);
    const bool bGoOn = LuaCall(3, L, "LuaFunction", 1) == 0 && !lua_toboolean(L, -1);
    // Restores the stack on success and failure alike, so a loop over a whole grid does not fill
    // it up.
    lua_settop(L, nTop);
    return bGoOn;
}

// Methods of the grid type, ended by the null pair. The entries made by LuaBind name their own
// failure result: false for the local searches and nil for FirstPos.
const luaL_Reg g_GridStatsMethods[] = {
    {"histogram", l_GridHistogram},
    {"stddev", l_GridAverage<true>},
    {"average", l_GridAverage<false>},
    {"GetPositiveCells", l_GetPositiveCells},
    LuaBind<"FindLocalMin", FindLocalExtremum<false>, "ORB::lua_FindLocalMin", LuaNeutral::False>,
    LuaBind<"FindLocalMax", FindLocalExtremum<true>, "ORB::lua_FindLocalMax", LuaNeutral::False>,
    {"RandomPos", l_GridRandomPos},
    LuaBind<"FirstPos", GridFirstPos, "ORB::lua_GridFirstPos", LuaNeutral::Nil>,
    {"equals", l_GridEquals},
    {"minmaxdist", l_GridDistMinMax},
    {"foreach", l_GridForEach},
    {"minmax", l_GridMinMax},
    {nullptr, nullptr}};

}  // namespace ORB
