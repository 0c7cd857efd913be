// The construction and road tuning variables ("const." prefix), the interned names and the scratch containers shared by the construction and road code.
#pragma once
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <map>
#include <vector>

namespace ORB {

// Read directly by the construction checks and grids and the road smoothing each time they
// need them; scripts change them with SetVar.
extern LuaInt g_nConstructionMaxHeight;              // const.ConstructionMaxHeight
extern LuaInt g_nGridExtendTiles;                    // const.GridExtendTiles
extern LuaInt g_nConstructionLandZTolerance;         // const.ConstructionLandZTolerance
extern LuaInt g_nConstructionFlatZTolerance;         // const.ConstructionFlatZTolerance
extern LuaInt g_nConstructionSlightSlopeZTolerance;  // const.ConstructionSlightSlopeZTolerance
extern LuaInt g_nBuildGridTileSize;                  // const.BuildGridTileSize
extern LuaInt g_nConstructionWaterDepth;             // const.ConstructionWaterDepth
extern LuaInt g_nRoadBlurRadius;                     // const.RoadBlurRadius

extern const TAV::StrID g_idFarmTree;             // "FarmTree"
extern const TAV::StrID g_idChangeTerrainHeight;  // "change_terrain_height"

using ScratchPoints = std::vector<TAV::Point, TAV::StdAlloc<TAV::Point>>;
struct SurfaceTriangle {
    TAV::Point m_pts[3];
};

// The surface kinds the construction functions examine, in the order of their scratch lists.
enum EConstructionSurface { csBuild, csFlat, csBuildInWater, csCollision, csSelection, csCount };

// Cleared and refilled for every object the construction functions examine: per kind the
// corners of the object's surfaces in world coordinates and the same corners in the rotated
// frame of the construction grid, and the surfaces of one kind as triangles. Script lock held.
struct ConstructionScratch {
    ScratchPoints m_World[csCount];
    ScratchPoints m_GridFrame[csCount];
    std::vector<SurfaceTriangle, TAV::StdAlloc<SurfaceTriangle>> m_Triangles;
};
extern ConstructionScratch g_ConstructionScratch;

// Orders height-grid vertices by x, then y, then z, as signed integers.
struct RoadVertexLess {
    bool operator()(const TAV::Point& a, const TAV::Point& b) const
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    }
};
// Height-grid vertex under a road -> parameter (0..4096) of the nearest point of the road's curve.
using RoadVertexMap = std::map<TAV::Point, int32_t, RoadVertexLess, TAV::StdAlloc<std::pair<const TAV::Point, int32_t>>>;

}  // namespace ORB
