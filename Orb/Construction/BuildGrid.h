// Build grids: the turned frame of the build grid, its side, the nine classification grids and the checks every construction function starts with.
#pragma once
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

namespace ORB {

class BaseGrid;
class Terrain;

// Reasons of the construction functions' reports, each defined once.
extern const char g_szNoSession[];      // "ORB::g_pGameSession"
extern const char g_szNoRealm[];        // "ORB::g_pGameSession->GetRealm()"
extern const char g_szNoTerrain[];      // "ORB::g_pGameSession->GetRealm()->GetTerrain()"
extern const char g_szBadTileSize[];    // "const.BuildGridTileSize > 0"
extern const char g_szBuildGridSetTooLarge[];  // "build grid set above 256 MB"

// The current session's realm's loaded terrain; null with the reason of the first missing link.
const char* GetConstructionTerrain(Terrain*& pOut);
// const.BuildGridTileSize when it is positive; otherwise the reason (every cell index divides
// by it).
const char* GetBuildGridTile(int32_t& nOut);

// v / 4096 rounded half away from zero, in 64 bits: the rounding of every turned coordinate.
inline int32_t RoundFixed(int64_t v)
{
    return int32_t((v >= 0 ? v + 2048 : v - 2048) / 4096);
}
// A 32-bit product sum a·b + c·d (wrapping as the 32-bit design does), rounded by RoundFixed.
inline int32_t RoundProducts(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return RoundFixed(int32_t(uint32_t(a) * uint32_t(b) + uint32_t(c) * uint32_t(d)));
}

// The frame of the build grid for one build angle (arc-minutes): the map turned about its
// centre and moved so that the turned map rectangle starts at (0, 0). Grid points keep the z of
// the terrain point they came from. A plain value; nothing is kept between calls.
class CBuildGridTransform {
public:
    CBuildGridTransform(int32_t nMapWidth, int32_t nMapHeight, int32_t nAngle);
    CBuildGridTransform(const Terrain& terrain, int32_t nAngle);

    TAV::Point ToGrid(const TAV::Point& p) const;
    TAV::Point ToTerrain(const TAV::Point& g) const;
    // The box (maximum exclusive) of the four turned corners, each with the box's min z.
    TAV::Box BoxToGrid(const TAV::Box& box) const;
    // rnd((sine + cosine) · nTiles): the cells by which a grid extended by nTiles on each side at
    // angle 0 is shifted at this angle.
    int32_t GetExtension(int32_t nTiles) const;

    int32_t m_nCentreX;
    int32_t m_nCentreY;
    int32_t m_nSin;  // 4096 = 1.0
    int32_t m_nCos;
    TAV::Point m_ptOffset;
    int32_t m_nMapWidth;
    int32_t m_nMapHeight;
};

// The cells of the turned map: origin (x0, y0) and extent W x H in cells of nTile units; the
// grid side N is the larger extent.
struct BuildGridExtent {
    int32_t m_nX0 = 0;
    int32_t m_nY0 = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t GetSide() const { return m_nWidth > m_nHeight ? m_nWidth : m_nHeight; }
};
BuildGridExtent GetBuildGridExtent(const CBuildGridTransform& frame, int32_t nTile);

// The nine grids of a build-grid set, in creation order; a set bit forbids that kind of
// placement in the cell.
enum EBuildGrid { bgBuilt, bgLand, bgWater, bgDeepWater, bgFlat, bgGhosts, bgShack, bgCliff, bgSlightSlope, bgCount };
extern const char* const g_aBuildGridNames[bgCount];

// The tolerances and depth the fills read (const.Construction...).
struct BuildGridSettings {
    int32_t m_nTile = 0;
    int32_t m_nLandZTolerance = 0;
    int32_t m_nFlatZTolerance = 0;
    int32_t m_nSlightSlopeZTolerance = 0;
    int32_t m_nWaterDepth = 0;
    static BuildGridSettings FromConsts(int32_t nTile);
};

// Creates the nine bit grids of side N for the angle and fills them from the terrain; nTile > 0.
// On failure every output is null: g_szBuildGridSetTooLarge when the set (its nine grids and the
// fills' per-cell height spreads) would take more than 256 MB, which no single grid's limit
// catches; "Allocation Error" when memory runs out.
const char* CreateBuildGrids(const Terrain& terrain, int32_t nAngle, const BuildGridSettings& settings,
                      BaseGrid* (&apOut)[bgCount], int32_t& nSide);

}  // namespace ORB
