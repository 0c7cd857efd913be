// The terrain renderer's own configuration variables and the effect names of its passes.
#pragma once
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crStrID.h"

// Each variable is declared once, in the unit that reads it; the rest of the renderer's terrain
// settings (the LOD distances, skirts, culling and collection switches) belong to the scene
// renderer's table in Gx/Render/gxSettings.h and the shader layer's.
namespace GX {

// The quad tree's selection (gxTerrainQuadTree.cpp).
extern ORB::LuaInt g_nTerrainLODDistanceModifier;  // "gx.TerrainLODDistanceModifier", 100 (percent)
extern ORB::LuaInt g_nSortVis;                     // "gx.SortVis", 1
extern ORB::LuaInt g_nRenderBandOutsideMap;        // "gx.RenderBandOutsideMap", 4800 (metres)
extern ORB::LuaInt g_nRenderBandOutsidersMinZ;     // "gx.RenderBandOutsidersMinZ", -10 (metres)
extern ORB::LuaInt g_nRenderBandOutsidersMaxZ;     // "gx.RenderBandOutsidersMaxZ", 50 (metres)
extern ORB::LuaInt g_nTPatchX;                     // "gx.TPatchX", 0
extern ORB::LuaInt g_nTPatchY;                     // "gx.TPatchY", 0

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

// Kept for the scripts, which store and read them; no engine code reads them.
extern ORB::LuaInt g_nUiTriggerSaveSplatmaps;  // "gx.uiTriggerSaveSplatmaps", 0
extern ORB::LuaInt g_nSplatFullCoef;           // "gx.SplatFullCoef", 80
extern ORB::LuaInt g_nSplatOptimize;           // "gx.SplatOptimize", 1
extern ORB::LuaInt g_nShoreRadius;             // "gx.ShoreRadius", 20
extern ORB::LuaInt g_nShoreSmooth;             // "gx.ShoreSmooth", 0

// The terrain effects: forward, deferred G-buffer, and the overlays and helpers.
extern const TAV::StrID g_idTerrainEffect;          // "Terrain.fx"
extern const TAV::StrID g_idDeferredTerrainEffect;  // "DL_Terrain.fx"
extern const TAV::StrID g_idTerrainMiscEffect;      // "TerrainMisc.fx"

}  // namespace GX
