// The terrain library's exchange with script grids: terrain maps read into grids, grids written into the terrain maps, and height imports.
#include "Orb/Grid/GridFile.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/TerrainLua_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ORB {

namespace {

// Moves data between script grids and the terrain's height, type, passability and ocean maps.
// Grids are square, with cell (i, j) at j * side + i, while the maps have their own row widths, so
// the two indices are computed separately. Readers either copy a map cell for cell or sample the
// terrain at world points; writers either match tiles one to one from the origin or stretch the
// grid over the map. Arguments, packing and sizes are checked before a raw cell pointer is used,
// and writers invalidate what they changed after their loops. Failures are reported with the
// reason texts below and answered with false, nil or the grid argument.
const char g_szHeightMapSquare[] = "pTerrain->GetHMapHeight() == pTerrain->GetHMapWidth()";
const char g_szTypeMapSquare[] = "pTerrain->GetTMapHeight() == pTerrain->GetTMapWidth()";
const char g_szStepPositive[] = "step > 0";
const char g_szBitCount[] = "bits == 1 || bits == 8 || bits == 16 || bits == 32";
const char g_szSideNotNegative[] = "side >= 0";
const char g_szGridCreated[] = "pGrid";
const char g_szGridFloat[] = "grid->m_packing == TAV::Float32";
const char g_szMaskFloat[] = "mask->m_packing == TAV::Float32";
const char g_szMaskSide[] = "mask->m_uSize == grid->m_uSize";
const char g_szMaskPacking[] = "mask->m_packing == grid->m_packing";
const char g_szTypeNotNegative[] = "type >= 0";
const char g_szTypesSide[] = "gTypes->m_uSize > 0";
const char g_szLevelToType[] = "vLevelToType.size() > 0";
const char g_szLevelToPassability[] = "vLevelToPassability.size() > 0";
const char g_szOceanFloat[] = "pGrid->m_packing == TAV::Float32";
const char g_szOceanSide[] =
    "g_pGameSession->GetRealm()->GetTerrain()->GetMapHeight()/ORB::Terrain::WTILE_SIZE == pGrid->m_uSize";
const char g_szMinHeight[] = "minheight >= 0";
const char g_szMinMax[] = "minheight <= maxheight";
const char g_szMaxHeight[] = "maxheight <= 65536 * TCFG_HEIGHT_SCALE";
const char g_szImportPacking[] = "grid->m_packing == TAV::Float32 || grid->m_packing == TAV::Int16 && nScale";

constexpr int kMaxImportHeight = 65536;
// The greatest value a 16-bit height cell holds; a float represents it exactly.
constexpr float kTopHeight = 65535.0f;

// CheckGridArg answers null for success and a reason otherwise; only that outcome is used and the
// grid is dropped.
bool IsGridArg(lua_State* L, int nIndex)
{
    BaseGrid* pGrid = nullptr;
    return CheckGridArg(L, nIndex, pGrid) == nullptr;
}

// i * step as a world coordinate; products past the int32 range sample the far side.
int32_t Coord(int64_t i, int64_t nStep)
{
    // Both factors are 64-bit before they are multiplied: cell 3000 at step 1000000 gives
    // 3000000000, which is cut to 2147483647 rather than wrapping negative.
    return int32_t(std::clamp<int64_t>(i * nStep, INT32_MIN, INT32_MAX));
}

// A Float32 cell counts as set unless it is +0.0 or -0.0.
bool IsMaskSet(const BaseGrid* pMask, uint32_t k)
{
    // Reads the cell's bits and drops the sign, so negative values and NaN count as set. The
    // caller must have made sure that the packing is Float32.
    uint32_t u = 0;
    std::memcpy(&u, static_cast<const float*>(pMask->m_pData) + k, sizeof(u));
    return (u & 0x7FFFFFFFu) != 0;
}

// Does no check of its own: the packing must be known to be Float32, and the pointer is valid only
// as long as the grid.
const float* FloatCells(const BaseGrid* pGrid)
{
    return static_cast<const float*>(pGrid->m_pData);
}

// Answers -1 for an unsupported width and leaves the reaction to the caller: CreateHeightGrid
// fails, while the water mask falls back to floats.
int32_t PackingOfBits(int32_t nBits)
{
    switch (nBits) {
    case 1:
        return TAV::UInt1;
    case 8:
        return TAV::Int8;
    case 16:
        return TAV::Int16;
    case 32:
        return TAV::Float32;
    }
    return -1;
}

// Makes a new grid with one cell per height vertex and hands it to the script. The width in bits
// is the second argument; omitted or 0 means 32.
int CreateHeightGrid(lua_State* L, const char* szLabel, const Terrain& t)
{
    bool bFlag = false;
    int32_t nBits = 0;
    LuaArgs args = ReadTerrainArgs<bool, int>(L, 0, bFlag, nBits);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (nBits == 0)
        nBits = 32;
    const int32_t nPacking = PackingOfBits(nBits);
    if (nPacking < 0)
        return LuaFail(L, szLabel, g_szBitCount, LuaNeutral::False);
    // A grid has a single side, so only a square height map can be copied cell for cell. The check
    // also lets one running index serve both.
    if (t.GetHMapHeight() != t.GetHMapWidth())
        return LuaFail(L, szLabel, g_szHeightMapSquare, LuaNeutral::False);
    BaseGrid* pGrid = CreateGrid(nPacking, t.GetHMapWidth());
    if (!pGrid)
        return LuaFail(L, szLabel, g_szGridCreated, LuaNeutral::False);
    const uint32_t uCells = uint32_t(t.GetHMapWidth()) * uint32_t(t.GetHMapWidth());
    for (uint32_t k = 0; k < uCells; ++k)
        pGrid->SetInt(k, t.m_pHeightMap[k]);
    return PushGrid(L, pGrid);
}

// Fills the script's own grid in one of three ways: a positive step samples world points from the
// origin, a grid as wide as the height map takes the raw vertices, and other sizes are spread over
// the whole map.
int FillHeightGrid(lua_State* L, const char* szLabel, const Terrain& t)
{
    BaseGrid* pGrid = nullptr;
    int32_t nStep = 0, nOffset = 0;
    LuaArgs args = ReadTerrainArgs<BaseGrid*, int, int>(L, 1, pGrid, nStep, nOffset);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const uint32_t n = pGrid->m_uSize;
    if (nStep > 0) {
        // Cell (i, j) samples the world point (i * step, j * step), so the grid's side and the
        // step together decide how much of the map is covered.
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                pGrid->SetInt(j * n + i, t.GetHeight(TAV::Point(Coord(i, nStep), Coord(j, nStep), TAV::nInvalidZ)) - nOffset);
        return 0;
    }
    if (t.GetHMapHeight() != t.GetHMapWidth())
        return LuaFail(L, szLabel, g_szHeightMapSquare, LuaNeutral::False);
    if (n == uint32_t(t.GetHMapWidth())) {
        for (uint32_t k = 0; k < n * n; ++k)
            pGrid->SetInt(k, t.m_pHeightMap[k]);
        return 0;
    }
    // Corner to corner over the map; a grid of one cell has no span to divide and samples (0, 0).
    const int32_t nSpan = n > 1 ? int32_t(n - 1) : 1;
    // One width serves both axes because the height map was found square above. Over a width of
    // 12000, a grid of side 5 samples 0, 3000, 6000, 9000 and 12000.
    const int32_t nWidth = t.GetMapWidth();
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t y = TAV::MulDiv(nWidth, int32_t(j), nSpan);
        for (uint32_t i = 0; i < n; ++i)
            pGrid->SetInt(j * n + i, t.GetHeight(TAV::Point(TAV::MulDiv(nWidth, int32_t(i), nSpan), y, TAV::nInvalidZ)) - nOffset);
    }
    return 0;
}

// Side and step of the mask grids: the map's smaller side in 300-unit steps, or split into side
// cells. False for a negative side.
bool MaskGeometry(const Terrain& t, int32_t nSide, int32_t& nOutSide, int32_t& nStep)
{
    if (nSide < 0)
        return false;
    const int32_t m = std::min(t.GetMapWidth(), t.GetMapHeight());
    // On a map of 12000 by 18000, side 0 gives 40 cells of 300 units and side 100 gives cells of
    // 120. The division rounds down, so a side that does not divide evenly leaves a strip at the
    // far edge unsampled.
    nStep = nSide == 0 ? Terrain::HTILE_SIZE : m / nSide;
    nOutSide = nSide == 0 ? m / Terrain::HTILE_SIZE : nSide;
    return true;
}

// Tiles a grid of side n writes: limited by the grid and by the map.
void WriteExtent(const Terrain& t, uint32_t n, int& nCols, int& nRows)
{
    // Cells and tiles match one to one from the origin, without scaling: a grid of side 128 on a
    // map of 100 by 200 tiles writes 100 columns and 128 rows. Surplus cells are ignored and tiles
    // beyond the grid keep their values.
    nCols = int(std::min<uint32_t>(n, uint32_t(t.GetMapWidth() / Terrain::TTILE_SIZE)));
    nRows = int(std::min<uint32_t>(n, uint32_t(t.GetMapHeight() / Terrain::TTILE_SIZE)));
}

TAV::Box ExtentBox(int nCols, int nRows)
{
    // The far corner is the last unit inside the last written tile; without the -1 the box would
    // touch the next tile.
    return TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ),
                    TAV::Point(nCols * Terrain::TTILE_SIZE - 1, nRows * Terrain::TTILE_SIZE - 1, TAV::nInvalidZ));
}

// SetHeightGrid and SetTypeGrid answer their grid argument after an error, nil when that
// argument itself was no grid.
int PushGridArgOrNil(lua_State* L)
{
    // The argument is tested again because the failure that led here may have been this very
    // argument.
    if (!IsGridArg(L, 1))
        return LuaPushNil(L);
    lua_pushvalue(L, 1);
    return 1;
}

// SetHeightGrid and SetTypeGrid after reading their arguments: the current terrain, and a grid
// of floats to write from; null or the reason.
const char* CheckGridWrite(const LuaArgs& args, const BaseGrid* pGrid, Terrain*& pTerrain)
{
    // This test must come first: after a failed read pGrid may still be null, and the packing test
    // below dereferences it.
    if (args.m_szError)
        return args.m_szError;
    pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return g_szTerrainMissing;
    return pGrid->m_packing != TAV::Float32 ? g_szGridFloat : nullptr;
}

// SetTypes and SetPassability: the arguments, a grid with cells, a level table with entries and
// the terrain, in that order; null after the first failure was reported.
Terrain* LevelGridTerrain(lua_State* L, const char* szLabel, const LuaArgs& args, const BaseGrid* pGrid,
                          bool bNoLevels, const char* szNoLevels)
{
    const char* szReason = args.m_szError;
    // The grid is looked at only when the arguments were read, since a failed read may leave the
    // pointer null. The first reason found is the one reported.
    if (!szReason && pGrid->m_uSize == 0)
        szReason = g_szTypesSide;
    if (!szReason && bNoLevels)
        szReason = szNoLevels;
    if (szReason) {
        // The result count is dropped and nothing is pushed, because the callers push their own
        // nil when they get null.
        LuaFail(L, szLabel, szReason, LuaNeutral::Nothing);
        return nullptr;
    }
    // This call reports a missing terrain itself, so null means an already reported failure on
    // both paths.
    return CheckedTerrain(L, szLabel);
}

}  // namespace

// Serves two call forms: without a grid it returns a new one, and with a grid it fills that one
// and returns nothing.
int l_GetHeightGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridHeight";
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);
    // The form is chosen by the type of the first argument before anything is read, as the two
    // forms have different argument lists.
    if (lua_gettop(L) == 0 || lua_type(L, 1) == LUA_TBOOLEAN)
        return CreateHeightGrid(L, szLabel, *pTerrain);
    return FillHeightGrid(L, szLabel, *pTerrain);
}

// Like the height version, has a form that creates a grid and one that fills a given grid. Filling
// needs a positive step here; there is no fitting of the grid to the map.
int l_GetTypeGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridType";
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);
    const Terrain& t = *pTerrain;
    if (lua_gettop(L) == 0 || lua_type(L, 1) == LUA_TBOOLEAN) {
        bool bBase = false;
        LuaArgs args = ReadTerrainArgs<bool>(L, 0, bBase);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
        if (t.GetTMapHeight() != t.GetTMapWidth())
            return LuaFail(L, szLabel, g_szTypeMapSquare, LuaNeutral::False);
        BaseGrid* pGrid = CreateGrid(TAV::Float32, t.GetTMapWidth());
        if (!pGrid)
            return LuaFail(L, szLabel, g_szGridCreated, LuaNeutral::False);
        // True selects the base types and the default the effective ones. The two can differ, as
        // l_SetType is able to change the effective map alone.
        const uint8_t* pTypes = bBase ? t.m_pTypeMap : t.m_pEffectiveTypeMap;
        const uint32_t uCells = uint32_t(t.GetTMapWidth()) * uint32_t(t.GetTMapWidth());
        for (uint32_t k = 0; k < uCells; ++k)
            pGrid->SetInt(k, pTypes[k]);
        return PushGrid(L, pGrid);
    }
    BaseGrid* pGrid = nullptr;
    int32_t nStep = 0;
    LuaArgs args = ReadLuaArgs<BaseGrid*, int>(L, pGrid, nStep);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (nStep <= 0)
        return LuaFail(L, szLabel, g_szStepPositive, LuaNeutral::False);
    const uint32_t n = pGrid->m_uSize;
    // The types are looked up at world points from the origin, so neighbouring cells repeat a type
    // when the step is smaller than a type tile.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
            pGrid->SetInt(j * n + i, GetTypeAt(t, TAV::Point(Coord(i, nStep), Coord(j, nStep), TAV::nInvalidZ)));
    return 0;
}

// Only clears cells and never sets one, so the grid works as a filter: a cell of 7 stays 7 on
// passable ground and becomes 0 elsewhere. Calls for several classes on one grid leave just the
// cells passable for all of them.
int l_PassMaskGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridPassMask";
    BaseGrid* pGrid = nullptr;
    int32_t nStep = 0, nClass = 0, nMask = 0;
    LuaArgs args = ReadLuaArgs<BaseGrid*, int, int>(L, pGrid, nStep, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (nStep <= 0)
        return LuaFail(L, szLabel, g_szStepPositive, LuaNeutral::False);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);
    // The lookup fails for a class outside 0 to 6 and leaves nMask at 0, so the mask must not be
    // used without this check.
    if (!GetClassPassMask(nClass, nMask))
        return LuaFail(L, szLabel, g_szClassRange, LuaNeutral::False);
    const uint32_t n = pGrid->m_uSize;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
            if (!pTerrain->IsPassable(nMask, TAV::Point(Coord(i, nStep), Coord(j, nStep), TAV::nInvalidZ)))
                pGrid->SetInt(j * n + i, 0);
    return 0;
}

namespace {

// The mask grids after their arguments were read: a new grid of the packing, side cells across
// the map (MaskGeometry), cell(terrain, x, y) written at each cell's corner point; nil after a
// failure.
template <class CellFn>
int CreateMaskGrid(lua_State* L, const char* szLabel, const LuaArgs& args, int32_t nSide, int32_t nPacking,
                   CellFn cell)
{
    // The callers pass their read result on unchecked, so this must come before nSide is used.
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    int32_t nStep = 0;
    // nSide is both the request and the result. That works because MaskGeometry takes the request
    // by value, so writing the resolved side does not disturb it.
    if (!MaskGeometry(*pTerrain, nSide, nSide, nStep))
        return LuaFail(L, szLabel, g_szSideNotNegative, LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGrid(nPacking, nSide);
    if (!pGrid)
        return LuaFail(L, szLabel, g_szGridCreated, LuaNeutral::Nil);
    const uint32_t n = uint32_t(nSide);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
            pGrid->SetInt(j * n + i, cell(*pTerrain, Coord(i, nStep), Coord(j, nStep)));
    return PushGrid(L, pGrid);
}

}  // namespace

// Marks the cells where the water is deeper than nDepth. The test is strict: water at 1000 over
// ground at 950 gives 1 for a depth of 40 and 0 for a depth of 50.
int l_GetWaterMaskGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridWaterMask";
    int32_t nSide = 0, nBits = 32, nDepth = 0;
    LuaArgs args = ReadTerrainArgs<int, int, int>(L, 0, nSide, nBits, nDepth);
    const int32_t nPacking = PackingOfBits(nBits);
    // An unsupported width is not an error here; the mask is then made of floats.
    return CreateMaskGrid(L, szLabel, args, nSide, nPacking < 0 ? int32_t(TAV::Float32) : nPacking,
                          [nDepth](const Terrain& t, int32_t x, int32_t y) {
                              const TAV::Point p(x, y, TAV::nInvalidZ);
                              const int32_t d = t.GetWaterHeight(p) - t.GetHeight(p);
                              return d > nDepth ? 1 : 0;
                          });
}

int l_GetOceanWaterMaskGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridOceanWaterMask";
    int32_t nSide = 0;
    // Only the side is read; further arguments are ignored.
    LuaArgs args = ReadLuaArgsOpt<int>(L, 0, nSide);
    return CreateMaskGrid(L, szLabel, args, nSide, TAV::Float32, [](const Terrain& t, int32_t x, int32_t y) {
        // A terrain without an ocean map gives a mask of zeros. The divisions turn the world point
        // into the 600-unit water cell that contains it.
        const PassGrid* pOcean = t.m_pOceanWaterMap;
        return pOcean && pOcean->Get(x / Terrain::WTILE_SIZE, y / Terrain::WTILE_SIZE);
    });
}

// Treats the cells as fractions of a height scale and writes them over the height map from the
// origin. With the default scale a cell of 0.5 gives 32767.5, stored as 32767.
int l_SetHeightGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridApplyToTerrainHeight";
    BaseGrid* pGrid = nullptr;
    float fScale = 0.0f, fDivisor = 100.0f;
    LuaArgs args = ReadTerrainArgs<BaseGrid*, float, float>(L, 2, pGrid, fScale, fDivisor);
    Terrain* pTerrain = nullptr;
    if (const char* szErr = CheckGridWrite(args, pGrid, pTerrain))
        return LuaFail(L, szLabel, szErr, PushGridArgOrNil);
    float fHeightScale = kTopHeight;
    // The scale is taken from the script only when exactly three arguments are given: 2000000 over
    // the default divisor 100 makes 20000, so a cell of 0.5 becomes height 10000.
    if (lua_gettop(L) == 3) {
        fHeightScale = fScale / fDivisor;
        // The negated comparison also catches NaN, which a division of zero by zero would give; it
        // becomes the top height like a scale that is too large.
        if (!(fHeightScale < kTopHeight))
            fHeightScale = kTopHeight;
    }
    const int32_t nLimit = TAV::TruncToIntSat(fHeightScale);
    int nCols = 0, nRows = 0;
    WriteExtent(*pTerrain, pGrid->m_uSize, nCols, nRows);
    const float* pCells = FloatCells(pGrid);
    for (int j = 0; j < nRows; ++j) {
        for (int i = 0; i < nCols; ++i) {
            int32_t v = TAV::TruncToIntSat(fHeightScale * pCells[size_t(j) * pGrid->m_uSize + i]);
            // With a scale of 20000, a cell of 1.5 gives 30000 and is cut to 20000, while a cell
            // of -0.2 gives -4000 and becomes 0.
            v = v < 0 ? 0 : std::min(v, nLimit);
            pTerrain->m_pHeightMap[j * pTerrain->GetHMapWidth() + i] = uint16_t(v);
        }
    }
    pTerrain->InvalidateHeight(ExtentBox(nCols, nRows));
    return 0;
}

// Writes the grid's types into both type maps wherever the mask lies above the threshold; the
// other tiles keep their types.
int l_SetTypeGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridApplyToTerrainType";
    BaseGrid *pGrid = nullptr, *pMask = nullptr;
    float fThreshold = 0.0f, fScale = 100.0f;
    LuaArgs args = ReadTerrainArgs<BaseGrid*, BaseGrid*, float, float>(L, 3, pGrid, pMask, fThreshold, fScale);
    Terrain* pTerrain = nullptr;
    if (const char* szErr = CheckGridWrite(args, pGrid, pTerrain))
        return LuaFail(L, szLabel, szErr, PushGridArgOrNil);
    if (pMask->m_packing != TAV::Float32)
        return LuaFail(L, szLabel, g_szMaskFloat, PushGridArgOrNil);
    // Equal sides let one index address the grid and the mask, and keep the mask from being read
    // past its end.
    if (pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, szLabel, g_szMaskSide, PushGridArgOrNil);
    // The same scale divides the threshold and multiplies the cells: with 100, a threshold of 50
    // compares the mask with 0.5, and a grid cell of 0.25 becomes type 25.
    const float t = fThreshold / fScale;
    int nCols = 0, nRows = 0;
    WriteExtent(*pTerrain, pGrid->m_uSize, nCols, nRows);
    const float* pCells = FloatCells(pGrid);
    const float* pMaskCells = FloatCells(pMask);
    for (int j = 0; j < nRows; ++j) {
        for (int i = 0; i < nCols; ++i) {
            const size_t k = size_t(j) * pGrid->m_uSize + i;
            // A mask cell equal to the threshold is skipped, and so is NaN, because the comparison
            // is negated.
            if (!(pMaskCells[k] > t))
                continue;
            const uint8_t uType = uint8_t(TAV::TruncToIntSat(pCells[k] * fScale));
            const int nTile = j * pTerrain->GetTMapWidth() + i;
            pTerrain->m_pTypeMap[nTile] = uType;
            pTerrain->m_pEffectiveTypeMap[nTile] = uType;
        }
    }
    pTerrain->InvalidateType(ExtentBox(nCols, nRows));
    return 0;
}

// Paints a single type onto the tiles whose mask cell is set and tells the script whether a tile
// changed. With bKeepBase the base map is left alone and only the effective types change.
int l_SetType(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_ApplyToTerrainType";
    int32_t nType = 0;
    BaseGrid* pMask = nullptr;
    bool bKeepBase = false;
    LuaArgs args = ReadTerrainArgs<int, BaseGrid*, bool>(L, 2, nType, pMask, bKeepBase);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (nType < 0)
        return LuaFail(L, szLabel, g_szTypeNotNegative, LuaNeutral::False);
    if (pMask->m_packing != TAV::Float32)
        return LuaFail(L, szLabel, g_szMaskFloat, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // A type map cell is one byte, so only the low 8 bits of the type are kept.
    const uint8_t uType = uint8_t(nType);
    int nCols = 0, nRows = 0;
    WriteExtent(*pTerrain, pMask->m_uSize, nCols, nRows);
    bool bChanged = false;
    for (int j = 0; j < nRows; ++j) {
        for (int i = 0; i < nCols; ++i) {
            if (!IsMaskSet(pMask, uint32_t(j) * pMask->m_uSize + uint32_t(i)))
                continue;
            const int nTile = j * pTerrain->GetTMapWidth() + i;
            // Comparing before writing keeps bChanged exact: repainting tiles that already have
            // the type answers false and skips the invalidation of the whole map.
            if (pTerrain->m_pEffectiveTypeMap[nTile] != uType) {
                pTerrain->m_pEffectiveTypeMap[nTile] = uType;
                bChanged = true;
            }
            if (!bKeepBase && pTerrain->m_pTypeMap[nTile] != uType) {
                pTerrain->m_pTypeMap[nTile] = uType;
                bChanged = true;
            }
        }
    }
    if (bChanged)
        pTerrain->InvalidateAllTypes();
    return LuaPushBool(L, bChanged);
}

// Stretches the grid over the map's type tiles and translates each cell through the script's table
// of level to type.
int l_SetTypes(lua_State* L)
{
    static const char szLabel[] = "ORB::l_SetTerrainTypes";
    BaseGrid* pGrid = nullptr;
    LuaStackRef table;
    LuaArgs args = ReadLuaArgs<BaseGrid*, LuaTableArg>(L, pGrid, table);
    std::map<int32_t, int32_t> levels;
    // A table that cannot be read is stored as an argument error, so that LevelGridTerrain reports
    // it before it would complain about an empty table.
    if (!args.m_szError && !LuaReadIntMap(L, 2, levels))
        args.m_szError = g_szLuaArgMismatch;
    Terrain* pTerrain = LevelGridTerrain(L, szLabel, args, pGrid, levels.empty(), g_szLevelToType);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    const int64_t n = pGrid->m_uSize;
    const int nTilesW = pTerrain->GetMapWidth() / Terrain::TTILE_SIZE;
    const int nTilesH = pTerrain->GetMapHeight() / Terrain::TTILE_SIZE;
    for (int y = 0; y < nTilesH; ++y) {
        // Rounds down to the nearest grid row: with 256 tile rows and a grid of side 64, tile row
        // 100 reads grid row 25. As y stays below nTilesH, the row stays below n.
        const int64_t nRow = y * n / nTilesH;
        for (int x = 0; x < nTilesW; ++x) {
            const int64_t nCol = x * n / nTilesW;
            // Levels that the table does not list leave their tiles as they were.
            auto it = levels.find(pGrid->GetInt(uint32_t(nRow * n + nCol)));
            if (it == levels.end())
                continue;
            const int nTile = y * pTerrain->GetTMapWidth() + x;
            pTerrain->m_pTypeMap[nTile] = uint8_t(it->second);
            pTerrain->m_pEffectiveTypeMap[nTile] = uint8_t(it->second);
        }
    }
    pTerrain->InvalidateAllTypes();
    return 0;
}

// Stretches the grid over the passability cells and marks each cell in one of the two forced maps:
// a table value of true goes to the force-pass map, false to the force-impass map. Marks are only
// added; a mark from an earlier call stays in either map.
int l_SetPassability(lua_State* L, const char* szLabel)
{
    BaseGrid* pGrid = nullptr;
    LuaStackRef table;
    int32_t nNoValue = 0;
    LuaArgs args = ReadTerrainArgs<BaseGrid*, LuaTableArg, int>(L, 2, pGrid, table, nNoValue);
    std::map<int32_t, bool> levels;
    if (!args.m_szError && !LuaReadIntBoolMap(L, levels))
        args.m_szError = g_szLuaArgMismatch;
    Terrain* pTerrain = LevelGridTerrain(L, szLabel, args, pGrid, levels.empty(), g_szLevelToPassability);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // Both maps are needed, since the table may send cells to either one; without them the call
    // ends with no change and no report.
    if (!pTerrain->m_pForcePassMap || !pTerrain->m_pForceImpassMap)
        return 0;
    const int32_t n = int32_t(pGrid->m_uSize);
    const int nPassW = pTerrain->GetMapWidth() / Terrain::PTILE_SIZE;
    const int nPassH = pTerrain->GetMapHeight() / Terrain::PTILE_SIZE;
    for (int y = 0; y < nPassH; ++y) {
        const int32_t nRow = int32_t(int64_t(y) * n / nPassH);
        for (int x = 0; x < nPassW; ++x) {
            const int32_t nLevel = pGrid->GetInt(uint32_t(nRow) * uint32_t(n) + uint32_t(int64_t(x) * n / nPassW));
            // The no-value level is skipped before the lookup, so it has no effect even when the
            // table lists it. It is 0 when the script gives none.
            if (nLevel == nNoValue)
                continue;
            auto it = levels.find(nLevel);
            if (it == levels.end())
                continue;
            (it->second ? pTerrain->m_pForcePassMap : pTerrain->m_pForceImpassMap)->Set(x, y, true);
        }
    }
    // The forced maps feed passability, not the types.
    pTerrain->InvalidateAllPassability();
    return 0;
}

// Replaces the ocean water from a grid with one cell per water cell, so the sizes must match
// exactly: a map 60000 units high needs a side of 100.
int l_SetOceanWaterGrid(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_GridSetOceanWater";
    BaseGrid* pGrid = nullptr;
    LuaArgs args = ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFail(L, szLabel, g_szOceanFloat, LuaNeutral::Nil);
    if (uint32_t(pTerrain->GetMapHeight() / Terrain::WTILE_SIZE) != pGrid->m_uSize)
        return LuaFail(L, szLabel, g_szOceanSide, LuaNeutral::Nil);
    // A grid as tall as the map but narrower than it would be read past its end.
    if (uint32_t(pTerrain->GetMapWidth() / Terrain::WTILE_SIZE) > pGrid->m_uSize)
        return LuaFail(L, szLabel, g_szOceanSide, LuaNeutral::Nil);
    // The float cells are passed as their raw 32-bit patterns, not converted to integers. The
    // packing check above guarantees 4-byte cells, which this cast relies on.
    pTerrain->SetOceanWaterFromGrid(static_cast<const int32_t*>(pGrid->m_pData), int(pGrid->m_uSize));
    return 0;
}

// Has three call forms, told apart by argument types: a file name with minimum and maximum, a grid
// with the same two limits, or a grid and a mask followed by them. The realm and terrain are
// checked before any argument is read.
int l_ImportHeightMap(lua_State* L, const char* szLabel)
{
    if (!GameSession::GetRealm())
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return LuaFail(L, szLabel, g_szTerrainNull, LuaNeutral::Nil);
    const char* szFile = nullptr;
    BaseGrid *pGrid = nullptr, *pMask = nullptr;
    int32_t nMin = 0, nMax = 0, nDivisor = 0;
    bool bOtherTarget = false;
    LuaArgs args{nullptr, L};
    if (lua_type(L, 1) == LUA_TSTRING) {
        args = ReadLuaArgs<const char*, int, int>(L, szFile, nMin, nMax);
        if (!args.m_szError)
            args.m_szError = CheckScriptPath(szFile);
    } else if (lua_type(L, 2) == LUA_TNUMBER) {
        // A number in second place means that no mask was given. The last two arguments are
        // optional, and the divisor stays 0 when omitted.
        args = ReadTerrainArgs<BaseGrid*, int, int, bool, int>(L, 3, pGrid, nMin, nMax, bOtherTarget, nDivisor);
    } else {
        args = ReadTerrainArgs<BaseGrid*, BaseGrid*, int, int, bool, int>(L, 4, pGrid, pMask, nMin, nMax,
                                                                            bOtherTarget, nDivisor);
        // The mask is read with the grid's cell type and cell count, so a different packing or
        // side would misread it or run past its end.
        if (!args.m_szError && pMask->m_packing != pGrid->m_packing)
            args.m_szError = g_szMaskPacking;
        if (!args.m_szError && pMask->m_uSize != pGrid->m_uSize)
            args.m_szError = g_szMaskSide;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // Together the three checks require 0 <= minimum <= maximum <= 65536 for all call forms,
    // before the map is touched.
    if (nMin < 0)
        return LuaFail(L, szLabel, g_szMinHeight, LuaNeutral::Nil);
    if (nMin > nMax)
        return LuaFail(L, szLabel, g_szMinMax, LuaNeutral::Nil);
    if (nMax > kMaxImportHeight)
        return LuaFail(L, szLabel, g_szMaxHeight, LuaNeutral::Nil);
    const char* szErr = nullptr;
    // szFile is set only by the file form, so it decides which import runs; otherwise pGrid holds
    // a grid.
    if (szFile) {
        szErr = pTerrain->ImportHeightMapFile(szFile, nMin, nMax);
    } else {
        const int nCount = int(pGrid->m_uSize * pGrid->m_uSize);
        // The grid imports take the maximum before the minimum, the reverse of the file import
        // above; both are plain integers, so the compiler would not notice a swap.
        if (pGrid->m_packing == TAV::Float32)
            szErr = pTerrain->ImportHeightsFloat(nMax, nMin, FloatCells(pGrid), nCount,
                                                 pMask ? FloatCells(pMask) : nullptr, bOtherTarget);
        else if (pGrid->m_packing == TAV::Int16 && nDivisor != 0)
            szErr = pTerrain->ImportHeightsInt16(
                nMax, nMin, static_cast<const int16_t*>(pGrid->m_pData), nCount,
                pMask ? static_cast<const int16_t*>(pMask->m_pData) : nullptr, bOtherTarget, nDivisor);
        else
            return LuaFail(L, szLabel, g_szImportPacking, LuaNeutral::Nil);
    }
    if (szErr) {
        // The import's own text, without the label; the script learns of the failure by nil.
        const char* szText = TAV::GetThreadErrorText();
        // The text stored for the thread is preferred; when it is null or empty, the import's
        // returned reason is reported instead.
        LuaReportError(1, L, szText && *szText ? szText : szErr);
        return LuaPushNil(L);
    }
    return LuaPushBool(L, true);
}

}  // namespace ORB
