// The terrain as the world model reaches it: extents and the vertex, water and surface heights.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <string>

namespace TAV {
class IPersistStream;
}

namespace ORB {

// The grid files a terrain loads, in the loader's order; entry 1 is always empty and entries 10-12
// are empty without a second folder.
constexpr int kTerrainPathCount = 13;
using TerrainPathTable = std::string[kTerrainPathCount];

// Heights are world units; points outside the terrain are read at its nearest edge by the
// implementation. Reads may come from any thread while the terrain is not being changed.
class ITerrain {
public:
    virtual ~ITerrain() = default;
    // Extent in world units along x and along y.
    virtual int32_t GetMapWidth() const = 0;
    virtual int32_t GetMapHeight() const = 0;
    // The ground height interpolated over the vertex grid (300-unit cells).
    virtual int32_t GetHeight(const TAV::Point& pt) const = 0;
    // The water height interpolated over the water grid (600-unit cells).
    virtual int32_t GetWaterHeight(const TAV::Point& pt) const = 0;
    // The greater of the ground and the water height.
    virtual int32_t GetSurfaceHeight(const TAV::Point& pt) const = 0;

    // The realm's operations. The defaults stand for a terrain without pass maps: every cell
    // reads passable, the hashes are 0 and nothing else happens.

    // Loads the grid files of the table; a missing file leaves that grid at its default. Error
    // text or null.
    virtual const char* Load(const TerrainPathTable& paths)
    {
        (void)paths;
        return nullptr;
    }
    // Writes or reads the terrain's own record; error text of the stream or null.
    virtual const char* Persist(TAV::IPersistStream* pStream)
    {
        (void)pStream;
        return nullptr;
    }
    // The land and wide-land pass maps, in pass cells of the implementation's own size.
    virtual bool IsLandPassable(const TAV::Point& pt) const
    {
        (void)pt;
        return true;
    }
    virtual bool IsWideLandPassable(const TAV::Point& pt) const
    {
        (void)pt;
        return true;
    }
    // Marks the land (bWide false) or wide-land cell at pt impassable.
    virtual void ClearPassCell(bool bWide, const TAV::Point& pt)
    {
        (void)bWide;
        (void)pt;
    }
    // 32-bit checksums of the land and wide-land pass maps as they stand.
    virtual uint32_t HashLandPassability() const { return 0; }
    virtual uint32_t HashWideLandPassability() const { return 0; }
    // Rebuilds the land, wide-land, road and water pass maps over the box from heights and types.
    virtual void RecomputePassability(const TAV::Box& box) { (void)box; }
    // Applies the forced passable and impassable grids over the box.
    virtual void ApplyForcedPassability(const TAV::Box& box) { (void)box; }
    // Grows the passability-dirty box by the box.
    virtual void InvalidatePassability(const TAV::Box& box) { (void)box; }
    // Narrows the area later edits may touch; ResetWorkBounds restores the whole map.
    virtual void SetWorkBounds(const TAV::Box& box) { (void)box; }
    virtual void ResetWorkBounds() {}
    // Marks the whole terrain as changed in height and in type.
    virtual void InvalidateAll() {}
    // Paints the terrain under world-space triangles (three points each) with the terrain type
    // nType (0..255), or restores the types the terrain was loaded with there for -1.
    virtual void ApplyTypeSurfaces(const TAV::Point* pCorners, int nTriangles, int32_t nType)
    {
        (void)pCorners;
        (void)nTriangles;
        (void)nType;
    }
    // The terrain type index a surface's material names; -1 for none.
    virtual int32_t MapSurfaceTerrainType(int32_t nSurfaceType) const
    {
        (void)nSurfaceType;
        return -1;
    }

    // Rasterises pass triangles (three points each) into the pass maps with the keep and set
    // masks of the terrain's pass surfaces.
    virtual void ApplyPassSurfaces(const TAV::Point* pCorners, int nTriangles, uint8_t uKeep, uint8_t uSet)
    {
        (void)pCorners;
        (void)nTriangles;
        (void)uKeep;
        (void)uSet;
    }
    // Marks the heights under height-surface triangles as changed.
    virtual void ApplyHeightSurfaces(const TAV::Point* pCorners, int nTriangles)
    {
        (void)pCorners;
        (void)nTriangles;
    }
    // The first crossing of the ground along a ray from start along dir (flags as the terrain's
    // ground intersection: 1|2 surface heights, 8 segment mode); false for none.
    virtual bool GetIntersection(int nFlags, const TAV::Vec3f& start, const TAV::Vec3f& dir, TAV::Vec3f* pOut) const
    {
        (void)nFlags;
        (void)start;
        (void)dir;
        (void)pOut;
        return false;
    }

    // border <= x < width - border and border <= y < height - border.
    bool IsInBounds(int32_t nBorder, const TAV::Point& pt) const
    {
        return pt.x >= nBorder && pt.x < GetMapWidth() - nBorder && pt.y >= nBorder &&
               pt.y < GetMapHeight() - nBorder;
    }
};

// The terrain every realm has until a real one is loaded: 0 x 0 units, height 0 everywhere,
// no map files read. Lives for the whole process.
ITerrain* GetEmptyTerrain();

}  // namespace ORB
