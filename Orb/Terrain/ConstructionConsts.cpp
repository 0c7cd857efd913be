// The construction and road tuning variables, interned names and scratch containers, all created at static initialisation.
#include "Orb/Terrain/ConstructionConsts.h"

namespace ORB {

// Defines the shared objects the header declares: script-visible tuning integers, two interned
// names and one set of scratch lists. Of the integers, only the maximum height and the road blur
// radius are constructed with a number other than 0.
LuaInt g_nConstructionMaxHeight("const.ConstructionMaxHeight", nullptr, 100000, false);
LuaInt g_nGridExtendTiles("const.GridExtendTiles", nullptr, 0, false);
LuaInt g_nConstructionLandZTolerance("const.ConstructionLandZTolerance", nullptr, 0, false);
LuaInt g_nConstructionFlatZTolerance("const.ConstructionFlatZTolerance", nullptr, 0, false);
LuaInt g_nConstructionSlightSlopeZTolerance("const.ConstructionSlightSlopeZTolerance", nullptr, 0, false);
LuaInt g_nBuildGridTileSize("const.BuildGridTileSize", nullptr, 0, false);
LuaInt g_nConstructionWaterDepth("const.ConstructionWaterDepth", nullptr, 0, false);
LuaInt g_nRoadBlurRadius("const.RoadBlurRadius", nullptr, 6, false);

const TAV::StrID g_idFarmTree("FarmTree");
const TAV::StrID g_idChangeTerrainHeight("change_terrain_height");

// A single instance serves the callers, so one must finish with its lists before another clears
// and refills them.
ConstructionScratch g_ConstructionScratch;

}  // namespace ORB
