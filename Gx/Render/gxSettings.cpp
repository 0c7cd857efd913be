// The renderer's configuration variables that several units read, those kept for the scripts only, and their on-change callbacks.
#include "Gx/Render/gxSettings.h"

#include "Gx/Device/gxDeviceStats.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"

namespace GX {

// Defines the renderer's script variables and what happens when some of them change. Variables
// outside the unnamed namespaces can be read by other units, while the long block further down is
// reachable from outside only through the script names. Callbacks turn a change into an action:
// dropping render objects, requesting a shader reload, raising a counter or switching a listing.
// Three settings take another path: TakeOverRenderSwitches copies them into one struct that
// GetRenderSwitches exposes, so their new values arrive at a moment the caller chooses.
std::atomic<uint32_t> g_nColorLUTImageChanges{0};

namespace {
// The callbacks are declared ahead because the variables below take their addresses, while their
// bodies use variables that are defined later in this unit. The declarations must stay in an
// unnamed namespace like the definitions, or they would name different functions.
void OnSoftParticlesChanged(ORB::LuaVar& var);
void OnColorLUTImageChanged(ORB::LuaVar& var);
void OnShowRTChanged(ORB::LuaVar& var);
void OnPrintRTChanged(ORB::LuaVar& var);
}  // namespace

// The engine frame.
ORB::LuaInt g_nEnableFogOfWar("gx.EnableFogOfWar", nullptr, 0, false);
// This variable and its neighbours have external linkage, so other units can read them directly. A
// null second argument means that no callback is attached; a change then takes effect when the
// reading code next looks at the value.
ORB::LuaInt g_nRenderTerrain("gx.RenderTerrain", nullptr, 1, false);
ORB::LuaFloat g_fBakedBlendEnd("gx.BakedBlendEnd", nullptr, 250.0f, false);
ORB::LuaInt g_nAnisotropy("gx.Anisotropy", nullptr, 2, false);
ORB::LuaInt g_nRenderWater("gx.RenderWater", nullptr, 1, false);

// Frame and scene descriptions.
ORB::LuaInt g_nMaxParticles("gx.MaxParticles", nullptr, 6000, false);
ORB::LuaInt g_nEnableDeferredShadow("gx.EnableDeferredShadow", nullptr, 1, false);

// Frame drawing utilities.
ORB::LuaInt g_nImmediateDrawBuffer("gx.ImmediateDrawBuffer", nullptr, 1048576, false);

// Scene constants.
ORB::LuaInt g_nEnablePostProcHFAO("gx.EnablePostProcHFAO", nullptr, 0, false);

// Lights.
ORB::LuaInt g_nDitherLights("gx.DitherLights", nullptr, 1, false);

// Deferred shading and lighting.
ORB::LuaInt g_nUseDepthMask("gx.UseDepthMask", nullptr, 0, false);
ORB::LuaInt g_nShadowTaps("gx.ShadowTaps", nullptr, 12, false);
ORB::LuaFloat g_fLightShadowNearZ("gx.LightShadowNearZ", nullptr, 0.05f, false);
ORB::LuaInt g_nLightShadowmapSize("gx.LightShadowmapSize", nullptr, 512, false);
ORB::LuaInt g_nEnablePostprocess("gx.EnablePostprocess", nullptr, 1, false);
ORB::LuaInt g_nEnablePostProcSSAO("gx.EnablePostProcSSAO", nullptr, 0, false);
// The ambient occlusion variables are independent of each other. None has a callback, so setting
// gx.EnablePostProcSSAO to 1 leaves this one at 1, and nothing in this unit makes a choice between
// them.
ORB::LuaInt g_nEnablePostProcMSSAO("gx.EnablePostProcMSSAO", nullptr, 1, false);
// Separate from gx.WaterReflection further down: only that one is copied into the render switches.
ORB::LuaInt g_nEnablePostProcReflection("gx.EnablePostProcReflection", nullptr, 1, false);
ORB::LuaInt g_nEnableCloudsShadow("gx.EnableCloudsShadow", nullptr, 0, false);

// The colour look-up volume.
ORB::LuaStr g_sColorLUTImage("", "gx.ColorLUTImage", OnColorLUTImageChanged);

// Shadow maps.
ORB::LuaInt g_nShadowFrustumExtrude("gx.ShadowFrustumExtrude", nullptr, 100, false);

// The immediate primitive drawer.
ORB::LuaInt g_nWireframe("gx.Wireframe", nullptr, 0, false);

// The post-processing chain.
ORB::LuaInt g_nGridSpacing("gx.GridSpacing", nullptr, 200, false);

// Read only by terrain and world rendering.
ORB::LuaInt g_nUseBakedTerrain("gx.UseBakedTerrain", nullptr, 1, false);
ORB::LuaInt g_nBuildTerrainLOD("gx.BuildTerrainLOD", nullptr, 1, false);
// Building and using the terrain's level of detail are two variables, and neither changes the
// other. Setting this one to 0 leaves gx.BuildTerrainLOD at its own value.
ORB::LuaInt g_nUseTerrainLOD("gx.UseTerrainLOD", nullptr, 1, false);
// A float, whereas gx.LODToleranceObjects further down is an integer variable, so fractions such
// as 12.5 fit only here.
ORB::LuaFloat g_fLODToleranceTerrain("gx.LODToleranceTerrain", nullptr, 50.0f, false);
ORB::LuaInt g_nWaterMotionIntensity("gx.WaterMotionIntensity", nullptr, 100, false);
ORB::LuaInt g_nShowInfluenceGrid("gx.ShowInfluenceGrid", nullptr, 0, false);
ORB::LuaInt g_nMaxRoadElements("gx.MaxRoadElements", nullptr, 2000, false);
ORB::LuaInt g_nTerrainInfluenceTextureSize("gx.TerrainInfluenceTextureSize", nullptr, 230, false);

// Read only by particles.
ORB::LuaInt g_nSoftParticles("gx.SoftParticles", OnSoftParticlesChanged, 1, false);

// Read only by the cameras and the renderer's script interface.
ORB::LuaInt g_nShadowmap("gx.Shadowmap", nullptr, 0, false);
// Code that goes through GetRenderSwitches sees a new value of this variable, of gx.Shadowmap or
// of gx.WaterReflection only after the next TakeOverRenderSwitches. Code that reads the variable
// directly can therefore disagree with it in between.
ORB::LuaInt g_nWaterRefraction("gx.WaterRefraction", nullptr, 1, false);
ORB::LuaInt g_nWaterReflection("gx.WaterReflection", nullptr, 1, false);

namespace {
// The accepted state of the three switches. TakeOverRenderSwitches is its only writer, and until
// the first call it holds the initial values of its type, not the defaults of the variables above.
RenderSwitches s_RenderSwitches;
}  // namespace

// Returns a reference to the one shared struct, not a copy. A caller that keeps the reference sees
// the values change at the next take-over, so code that needs the same answer throughout a longer
// step should copy the struct.
const RenderSwitches& GetRenderSwitches()
{
    return s_RenderSwitches;
}

// Moves the current settings into the switches. The three members are written one after the other
// without a lock, so call it at a point where no reader is using them; a reader in between could
// see a mixture of old and new values.
void TakeOverRenderSwitches()
{
    // Any non-zero number counts as on: 2 and -1 both give true, and only 0 gives false.
    s_RenderSwitches.m_bShadowmap = g_nShadowmap.m_nValue != 0;
    s_RenderSwitches.m_bWaterReflection = g_nWaterReflection.m_nValue != 0;
    s_RenderSwitches.m_bWaterRefraction = g_nWaterRefraction.m_nValue != 0;
}

// Declared for the scripts (GetVar, SetVar, EnumVars, Touch); no code of the engine acts on them.
namespace {
// Internal linkage keeps other units from naming these variables, so the script name is their only
// way in. Each definition matters although no code mentions it: its constructor receives the name
// and the default, and removing the line would take the variable away from scripts that use it.
ORB::LuaInt g_nSceneGprs("gx.SceneGprs", nullptr, 36, false);
ORB::LuaInt g_nTerrainGprs("gx.TerrainGprs", nullptr, 36, false);
ORB::LuaInt g_nTransparentGprs("gx.TransparentGprs", nullptr, 36, false);
ORB::LuaFloat g_fNormalmapRange("gx.NormalmapRange", nullptr, 200.0f, false);
ORB::LuaInt g_nShaderLogBootShaderList("gx.ShaderLogBootShaderList", nullptr, 0, false);
// The names with the config. prefix are ordinary variables like the gx. ones; the prefix is just
// part of the string. This one is a boolean, while the switches around it are integers holding 0
// or 1.
ORB::LuaBool g_bConfigIsFullscreen("config.IsFullscreen", nullptr, false, false);
ORB::LuaInt g_nConfigVSync("config.VSync", nullptr, 0, false);
ORB::LuaInt g_nConfigFrequency("config.Frequency", nullptr, 0, false);
ORB::LuaInt g_nConfigMaxVramMb("config.MaxVramMb", nullptr, 0, false);
ORB::LuaInt g_nConfigAdapter("config.Adapter", nullptr, 0, false);
ORB::LuaInt g_nConfigWidth("config.Width", nullptr, 0, false);
ORB::LuaInt g_nConfigHeight("config.Height", nullptr, 0, false);
ORB::LuaInt g_nPostprocessGprs("gx.PostprocessGprs", nullptr, 16, false);
ORB::LuaInt g_nLightGprs("gx.LightGprs", nullptr, 16, false);
ORB::LuaInt g_nDeferredShadingGprs("gx.DeferredShadingGprs", nullptr, 16, false);
ORB::LuaInt g_nApplyShadowGprs("gx.ApplyShadowGprs", nullptr, 16, false);
ORB::LuaInt g_nShadowmapGprs("gx.ShadowmapGprs", nullptr, 36, false);
ORB::LuaInt g_nShadowFrustumWaterLevelCut("gx.ShadowFrustumWaterLevelCut", nullptr, 0, false);
ORB::LuaInt g_nRenderWhileMinimized("gx.RenderWhileMinimized", nullptr, 0, false);
// The C++ name has an extra Gx that the script name lacks. Scripts depend on the string alone, so
// the identifier can change freely but the string cannot.
ORB::LuaInt g_nGxFadeCullRadius("gx.FadeCullRadius", nullptr, 175, false);
ORB::LuaInt g_nFovAngle("gx.FovAngle", nullptr, 90, false);
ORB::LuaInt g_nShowShaderLoading("gx.ShowShaderLoading", nullptr, 0, false);
ORB::LuaInt g_nRenderBSpheres("gx.RenderBSpheres", nullptr, 0, false);
ORB::LuaInt g_nRenderOBBs("gx.RenderOBBs", nullptr, 0, false);
ORB::LuaInt g_nShowSurfaces("gx.ShowSurfaces", nullptr, 0, false);
ORB::LuaInt g_nShowBlockPass("gx.ShowBlockPass", nullptr, 0, false);
ORB::LuaInt g_nShowCollisions("gx.ShowCollisions", nullptr, 0, false);
ORB::LuaInt g_nShowWalk("gx.ShowWalk", nullptr, 0, false);
ORB::LuaInt g_nShowBuildSurfaces("gx.ShowBuildSurfaces", nullptr, 0, false);
ORB::LuaInt g_nShowSelectionCollisions("gx.ShowSelectionCollisions", nullptr, 0, false);
ORB::LuaInt g_nParticlesRenderBSpheres("gx.ParticlesRenderBSpheres", nullptr, 0, false);
ORB::LuaInt g_nDecalsRenderBoxes("gx.DecalsRenderBoxes", nullptr, 0, false);
ORB::LuaInt g_nRenderLightSpecificFace("gx.RenderLightSpecificFace", nullptr, 0, false);
ORB::LuaFloat g_fLightOffset("gx.LightOffset", nullptr, 0.0f, false);
ORB::LuaInt g_nDebugD3DCalls("gx.DebugD3DCalls", nullptr, 0, false);
ORB::LuaInt g_nLightOcclusionRes("gx.LightOcclusionRes", nullptr, 256, false);
ORB::LuaInt g_nLightShadowsOC("gx.LightShadowsOC", nullptr, 1, false);
ORB::LuaInt g_nReportDefaultPool("gx.ReportDefaultPool", nullptr, 0, false);
ORB::LuaInt g_nCullOBB("gx.CullOBB", nullptr, 1, false);
ORB::LuaInt g_nXboxGraphicsMemory("gx.XboxGraphicsMemory", nullptr, 100, false);
ORB::LuaInt g_nStatsTextSize("gx.StatsTextSize", nullptr, 18, false);
ORB::LuaInt g_nUseBigReflection("gx.UseBigReflection", nullptr, 0, false);
ORB::LuaInt g_nUseScreenNoGamma("gx.UseScreenNoGamma", nullptr, 1, false);
ORB::LuaFloat g_fRainBumpAnimSpeed("gx.RainBumpAnimSpeed", nullptr, 12.0f, false);
ORB::LuaInt g_nShowFrustum("gx.ShowFrustum", nullptr, 0, false);
ORB::LuaInt g_nDbgInvalidationMask("gx.DbgInvalidationMask", nullptr, 0, false);
ORB::LuaInt g_nDbgAutoClearLimit("gx.DbgAutoClearLimit", nullptr, 3000, false);
ORB::LuaInt g_nMinScreenSpaceSizeForOBBFC("gx.MinScreenSpaceSizeForOBBFC", nullptr, 200, false);
ORB::LuaInt g_nStatsDumpToOutput("gx.StatsDumpToOutput", nullptr, 0, false);
ORB::LuaInt g_nStatsMemory("gx.StatsMemory", nullptr, 0, false);
ORB::LuaInt g_nStatsCS("gx.StatsCS", nullptr, 0, false);
ORB::LuaInt g_nStatsCSType("gx.StatsCSType", nullptr, 0, false);
ORB::LuaInt g_nStatsFMOD("gx.StatsFMOD", nullptr, 0, false);
ORB::LuaInt g_nEnableDownsample("gx.EnableDownsample", nullptr, 0, false);
ORB::LuaInt g_nEnableShadowTweak("gx.EnableShadowTweak", nullptr, 0, false);
ORB::LuaInt g_nOcclusionRes("gx.OcclusionRes", nullptr, 1400, false);
ORB::LuaInt g_nReflectionSkipFrames("gx.ReflectionSkipFrames", nullptr, 0, false);
ORB::LuaInt g_nReflectionSkipDist("gx.ReflectionSkipDist", nullptr, 100, false);
ORB::LuaInt g_nGR_ShowFrameTime("gx.GR_ShowFrameTime", nullptr, 0, false);
ORB::LuaInt g_nTransparentSRGBWrite("gx.TransparentSRGBWrite", nullptr, 1, false);
ORB::LuaInt g_nStatsRops("gx.StatsRops", nullptr, 0, false);
ORB::LuaInt g_nShowRTRevX("gx.ShowRTRevX", nullptr, 0, false);
ORB::LuaInt g_nShowRTRevY("gx.ShowRTRevY", nullptr, 0, false);
ORB::LuaInt g_nShowStencil("gx.ShowStencil", nullptr, 0, false);
ORB::LuaInt g_nShowStencilRef("gx.ShowStencilRef", nullptr, 0, false);
ORB::LuaInt g_nShowStencilMask("gx.ShowStencilMask", nullptr, 0, false);
ORB::LuaInt g_nShowStencilFunc("gx.ShowStencilFunc", nullptr, 2, false);
ORB::LuaInt g_nShowPPCurves("gx.ShowPPCurves", nullptr, 0, false);
ORB::LuaInt g_nConfigLoadGrannyAssets("config.LoadGrannyAssets", nullptr, 0, false);
ORB::LuaInt g_nDistortionScale("gx.DistortionScale", nullptr, 0, false);
ORB::LuaInt g_nTexScrollTime("gx.TexScrollTime", nullptr, 0, false);
ORB::LuaInt g_nProfilerHUD("gx.ProfilerHUD", nullptr, 0, false);
// The literal has its top bit set and does not fit a signed 32-bit integer, hence the unsigned
// suffix and the explicit cast. The bits stay the same, and the stored number is -2147483648.
ORB::LuaInt g_nProfilerHUDBackgroundColor("gx.ProfilerHUDBackgroundColor", nullptr, int32_t(0x80000000u), false);
ORB::LuaInt g_nProfilerHUDThreadBackgroundColor("gx.ProfilerHUDThreadBackgroundColor", nullptr, int32_t(0xC0404040u), false);
// With all 32 bits set the stored number is -1, so this value must not be tested for being
// negative to find out whether it was set.
ORB::LuaInt g_nProfilerHUDTextColor("gx.ProfilerHUDTextColor", nullptr, int32_t(0xFFFFFFFFu), false);
ORB::LuaInt g_nProfilerHUDPadding("gx.ProfilerHUDPadding", nullptr, 4, false);
ORB::LuaInt g_nProfilerHUDScreenBorder("gx.ProfilerHUDScreenBorder", nullptr, 8, false);
ORB::LuaInt g_nProfilerHUDScreenTop("gx.ProfilerHUDScreenTop", nullptr, 8, false);
ORB::LuaInt g_nProfilerHUDRefreshInterval("gx.ProfilerHUDRefreshInterval", nullptr, 1000, false);
ORB::LuaInt g_nProfilerHUDFramesCount("gx.ProfilerHUDFramesCount", nullptr, 1, false);
ORB::LuaInt g_nProfilerHUDThreadHeight("gx.ProfilerHUDThreadHeight", nullptr, 40, false);
ORB::LuaInt g_nProfilerHUDRulerHeight("gx.ProfilerHUDRulerHeight", nullptr, 8, false);
ORB::LuaInt g_nProfilerHUDRulerColor("gx.ProfilerHUDRulerColor", nullptr, int32_t(0xC0808080u), false);
ORB::LuaInt g_nProfilerHUDRulerStep("gx.ProfilerHUDRulerStep", nullptr, 500, false);
ORB::LuaInt g_nProfilerHUDRulerStep2("gx.ProfilerHUDRulerStep2", nullptr, 3333, false);
ORB::LuaInt g_nProfilerHUDForceCapture("gx.ProfilerHUDForceCapture", nullptr, 0, false);
ORB::LuaInt g_nEnable2PassBillboards("gx.Enable2PassBillboards", nullptr, 0, false);
ORB::LuaInt g_nBillboardQuality("gx.BillboardQuality", nullptr, 1, false);
ORB::LuaInt g_nPrecacheTextures("gx.PrecacheTextures", nullptr, 0, false);
ORB::LuaInt g_nShowShadowmap("gx.ShowShadowmap", nullptr, 0, false);
ORB::LuaInt g_nShowLinearDepth("gx.ShowLinearDepth", nullptr, 0, false);
ORB::LuaInt g_nShowDepthBuffer("gx.ShowDepthBuffer", nullptr, 0, false);
ORB::LuaInt g_nShadowOnTerrain("gx.ShadowOnTerrain", nullptr, 1, false);
ORB::LuaInt g_nShadowOnWater("gx.ShadowOnWater", nullptr, 1, false);
ORB::LuaInt g_nSoftShadows("gx.SoftShadows", nullptr, 0, false);
ORB::LuaInt g_nDisableShadowPixelshader("gx.DisableShadowPixelshader", nullptr, 1, false);
ORB::LuaInt g_nScreenShotR8("gx.ScreenShotR8", nullptr, 0, false);
ORB::LuaInt g_nRenderOutsiders("gx.RenderOutsiders", nullptr, 1, false);
ORB::LuaInt g_nTerrainUseSmartBlur("gx.TerrainUseSmartBlur", nullptr, 1, false);
ORB::LuaInt g_nDrawTerrainGrid("gx.DrawTerrainGrid", nullptr, 0, false);
ORB::LuaInt g_nTerrainCloudsShadow("gx.TerrainCloudsShadow", nullptr, 1, false);
ORB::LuaInt g_nTerrainLayerShadowing("gx.TerrainLayerShadowing", nullptr, 1, false);
ORB::LuaInt g_nTerrainDebugDraw("gx.TerrainDebugDraw", nullptr, 0, false);
ORB::LuaInt g_nObjectCull("gx.ObjectCull", nullptr, 1, false);
ORB::LuaInt g_nRenderTerrainCursor("gx.RenderTerrainCursor", nullptr, 0, false);
ORB::LuaInt g_nRenderStatistics("gx.RenderStatistics", nullptr, 0, false);
ORB::LuaInt g_nStatsInterval("gx.StatsInterval", nullptr, 1000, false);
ORB::LuaInt g_nDisableDiffuseMaps("gx.DisableDiffuseMaps", nullptr, 0, false);
ORB::LuaInt g_nDisableNormalMaps("gx.DisableNormalMaps", nullptr, 0, false);
ORB::LuaInt g_nDisableAOMaps("gx.DisableAOMaps", nullptr, 0, false);
ORB::LuaInt g_nDisableSIMaps("gx.DisableSIMaps", nullptr, 0, false);
ORB::LuaInt g_nDisableEyeSpecular("gx.DisableEyeSpecular", nullptr, 0, false);
ORB::LuaInt g_nDisableSpecPower("gx.DisableSpecPower", nullptr, 0, false);
ORB::LuaInt g_nShowSurfacesDepthTest("gx.ShowSurfacesDepthTest", nullptr, 1, false);
ORB::LuaInt g_nForceTerrainAmbientOcclusionOff("gx.ForceTerrainAmbientOcclusionOff", nullptr, 0, false);
ORB::LuaInt g_nRenderSingleTriangle("gx.RenderSingleTriangle", nullptr, 0, false);
ORB::LuaInt g_nShowCollisionsRange("gx.ShowCollisionsRange", nullptr, 100, false);
ORB::LuaInt g_nShowSpots("gx.ShowSpots", nullptr, 0, false);
ORB::LuaInt g_nShowDebugInfo("gx.ShowDebugInfo", nullptr, 0, false);
ORB::LuaInt g_nEnableClouds("gx.EnableClouds", nullptr, 0, false);
ORB::LuaInt g_nObjectBlending("gx.ObjectBlending", nullptr, 1, false);
ORB::LuaInt g_nMapRenderObjects("gx.MapRenderObjects", nullptr, 1, false);
ORB::LuaInt g_nSimulateParticles("gx.SimulateParticles", nullptr, 1, false);
ORB::LuaInt g_nAntialiasing("gx.Antialiasing", nullptr, 0, false);
ORB::LuaInt g_nRenderBillboardsReflection("gx.RenderBillboardsReflection", nullptr, 1, false);
ORB::LuaInt g_nDisableUILayer("gx.DisableUILayer", nullptr, 0, false);
ORB::LuaFloat g_fShadowSpheresMul("gx.ShadowSpheresMul", nullptr, 3.0f, false);
ORB::LuaFloat g_fParticleMinLODDistance("gx.ParticleMinLODDistance", nullptr, 20.0f, false);
ORB::LuaFloat g_fParticleMaxLODDistance("gx.ParticleMaxLODDistance", nullptr, 500.0f, false);
ORB::LuaInt g_nParticlesFPS("gx.ParticlesFPS", nullptr, 8, false);
ORB::LuaInt g_nPartShutdownTime("gx.PartShutdownTime", nullptr, 1500, false);
ORB::LuaInt g_nHeightFog("gx.HeightFog", nullptr, 1, false);
ORB::LuaInt g_nHeightFogThreshold("gx.HeightFogThreshold", nullptr, 5, false);
ORB::LuaInt g_nRenderDecals("gx.RenderDecals", nullptr, 1, false);
ORB::LuaInt g_nShowRTSize("gx.ShowRTSize", nullptr, 0, false);
// OnShowRTChanged also writes this variable. It is defined before gx.ShowRT, and objects of one
// unit are constructed in the order of their definitions, so it exists by the time the variable
// that owns the callback does. Keep that order when moving lines.
ORB::LuaInt g_nShowRTEnable("gx.ShowRTEnable", nullptr, 0, false);
ORB::LuaInt g_nSunHeightAngle("gx.SunHeightAngle", nullptr, 90, false);
ORB::LuaInt g_nSunWidthAngle("gx.SunWidthAngle", nullptr, 0, false);
ORB::LuaInt g_nFogStart("gx.FogStart", nullptr, 100, false);
ORB::LuaInt g_nFogEnd("gx.FogEnd", nullptr, 200, false);
ORB::LuaInt g_nFarZ("gx.FarZ", nullptr, 1000, false);
// Same cast as for the profiler colours: the bits 0xFF000000 are stored as the signed number
// -16777216.
ORB::LuaInt g_nSunColor("gx.SunColor", nullptr, int32_t(0xFF000000u), false);
ORB::LuaInt g_nSunBackColor("gx.SunBackColor", nullptr, int32_t(0xFF000000u), false);
ORB::LuaInt g_nSkyColor("gx.SkyColor", nullptr, int32_t(0xFF000000u), false);
ORB::LuaInt g_nFogColor("gx.FogColor", nullptr, int32_t(0xFF000000u), false);
ORB::LuaInt g_nShadowDarkness("gx.ShadowDarkness", nullptr, 40, false);
ORB::LuaInt g_nSunSpecular("gx.SunSpecular", nullptr, 1, false);
ORB::LuaInt g_nParticlesGameTime("gx.ParticlesGameTime", nullptr, 0, false);
ORB::LuaInt g_nLODToleranceObjects("gx.LODToleranceObjects", nullptr, 10, false);
ORB::LuaFloat g_fWaterClipPlaneOffset("gx.WaterClipPlaneOffset", nullptr, 0.0f, false);
ORB::LuaInt g_nSaveShaderState("gx.SaveShaderState", nullptr, 0, false);
ORB::LuaInt g_nMaxTimers("gx.MaxTimers", nullptr, 0, false);
ORB::LuaInt g_nRCounters("gx.RCounters", nullptr, 0, false);
ORB::LuaInt g_nDetailReport("gx.DetailReport", nullptr, 0, false);
ORB::LuaInt g_nListenerReports("gx.ListenerReports", nullptr, 0, false);
ORB::LuaInt g_nNoAdditionalShadowPrecision("gx.NoAdditionalShadowPrecision", nullptr, 0, false);
ORB::LuaInt g_nEvictManagedAtReset("gx.EvictManagedAtReset", nullptr, 1, false);
ORB::LuaInt g_nDecalVBStartSize("gx.DecalVBStartSize", nullptr, 50000, false);
ORB::LuaInt g_nDecalVBGrowStep("gx.DecalVBGrowStep", nullptr, 10000, false);
ORB::LuaInt g_nDecalIBStartSize("gx.DecalIBStartSize", nullptr, 100000, false);
ORB::LuaInt g_nDecalIBGrowStep("gx.DecalIBGrowStep", nullptr, 20000, false);
ORB::LuaInt g_nBillboardGprs("gx.BillboardGprs", nullptr, 36, false);
ORB::LuaInt g_nPostprocBeforeScale("gx.PostprocBeforeScale", nullptr, 0, false);
ORB::LuaInt g_nUseGPUScreenshotAccumulation("gx.UseGPUScreenshotAccumulation", nullptr, 1, false);
ORB::LuaInt g_nShadowMaxPoints("gx.ShadowMaxPoints", nullptr, 2048, false);
// Scripts find the variable by exactly this spelling, so the string is part of the interface and
// has to stay as it is.
ORB::LuaInt g_nPostProcSubdivison("gx.PostProcSubdivison", nullptr, 1, false);
ORB::LuaInt g_nDisableScenePlayer("gx.DisableScenePlayer", nullptr, 0, false);
ORB::LuaInt g_nRenderTransparent("gx.RenderTransparent", nullptr, 1, false);
ORB::LuaInt g_nRenderTransparentTerrain("gx.RenderTransparentTerrain", nullptr, 1, false);
ORB::LuaInt g_nRenderNonTransparent("gx.RenderNonTransparent", nullptr, 1, false);
ORB::LuaInt g_nRenderSkinned("gx.RenderSkinned", nullptr, 1, false);
ORB::LuaInt g_nRenderUnskinned("gx.RenderUnskinned", nullptr, 1, false);
ORB::LuaInt g_nRenderHasBillboards("gx.RenderHasBillboards", nullptr, 1, false);
ORB::LuaInt g_nBillboardAtlasHeight("gx.BillboardAtlasHeight", nullptr, 2048, false);
ORB::LuaInt g_nBillboardSpriteHeight("gx.BillboardSpriteHeight", nullptr, 128, false);
ORB::LuaInt g_nUseSSO("gx.UseSSO", nullptr, 1, false);
ORB::LuaInt g_nShowSSO("gx.ShowSSO", nullptr, 0, false);
ORB::LuaInt g_nBuildSSO("gx.BuildSSO", nullptr, 0, false);
ORB::LuaInt g_nEnableGPUProfiler("gx.EnableGPUProfiler", nullptr, 0, false);
ORB::LuaInt g_nShadowShowFrustum("gx.ShadowShowFrustum", nullptr, 0, false);
ORB::LuaInt g_nShadowCSMForcedCascade("gx.ShadowCSMForcedCascade", nullptr, -1, false);
ORB::LuaInt g_nUseTwoSidedFog("gx.UseTwoSidedFog", nullptr, 0, false);
ORB::LuaInt g_nShadowNoBias("gx.ShadowNoBias", nullptr, 0, false);
// String variables take their arguments in another order than the numeric ones: first the default,
// then the name, then the callback, with no flag at the end. Swapping the first two would still
// compile, as both are strings.
ORB::LuaStr g_sStatsTextFont("droid", "gx.StatsTextFont", nullptr);
// The commas belong to one single default string; nothing in this unit splits it into parts.
ORB::LuaStr g_sProfilerHUDFont("droid, 10, bold, aa", "gx.ProfilerHUDFont", nullptr);
ORB::LuaStr g_sShowSurfacesType("blockpass", "gx.ShowSurfacesType", nullptr);
ORB::LuaStr g_sForceMode("", "gx.ForceMode", nullptr);
// Changing this text also switches gx.ShowRTEnable on through the callback, so a script need not
// set both.
ORB::LuaStr g_sShowRT("", "gx.ShowRT", OnShowRTChanged);
ORB::LuaStr g_sSkybox("Textures/Sky/mountain/morning", "gx.Skybox", nullptr);
// The devices' statistics reports list the render targets while it is non-zero.
ORB::LuaInt g_nPrintRT("gx.PrintRT", OnPrintRTChanged, 0, false);
}  // namespace

namespace {

// Drops the render object of every object on the current map; the renderer makes them again.
// False when there is no session, realm or map.
bool ReleaseMapRenderObjects()
{
    // The session, the realm and its map can each be absent. The realm is tested before its map
    // pointer is read, and if one of the three is missing the function returns without touching an
    // object.
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!ORB::g_pGameSession || !pRealm || !pRealm->m_pMap)
        return false;
    // The callback captures nothing and works only on the object it is given, so the order in
    // which the map visits its objects does not matter.
    pRealm->m_pMap->ForEach(
        [](ORB::GameObject* pObject) {
            // An object that has no render object yields null and is passed over. The pointer is
            // not used again after Detach, and code added here should keep to that.
            if (RenderObj* pRender = pObject->TakeRenderObject())
                pRender->Detach();
            // Returned for objects with and without a render object alike, so the callback itself
            // does not end the walk early.
            return ORB::esContinue;
        },
        0, ~0u);
    // True means that the walk was made, even if no object had anything to drop. Both callers
    // ignore the result.
    return true;
}

// Render objects that already exist would otherwise stay as they were made under the old setting,
// so they are dropped and made anew. The parameter has no name because the callback type demands
// it but the body does not need it.
void OnSoftParticlesChanged(ORB::LuaVar&)
{
    // Without a render device the change needs no further work here. The missing session, realm or
    // map is handled inside the helper.
    if (g_pRenderDevice)
        ReleaseMapRenderObjects();
}

// Only records that a change took place; no image is loaded here, which keeps the callback cheap
// for the script that sets the variable.
void OnColorLUTImageChanged(ORB::LuaVar&)
{
    // A reader can remember the last count it saw and compare for inequality. Two changes between
    // two looks raise the count by 2 but show up as one difference, and the wrap from 4294967295
    // to 0 is still a difference. The counter is atomic, so the reader may be on another thread.
    ++g_nColorLUTImageChanges;
}

// Naming a render target to show also turns the display switch on. The new text is not examined,
// so each change has this effect, whatever the text is.
void OnShowRTChanged(ORB::LuaVar&)
{
    // Skips the write when the switch is already 1; another value, such as 0 or 2, becomes 1. The
    // switch has no callback of its own, so setting it here cannot lead back into this function.
    if (g_nShowRTEnable != 1)
        g_nShowRTEnable.Set(1);
}

void OnPrintRTChanged(ORB::LuaVar&)
{
    // Reads the variable rather than the argument, so it relies on the new value being stored
    // before the callback runs. Both 1 and 2 turn the listing on, and 0 turns it off.
    SetRenderTargetListing(g_nPrintRT != 0);
}

}  // namespace

// Shared by the two deferred lighting variables. It requests a reload of all shaders, then drops
// the map's render objects so that none made for the old lighting mode remains, and finally
// touches gx.DitherLights. Unlike the other callbacks it has external linkage.
void OnDeferredLightingChanged(ORB::LuaVar&)
{
    // The device is tested before it is asked for its cache, and the result may be null in either
    // case, which the next test covers.
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    // With no shader cache, session or realm the whole sequence is skipped, including the touch at
    // the end. A realm without a map does not stop it: the shaders are still reloaded, and only
    // the release of render objects finds nothing to do.
    if (!pCache || !ORB::g_pGameSession || !ORB::GameSession::GetRealm())
        return;
    pCache->RequestReloadAll();
    ReleaseMapRenderObjects();
    g_nDitherLights.Touch();
}

// Deferred lighting changes how every shader is built and bound; the shader layer reads both.
ORB::LuaInt g_nRenderDeferred("gx.RenderDeferred", OnDeferredLightingChanged, 1, false);
// Both variables run the same callback, so a script that changes one after the other goes through
// the reload and release twice.
ORB::LuaInt g_nExpDeferredLighting("gx.ExpDeferredLighting", OnDeferredLightingChanged, 1, false);

// Empty on purpose: the call itself is what counts. A linker may leave out a library unit to which
// nothing refers, and the constructors of the variables above would then never run. The body must
// stay in this unit, because an inline version in the header would no longer create that
// reference.
void LinkSettings() {}

}  // namespace GX
