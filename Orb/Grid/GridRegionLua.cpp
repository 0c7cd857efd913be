// The distance-field and region methods of the grid script type: distance, lindist, wave (new grids and in place), floodfill, EnumZones and AreaCutFast.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridRegionKernels.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Binds grid distance and region work to Lua. Each binding reads its arguments into locals, checks
// packing and ranges, and reports a bad call through LuaFail before it changes a grid. The
// distance functions are templates on bInPlace: false pushes a new grid, true puts the result into
// the first argument and pushes that. Floodfill and EnumZones write to the grid they are given,
// both through FillFrom, and the area cut replaces cells by area numbers unless told to keep them.
const char s_szDistance[] = "ORB::lua_GridDistanceTransform";
const char s_szLinDist[] = "ORB::lua_GridLinDist";
const char s_szWave[] = "ORB::lua_GridDistanceWave";
const char s_szFloodfill[] = "ORB::lua_GridFloodfill";
const char s_szEnumZones[] = "ORB::lua_GridEnumZones";
const char s_szCutArea[] = "ORB::lua_CutAreaFast";
const char s_szWavePacking[] = "gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16";

// lindist and wave test for one of these two packings and treat the other as the remaining case,
// so a third packing let through here would be accessed with the wrong cell type.
bool IsDistancePacking(const BaseGrid* pGrid)
{
    return pGrid->m_packing == TAV::Float32 || pGrid->m_packing == TAV::Int16;
}

// A new grid is accepted from any packing here. In place the source must itself be Float32 or
// Int16, because its own buffer takes the distances.
template <bool bInPlace>
int l_GridDistanceTransform(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t nTile = 100, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 1, pGrid, nTile, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szDistance, args.m_szError, GridNeutral(bInPlace));
    if (bInPlace && !IsDistancePacking(pGrid))
        return LuaFail(L, s_szDistance, "gSrc->m_packing == TAV::Int16 || gSrc->m_packing == TAV::Float32 || !bInplace",
                       GridPushFirstArg);
    if (nTile <= 0)
        return LuaFail(L, s_szDistance, "nTileSize > 0", GridNeutral(bInPlace));
    if (nScale <= 0)
        return LuaFail(L, s_szDistance, "nScale > 0", GridNeutral(bInPlace));
    BaseGrid* pResult = GridDistanceTransform(*pGrid, bInPlace, nTile, nScale);
    if (!pResult)
        return LuaFail(L, s_szDistance, g_szGridNoMemory, GridNeutral(bInPlace));
    return bInPlace ? GridPushFirstArg(L) : PushGrid(L, pResult);
}

bool IsNonzeroCell(const BaseGrid& grid, uint32_t i)
{
    // Dropping the sign bit makes −0.0 (0x80000000) count as zero, while a NaN keeps other bits
    // and counts as set.
    if (grid.m_packing == TAV::Float32)
        return (static_cast<const uint32_t*>(grid.m_pData)[i] & 0x7FFFFFFFu) != 0;
    return GridCellGet(grid.m_packing, grid.m_pData, i) != 0;
}

// Gives each nonzero cell its straight-line distance to the origin and each zero cell −1. Cell (3,
// 4) with origin (0, 0) has d2 = 9 + 16 = 25 and gets 5, or 25 with bSquared. The origin may lie
// outside the grid, as it is never used as an index.
template <bool bInPlace>
int l_GridLinDist(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::Point origin;
    bool bSquared = false;
    LuaArgs args = lua_type(L, 2) == LUA_TNUMBER
                       ? ReadLuaArgsOpt<BaseGrid*, int, int, bool>(L, 3, pGrid, origin.x, origin.y, bSquared)
                       : ReadLuaArgsOpt<BaseGrid*, TAV::Point, bool>(L, 2, pGrid, origin, bSquared);
    if (args.m_szError)
        return LuaFail(L, s_szLinDist, args.m_szError, GridNeutral(bInPlace));
    if (!IsDistancePacking(pGrid))
        return LuaFail(L, s_szLinDist, "gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16",
                       GridNeutral(bInPlace));
    const BaseGrid& src = *pGrid;
    return GridRunAndPush(L, s_szLinDist, *pGrid, bInPlace, [&](BaseGrid& out) {
        const int32_t n = int32_t(src.m_uSize);
        for (int32_t y = 0; y < n; ++y) {
            for (int32_t x = 0; x < n; ++x) {
                const uint32_t i = uint32_t(y * n + x);
                // The differences and squares go through uint32_t so that a far-off origin wraps
                // instead of causing undefined signed overflow.
                const int32_t dx = int32_t(uint32_t(x) - uint32_t(origin.x));
                const int32_t dy = int32_t(uint32_t(y) - uint32_t(origin.y));
                const int32_t d2 = int32_t(uint32_t(dx) * uint32_t(dx) + uint32_t(dy) * uint32_t(dy));
                // The cell is read before the store below and no other cell is consulted, so out
                // may share its buffer with src.
                const bool bSet = IsNonzeroCell(src, i);
                if (out.m_packing == TAV::Float32)
                    static_cast<float*>(out.m_pData)[i] =
                        !bSet ? -1.0f : bSquared ? float(d2) : std::sqrt(float(d2));
                else
                    static_cast<int16_t*>(out.m_pData)[i] =
                        int16_t(!bSet ? -1 : bSquared ? d2 : int32_t(TAV::Sqrt(uint32_t(d2))));
            }
        }
    });
}

// Spreads distances from one or more seeds. Argument 2 decides where they come from: two numbers,
// a table of points, a grid whose nonzero cells are the seeds, or a single point. All forms end in
// the seeds vector, so the kernels see one kind of input.
template <bool bInPlace>
int l_GridDistanceWave(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    bool bWeighted = false;
    std::vector<TAV::Point> seeds;
    LuaArgs args;
    BaseGrid* pOrigin = nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        TAV::Point p;
        args = ReadLuaArgsOpt<BaseGrid*, int, int, bool>(L, 3, pGrid, p.x, p.y, bWeighted);
        seeds.push_back(p);
    } else if (lua_istable(L, 2)) {
        args = ReadLuaArgsOpt<BaseGrid*, std::vector<TAV::Point>, bool>(L, 2, pGrid, seeds, bWeighted);
    } else if (CheckGridArg(L, 2, pOrigin) == nullptr) {
        args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, bool>(L, 2, pGrid, pOrigin, bWeighted);
    } else {
        TAV::Point p;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point, bool>(L, 2, pGrid, p, bWeighted);
        seeds.push_back(p);
    }
    if (args.m_szError)
        return LuaFail(L, s_szWave, args.m_szError, GridNeutral(bInPlace));
    if (pOrigin) {
        if (!IsDistancePacking(pOrigin))
            return LuaFail(L, s_szWave, "gOrigin->m_packing == TAV::Float32 || gOrigin->m_packing == TAV::Int16",
                           GridNeutral(bInPlace));
        const int32_t m = int32_t(pOrigin->m_uSize);
        seeds.reserve(size_t(4 * m > 128 ? 4 * m : 128));
        for (int32_t y = 0; y < m; ++y)
            for (int32_t x = 0; x < m; ++x) {
                const uint32_t i = uint32_t(y * m + x);
                // Read by value: −0.0 counts as zero, NaN as nonzero.
                const bool bSet = pOrigin->m_packing == TAV::Int16
                                      ? static_cast<const int16_t*>(pOrigin->m_pData)[i] != 0
                                      : !(static_cast<const float*>(pOrigin->m_pData)[i] == 0.0f);
                if (bSet)
                    seeds.emplace_back(x, y);
            }
    }
    if (!IsDistancePacking(pGrid))
        return LuaFail(L, s_szWave, s_szWavePacking, GridNeutral(bInPlace));
    // An empty table or an origin grid of zeros ends here.
    if (seeds.empty())
        return LuaFail(L, s_szWave, "vPoints.size() > 0", GridNeutral(bInPlace));
    // The wave stores every cell (−1 where it never arrives).
    BaseGrid* pOut = CreateGridForOverwrite(pGrid->m_packing, int32_t(pGrid->m_uSize));
    if (!pOut)
        return LuaFail(L, s_szWave, g_szGridNoMemory, GridNeutral(bInPlace));
    // The kernel reads the source and writes a separate buffer, so the in-place form also needs a
    // second grid for a moment.
    const int32_t n = int32_t(pGrid->m_uSize);
    if (pGrid->m_packing == TAV::Int16)
        GridDistanceWaveInt16(static_cast<const int16_t*>(pGrid->m_pData), static_cast<int16_t*>(pOut->m_pData), n,
                              seeds.data(), int32_t(seeds.size()), bWeighted);
    else
        GridDistanceWaveFloat32(static_cast<const float*>(pGrid->m_pData), static_cast<float*>(pOut->m_pData), n,
                                seeds.data(), int32_t(seeds.size()), bWeighted);
    if (!bInPlace)
        return PushGrid(L, pOut);
    // Both grids have the same packing and side, so one buffer size fits both. The temporary is
    // deleted because it was never handed to PushGrid.
    std::memcpy(pGrid->m_pData, pOut->m_pData, pGrid->m_uBufferSize);
    delete pOut;
    return GridPushFirstArg(L);
}

// One fill of a floodfill or EnumZones call; the start lies in the grid.
int32_t FillFrom(std::vector<uint32_t>& stack, BaseGrid& grid, int32_t x, int32_t y, int32_t nValue, float fValue)
{
    // Integer packings use nValue and Float32 uses fValue, so a caller may pass a dummy for the
    // other. The stack comes from outside so that EnumZones can reuse its storage over many fills.
    const int32_t n = int32_t(grid.m_uSize);
    switch (grid.m_packing) {
    case TAV::Int8: return GridFloodFillInt8(stack, static_cast<int8_t*>(grid.m_pData), n, x, y, int8_t(nValue));
    case TAV::Int16: return GridFloodFillInt16(stack, static_cast<int16_t*>(grid.m_pData), n, x, y, int16_t(nValue));
    case TAV::Float32: {
        uint32_t* pCells = static_cast<uint32_t*>(grid.m_pData);
        const uint32_t uOld = pCells[size_t(y) * n + x], uNew = std::bit_cast<uint32_t>(fValue);
        // Filling a pattern with itself would leave filled cells looking like unvisited ones, so
        // equal patterns return 0. As bits are compared, 0.0 and −0.0 differ.
        return uOld == uNew ? 0 : GridFloodFillFloat32(stack, pCells, n, x, y, uNew, uOld);
    }
    default: return 0;
    }
}

// Integer grids receive nValue as given, Float32 grids nValue ÷ nScale: 50 with scale 100 writes
// 0.5. The count from FillFrom is pushed.
int l_GridFloodfill(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nValue = 0, nScale = kGridScale;
    LuaArgs args;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 4, pGrid, x, y, nValue, nScale);
    } else {
        TAV::Point p;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point, int, int>(L, 3, pGrid, p, nValue, nScale);
        x = p.x;
        y = p.y;
    }
    if (args.m_szError) {
        LuaFail(L, s_szFloodfill, args.m_szError, LuaNeutral::Nothing);
        return PushGrid(L, pGrid);
    }
    // FillFrom has no case for bit cells and would answer 0 as if nothing needed filling.
    if (pGrid->m_packing == TAV::UInt1)
        return LuaFail(L, s_szFloodfill, "g->m_packing != TAV::UInt1", LuaNeutral::Zero);
    if (!GridInBounds(pGrid, x, y))
        return LuaFail(L, s_szFloodfill, g_szGridCoordinates, LuaNeutral::Zero);
    std::vector<uint32_t> stack;
    return LuaPushInt(L, FillFrom(stack, *pGrid, x, y, nValue, float(nValue) / float(nScale)));
}

void PushZone(lua_State* L, int32_t k, int32_t nLevel, int32_t nSize, int32_t x, int32_t y)
{
    // Expects the result table on top of the stack. Each setfield pops its value and rawseti pops
    // the finished zone into slot k, so the stack height ends unchanged.
    lua_createtable(L, 0, 4);
    const std::pair<const char*, int32_t> fields[] = {{"level", nLevel}, {"size", nSize}, {"x", x}, {"y", y}};
    for (const auto& f : fields) {
        lua_pushinteger(L, f.second);
        lua_setfield(L, -2, f.first);
    }
    lua_rawseti(L, -2, k);
}

// Scans row by row for cells within nTolerance of nLevel and fills from each one found with a
// marker of its own; by default these are 200, 300, 400. The marker also serves as the visited
// mark: filled cells are not found again as long as it lies outside the level range. The grid
// stays changed afterwards.
int l_GridEnumZones(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t nLevel = 100, nMarker = 200, nStep = 100, nTolerance = 1, nScale = kGridScale;
    LuaArgs args =
        ReadLuaArgsOpt<BaseGrid*, int, int, int, int, int>(L, 1, pGrid, nLevel, nMarker, nStep, nTolerance, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szEnumZones, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing == TAV::UInt1)
        return LuaFail(L, s_szEnumZones, "gSrc->m_packing != TAV::UInt1", LuaNeutral::Nil);
    if (nScale <= 0)
        return LuaFail(L, s_szEnumZones, "nScale > 0", LuaNeutral::Nil);
    if (nStep <= nTolerance)
        return LuaFail(L, s_szEnumZones, "nStep > nTolerance", LuaNeutral::Nil);
    lua_newtable(L);
    std::vector<uint32_t> stack;
    const int32_t n = int32_t(pGrid->m_uSize);
    int32_t k = 0;
    if (pGrid->m_packing == TAV::Float32) {
        // The script values are in units of 1 ÷ nScale. At scale 100, level 100 gives L0 = 1.0 and
        // tolerance 1 gives T = 0.01 squared, so cells from about 0.99 to 1.01 match.
        const float r = 1.0f / float(nScale);
        const float L0 = float(nLevel) * r, T = (float(nTolerance) * r) * (float(nTolerance) * r);
        const float S = float(nStep) * r;
        float M = float(nMarker) * r;
        const float* pCells = static_cast<const float*>(pGrid->m_pData);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const float d = pCells[size_t(y) * n + x] - L0;
                // The negated comparison also skips NaN cells.
                if (!(d * d <= T))
                    continue;
                const int32_t nSize = FillFrom(stack, *pGrid, x, y, 0, M);
                PushZone(L, ++k, TAV::RoundToInt(float(nScale) * M), nSize, x, y);
                M = M + S;
            }
    } else {
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const int32_t v = pGrid->GetInt(uint32_t(y * n + x));
                const int64_t d = int64_t(v) - nLevel;
                if ((d < 0 ? -d : d) > nTolerance)
                    continue;
                const int32_t nSize = FillFrom(stack, *pGrid, x, y, nMarker, 0.0f);
                PushZone(L, ++k, nMarker, nSize, x, y);
                nMarker = int32_t(uint32_t(nMarker) + uint32_t(nStep));
            }
    }
    return 1;
}

struct AreaRecord {
    int32_t m_nSumX = 0;
    int32_t m_nSumY = 0;
    int32_t m_nCount = 0;
    int16_t m_nArea = 0;
};

// Cuts the positive cells into areas of roughly one tile and pushes a table from area number to
// centre, scaled by nNum ÷ nDen. One pass assigns cells by tile row and shifted column without
// looking at neighbours, so an area need not be connected.
int l_CutAreaFast(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t nTile = 0, nNum = 1, nDen = 1, nMinPct = 0;
    bool bKeepGrid = false;
    LuaArgs args =
        ReadLuaArgsOpt<BaseGrid*, int, int, int, bool, int>(L, 2, pGrid, nTile, nNum, nDen, bKeepGrid, nMinPct);
    if (args.m_szError)
        return LuaFail(L, s_szCutArea, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::Int16)
        return LuaFail(L, s_szCutArea, "pGrid->m_packing == TAV::Int16", LuaNeutral::Nil);
    // A tile below 1 divides by zero, a den of 0 as well.
    if (nTile < 1)
        return LuaFail(L, s_szCutArea, "nTileSize > 0", LuaNeutral::Nil);
    if (nDen == 0)
        return LuaFail(L, s_szCutArea, "den != 0", LuaNeutral::Nil);
    const int32_t n = int32_t(pGrid->m_uSize);
    // Tile 10 with 25 percent asks for 25 cells. Smaller areas are missing from the table but keep
    // their numbers in the grid.
    int32_t nMinCount = int32_t(int64_t(nTile) * nTile * nMinPct / 100);
    if (nMinCount < 1)
        nMinCount = 1;
    const int32_t tpr = n / nTile;
    // Rows hold tpr records in the formula, but a side that is not a multiple of the tile, and
    // the shift of up to four cells, reach (n − 1 + 4) ÷ tile: the vector covers every number.
    const int64_t nCols = (int64_t(n) + 4) / nTile + 1;
    const int64_t nRows = int64_t(n - 1 < 0 ? 0 : n - 1) / nTile + 1;
    const int64_t nRecords = std::max<int64_t>(int64_t(tpr) * (tpr + 1) + 1, (nRows - 1) * tpr + nCols + 1);
    std::vector<AreaRecord> areas(static_cast<size_t>(nRecords));
    const int16_t* pCells = static_cast<const int16_t*>(pGrid->m_pData);
    std::vector<int16_t> numbers(bKeepGrid ? 0 : size_t(n) * size_t(n));
    int32_t a = 0;
    for (int32_t y = 0; y < n; ++y) {
        // Shifting rows by differing amounts makes the tile borders ragged. The shift depends on
        // the areas opened so far, so the scan order affects the result: y = 3 with a = 4 gives 13
        // % 5 = 3.
        const int32_t j = int32_t((int64_t(y) * y + int16_t(a)) % 5);
        const int64_t base = int64_t(y / nTile) * tpr;
        for (int32_t x = 0; x < n; ++x) {
            const size_t i = size_t(y) * n + x;
            int16_t nNumber = 0;
            if (pCells[i] > 0) {
                // j is negative only when the area counter is: the shift then stays inside row 0.
                int64_t r = base + (int64_t(x) + j) / nTile;
                if (r < 0)
                    r = 0;
                // With side 100 and tile 10, cell (98, 5) at shift 3 has column 101 ÷ 10 = 10 and
                // so uses record 10, which also serves the first tile of the next tile row.
                AreaRecord& rec = areas[size_t(r)];
                if (rec.m_nCount == 0) {
                    ++a;
                    rec = {x, y, 1, int16_t(a)};
                } else {
                    rec.m_nSumX += x;
                    rec.m_nSumY += y;
                    ++rec.m_nCount;
                }
                nNumber = rec.m_nArea;
            }
            if (!bKeepGrid)
                numbers[i] = nNumber;
        }
    }
    // The test on n keeps memcpy away from the null pointer an empty vector may return.
    if (!bKeepGrid && n > 0)
        std::memcpy(pGrid->m_pData, numbers.data(), numbers.size() * sizeof(int16_t));
    lua_createtable(L, int16_t(a) > 0 ? int16_t(a) : 0, 0);
    for (const AreaRecord& rec : areas) {
        if (rec.m_nCount == 0 || rec.m_nCount < nMinCount)
            continue;
        // The product wraps in 32 bits before it is widened and can then be 0 with both factors
        // nonzero, hence the check before the divisions.
        const int64_t nDiv = int64_t(int32_t(uint32_t(rec.m_nCount) * uint32_t(nDen)));
        if (nDiv == 0)
            continue;
        // Multiplying first keeps precision, and the result truncates toward zero: sum 15 over 3
        // cells at 1 ÷ 2 gives 15 ÷ 6 = 2.
        const int32_t cx = int32_t((int64_t(rec.m_nSumX) * nNum) / nDiv);
        const int32_t cy = int32_t((int64_t(rec.m_nSumY) * nNum) / nDiv);
        LuaPushPoint(L, TAV::Point(cx, cy));
        // The key equals the number written to the cells, so skipped areas leave gaps in the
        // table.
        lua_rawseti(L, -2, rec.m_nArea);
    }
    return 1;
}

}  // namespace

// The _i names are the in-place forms. The null pair ends the list for the Lua library.
const luaL_Reg g_GridRegionMethods[] = {
    {"distance", l_GridDistanceTransform<false>},
    {"lindist", l_GridLinDist<false>},
    {"wave", l_GridDistanceWave<false>},
    {"floodfill", l_GridFloodfill},
    {"EnumZones", l_GridEnumZones},
    {"AreaCutFast", l_CutAreaFast},
    {"distance_i", l_GridDistanceTransform<true>},
    {"lindist_i", l_GridLinDist<true>},
    {"wave_i", l_GridDistanceWave<true>},
    {nullptr, nullptr}};

}  // namespace ORB
