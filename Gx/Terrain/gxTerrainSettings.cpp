// The terrain renderer's own configuration variables and the effect names of its passes.
#include "Gx/Terrain/gxTerrainSettings.h"

namespace GX {

// Gives the integer script variables named "gx." their storage and their defaults (the third
// argument), then builds the ids of three effect files. Nothing here runs apart from these
// constructors at start-up. Other units read the values through the header's extern declarations,
// whose notes repeat each default and so have to change along with it.
ORB::LuaInt g_nTerrainNoiseNear("gx.TerrainNoiseNear", nullptr, 0, false);
ORB::LuaInt g_nGridOffset("gx.GridOffset", nullptr, 10, false);
ORB::LuaInt g_nRenderTerrainNear("gx.RenderTerrainNear", nullptr, 1, false);
ORB::LuaInt g_nGridMode("gx.GridMode", nullptr, 2, false);
ORB::LuaInt g_nGridLineThickness("gx.GridLineThickness", nullptr, 200, false);
ORB::LuaInt g_nGridVisibilityTransitionSpeed("gx.GridVisibilityTransitionSpeed", nullptr, 200, false);
ORB::LuaInt g_nGridVisibilityTransitionAcceleration("gx.GridVisibilityTransitionAcceleration", nullptr, 3000, false);
ORB::LuaInt g_nGridVisibilityTransitionArea("gx.GridVisibilityTransitionArea", nullptr, 1000, false);
ORB::LuaInt g_nGridInfluenceSelectorX("gx.GridInfluenceSelectorX", nullptr, 0, false);
ORB::LuaInt g_nGridInfluenceSelectorY("gx.GridInfluenceSelectorY", nullptr, 0, false);
ORB::LuaInt g_nExplorationFogDownsampling("gx.ExplorationFogDownsampling", nullptr, 4, false);
ORB::LuaInt g_nExplorationRTDownsampling("gx.ExplorationRTDownsampling", nullptr, 1, false);
ORB::LuaInt g_nStatsTerrain("gx.StatsTerrain", nullptr, 0, false);
ORB::LuaInt g_nTerrainAORes("gx.TerrainAORes", nullptr, 1024, false);

// The header declares none of these five, so including it does not bring them into another unit.
ORB::LuaInt g_nUiTriggerSaveSplatmaps("gx.uiTriggerSaveSplatmaps", nullptr, 0, false);
ORB::LuaInt g_nSplatFullCoef("gx.SplatFullCoef", nullptr, 80, false);
ORB::LuaInt g_nSplatOptimize("gx.SplatOptimize", nullptr, 1, false);
ORB::LuaInt g_nShoreRadius("gx.ShoreRadius", nullptr, 20, false);
ORB::LuaInt g_nShoreSmooth("gx.ShoreSmooth", nullptr, 0, false);

// A const object at namespace scope is local to its unit by default; the extern declarations in
// the included header are what let other units link to these.
const TAV::StrID g_idTerrainEffect("Terrain.fx");
const TAV::StrID g_idDeferredTerrainEffect("DL_Terrain.fx");
const TAV::StrID g_idTerrainMiscEffect("TerrainMisc.fx");

}  // namespace GX
