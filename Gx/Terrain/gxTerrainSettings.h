// The terrain renderer's own configuration variables and the effect names of its passes.
#pragma once
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crStrID.h"

// Each variable is defined once, in the unit that reads it; those declared here are read by
// several units or set by the tests. The quad tree declares its own in gxTerrainQuadTree.h; a
// variable one unit alone reads is static in that unit, as the scripts-only splat and shore
// settings are.
namespace GX {

// The terrain passes, the overlays and the statistics (gxTerrainScene.cpp until their
// renderers exist).
extern ORB::LuaInt g_nTerrainNoiseNear;                      // "gx.TerrainNoiseNear", 0
extern ORB::LuaInt g_nGridOffset;                            // "gx.GridOffset", 10
extern ORB::LuaInt g_nRenderTerrainNear;                     // "gx.RenderTerrainNear", 1
extern ORB::LuaInt g_nGridMode;                              // "gx.GridMode", 2
extern ORB::LuaInt g_nGridLineThickness;                     // "gx.GridLineThickness", 200
extern ORB::LuaInt g_nGridVisibilityTransitionSpeed;         // "gx.GridVisibilityTransitionSpeed", 200
extern ORB::LuaInt g_nGridVisibilityTransitionAcceleration;  // "gx.GridVisibilityTransitionAcceleration", 3000
extern ORB::LuaInt g_nGridVisibilityTransitionArea;          // "gx.GridVisibilityTransitionArea", 1000
extern ORB::LuaInt g_nGridInfluenceSelectorX;                // "gx.GridInfluenceSelectorX", 0
extern ORB::LuaInt g_nGridInfluenceSelectorY;                // "gx.GridInfluenceSelectorY", 0
extern ORB::LuaInt g_nExplorationFogDownsampling;            // "gx.ExplorationFogDownsampling", 4
extern ORB::LuaInt g_nExplorationRTDownsampling;             // "gx.ExplorationRTDownsampling", 1
extern ORB::LuaInt g_nStatsTerrain;                          // "gx.StatsTerrain", 0
extern ORB::LuaInt g_nTerrainAORes;                          // "gx.TerrainAORes", 1024

// The terrain effects: forward, deferred G-buffer, and the overlays and helpers.
extern const TAV::StrID g_idTerrainEffect;          // "Terrain.fx"
extern const TAV::StrID g_idDeferredTerrainEffect;  // "DL_Terrain.fx"
extern const TAV::StrID g_idTerrainMiscEffect;      // "TerrainMisc.fx"

}  // namespace GX
