// The renderer's configuration variables that several units read (or whose on-change callbacks live here), grouped by the code that reads them, with the render switches and the callbacks.
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <atomic>
#include <cstdint>

// Each variable is a static object the renderer reads directly when it needs the value (one
// load, no lock); a script's change is seen at the next read. String settings are read off the
// game thread only through ORB::LuaStr::Get. A variable one unit alone reads is defined at file
// scope in that unit (declared in its header when the tests set it); settings declared by other
// units (the shader layer's, the world model's, the render math's gx.Ortho family) keep their
// place there.
namespace GX {

// The engine frame.
extern ORB::LuaInt g_nEnableFogOfWar;  // "gx.EnableFogOfWar", 0
extern ORB::LuaInt g_nRenderTerrain;  // "gx.RenderTerrain", 1
extern ORB::LuaFloat g_fBakedBlendEnd;  // "gx.BakedBlendEnd", 250.0
extern ORB::LuaInt g_nAnisotropy;  // "gx.Anisotropy", 2
extern ORB::LuaInt g_nRenderWater;  // "gx.RenderWater", 1

// Frame and scene descriptions.
extern ORB::LuaInt g_nMaxParticles;  // "gx.MaxParticles", 6000
extern ORB::LuaInt g_nEnableDeferredShadow;  // "gx.EnableDeferredShadow", 1

// Frame drawing utilities.
extern ORB::LuaInt g_nImmediateDrawBuffer;  // "gx.ImmediateDrawBuffer", 1048576

// Scene constants.
extern ORB::LuaInt g_nEnablePostProcHFAO;  // "gx.EnablePostProcHFAO", 0

// Lights.
extern ORB::LuaInt g_nDitherLights;  // "gx.DitherLights", 1

// Deferred shading and lighting.
extern ORB::LuaInt g_nUseDepthMask;  // "gx.UseDepthMask", 0
extern ORB::LuaInt g_nShadowTaps;  // "gx.ShadowTaps", 12
extern ORB::LuaFloat g_fLightShadowNearZ;  // "gx.LightShadowNearZ", 0.05
extern ORB::LuaInt g_nLightShadowmapSize;  // "gx.LightShadowmapSize", 512
extern ORB::LuaInt g_nEnablePostprocess;  // "gx.EnablePostprocess", 1
extern ORB::LuaInt g_nEnablePostProcSSAO;  // "gx.EnablePostProcSSAO", 0
extern ORB::LuaInt g_nEnablePostProcMSSAO;  // "gx.EnablePostProcMSSAO", 1
extern ORB::LuaInt g_nEnablePostProcReflection;  // "gx.EnablePostProcReflection", 1
extern ORB::LuaInt g_nEnableCloudsShadow;  // "gx.EnableCloudsShadow", 0

// The colour look-up volume.
extern ORB::LuaStr g_sColorLUTImage;  // "gx.ColorLUTImage", ""

// Shadow maps.
extern ORB::LuaInt g_nShadowFrustumExtrude;  // "gx.ShadowFrustumExtrude", 100

// The immediate primitive drawer.
extern ORB::LuaInt g_nWireframe;  // "gx.Wireframe", 0

// The post-processing chain.
extern ORB::LuaInt g_nGridSpacing;  // "gx.GridSpacing", 200

// Read only by terrain and world rendering.
extern ORB::LuaInt g_nUseBakedTerrain;  // "gx.UseBakedTerrain", 1
extern ORB::LuaInt g_nBuildTerrainLOD;  // "gx.BuildTerrainLOD", 1
extern ORB::LuaInt g_nUseTerrainLOD;  // "gx.UseTerrainLOD", 1
extern ORB::LuaFloat g_fLODToleranceTerrain;  // "gx.LODToleranceTerrain", 50.0
extern ORB::LuaInt g_nWaterMotionIntensity;  // "gx.WaterMotionIntensity", 100
extern ORB::LuaInt g_nShowInfluenceGrid;  // "gx.ShowInfluenceGrid", 0
extern ORB::LuaInt g_nMaxRoadElements;  // "gx.MaxRoadElements", 2000
extern ORB::LuaInt g_nTerrainInfluenceTextureSize;  // "gx.TerrainInfluenceTextureSize", 230

// Read only by particles.
extern ORB::LuaInt g_nSoftParticles;  // "gx.SoftParticles", 1

// Taken over into the renderer's switches before every frame (RenderSwitches below).
extern ORB::LuaInt g_nShadowmap;  // "gx.Shadowmap", 0
extern ORB::LuaInt g_nWaterRefraction;  // "gx.WaterRefraction", 1
extern ORB::LuaInt g_nWaterReflection;  // "gx.WaterReflection", 1

// The switches the frame build and draw read. Scripts may set the variables above at any moment;
// the render loop copies them here once before each frame, so one frame never sees two values.
struct RenderSwitches {
    bool m_bShadowmap = false;
    bool m_bWaterReflection = true;
    bool m_bWaterRefraction = true;
};
const RenderSwitches& GetRenderSwitches();
// Main thread, before a frame: copies gx.Shadowmap, gx.WaterReflection and gx.WaterRefraction.
void TakeOverRenderSwitches();

// Changes of gx.ColorLUTImage: the colour look-up volume reloads its image when this differs from
// the count it saw last.
extern std::atomic<uint32_t> g_nColorLUTImageChanges;

// The callback gx.RenderDeferred and gx.ExpDeferredLighting share: with a render device, its
// shader cache, a game session and a realm, it requests a reload of every shader, releases the
// render object of every object on the map and touches gx.DitherLights; otherwise nothing.
void OnDeferredLightingChanged(ORB::LuaVar& var);

// Start-up calls it so that every executable registers these variables.
void LinkSettings();

}  // namespace GX
