// The terrain of a realm: vertex and water heights, type maps, passability bit grids, the update window and the dirty boxes, with its map files.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crHierarchicalBitGrid.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace TAV {
class IBlock;
class IPersistStream;
}

namespace ORB {

class LuaInt;

using PassGrid = TAV::BitGrid64;

// "file": a grid file operation got no path or an empty one.
extern const char g_szErrTerrainFile[];
// "size": a file or a stored size that does not fit the map.
extern const char g_szErrTerrainSize[];

// const.MaxPassableTerrainSlope (degrees, clamped to 0..80), const.MaxPassableWaterDepth,
// const.MaxPassableHeightDiff and const.ApplyTypeMaxSlope (percent rise per tile).
extern LuaInt g_nMaxPassableTerrainSlope;
extern LuaInt g_nMaxPassableWaterDepth;
extern LuaInt g_nMaxPassableHeightDiff;
extern LuaInt g_nApplyTypeMaxSlope;

// Taken by each new terrain and by each terrain read from a saved game; starts at 0.
extern int32_t g_nTerrainSerial;

// Height of a vertex grid at a world point (cell: the vertex spacing in world units). Negative
// coordinates sample as 0; points on or beyond the far edge sample the last cell at its far
// side. Each cell is split along its diagonal from (cx, cy) to (cx+1, cy+1). gw and gh >= 2.
inline int SampleHeightMap(const TAV::Point& p, int nCell, const uint16_t* pGrid, int nGridW, int nGridH)
{
    const int x = p.x > 0 ? p.x : 0;
    const int y = p.y > 0 ? p.y : 0;
    int cx = x / nCell, fx = x % nCell;
    int cy = y / nCell, fy = y % nCell;
    if (cx > nGridW - 2) {
        cx = nGridW - 2;
        fx = nCell;
    }
    if (cy > nGridH - 2) {
        cy = nGridH - 2;
        fy = nCell;
    }
    const uint16_t* pRow = pGrid + cy * nGridW + cx;
    const uint32_t h00 = pRow[0], h10 = pRow[1], h01 = pRow[nGridW], h11 = pRow[nGridW + 1];
    if (fx <= fy)
        return int((h00 * uint32_t(nCell - fy) + h11 * uint32_t(fx) + h01 * uint32_t(fy - fx)) / uint32_t(nCell));
    return int((h00 * uint32_t(nCell - fx) + h11 * uint32_t(fy) + h10 * uint32_t(fx - fy)) / uint32_t(nCell));
}

// dst[i] = base[i] + dst[i] (16-bit), 0 where the sum exceeds 40000: that is how a stored negative
// difference clamps, and stored maps rely on it.
void ApplyHeightDelta(uint16_t* pDst, int nCount, const uint16_t* pBase);
// Maximum filter: destination vertex (j, i) of (dstMaxX+1) x (dstMaxY+1) takes the largest source
// vertex in x ((j-1)*srcMaxX/dstMaxX .. (j+1)*srcMaxX/dstMaxX) and likewise in y, clamped to the
// source; 0 for an empty range. dstMaxX, dstMaxY >= 1.
void ResampleMax16(uint16_t* pDst, const uint16_t* pSrc, int nDstMaxX, int nDstMaxY, int nSrcMaxX, int nSrcMaxY);

// 1/sqrt(v) refined by one Newton step from a correctly rounded estimate, so normals and ray
// directions come out the same on every processor.
float TerrainRecipSqrt(float v);

// An edit that changes the ground; ORB::Terrain::ApplyOperation keeps the water consistent around it.
class TTerrainOperation
{
public:
    virtual ~TTerrainOperation() = default;
    virtual void Apply() = 0;
};

// One row of the span table shared by every triangle rasteriser of the terrain.
struct SpanRow {
    int32_t m_nMinX;
    int32_t m_nMaxX;
    int32_t m_nMinZ;
    int32_t m_nMaxZ;
};
constexpr int kSpanRows = 4101;
// Empties rows r0..r1 (inclusive; clipped to the table).
void ResetSpanRows(int r0, int r1);
// Row r of the table; null outside 0..kSpanRows-1. Empty rows have m_nMinX > m_nMaxX.
const SpanRow* GetSpanRow(int r);
// Adds one triangle edge (rows and columns are coordinate / nCell) to the span table; rows
// outside the table are skipped.
void RasterizeEdge(const TAV::Point& a, const TAV::Point& b, int nCell);
// Calls the script function NetUpdateHash with "pass triangle" and the seven numbers.
void NetUpdateHashPassTriangle(int x0, int y0, int x1, int y1, int x2, int y2, int nMask);
// Forward (bInverse false) or inverse neighbour-difference transform in place, 16-bit wrapping;
// the inverse restores the forward transform's input exactly.
void ApplyNeighbourDiff16(int16_t* pValues, int nWidth, int nHeight, bool bInverse);

namespace TerrainFlattening {
struct WorkTables;
}

// The realm's paths of a map folder, in this order; the three base paths are null without a base
// folder. Null or empty entries name no file.
struct TerrainPaths {
    const char* m_szHeight = nullptr;
    const char* m_szUnused = nullptr;
    const char* m_szWaterHeight = nullptr;
    const char* m_szType = nullptr;
    const char* m_szPassableLand = nullptr;
    const char* m_szPassableWater = nullptr;
    const char* m_szPassableGate = nullptr;
    const char* m_szRoad = nullptr;
    const char* m_szPassable = nullptr;
    const char* m_szImpassable = nullptr;
    const char* m_szBaseHeight = nullptr;
    const char* m_szBaseHeightVisible = nullptr;
    const char* m_szBaseWaterHeight = nullptr;
};

// The ground of one realm. World units are cm; heights are world units (0..65535). The four map
// arrays are process-wide buffers for at most 1025 x 1025 vertices shared by every terrain: only
// one terrain holds meaningful map data at a time. No virtual operations; the realm persists it
// through Persist. Runs on the game thread; m_Lock guards only the three dirty boxes, which the
// renderer's tasks take.
class Terrain
{
public:
    static constexpr int HTILE_SIZE = 300;  // vertex spacing
    static constexpr int TTILE_SIZE = 300;  // type tile
    static constexpr int WTILE_SIZE = 600;  // water cell
    static constexpr int PTILE_SIZE = 75;   // pass cell
    static constexpr int kMinSide = 17;
    static constexpr int kMaxSide = 1025;
    static constexpr int kDefaultSide = 513;
    static constexpr uint32_t kHeightBufferBytes = 2101250;
    static constexpr uint32_t kTypeBufferBytes = 1050625;

    // A map side in vertices: kMinSide..kMaxSide with (w - 1) a multiple of 16, so that the pass
    // maps are whole 64-cell blocks and the arrays fit the shared buffers.
    static bool IsValidSide(int nSide) { return nSide >= kMinSide && nSide <= kMaxSide && (nSide - 1) % 16 == 0; }

    Terrain();
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Sizes the terrain for w x h vertices, binds the shared buffers (their content is kept) and
    // creates the ten grids. Sizes outside IsValidSide give "size" and change nothing; a failed
    // allocation gives "Allocation Error" and leaves a 0 x 0 terrain without grids.
    const char* Init(int nW, int nH);
    void FreePassMaps();
    // Land and wide land all set, the other eight all clear.
    void ClearPassMaps();
    // Zeroes the four maps, clears the pass maps and restores the window; invalidates nothing.
    void ClearAll();

    int GetHMapWidth() const { return m_nHMapWidth; }
    int GetHMapHeight() const { return m_nHMapHeight; }
    int GetTMapWidth() const { return m_nTMapWidth; }
    int GetTMapHeight() const { return m_nTMapHeight; }
    int GetWMapWidth() const { return m_nWMapWidth; }
    int GetWMapHeight() const { return m_nWMapHeight; }
    int GetPMapWidth() const { return m_nPMapWidth; }
    int GetPMapHeight() const { return m_nPMapHeight; }
    int GetMapWidth() const { return m_nMapWidth; }
    int GetMapHeight() const { return m_nMapHeight; }
    int GetSerial() const { return m_nSerial; }
    int GetBaseLayer() const { return m_nBaseLayer; }

    // The update window: the whole map, or the area a change is being applied to.
    void InitBounds();
    // The box grown by 900 (x, y, and z where valid), clipped to the map, in every unit.
    void RestrictBounds(const TAV::Box& box);

    int GetHeight(const TAV::Point& p) const;
    int GetWaterHeight(const TAV::Point& p) const;
    int GetSurfaceHeight(const TAV::Point& p) const;
    // Unit normals from heights 50 units to each side (the surface form: the greater of terrain
    // and water at each sample).
    TAV::Vec3f GetNormal(const TAV::Point& p) const;
    TAV::Vec3f GetSurfaceNormal(const TAV::Point& p) const;
    // The ground normal in fixed point (Terrain_NormalFixed.cpp): (hL - hR, hB - hF, 100) from
    // heights 50 units to each side (hL at x - 50, hB at y - 50) scaled to length 4096, then each
    // component times nFactor / 4096.
    TAV::Point GetNormalFixed(const TAV::Point& p, int32_t nFactor) const;
    // Samples every 150 units over [p - half, p + half) on both axes: min of the terrain, max of
    // terrain and water (water 0 unless bWithWater), average of their maximum. Without samples
    // min is 100000000, max 0 and the average 0. Any out pointer may be null. Samples past the
    // map's edges read the edge and are counted a run at a time, so the cost is bounded by the
    // map however large half is (IsWaterInRange likewise).
    void GetAreaHeightStats(int nHalf, const TAV::Point& p, bool bWithWater, int* pMin, int* pMax, int* pAvg) const;
    bool IsUnderWater(const TAV::Point& p) const;
    bool IsWaterInRange(const TAV::Point& p, int nRadius) const;
    bool IsOceanWaterCell(int x, int y) const;
    bool IsOceanWater(const TAV::Point& p) const;

    // Pass-mask bits: 1 land, 2 wide land, 4 water; each requested map must have the cell set;
    // other bits are not tested here. Cells outside read as clear.
    bool IsPassableCell(int nMask, int x, int y) const;
    bool IsPassable(int nMask, const TAV::Point& p) const;
    bool IsPassableOnWater(const TAV::Point& p) const;
    // The wide-land hash XOR the land hash; peers compare it.
    uint32_t HashPassability() const;
    PassGrid* GetLandPassMap() const { return m_pLandPassMap; }
    PassGrid* GetWideLandPassMap() const { return m_pWideLandPassMap; }
    PassGrid* GetWaterPassMap() const { return m_pWaterPassMap; }
    PassGrid* GetForcePassMap() const { return m_pForcePassMap; }
    PassGrid* GetForceImpassMap() const { return m_pForceImpassMap; }
    // cells: mapH/600 rows of 32-bit values, row r starting at r * stride (stride >= mapW/600),
    // of which the first mapW/600 are read; non-zero bits (a float -0.0 too) mark ocean.
    void SetOceanWaterFromGrid(const int32_t* pCells, int nStride);

    // Dirty boxes in world units, under m_Lock. A box is clipped to the map before it is added.
    void InvalidateHeight(const TAV::Box& box);
    void InvalidateType(const TAV::Box& box);
    void InvalidatePassability(const TAV::Box& box);
    void InvalidateAllHeights();
    void InvalidateAllTypes();
    void InvalidateAllPassability();
    // Return the box and reset it to empty.
    TAV::Box TakeHeightDirtyBox();
    TAV::Box TakeTypeDirtyBox();
    TAV::Box GetPassDirtyBox();

    // Every height and water height becomes a*v/b (32-bit wrapping product, truncating division,
    // stored as uint16); b = 0 changes nothing.
    void ScaleHeights(int a, int b);

    // Passability (TerrainPassability.cpp). The slope and depth thresholds are taken from the
    // constants at the first rebuild of the process and kept.
    void RecomputePassability(const TAV::Box& box);
    void CalcWaterPass();
    void CalcDeepWaterPass(int nRadius);
    void ApplyForcedPassability(const TAV::Box& box);
    // keepMask: 1 land, 2 wide land, 4 water, 8 road, 16 gate are left alone before writing;
    // setMask: 1 land impassable, 2 wide land impassable, 4 water passable, 8 road where the
    // surface reaches the ground, 16 gate, 32 land/wide land/water only where it reaches it.
    void ApplyPassSurfaces(int nCount, const TAV::Point (*pTriangles)[3], uint8_t uKeep, uint8_t uSet);
    void ApplyPassTriangle(const TAV::Point tri[3], uint8_t uKeep, uint8_t uSet);
    void ApplyHeightSurfaces(int nCount, const TAV::Point (*pTriangles)[3]);
    // The cached thresholds: halfStep, tileStep, depth and heightDiff (0 before the first rebuild).
    struct PassThresholds {
        bool m_bReady = false;
        int32_t m_nHalfStep = 0;
        int32_t m_nTileStep = 0;
        int32_t m_nDepth = 0;
        int32_t m_nHeightDiff = 0;
    };
    static const PassThresholds& GetPassThresholds();
    // Forgets the cached thresholds (and CalcWaterPass's depth), so the next rebuild reads the
    // constants again: for tools and tests that start over within one process.
    static void ForgetPassThresholds();

    // Edits (TerrainEdits*.cpp).
    int FloodFillWater(const TAV::Point& p, TAV::Box* pTouched, int nLimit, uint16_t uLevel);
    int RemoveWaterBody(const TAV::Point& p, TAV::Box* pRemoved, const TAV::Box& bounds);
    // The cells the last RemoveWaterBody that found a body took from its queue: each cell of the
    // body once (its work, which tests bound).
    int m_nWaterCellsVisited = 0;
    // Runs the operation over the box keeping the water bodies consistent; *pBox grows to cover
    // everything that changed and is returned.
    TAV::Box ApplyOperation(TTerrainOperation* pOp, TAV::Box* pBox);
    void ApplyTypeSurfaces(int nCount, const TAV::Point (*pTriangles)[3], const uint8_t* pTypes, bool bRestore);
    void ApplyTypeTriangle(const TAV::Point tri[3], uint8_t uType, bool bRestore);
    void ApplyTypeWithSlopeLimit(int nRow, int xa, int xb, uint8_t uType);
    void SetTypeCircle(int nRadius, int x, int y, uint8_t uType);
    void SetTypeCircleBySlope(int nRadius, int x, int y, uint8_t uFlatType, uint8_t uSteepType);
    void RemapTypes(const std::map<uint8_t, uint8_t>& remap);
    // Flag value 1 writes the plane's heights; without it only invalidates.
    void SetHeightRamp(const TAV::Point tri[3], int nFlags);
    // grid[j*stride + i] for the vertices of the map; inner radius exact, linear falloff to R.
    void SetVertexGridCircle(int nOuterRadius, uint16_t* pGrid, int nStride, int x, int y, int nInnerRadius,
                             uint16_t uValue);
    void PredictionFilter(bool bInverse);
    void ForcePassableByMask(const TAV::Box& box, const float* pMask, int nStride);
    void ForceImpassableByMask(const TAV::Box& box, const float* pMask, int nStride);
    void SetForcePassCircle(bool bValue, const TAV::Point& center, int nRadius);
    void SetForceImpassCircle(bool bValue, const TAV::Point& center, int nRadius);
    // Return the touched cell range times 75.
    TAV::Box ClearGridByMask(PassGrid* pGrid, const TAV::Box& box, const float* pMask, int nStride);
    TAV::Box FillGridCircle(PassGrid* pGrid, bool bValue, const TAV::Point& center, int nRadius);
    void CreateImpassableGuardingArea();

    // Rays (TerrainRay.cpp). Flags: 16 walkable, else 4 vertex, else 1|2 surface, else terrain
    // heights; 8 segment mode (end S + D), else an unbounded ray. False leaves *pOut unspecified.
    bool GetIntersection(int nFlags, const TAV::Vec3f& start, const TAV::Vec3f& dir, TAV::Vec3f* pOut) const;
    bool IntersectRayWithObstacles(const TAV::Vec3f& below, const TAV::Vec3f& above, TAV::Vec3f* pOut) const;
    bool LinePassableOnWater(const TAV::Point& from, const TAV::Point& to, TAV::Point* pBlocked) const;

    // Writes or reads the terrain. Reading checks the sizes and that every grid record is a pass
    // grid of the map's size ("Invalid Format"); the grids are installed only when all ten read.
    const char* Persist(TAV::IPersistStream* pStream);

    // Map folder files (Terrain_Files.cpp). Load reads every file it can: each failed file is
    // one error-log line naming it, and its map gets its fill value (heights 2000, water 0,
    // types 0, pass grids as cleared). It fails only when the height grid's folder does not
    // exist ("Path Not Found", nothing logged) or the terrain cannot be allocated.
    const char* Load(const TerrainPaths& paths);
    // Runs the folder's "mapdata.lua" on the main state (the caller holds the script lock); w, h
    // default to 513, and sizes outside IsValidSide are logged ("size") and give 513 x 513.
    void ReadMapData(const char* szAnyPathInFolder, int* pW, int* pH);
    // Reads exactly nSize bytes into pDst. With bAllowResample a uint16 file of another size is
    // taken as a near-square source of the map's aspect (w x h samples wanted) and resampled by
    // the maximum filter; sources outside 2..513 per side give "size".
    static const char* ReadGridFile(const char* szPath, bool* pResampled, int nSize, void* pDst, bool bAllowResample,
                                    int nW, int nH);
    // ReadGridFile over an open (decoded) block; szName names it in errors.
    static const char* ReadGridBlock(TAV::IBlock* pBlock, const char* szName, bool* pResampled, int nSize, void* pDst,
                                     bool bAllowResample, int nW, int nH);
    // Writes a "ZLIB" page file (1 MB pages, level 9) through a temporary file renamed over szPath.
    static const char* WriteGridFile(const char* szPath, const void* pData, int nSize);
    // Replaces grid by the file's 'trgr' grid when its size equals the terrain's pass maps; else
    // "size" and the old grid stays.
    static const char* LoadBitGridFile(const char* szPath, Terrain* pTerrain, PassGrid*& pGrid);
    // LoadBitGridFile over an open (decoded) block; without a terrain any size is taken.
    static const char* LoadBitGridBlock(TAV::IBlock* pBlock, const char* szName, Terrain* pTerrain, PassGrid*& pGrid);
    static const char* SaveBitGridFile(const char* szPath, PassGrid* pGrid);

    const char* LoadHeightMap(const char* szPath, const char* szBasePath);
    const char* LoadWaterHeightMap(const char* szPath, const char* szBasePath);
    const char* LoadTypeMap(const char* szPath);
    const char* SaveHeightMap(const char* szPath, const char* szBasePath);
    const char* SaveWaterHeightMap(const char* szPath, const char* szBasePath);
    const char* SaveTypeMap(const char* szPath);
    const char* LoadForcedPassableMap(const char* szPath);
    const char* LoadForcedImpassableMap(const char* szPath);
    const char* LoadDeepWaterMap(const char* szPath);
    const char* SaveForcedPassableMap(const char* szPath);
    const char* SaveForcedImpassableMap(const char* szPath);
    const char* SaveDeepWaterMap(const char* szPath);
    // Raw 8- or 16-bit samples, (w-1) x (h-1), mapped to low..high.
    const char* ImportHeightMapFile(const char* szPath, int nLow, int nHigh);
    // One value per vertex or per tile; results clamp to 0..65535. otherTarget writes nothing.
    const char* ImportHeightsInt16(int nHigh, int nLow, const int16_t* pValues, int nCount, const int16_t* pMask,
                                   bool bOtherTarget, int nDivisor);
    const char* ImportHeightsFloat(int nHigh, int nLow, const float* pValues, int nCount, const float* pMask,
                                   bool bOtherTarget);

    int32_t m_nHMapWidth = 0, m_nHMapHeight = 0;
    int32_t m_nTMapWidth = 0, m_nTMapHeight = 0;
    int32_t m_nWMapWidth = 0, m_nWMapHeight = 0;
    int32_t m_nPMapWidth = 0, m_nPMapHeight = 0;
    int32_t m_nMapWidth = 0, m_nMapHeight = 0;

    TAV::Box m_WorldBounds, m_HeightBounds, m_TypeBounds, m_WaterBounds, m_PassBounds;

    uint16_t* m_pHeightMap = nullptr;
    uint16_t* m_pWaterHeightMap = nullptr;
    uint8_t* m_pTypeMap = nullptr;
    uint8_t* m_pEffectiveTypeMap = nullptr;

    PassGrid* m_pLandPassMap = nullptr;
    PassGrid* m_pWideLandPassMap = nullptr;
    PassGrid* m_pForceImpassMap = nullptr;
    PassGrid* m_pForcePassMap = nullptr;
    PassGrid* m_pOrigWaterPassMap = nullptr;
    PassGrid* m_pWaterPassMap = nullptr;
    PassGrid* m_pDeepWaterPassMap = nullptr;
    PassGrid* m_pGateMap = nullptr;
    PassGrid* m_pRoadMap = nullptr;
    PassGrid* m_pOceanWaterMap = nullptr;

    TAV::Box m_HeightDirtyBox, m_TypeDirtyBox, m_PassDirtyBox;
    std::mutex m_Lock;

    int32_t m_nBaseLayer = 0;
    int32_t m_nSerial = 0;
    // The flattening's working tables over this terrain; null before its first Prepare.
    std::unique_ptr<TerrainFlattening::WorkTables> m_pFlattening;

    static constexpr int kGridCount = 10;
    // The ten grid fields in their persisted order.
    PassGrid** GridSlot(int i);

private:
    // Allocates the four shared buffers on first use; false when they cannot be had.
    static bool AllocMapBuffers();
    void BindMapBuffers();
    void SetSizes(int nW, int nH);
    // The ten size fields in their declared (and persisted) order.
    static void ComputeSizes(int nW, int nH, int32_t sizes[10]);
    // Side of the ocean map: mapW / 600 rounded up to a multiple of 64.
    int OceanSide(int nMapUnits) const { return ((nMapUnits / WTILE_SIZE) + 63) / 64 * 64; }
    void AddDirty(TAV::Box& dirty, const TAV::Box& box);
    int GetSurfaceSample(int x, int y) const;
    // The coordinate from which both the height and the water map read their last column (X)
    // or row (Y); 0 for an empty map.
    int64_t SampleEdgeX() const;
    int64_t SampleEdgeY() const;
    const char* ReadDeltaBase(const char* szBasePath, uint16_t* pMap, int nCount, const char* szErr);
    const char* SaveDeltaMap(const char* szPath, const char* szBasePath, const uint16_t* pMap, int nCount);
    const char* LoadNamedBitGrid(const char* szPath, PassGrid*& pGrid, bool bHeights);
    const char* ExpandTileHeights(const uint16_t* pTiles);
};

// The nearest vertex's height, without interpolation.
struct VertexHeightSampler {
    const Terrain* m_pTerrain;
    int operator()(int x, int y) const;
};
// The greater of the terrain and the water height.
struct SurfaceHeightSampler {
    const Terrain* m_pTerrain;
    int operator()(int x, int y) const;
};

} // namespace ORB
