// Tests of the renderer's settings: the whole table of names, types and defaults as the scripts see it, the on-change callbacks, and refused values.
#include "Gx/Render/gxSettings.h"

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/CapturedOutput.h"
#include "support/EngineScriptTest.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One expected variable, held as text because the test compares what a script would see. The name
// is looked up whole and is also split at its first dot, so it must contain one. Type and default
// have to match character for character.
struct SettingRow {
    const char* szName;
    const char* szType;
    // Floats carry five decimals, so 1.00000 and 1 are different defaults here. Colours appear as
    // signed 32-bit numbers: 0xFF000000 is written -16777216 and 0x80000000 is written
    // -2147483648.
    const char* szDefault;  // as tostring(GetVar(...)) gives it
};

// Every variable the renderer declares, wherever it is declared.
const SettingRow kSettings[] = {
    {"gx.GameTimePresented", "int", "0"},
    {"gx.AnimTimePresented", "int", "0"},
    {"gx.PreciseTicksPresented", "int", "0"},
    {"gx.ResumeFailedRender", "int", "0"},
    {"gx.DisplayGamma", "int", "1000"},
    {"gx.SkipMainScene", "int", "0"},
    {"gx.ForceSceneCopy", "int", "0"},
    {"gx.EnableFogOfWar", "int", "0"},
    {"gx.RenderTerrain", "int", "1"},
    {"gx.BakedBlendStart", "float", "200.00000"},
    {"gx.BakedBlendEnd", "float", "250.00000"},
    {"gx.Anisotropy", "int", "2"},
    {"gx.InterfaceInScreenshot", "int", "0"},
    {"gx.MipmapLodBias", "int", "0"},
    {"gx.RenderWater", "int", "1"},
    {"gx.SecondCopyScene", "int", "1"},
    {"gx.ReflectionRenderTargetSize", "int", "30"},
    {"gx.RefractionRenderTargetSize", "int", "50"},
    {"gx.RenderSkyInReflection", "int", "1"},
    {"gx.SceneGprs", "int", "36"},
    {"gx.TerrainGprs", "int", "36"},
    {"gx.TransparentGprs", "int", "36"},
    {"gx.EnablePreciseSelection", "int", "0"},
    {"gx.EnableDeferredReflection", "int", "0"},
    {"gx.RenderSky", "int", "1"},
    {"gx.TextureSet", "str", "High"},
    {"gx.RenderDeferred", "int", "1"},
    {"gx.SpeculativeAdvanceTime", "int", "400"},
    {"gx.BillboardDistanceModifier", "int", "100"},
    {"gx.DistanceModifierView0", "int", "100"},
    {"gx.DistanceModifierView1", "int", "100"},
    {"gx.MaxParticles", "int", "6000"},
    {"gx.MaxFps", "int", "0"},
    {"gx.EnableDeferredShadow", "int", "1"},
    {"gx.NormalmapRange", "float", "200.00000"},
    {"gx.ShadowFromTransparent", "int", "0"},
    {"gx.MinRopsToInstance", "int", "3"},
    {"gx.ForceTwoSidedMode", "int", "0"},
    {"gx.UseDepthFuncEqualIn2ndPass", "int", "1"},
    {"gx.TurnOffStencil", "int", "0"},
    {"gx.GrassBendingDecayRate", "int", "2400"},
    {"gx.GrassMaxBentTrail", "int", "3"},
    {"gx.GrassRadiusTweak", "int", "500"},
    {"gx.GrassRadiusDecayTweak", "int", "300"},
    {"gx.ImmediateDrawBuffer", "int", "1048576"},
    {"gx.ObjectCounter", "int", "0"},
    {"gx.VerticesCounter", "int", "0"},
    {"gx.FpsCounter", "int", "1"},
    {"gx.FpsCounterPos", "int", "1"},
    {"gx.ShaderLogBootShaderList", "int", "0"},
    {"gx.MiniMapSize", "int", "256"},
    {"gx.LockCamera", "int", "0"},
    {"config.IsFullscreen", "bool", "false"},
    {"config.VSync", "int", "0"},
    {"config.Frequency", "int", "0"},
    {"config.MaxVramMb", "int", "0"},
    {"config.Adapter", "int", "0"},
    {"config.Width", "int", "0"},
    {"config.Height", "int", "0"},
    {"gx.UseDtm", "int", "1"},
    {"gx.NearZ", "float", "1.00000"},
    {"gx.SceneWidth", "int", "0"},
    {"gx.SceneHeight", "int", "0"},
    {"config.GraphicsApi", "str", ""},
    {"gx.ShadowSoftBS", "int", "400"},
    {"gx.UseClearColor", "int", "0"},
    {"gx.ClearColor", "int", "0"},
    {"gx.HeightFogUseHorizonWater", "int", "0"},
    {"gx.FogStartModifier", "float", "1.00000"},
    {"const.FogDistanceRange", "float", "500.00000"},
    {"const.FogDensityRange", "float", "0.30000"},
    {"gx.ShadowRangeOverride", "int", "0"},
    {"gx.ShadowRangeModifier", "int", "100"},
    {"gx.EnablePostProcHFAO", "int", "0"},
    {"gx.WorldTop", "int", "0"},
    {"gx.WorldBottom", "int", "0"},
    {"gx.DisableSunColor", "int", "0"},
    {"gx.DisableBackColor", "int", "0"},
    {"gx.DisableSkyColor", "int", "0"},
    {"gx.WindGameTime", "int", "0"},
    {"gx.WaterFoamDepthCutoff", "int", "100"},
    {"gx.SSAODepthScale", "int", "200000"},
    {"gx.SSAORadius", "int", "700"},
    {"gx.ViewDistanceOverride", "int", "0"},
    {"gx.LODDistanceModifier", "int", "100"},
    {"gx.CRTextDistance", "int", "10000"},
    {"gx.RenderCodeRenderables", "int", "1"},
    {"gx.StatsLights", "int", "0"},
    {"gx.LightSpecularDistanceMin", "int", "16000"},
    {"gx.LightSpecularDistanceMax", "int", "20000"},
    {"gx.DitherLights", "int", "1"},
    {"gx.EnableIndoorMasks", "int", "1"},
    {"gx.DSLightPassObjects", "int", "1"},
    {"gx.UseDepthMask", "int", "0"},
    {"gx.DebugLights", "int", "0"},
    {"gx.LightStencil", "int", "1"},
    {"gx.MaxLights", "int", "180"},
    {"gx.EnableDeferredLight", "int", "1"},
    {"gx.DeferredLightmapFormat", "int", "3"},
    {"gx.ShadowTaps", "int", "12"},
    {"gx.RainLights", "int", "0"},
    {"gx.RainLightsEnable", "int", "0"},
    {"gx.EnableLightShadowCull", "int", "1"},
    {"gx.LightShadowBiasFactor", "float", "0.00010"},
    {"gx.LightShadowNearZ", "float", "0.05000"},
    {"gx.LightShadowmapSize", "int", "512"},
    {"gx.EnableBakedShadows", "int", "0"},
    {"gx.OrthoBottom", "int", "10000"},
    {"gx.OrthoTop", "int", "100000"},
    {"gx.DisableGlossMaps", "int", "0"},
    {"gx.DisableEnvMap", "int", "0"},
    {"gx.EnablePostprocess", "int", "1"},
    {"gx.EnablePostProcSSAO", "int", "0"},
    {"gx.EnablePostProcMSSAO", "int", "1"},
    {"gx.EnablePostProcReflection", "int", "1"},
    {"gx.EnableCloudsShadow", "int", "0"},
    {"gx.PostprocessGprs", "int", "16"},
    {"gx.LightGprs", "int", "16"},
    {"gx.DeferredShadingGprs", "int", "16"},
    {"gx.ExpDeferredLighting", "int", "1"},
    {"gx.MaxLightsWithShadow", "int", "16"},
    {"gx.LightAdditionalFrustumPlanes", "int", "8"},
    {"gx.LightShadowFrustumClip", "int", "1"},
    {"gx.ShadowCSMNoise", "int", "1"},
    {"gx.DepthBoundsTest", "int", "0"},
    {"gx.ApplyShadowGprs", "int", "16"},
    {"gx.ColorLUTImage", "str", ""},
    {"gx.LightStatsTextSize", "int", "20"},
    {"gx.TestSubdiv", "int", "4"},
    {"gx.ShowAdditionalLightHelpers", "int", "0"},
    {"gx.ShowLightStats", "int", "0"},
    {"gx.ShadowmapSize", "int", "0"},
    {"gx.ShadowmapDepth", "int", "1"},
    {"gx.ShadowFromTerrain", "int", "1"},
    {"gx.RenderBillboardShadows", "int", "1"},
    {"gx.ShadowmapGprs", "int", "36"},
    {"gx.Shadow_NoTerrain", "int", "0"},
    {"gx.Shadow_AllowATI", "int", "0"},
    {"gx.ShadowFrustumExtrude", "int", "100"},
    {"gx.ShadowFrustumWaterLevelCut", "int", "0"},
    {"gx.ShadowCSMScissor", "int", "1"},
    {"gx.ShadowCSMDebugScissor", "int", "0"},
    {"gx.ShadowFadeOutRangePercent", "int", "100"},
    {"gx.ShadowCSMRangeMultiplier", "int", "250"},
    {"gx.ShadowCSMRangeOverlap", "int", "10"},
    {"gx.SunDirSnapping", "int", "0"},
    {"gx.ShadowCSMCutoffHeight", "int", "16000"},
    {"gx.ShadowCascadeCenterZ", "int", "100"},
    {"gx.ShadowCSMCascades", "str", "1,1,1,1"},
    {"gx.SkyYCoCg", "int", "0"},
    {"gx.DisableSkySprites", "int", "0"},
    {"gx.RenderSkyTop", "int", "1"},
    {"gx.Ortho", "int", "0"},
    {"gx.OrthoX", "int", "512000"},
    {"gx.OrthoYScale", "int", "1000"},
    {"gx.Wireframe", "int", "0"},
    {"gx.BSphereVSeg", "int", "16"},
    {"gx.BSphereHSeg", "int", "32"},
    {"gx.BSphereVSegFreq", "int", "6"},
    {"gx.BSphereHSegFreq", "int", "4"},
    {"gx.PostProcDecolorize", "int", "0"},
    {"gx.FxaaSharpness", "int", "400"},
    {"gx.GridSpacing", "int", "200"},
    {"gx.RadialBlurStrength", "int", "0"},
    {"gx.MSSAO_MRT", "int", "1"},
    {"gx.EnableRain", "int", "0"},
    {"gx.RainFadeZ", "int", "0"},
    {"gx.TestPostProcAllocationFailure", "int", "0"},
    {"gx.PostProcPhases", "int", "1"},
    {"gx.EnablePostProcAA", "int", "1"},
    {"gx.EnablePostProcBloom", "int", "1"},
    {"gx.EnablePostProcSunBeams", "int", "0"},
    {"gx.EnablePostProcDOF", "int", "0"},
    {"gx.EnablePostProcLUT", "int", "0"},
    {"gx.EnablePostProcDecolorization", "int", "0"},
    {"gx.EnablePostProcDistanceBlur", "int", "0"},
    {"gx.EnablePostProcRadialBlur", "int", "0"},
    {"gx.TerrainPatchesPerBbPatch", "int", "4"},
    {"gx.RenderBillboards", "int", "1"},
    {"gx.BillboardAtlasWidth", "int", "2048"},
    {"gx.BillboardSpriteWidth", "int", "128"},
    {"gx.BillboardPitchSteps", "int", "8"},
    {"gx.BillboardYawSteps", "int", "8"},
    {"gx.BillboardTexturePath", "str", "Textures/Billboards/billboards.dds"},
    {"gx.BillboardNormalsPath", "str", "Textures/Billboards/billboards.norm.dds"},
    {"gx.BillboardAOPath", "str", "Textures/Billboards/billboards.ao.dds"},
    {"gx.RenderWhileMinimized", "int", "0"},
    {"gx.DistanceModifier", "int", "100"},
    {"gx.FadeCullRadius", "int", "175"},
    {"gx.FovAngle", "int", "90"},
    {"gx.AutoFadeDistanceScale", "int", "192"},
    {"gx.EnableDeposition", "int", "1"},
    {"gx.SRGBWrite", "int", "0"},
    {"gx.ForceGlossMapsOff", "int", "0"},
    {"gx.TreeWind", "int", "0"},
    {"gx.GrassWind", "int", "1"},
    {"gx.WaterWind", "int", "3"},
    {"gx.TreeWindPeriod", "int", "5000"},
    {"gx.GrassWindPeriod", "int", "3000"},
    {"gx.WaterWindPeriod", "int", "3000"},
    {"gx.TreeWindCoefX", "int", "40"},
    {"gx.TreeWindCoefY", "int", "40"},
    {"gx.GrassWindCoefX", "int", "150"},
    {"gx.GrassWindCoefY", "int", "100"},
    {"gx.WaterWindCoefX", "int", "2"},
    {"gx.WaterWindCoefY", "int", "2"},
    {"gx.PrintRT", "int", "0"},
    {"gx.EvictManagedAtCreate", "int", "1"},
    {"gx.UseCustomDepth", "int", "1"},
    {"gx.ShowShaderLoading", "int", "0"},
    {"gx.ShowShaderCompilation", "int", "1"},
    {"gx.EnableShaderCompilation", "int", "1"},
    {"gx.EnableShaderDebug", "int", "0"},
    {"gx.DisableDrawCalls", "int", "0"},
    {"gx.ShaderCachePath", "str", "Packs/"},
    {"gx.MaxTextures", "int", "5000"},
    {"gx.UseObjectLOD", "int", "1"},
    {"gx.ObjectLODCapMin", "int", "0"},
    {"gx.ObjectLODCapMax", "int", "100"},
    {"gx.ObjAnimDefaultCrossfadeTime", "int", "200"},
    {"gx.RenderMinimapCameraFrustum", "int", "1"},
    {"gx.TerrainAABB", "int", "0"},
    {"gx.RenderTerrainBaked", "int", "1"},
    {"gx.RenderTerrainBakedLOD", "int", "1"},
    {"gx.RenderTerrainSplats", "int", "1"},
    {"gx.TerrainTexture", "int", "1"},
    {"gx.TerrainIsoRender", "int", "0"},
    {"gx.RenderBSpheres", "int", "0"},
    {"gx.RenderOBBs", "int", "0"},
    {"gx.TerrainNormalmapImportance", "int", "0"},
    {"gx.TerrainSpecularmapImportance", "int", "0"},
    {"gx.TerrainTexturePriority", "int", "2048"},
    {"gx.ShowSurfaces", "int", "0"},
    {"gx.ShowBlockPass", "int", "0"},
    {"gx.ShowCollisions", "int", "0"},
    {"gx.ShowWalk", "int", "0"},
    {"gx.ShowBuildSurfaces", "int", "0"},
    {"gx.ShowSelectionCollisions", "int", "0"},
    {"gx.ShowLightHelpers", "int", "0"},
    {"gx.UseBakedTerrain", "int", "1"},
    {"gx.TerrainSplatIBMem", "int", "1000"},
    {"gx.SortPatches", "int", "1"},
    {"gx.MaxTrails", "int", "40"},
    {"gx.MaxTrailLength", "int", "128"},
    {"gx.RenderTrails", "int", "1"},
    {"gx.MaxVisHeight", "int", "5"},
    {"gx.BuildTerrainLOD", "int", "1"},
    {"gx.UseTerrainLOD", "int", "1"},
    {"gx.LODToleranceTerrain", "float", "50.00000"},
    {"gx.LODSkirts", "int", "8"},
    {"gx.MaxNearestLODDistance", "float", "250.00000"},
    {"gx.LOD2Distance", "float", "250.00000"},
    {"gx.LOD4Distance", "float", "500.00000"},
    {"gx.LOD8Distance", "float", "750.00000"},
    {"gx.LOD16Distance", "float", "1000.00000"},
    {"gx.TerrainMaxLODDistanceMultiplier", "int", "1"},
    {"gx.MinTerrainLOD", "int", "1"},
    {"gx.MaxTerrainLOD", "int", "16"},
    {"gx.RenderGrass", "int", "1"},
    {"gx.GrassFadeRangeMax", "int", "80"},
    {"gx.GrassFadeRangeMin", "int", "100"},
    {"gx.WaterAnimDuration", "int", "3000"},
    {"gx.WaterAnimFrames", "int", "64"},
    {"gx.CullReflection", "int", "1"},
    {"gx.WaterUseDepth", "int", "1"},
    {"gx.WaterFresnel", "int", "1"},
    {"gx.WaterSpecular", "int", "1"},
    {"gx.WaterShadow", "int", "1"},
    {"gx.WaterFoam", "int", "1"},
    {"gx.WaterBreakingWaves", "int", "0"},
    {"gx.WaterMotionIntensity", "int", "100"},
    {"gx.RenderHorizonWater", "int", "1"},
    {"gx.RenderHorizonSeabed", "int", "1"},
    {"gx.ShowInfluenceGrid", "int", "0"},
    {"gx.ShowExplorationFog", "int", "1"},
    {"gx.Occlusion", "int", "0"},
    {"gx.ParticlesRenderBSpheres", "int", "0"},
    {"gx.DecalsRenderBoxes", "int", "0"},
    {"gx.AMDGraphicsHacks", "int", "1"},
    {"gx.RenderRoads", "int", "1"},
    {"gx.MaxRoadElements", "int", "2000"},
    {"gx.TerrainInfluenceTextureSize", "int", "230"},
    {"gx.RenderMapObjects", "int", "1"},
    {"gx.RenderAlwaysRenderableObjects", "int", "1"},
    {"gx.WaterFilename", "str", "Textures/Water/Waves/water_"},
    {"gx.WaterFoamTexture", "str", "Textures/Water/Foam.dds"},
    {"gx.RenderParticles", "int", "1"},
    {"gx.SoftParticles", "int", "1"},
    {"gx.UIL_NumVertices", "int", "1024"},
    {"gx.UIL_DoGrow", "int", "1"},
    {"gx.Shadowmap", "int", "0"},
    {"gx.MaxInstanceCap", "int", "1000"},
    {"gx.WaterRefraction", "int", "1"},
    {"gx.WaterReflection", "int", "1"},
    {"gx.RenderLightSpecificFace", "int", "0"},
    {"gx.LightOffset", "float", "0.00000"},
    {"gx.DebugD3DCalls", "int", "0"},
    {"gx.LightOcclusionRes", "int", "256"},
    {"gx.LightShadowsOC", "int", "1"},
    {"gx.ReportDefaultPool", "int", "0"},
    {"gx.CullOBB", "int", "1"},
    {"gx.XboxGraphicsMemory", "int", "100"},
    {"gx.StatsTextSize", "int", "18"},
    {"gx.UseBigReflection", "int", "0"},
    {"gx.UseScreenNoGamma", "int", "1"},
    {"gx.RainBumpAnimSpeed", "float", "12.00000"},
    {"gx.ShowFrustum", "int", "0"},
    {"gx.DbgInvalidationMask", "int", "0"},
    {"gx.DbgAutoClearLimit", "int", "3000"},
    {"gx.MinScreenSpaceSizeForOBBFC", "int", "200"},
    {"gx.StatsDumpToOutput", "int", "0"},
    {"gx.StatsMemory", "int", "0"},
    {"gx.StatsCS", "int", "0"},
    {"gx.StatsCSType", "int", "0"},
    {"gx.StatsFMOD", "int", "0"},
    {"gx.EnableDownsample", "int", "0"},
    {"gx.EnableShadowTweak", "int", "0"},
    {"gx.OcclusionRes", "int", "1400"},
    {"gx.ReflectionSkipFrames", "int", "0"},
    {"gx.ReflectionSkipDist", "int", "100"},
    {"gx.GR_ShowFrameTime", "int", "0"},
    {"gx.TransparentSRGBWrite", "int", "1"},
    {"gx.StatsRops", "int", "0"},
    {"gx.ShowRTRevX", "int", "0"},
    {"gx.ShowRTRevY", "int", "0"},
    {"gx.ShowStencil", "int", "0"},
    {"gx.ShowStencilRef", "int", "0"},
    {"gx.ShowStencilMask", "int", "0"},
    {"gx.ShowStencilFunc", "int", "2"},
    {"gx.ShowPPCurves", "int", "0"},
    {"config.LoadGrannyAssets", "int", "0"},
    {"gx.DistortionScale", "int", "0"},
    {"gx.TexScrollTime", "int", "0"},
    {"gx.ProfilerHUD", "int", "0"},
    {"gx.ProfilerHUDBackgroundColor", "int", "-2147483648"},
    {"gx.ProfilerHUDThreadBackgroundColor", "int", "-1069531072"},
    {"gx.ProfilerHUDTextColor", "int", "-1"},
    {"gx.ProfilerHUDPadding", "int", "4"},
    {"gx.ProfilerHUDScreenBorder", "int", "8"},
    {"gx.ProfilerHUDScreenTop", "int", "8"},
    {"gx.ProfilerHUDRefreshInterval", "int", "1000"},
    {"gx.ProfilerHUDFramesCount", "int", "1"},
    {"gx.ProfilerHUDThreadHeight", "int", "40"},
    {"gx.ProfilerHUDRulerHeight", "int", "8"},
    {"gx.ProfilerHUDRulerColor", "int", "-1065320320"},
    {"gx.ProfilerHUDRulerStep", "int", "500"},
    {"gx.ProfilerHUDRulerStep2", "int", "3333"},
    {"gx.ProfilerHUDForceCapture", "int", "0"},
    {"gx.Enable2PassBillboards", "int", "0"},
    {"gx.BillboardQuality", "int", "1"},
    {"gx.PrecacheTextures", "int", "0"},
    {"gx.ShowShadowmap", "int", "0"},
    {"gx.ShowLinearDepth", "int", "0"},
    {"gx.ShowDepthBuffer", "int", "0"},
    {"gx.ShadowOnTerrain", "int", "1"},
    {"gx.ShadowOnWater", "int", "1"},
    {"gx.SoftShadows", "int", "0"},
    {"gx.DisableShadowPixelshader", "int", "1"},
    {"gx.ScreenShotR8", "int", "0"},
    {"gx.RenderOutsiders", "int", "1"},
    {"gx.TerrainUseSmartBlur", "int", "1"},
    {"gx.DrawTerrainGrid", "int", "0"},
    {"gx.TerrainCloudsShadow", "int", "1"},
    {"gx.TerrainLayerShadowing", "int", "1"},
    {"gx.TerrainDebugDraw", "int", "0"},
    {"gx.ObjectCull", "int", "1"},
    {"gx.RenderTerrainCursor", "int", "0"},
    {"gx.RenderStatistics", "int", "0"},
    {"gx.StatsInterval", "int", "1000"},
    {"gx.DisableDiffuseMaps", "int", "0"},
    {"gx.DisableNormalMaps", "int", "0"},
    {"gx.DisableAOMaps", "int", "0"},
    {"gx.DisableSIMaps", "int", "0"},
    {"gx.DisableEyeSpecular", "int", "0"},
    {"gx.DisableSpecPower", "int", "0"},
    {"gx.ShowSurfacesDepthTest", "int", "1"},
    {"gx.ForceTerrainAmbientOcclusionOff", "int", "0"},
    {"gx.RenderSingleTriangle", "int", "0"},
    {"gx.ShowCollisionsRange", "int", "100"},
    {"gx.ShowSpots", "int", "0"},
    {"gx.ShowDebugInfo", "int", "0"},
    {"gx.EnableClouds", "int", "0"},
    {"gx.ObjectBlending", "int", "1"},
    {"gx.MapRenderObjects", "int", "1"},
    {"gx.SimulateParticles", "int", "1"},
    {"gx.Antialiasing", "int", "0"},
    {"gx.RenderBillboardsReflection", "int", "1"},
    {"gx.DisableUILayer", "int", "0"},
    {"gx.ShadowSpheresMul", "float", "3.00000"},
    {"gx.ParticleMinLODDistance", "float", "20.00000"},
    {"gx.ParticleMaxLODDistance", "float", "500.00000"},
    {"gx.ParticlesFPS", "int", "8"},
    {"gx.PartShutdownTime", "int", "1500"},
    {"gx.HeightFog", "int", "1"},
    {"gx.HeightFogThreshold", "int", "5"},
    {"gx.RenderDecals", "int", "1"},
    {"gx.ShowRTSize", "int", "0"},
    {"gx.ShowRTEnable", "int", "0"},
    {"gx.SunHeightAngle", "int", "90"},
    {"gx.SunWidthAngle", "int", "0"},
    {"gx.FogStart", "int", "100"},
    {"gx.FogEnd", "int", "200"},
    {"gx.FarZ", "int", "1000"},
    {"gx.SunColor", "int", "-16777216"},
    {"gx.SunBackColor", "int", "-16777216"},
    {"gx.SkyColor", "int", "-16777216"},
    {"gx.FogColor", "int", "-16777216"},
    {"gx.ShadowDarkness", "int", "40"},
    {"gx.SunSpecular", "int", "1"},
    {"gx.ParticlesGameTime", "int", "0"},
    {"gx.LODToleranceObjects", "int", "10"},
    {"gx.WaterClipPlaneOffset", "float", "0.00000"},
    {"gx.SaveShaderState", "int", "0"},
    {"gx.MaxTimers", "int", "0"},
    {"gx.RCounters", "int", "0"},
    {"gx.DetailReport", "int", "0"},
    {"gx.ListenerReports", "int", "0"},
    {"gx.NoAdditionalShadowPrecision", "int", "0"},
    {"gx.EvictManagedAtReset", "int", "1"},
    {"gx.DecalVBStartSize", "int", "50000"},
    {"gx.DecalVBGrowStep", "int", "10000"},
    {"gx.DecalIBStartSize", "int", "100000"},
    {"gx.DecalIBGrowStep", "int", "20000"},
    {"gx.BillboardGprs", "int", "36"},
    {"gx.PostprocBeforeScale", "int", "0"},
    {"gx.UseGPUScreenshotAccumulation", "int", "1"},
    {"gx.ShadowMaxPoints", "int", "2048"},
    {"gx.PostProcSubdivison", "int", "1"},
    {"gx.DisableScenePlayer", "int", "0"},
    {"gx.RenderTransparent", "int", "1"},
    {"gx.RenderTransparentTerrain", "int", "1"},
    {"gx.RenderNonTransparent", "int", "1"},
    {"gx.RenderSkinned", "int", "1"},
    {"gx.RenderUnskinned", "int", "1"},
    {"gx.RenderHasBillboards", "int", "1"},
    {"gx.BillboardAtlasHeight", "int", "2048"},
    {"gx.BillboardSpriteHeight", "int", "128"},
    {"gx.UseSSO", "int", "1"},
    {"gx.ShowSSO", "int", "0"},
    {"gx.BuildSSO", "int", "0"},
    {"gx.EnableGPUProfiler", "int", "0"},
    {"gx.ShadowShowFrustum", "int", "0"},
    {"gx.ShadowCSMForcedCascade", "int", "-1"},
    {"gx.UseTwoSidedFog", "int", "0"},
    {"gx.ShadowNoBias", "int", "0"},
    {"gx.StatsTextFont", "str", "droid"},
    {"gx.ProfilerHUDFont", "str", "droid, 10, bold, aa"},
    {"gx.ShowSurfacesType", "str", "blockpass"},
    {"gx.ForceMode", "str", ""},
    {"gx.ShowRT", "str", ""},
    {"gx.Skybox", "str", "Textures/Sky/mountain/morning"},
};

// Gives each test a Lua state with the variable library opened, and Run to send chunks through it.
// The tests look at a variable from both sides: scripts use SetVar, GetVar and EnumVars, while C++
// reads the LuaVar object and the renderer's globals. Those globals belong to the process and not
// to the fixture, so a test that changes a setting also puts its value back at the end.
class gxSettings : public TEST::EngineScriptTest {
protected:
    gxSettings() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        // The base class has to go first, because the library is opened on its Lua state L.
        EngineScriptTest::SetUp();
        ORB::OpenLuaVarLib(L);
        // The table covers variables declared in more than one place, so both link calls come
        // before a test looks up its first name.
        GX::LinkSettings();
        GX::LinkShaderVars();
    }

    // The chunk's one result as text ("nil" for none), and what was reported meanwhile.
    std::string Run(const std::string& strChunk, std::string* pReported = nullptr)
    {
        // Capturing starts before the chunk runs, so that a refusal printed by SetVar lands in the
        // captured text and not in the test log.
        TEST::CaptureStderr();
        // The stack height before the chunk serves twice: the chunk's first result sits at nTop +
        // 1, and the stack is cut back to this height afterwards.
        const int nTop = lua_gettop(L);
        // This text also stands for a first result that is neither a string nor a number, such as
        // a boolean or a table, because lua_isstring rejects those. Chunks that may return a
        // boolean therefore wrap it in tostring, which turns false into the text "false".
        std::string strOut = "nil";
        // A chunk that fails to compile or run leaves its message on top of the stack. The "error:
        // " prefix keeps that message from being mistaken for an expected value, so a broken chunk
        // shows up as a failed comparison with the reason in it.
        if (luaL_dostring(L, strChunk.c_str()) != 0)
            strOut = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_gettop(L) > nTop && lua_isstring(L, nTop + 1))
            strOut = lua_tostring(L, nTop + 1);
        // Drops the results or the error message, so repeated calls do not grow the stack. This
        // has to come after strOut is filled, because the pointer from lua_tostring is only
        // guaranteed while its value is on the stack; strOut holds a copy.
        lua_settop(L, nTop);
        // The capture is ended even when the caller did not ask for the text, so each start has
        // its matching end before the next call to Run.
        const std::string strErr = TEST::GetCapturedStderr();
        // The caller's string is replaced and not appended to, so it holds the output of this one
        // chunk.
        if (pReported)
            *pReported = strErr;
        return strOut;
    }
};

// Walks the table and checks each row from C++ first, through the variable object, and then from
// Lua, through both ways a script can read a value. The last two checks are on the size of the
// table itself.
TEST_F(gxSettings, EveryVariableOnceWithItsTypeAndDefault)
{
    size_t nGx = 0;
    for (const SettingRow& row : kSettings) {
        // All rows share the same checks, so the name is added to a failure message to show which
        // row it belongs to.
        SCOPED_TRACE(row.szName);
        const char* szDot = std::strchr(row.szName, '.');
        // The dot stays with the prefix, because the script functions take the two parts as
        // separate arguments: gx.FovAngle becomes 'gx.' and 'FovAngle'.
        const std::string strPrefix(row.szName, szDot + 1), strRest(szDot + 1);
        const ORB::LuaVar* pVar = ORB::FindLuaVar(row.szName);
        // A missing variable ends the whole test here and not just the row, since the next lines
        // read through the pointer.
        ASSERT_NE(pVar, nullptr);
        // Compares the characters and not the pointers, as both sides are C strings.
        EXPECT_STREQ(pVar->TypeName(), row.szType);
        EXPECT_EQ(pVar->m_bReadOnly, 0);
        // The lookup above would succeed even if a name had been declared more than once, so the
        // "once" in the test's name rests on this count being zero.
        EXPECT_EQ(ORB::GetLuaVarReplacements(row.szName), 0u);
        // This reads the current value, so a setting left changed by an earlier test in the same
        // process could show up here as a wrong default. For gx.FovAngle the chunk is return
        // tostring(GetVar('gx.', 'FovAngle')) and the result must be the text 90.
        EXPECT_EQ(Run("return tostring(GetVar('" + strPrefix + "', '" + strRest + "'))"), row.szDefault);
        // EnumVars returns a table for one prefix, keyed by the rest of the name without that
        // prefix. Reading the same row through it checks that the listing and the single lookup
        // agree on name and value.
        EXPECT_EQ(Run("return tostring(EnumVars('" + strPrefix + "')['" + strRest + "'])"), row.szDefault);
        nGx += strPrefix == "gx." ? 1 : 0;
    }
    // Both numbers count rows of kSettings, so adding or removing a setting means changing the
    // table and these totals together. The 11 rows that do not count as gx. are those under
    // config. and const.; such a row changes the first total alone.
    EXPECT_EQ(std::size(kSettings), 451u);
    EXPECT_EQ(nGx, 440u);
}

// The setting and the cap are two variables: scripts write gx.MaxInstanceCap, and its on-change
// callback derives GX::g_nInstanceCap from it. The steps build on each other, because whether a
// write counts as a change depends on the value left by the step before.
TEST_F(gxSettings, InstanceCapIsClampedOnChange)
{
    ORB::LuaVar* pCap = ORB::FindLuaVar("gx.MaxInstanceCap");
    ASSERT_NE(pCap, nullptr);
    pCap->m_bChanged = 0;
    const struct {
        // The value handed to SetVar, as a script would give it.
        int32_t nSet;
        // The cap expected afterwards. A value of 16 passes through, while 0 and 33 both end as
        // 32, so zero does not mean a cap of nothing.
        int32_t nCap;
        // The first step writes the default 1000 over itself: the flag stays 0, the callback does
        // not run, and the cap keeps its unclamped 1000. The other three values differ from the
        // one before them and raise the flag, including 33 after 0, where the cap stays at 32.
        uint8_t bChanged;
    } steps[] = {{1000, 1000, 0}, {16, 16, 1}, {0, 32, 1}, {33, 32, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.nSet);
        // SetVar raises the flag but an equal value does not lower it, so it is cleared before
        // each step to show that step's effect alone.
        pCap->m_bChanged = 0;
        // The answer is true for the equal value of the first step as well, so it tells that the
        // value was accepted and not that anything changed.
        EXPECT_EQ(Run("return tostring(SetVar('gx.', 'MaxInstanceCap', " + std::to_string(s.nSet) + "))"), "true");
        EXPECT_EQ(GX::g_nInstanceCap, s.nCap);
        EXPECT_EQ(pCap->m_bChanged, s.bChanged);
    }
    Run("SetVar('gx.', 'MaxInstanceCap', 1000)");
    // Writing 1000 through the script is a change from 33, so the callback runs and clamps the cap
    // to 32. The starting cap of 1000 can therefore not be reached through SetVar here and is put
    // back directly, after the script call.
    GX::g_nInstanceCap = 1000;
}

// Goes through three settings whose change has an effect beyond their own value. Each part clears
// the changed flags or notes the counter first, makes its writes through Lua, and restores the
// values before the next part begins.
TEST_F(gxSettings, CallbacksOfTheTable)
{
    // gx.ShowRT switches gx.ShowRTEnable on once; later changes leave it alone.
    ORB::LuaVar* pEnable = ORB::FindLuaVar("gx.ShowRTEnable");
    ASSERT_NE(pEnable, nullptr);
    // Cleared so that a flag found raised after the next write must come from the callback of
    // gx.ShowRT, as no script line here has written gx.ShowRTEnable yet.
    pEnable->m_bChanged = 0;
    Run("SetVar('gx.', 'ShowRT', 'gb_normal')");
    EXPECT_EQ(Run("return tostring(GetVar('gx.', 'ShowRTEnable'))"), "1");
    // The callback's write is recorded like a script's: the value becomes 1 and the flag goes up
    // too, so code that watches the flag notices it.
    EXPECT_EQ(pEnable->m_bChanged, 1);
    pEnable->m_bChanged = 0;
    Run("SetVar('gx.', 'ShowRT', 'lightmap')");
    // The value would read 1 whether or not the callback acted again, so the flag cleared just
    // before is what this step looks at.
    EXPECT_EQ(pEnable->m_bChanged, 0);
    // No tostring is needed here, because the setting is a string and Run passes strings through.
    EXPECT_EQ(Run("return GetVar('gx.', 'ShowRT')"), "lightmap");
    // The order matters: gx.ShowRTEnable is written last, so it ends at 0 whatever the callback of
    // gx.ShowRT did to it a moment earlier.
    Run("SetVar('gx.', 'ShowRT', '') SetVar('gx.', 'ShowRTEnable', 0)");

    // gx.ColorLUTImage counts its changes; an equal value is no change.
    const uint32_t nBefore = GX::g_nColorLUTImageChanges;
    // Both writes are in one chunk, and the second finds lut.tga already stored. One step of the
    // counter therefore shows that the first was counted and the repeat was not.
    Run("SetVar('gx.', 'ColorLUTImage', 'lut.tga') SetVar('gx.', 'ColorLUTImage', 'lut.tga')");
    // The counter is compared with its value from just before and not with a fixed number, because
    // it runs on across changes; the restoring write below is itself another change.
    EXPECT_EQ(GX::g_nColorLUTImageChanges, nBefore + 1);
    Run("SetVar('gx.', 'ColorLUTImage', '')");

    // Without a device, a session and a realm the deferred switches change only their value and
    // flag; gx.DitherLights is not touched.
    ORB::LuaVar* pDither = ORB::FindLuaVar("gx.DitherLights");
    ASSERT_NE(pDither, nullptr);
    pDither->m_bChanged = 0;
    // The flag is cleared through the renderer's own global this time, without a lookup by name.
    // The checks below read the same object, so they also show that a script's write reaches that
    // global.
    GX::g_nRenderDeferred.m_bChanged = 0;
    // The value is already 1, its default, so this write must leave the flag down. It is the
    // counterpart of the write of 0 below, which must raise it.
    Run("SetVar('gx.', 'RenderDeferred', 1)");
    EXPECT_EQ(GX::g_nRenderDeferred.m_bChanged, 0);
    // Both deferred switches go from 1 to 0 in one chunk, so the check on gx.DitherLights
    // afterwards covers the effects of both changes together.
    Run("SetVar('gx.', 'RenderDeferred', 0) SetVar('gx.', 'ExpDeferredLighting', 0)");
    EXPECT_EQ(GX::g_nRenderDeferred.m_bChanged, 1);
    EXPECT_EQ(pDither->m_bChanged, 0);
    // Both defaults are 1, so this puts back the values that the table test expects to read.
    Run("SetVar('gx.', 'RenderDeferred', 1) SetVar('gx.', 'ExpDeferredLighting', 1)");
}

// Takes a snapshot of all gx. settings, sends four bad writes, and compares a second snapshot with
// the first. Each refusal must be reported on stderr, and none may leave a trace in a value, be it
// in the named setting or in another one under the same prefix.
TEST_F(gxSettings, RefusedValuesChangeNothing)
{
    const struct {
        // The writes cover a number for a string setting, a table for an integer, a word for a
        // float, and a name that does not exist. The first shows that a string setting does not
        // take a number, although Lua itself converts numbers to strings freely.
        const char* szChunk;
        // A part of the expected message and not the whole output. A value of the wrong type is
        // reported with the setting's full name, while for an unknown name the message is just
        // that the VarID is invalid.
        const char* szReported;
    } cases[] = {
        {"SetVar('gx.', 'ShowRT', 5)", "SetVar(VarID, Value): Invalid Value for VarID gx.ShowRT"},
        {"SetVar('gx.', 'FovAngle', {})", "SetVar(VarID, Value): Invalid Value for VarID gx.FovAngle"},
        {"SetVar('gx.', 'NormalmapRange', 'wide')", "SetVar(VarID, Value): Invalid Value for VarID gx.NormalmapRange"},
        {"SetVar('gx.', 'NoSuchSetting', 1)", "SetVar(VarID, Value): Invalid VarID"},
    };
    // Joins all names and values into one text, such as FovAngle=90;, so a single comparison
    // covers them all. If the unknown name were stored as a new variable it would appear here as
    // an extra entry. Since text is compared, both snapshots also rely on pairs visiting the
    // settings in the same order.
    const std::string strBefore = Run("local s = '' for k, v in pairs(EnumVars('gx.')) do s = s .. k .. '=' .. tostring(v) .. ';' end return s");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szChunk);
        std::string strReported;
        // The chunk's result is ignored, because what matters is the text reported while it ran.
        // The string is new for each case, so a message from an earlier case cannot satisfy this
        // one.
        Run(c.szChunk, &strReported);
        // The captured text is printed when the expected part is not found, which shows what was
        // reported in its place.
        EXPECT_NE(strReported.find(c.szReported), std::string::npos) << strReported;
    }
    // Taken after all four writes, so a difference means that at least one of them got through but
    // not which one; the two texts have to be compared to find the setting.
    EXPECT_EQ(Run("local s = '' for k, v in pairs(EnumVars('gx.')) do s = s .. k .. '=' .. tostring(v) .. ';' end return s"), strBefore);
}

}  // namespace
