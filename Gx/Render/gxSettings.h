// The renderer's configuration variables: the "gx." settings, the graphics "config." choices and two fog constants, grouped by the code that reads them, with their on-change callbacks.
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <atomic>
#include <cstdint>

// Each variable is a static object the renderer reads directly when it needs the value (one
// load, no lock); a script's change is seen at the next read. String settings are read off the
// game thread only through ORB::LuaStr::Get. Settings declared by other units (the shader
// layer's, the world model's, the render math's gx.Ortho family) keep their place there.
namespace GX {

// The engine frame.
extern ORB::LuaInt g_nGameTimePresented;  // "gx.GameTimePresented", 0
extern ORB::LuaInt g_nAnimTimePresented;  // "gx.AnimTimePresented", 0
extern ORB::LuaInt g_nPreciseTicksPresented;  // "gx.PreciseTicksPresented", 0
extern ORB::LuaInt g_nResumeFailedRender;  // "gx.ResumeFailedRender", 0
extern ORB::LuaInt g_nDisplayGamma;  // "gx.DisplayGamma", 1000
extern ORB::LuaInt g_nEnableFogOfWar;  // "gx.EnableFogOfWar", 0
extern ORB::LuaInt g_nRenderTerrain;  // "gx.RenderTerrain", 1
extern ORB::LuaFloat g_fBakedBlendStart;  // "gx.BakedBlendStart", 200.0
extern ORB::LuaFloat g_fBakedBlendEnd;  // "gx.BakedBlendEnd", 250.0
extern ORB::LuaInt g_nAnisotropy;  // "gx.Anisotropy", 2
extern ORB::LuaInt g_nRenderWater;  // "gx.RenderWater", 1
extern ORB::LuaInt g_nReflectionRenderTargetSize;  // "gx.ReflectionRenderTargetSize", 30
extern ORB::LuaStr g_sTextureSet;  // "gx.TextureSet", "High"

// Frame and scene descriptions.
extern ORB::LuaInt g_nParticleCountModifier;  // "gx.ParticleCountModifier", percent of emitted particles, 100
extern ORB::LuaInt g_nMaxParticles;  // "gx.MaxParticles", 6000
extern ORB::LuaInt g_nMaxFps;  // "gx.MaxFps", 0
extern ORB::LuaInt g_nEnableDeferredShadow;  // "gx.EnableDeferredShadow", 1

// The render queue.
extern ORB::LuaInt g_nMinRopsToInstance;  // "gx.MinRopsToInstance", 3
extern ORB::LuaInt g_nUseDepthFuncEqualIn2ndPass;  // "gx.UseDepthFuncEqualIn2ndPass", 1
extern ORB::LuaInt g_nTurnOffStencil;  // "gx.TurnOffStencil", 0

// Material pass effects and grass bending.
extern ORB::LuaInt g_nGrassBendingDecayRate;  // "gx.GrassBendingDecayRate", 2400
extern ORB::LuaInt g_nGrassMaxBentTrail;  // "gx.GrassMaxBentTrail", 3

// Frame drawing utilities.
extern ORB::LuaInt g_nImmediateDrawBuffer;  // "gx.ImmediateDrawBuffer", 1048576

// The mini FPS counter.
extern ORB::LuaInt g_nVerticesCounter;  // "gx.VerticesCounter", 0
extern ORB::LuaInt g_nFpsCounter;  // "gx.FpsCounter", 1
extern ORB::LuaInt g_nFpsCounterPos;  // "gx.FpsCounterPos", 1

// The engine's lifetime: device, window and video mode.
extern ORB::LuaInt g_nSceneWidth;  // "gx.SceneWidth", 0
extern ORB::LuaInt g_nSceneHeight;  // "gx.SceneHeight", 0

// Scene constants.
extern ORB::LuaInt g_nUseClearColor;  // "gx.UseClearColor", 0
extern ORB::LuaInt g_nClearColor;  // "gx.ClearColor", 0
extern ORB::LuaInt g_nEnablePostProcHFAO;  // "gx.EnablePostProcHFAO", 0
extern ORB::LuaInt g_nDisableSunColor;  // "gx.DisableSunColor", 0
extern ORB::LuaInt g_nViewDistanceOverride;  // "gx.ViewDistanceOverride", 0

// Object shader parameters and light statistics.
extern ORB::LuaInt g_nStatsLights;  // "gx.StatsLights", 0

// Lights.
extern ORB::LuaInt g_nDitherLights;  // "gx.DitherLights", 1

// Deferred shading and lighting.
extern ORB::LuaInt g_nUseDepthMask;  // "gx.UseDepthMask", 0
extern ORB::LuaInt g_nDebugLights;  // "gx.DebugLights", 0
extern ORB::LuaInt g_nLightStencil;  // "gx.LightStencil", 1
extern ORB::LuaInt g_nMaxLights;  // "gx.MaxLights", 180
extern ORB::LuaInt g_nDeferredLightmapFormat;  // "gx.DeferredLightmapFormat", 3
extern ORB::LuaInt g_nShadowTaps;  // "gx.ShadowTaps", 12
extern ORB::LuaInt g_nEnableLightShadowCull;  // "gx.EnableLightShadowCull", 1
extern ORB::LuaFloat g_fLightShadowNearZ;  // "gx.LightShadowNearZ", 0.05
extern ORB::LuaInt g_nLightShadowmapSize;  // "gx.LightShadowmapSize", 512
extern ORB::LuaInt g_nDisableEnvMap;  // "gx.DisableEnvMap", 0
extern ORB::LuaInt g_nEnablePostprocess;  // "gx.EnablePostprocess", 1
extern ORB::LuaInt g_nEnablePostProcSSAO;  // "gx.EnablePostProcSSAO", 0
extern ORB::LuaInt g_nEnablePostProcMSSAO;  // "gx.EnablePostProcMSSAO", 1
extern ORB::LuaInt g_nEnablePostProcReflection;  // "gx.EnablePostProcReflection", 1
extern ORB::LuaInt g_nEnableCloudsShadow;  // "gx.EnableCloudsShadow", 0

// Light shadow views.
extern ORB::LuaInt g_nMaxLightsWithShadow;  // "gx.MaxLightsWithShadow", 16
extern ORB::LuaInt g_nLightAdditionalFrustumPlanes;  // "gx.LightAdditionalFrustumPlanes", 8
extern ORB::LuaInt g_nLightShadowFrustumClip;  // "gx.LightShadowFrustumClip", 1

// Sun shadow mask passes.
extern ORB::LuaInt g_nShadowCSMNoise;  // "gx.ShadowCSMNoise", 1
extern ORB::LuaInt g_nDepthBoundsTest;  // "gx.DepthBoundsTest", 0

// The colour look-up volume.
extern ORB::LuaStr g_sColorLUTImage;  // "gx.ColorLUTImage", ""

// Light debug displays.
extern ORB::LuaInt g_nLightStatsTextSize;  // "gx.LightStatsTextSize", 20
extern ORB::LuaInt g_nTestSubdiv;  // "gx.TestSubdiv", 4
extern ORB::LuaInt g_nShowLightStats;  // "gx.ShowLightStats", 0

// Shadow maps.
extern ORB::LuaInt g_nShadowmapSize;  // "gx.ShadowmapSize", 0
extern ORB::LuaInt g_nShadowmapDepth;  // "gx.ShadowmapDepth", 1
extern ORB::LuaInt g_nShadowFromTerrain;  // "gx.ShadowFromTerrain", 1
extern ORB::LuaInt g_nShadow_NoTerrain;  // "gx.Shadow_NoTerrain", 0
extern ORB::LuaInt g_nShadow_AllowATI;  // "gx.Shadow_AllowATI", 0
extern ORB::LuaInt g_nShadowFrustumExtrude;  // "gx.ShadowFrustumExtrude", 100
extern ORB::LuaInt g_nShadowFadeOutRangePercent;  // "gx.ShadowFadeOutRangePercent", 100
extern ORB::LuaInt g_nShadowCSMRangeMultiplier;  // "gx.ShadowCSMRangeMultiplier", 250
extern ORB::LuaInt g_nShadowCSMRangeOverlap;  // "gx.ShadowCSMRangeOverlap", 10
extern ORB::LuaInt g_nShadowCSMCutoffHeight;  // "gx.ShadowCSMCutoffHeight", 16000
extern ORB::LuaInt g_nShadowCascadeCenterZ;  // "gx.ShadowCascadeCenterZ", 100
extern ORB::LuaStr g_sShadowCSMCascades;  // "gx.ShadowCSMCascades", "1,1,1,1"

// The sky.
extern ORB::LuaInt g_nRenderSkyTop;  // "gx.RenderSkyTop", 1

// The immediate primitive drawer.
extern ORB::LuaInt g_nWireframe;  // "gx.Wireframe", 0

// The post-processing chain.
extern ORB::LuaInt g_nFxaaSharpness;  // "gx.FxaaSharpness", 400
extern ORB::LuaInt g_nGridSpacing;  // "gx.GridSpacing", 200
extern ORB::LuaInt g_nEnableRain;  // "gx.EnableRain", 0
extern ORB::LuaInt g_nPostProcPhases;  // "gx.PostProcPhases", 1
extern ORB::LuaInt g_nEnablePostProcBloom;  // "gx.EnablePostProcBloom", 1

// Billboards.
extern ORB::LuaInt g_nRenderBillboards;  // "gx.RenderBillboards", 1

// Read only by the render devices and shaders.
extern ORB::LuaInt g_nSRGBWrite;  // "gx.SRGBWrite", 0
extern ORB::LuaInt g_nUseCustomDepth;  // "gx.UseCustomDepth", 1

// Read only by terrain and world rendering.
extern ORB::LuaInt g_nRenderTerrainSplats;  // "gx.RenderTerrainSplats", 1
extern ORB::LuaInt g_nTerrainIsoRender;  // "gx.TerrainIsoRender", 0
extern ORB::LuaInt g_nShowLightHelpers;  // "gx.ShowLightHelpers", 0
extern ORB::LuaInt g_nUseBakedTerrain;  // "gx.UseBakedTerrain", 1
extern ORB::LuaInt g_nMaxTrails;  // "gx.MaxTrails", 40
extern ORB::LuaInt g_nMaxTrailLength;  // "gx.MaxTrailLength", 128
extern ORB::LuaInt g_nBuildTerrainLOD;  // "gx.BuildTerrainLOD", 1
extern ORB::LuaInt g_nUseTerrainLOD;  // "gx.UseTerrainLOD", 1
extern ORB::LuaFloat g_fLODToleranceTerrain;  // "gx.LODToleranceTerrain", 50.0
extern ORB::LuaInt g_nLODSkirts;  // "gx.LODSkirts", 8
extern ORB::LuaInt g_nMinTerrainLOD;  // "gx.MinTerrainLOD", 1
extern ORB::LuaInt g_nMaxTerrainLOD;  // "gx.MaxTerrainLOD", 16
extern ORB::LuaInt g_nGrassFadeRangeMax;  // "gx.GrassFadeRangeMax", 80
extern ORB::LuaInt g_nGrassFadeRangeMin;  // "gx.GrassFadeRangeMin", 100
extern ORB::LuaInt g_nWaterAnimDuration;  // "gx.WaterAnimDuration", 3000
extern ORB::LuaInt g_nWaterAnimFrames;  // "gx.WaterAnimFrames", 64
extern ORB::LuaInt g_nCullReflection;  // "gx.CullReflection", 1
extern ORB::LuaInt g_nWaterMotionIntensity;  // "gx.WaterMotionIntensity", 100
extern ORB::LuaInt g_nShowInfluenceGrid;  // "gx.ShowInfluenceGrid", 0
extern ORB::LuaInt g_nShowExplorationFog;  // "gx.ShowExplorationFog", 1
extern ORB::LuaInt g_nOcclusion;  // "gx.Occlusion", 0
extern ORB::LuaInt g_nRenderRoads;  // "gx.RenderRoads", 1
extern ORB::LuaInt g_nMaxRoadElements;  // "gx.MaxRoadElements", 2000
extern ORB::LuaInt g_nTerrainInfluenceTextureSize;  // "gx.TerrainInfluenceTextureSize", 230
extern ORB::LuaInt g_nRenderMapObjects;  // "gx.RenderMapObjects", 1
extern ORB::LuaInt g_nRenderAlwaysRenderableObjects;  // "gx.RenderAlwaysRenderableObjects", 1

// Read only by particles.
extern ORB::LuaInt g_nSoftParticles;  // "gx.SoftParticles", 1

// Read only by UI drawing.
extern ORB::LuaInt g_nUIL_NumVertices;  // "gx.UIL_NumVertices", 1024
extern ORB::LuaInt g_nUIL_DoGrow;  // "gx.UIL_DoGrow", 1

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
