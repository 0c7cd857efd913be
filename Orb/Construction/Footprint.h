// Footprints: gathering them into the shared construction cell lists, rasterising them onto the build grid, placement marking with the cliff test, and building outlines.
#pragma once
#include "Orb/Construction/BuildGrid.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

class BaseGrid;
class Terrain;
struct GameObject;

// The kind bits of a cell's kind mask, one per footprint list (csBuild ... csSelection).
constexpr uint32_t kKindBuild = 1;
constexpr uint32_t kKindFlat = 2;
constexpr uint32_t kKindBuildInWater = 4;
constexpr uint32_t kKindCollision = 8;
constexpr uint32_t kKindSelection = 16;
// Surface-type masks (EntitySurfaces values) of the footprints: Build, BuildInWater and Flat for
// marking and rasterising, with Selection for the construction check.
constexpr uint32_t kMarkSurfaceMask = 140;
constexpr uint32_t kCheckSurfaceMask = 652;

// The footprint lists are g_ConstructionScratch's world lists (triangles as point triples, one
// list per kind) and their copies in the grid frame. Script lock held throughout.
void ClearConstructionCells();
// The box (maximum exclusive) of every point of the five world lists; empty when they are.
TAV::Box GetConstructionCellsBox();
// Appends the 12 triangles of the box, scaled by nScale percent, turned by nAngle (arc-minutes)
// and moved to p, to the Build list. A p without z stands on the greater of ground and water.
void AddBoxFootprint(const Terrain& terrain, TAV::Box box, int32_t nScale, TAV::Point p, int32_t nAngle);
// Appends the object's world-space surfaces of each footprint kind in the surface-type mask to
// its list; without any, the box footprint of its entity state's box (12 triangles). Returns the
// number of triangles gathered (0 when the object has neither).
int CollectObjectFootprint(const Terrain& terrain, GameObject* pObject, uint32_t uSurfaceMask);

// Cells c0..c1 by r0..r1 (inclusive; empty when c0 > c1 or r0 > r1), rows outer.
struct CellRange {
    int32_t m_nC0 = 0, m_nC1 = -1;
    int32_t m_nR0 = 0, m_nR1 = -1;
    // Limits the range to c, r in lo..hi (inclusive).
    void Clip(int32_t nLo, int32_t nHi);
};
// The cells a grid-frame box (maximum exclusive) covers: floor(min / t) to ceil(max / t) - 1.
CellRange GetGridCellRange(const TAV::Box& gridBox, int32_t nTile);

// The footprint rasteriser: the grid-frame copy of the five lists for one frame, and the kind
// mask of a cell: the bit of each list with a triangle overlapping the cell's test box (the cell
// shrunk to 8/10 of its side, const.ConstructionMaxHeight above and below 0). A point without z
// counts as lying at height 0.
class FootprintRasterizer {
public:
    FootprintRasterizer(const CBuildGridTransform& frame, int32_t nTile);
    uint32_t GetKindMask(int32_t c, int32_t r) const;
    template <class F>
    void ForEachCell(const CellRange& range, F&& fnCell) const
    {
        for (int32_t r = range.m_nR0; r <= range.m_nR1; ++r)
            for (int32_t c = range.m_nC0; c <= range.m_nC1; ++c)
                fnCell(c, r, GetKindMask(c, r));
    }

private:
    // Per list, the boxes (inclusive) of its grid-frame triangles: a triangle whose box misses a
    // cell's test box cannot overlap it, which spares most of the exact tests.
    struct TriangleBounds {
        TAV::Point m_min;
        TAV::Point m_max;
    };
    std::vector<TriangleBounds> m_Bounds[csCount];
    int32_t m_nTile;
    int32_t m_nMaxHeight;
};

// One marking pass over one grid: every cell with a non-zero kind mask, shifted by the extension,
// is written with the value unless it holds it already. The "cliff" grid is written only where
// the placed object's collision triangles make a cliff; it is counted either way.
struct PlacedObjectMarker {
    int32_t m_nValue = 1;
    int32_t m_nExtension = 0;
    int32_t m_nCount = 0;
    const Terrain* m_pTerrain = nullptr;
    BaseGrid* m_pGrid = nullptr;
    bool m_bCliff = false;
    const std::vector<TAV::Point>* m_pCollision = nullptr;  // world triangles, null for none
    // Rasterises the footprint of the current lists over their box in the frame.
    void Run(const CBuildGridTransform& frame, int32_t nTile, const TAV::Box& footprintBox);
};

// Whether build-grid cell (c, r) (its minimum corner) lies within the reach of the placed
// object's collision triangles, measured with heights squeezed by a quarter around the walkable
// height there.
bool IsCliffCell(const Terrain& terrain, const CBuildGridTransform& frame, int32_t nTile, int32_t c, int32_t r,
                 const std::vector<TAV::Point>& collision);

// Outline points of an object (and, with bChildren, of everything attached to it): what each flag
// asks for.
constexpr uint32_t kOutlineBuild = 1;             // vertices of the Build surfaces
constexpr uint32_t kOutlineTerrain = 2;           // vertices of the Terrain surfaces
constexpr uint32_t kOutlineCrossings = 4;         // where Collision edges cross the terrain
constexpr uint32_t kOutlineCrossingsNoBuild = 8;  // the same, only for an object without Build surfaces
void AddOutlinePoints(const Terrain& terrain, GameObject* pObject, uint32_t uWhat, bool bChildren,
                      std::vector<TAV::Point>& out);

// The box (maximum exclusive) of every surface triangle of the entity's default state in its own
// coordinates; false without an entity.
bool GetBuildingDimensions(GameObject* pObject, TAV::Box& boxOut);
// The distance from p to the object's ground outline (0 inside it) and the outline's closest
// point; INT_MAX and ptInvalidPos without an outline.
void GetBuildingSurfacesDist(const Terrain& terrain, const TAV::Point& p, GameObject* pObject, int32_t& nDist,
                             TAV::Point& ptClosest);

}  // namespace ORB
