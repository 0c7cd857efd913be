// The terrain as the world model reaches it: extents and the vertex, water and surface heights.
#pragma once

#include "Tav/crGeomTypes.h"

#include <cstdint>

namespace ORB {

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
