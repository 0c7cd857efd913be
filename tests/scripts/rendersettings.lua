-- The renderer's settings as scripts see them: every "gx." name of its table, the field of view's default, gx.ShowRT switching gx.ShowRTEnable on, the instance cap's settings and a refused value; checked against the expected output.
local names = {
	"GameTimePresented", "AnimTimePresented", "PreciseTicksPresented", "ResumeFailedRender", "DisplayGamma",
	"SkipMainScene", "ForceSceneCopy", "EnableFogOfWar", "RenderTerrain", "BakedBlendStart", "BakedBlendEnd",
	"Anisotropy", "InterfaceInScreenshot", "MipmapLodBias", "RenderWater", "SecondCopyScene",
	"ReflectionRenderTargetSize", "RefractionRenderTargetSize", "RenderSkyInReflection", "SceneGprs",
	"TerrainGprs", "TransparentGprs", "EnablePreciseSelection", "EnableDeferredReflection", "RenderSky",
	"TextureSet", "RenderDeferred", "SpeculativeAdvanceTime", "BillboardDistanceModifier",
	"DistanceModifierView0", "DistanceModifierView1", "MaxParticles", "MaxFps", "EnableDeferredShadow",
	"NormalmapRange", "ShadowFromTransparent", "MinRopsToInstance", "ForceTwoSidedMode",
	"UseDepthFuncEqualIn2ndPass", "TurnOffStencil", "GrassBendingDecayRate", "GrassMaxBentTrail",
	"GrassRadiusTweak", "GrassRadiusDecayTweak", "ImmediateDrawBuffer", "ObjectCounter", "VerticesCounter",
	"FpsCounter", "FpsCounterPos", "ShaderLogBootShaderList", "MiniMapSize", "LockCamera", "UseDtm", "NearZ",
	"SceneWidth", "SceneHeight", "ShadowSoftBS", "UseClearColor", "ClearColor", "HeightFogUseHorizonWater",
	"FogStartModifier", "ShadowRangeOverride", "ShadowRangeModifier", "EnablePostProcHFAO", "WorldTop",
	"WorldBottom", "DisableSunColor", "DisableBackColor", "DisableSkyColor", "WindGameTime",
	"WaterFoamDepthCutoff", "SSAODepthScale", "SSAORadius", "ViewDistanceOverride", "LODDistanceModifier",
	"CRTextDistance", "RenderCodeRenderables", "StatsLights", "LightSpecularDistanceMin",
	"LightSpecularDistanceMax", "DitherLights", "EnableIndoorMasks", "DSLightPassObjects", "UseDepthMask",
	"DebugLights", "LightStencil", "MaxLights", "EnableDeferredLight", "DeferredLightmapFormat", "ShadowTaps",
	"RainLights", "RainLightsEnable", "EnableLightShadowCull", "LightShadowBiasFactor", "LightShadowNearZ",
	"LightShadowmapSize", "EnableBakedShadows", "OrthoBottom", "OrthoTop", "DisableGlossMaps", "DisableEnvMap",
	"EnablePostprocess", "EnablePostProcSSAO", "EnablePostProcMSSAO", "EnablePostProcReflection",
	"EnableCloudsShadow", "PostprocessGprs", "LightGprs", "DeferredShadingGprs", "ExpDeferredLighting",
	"MaxLightsWithShadow", "LightAdditionalFrustumPlanes", "LightShadowFrustumClip", "ShadowCSMNoise",
	"DepthBoundsTest", "ApplyShadowGprs", "ColorLUTImage", "LightStatsTextSize", "TestSubdiv",
	"ShowAdditionalLightHelpers", "ShowLightStats", "ShadowmapSize", "ShadowmapDepth", "ShadowFromTerrain",
	"RenderBillboardShadows", "ShadowmapGprs", "Shadow_NoTerrain", "Shadow_AllowATI", "ShadowFrustumExtrude",
	"ShadowFrustumWaterLevelCut", "ShadowCSMScissor", "ShadowCSMDebugScissor", "ShadowFadeOutRangePercent",
	"ShadowCSMRangeMultiplier", "ShadowCSMRangeOverlap", "SunDirSnapping", "ShadowCSMCutoffHeight",
	"ShadowCascadeCenterZ", "ShadowCSMCascades", "SkyYCoCg", "DisableSkySprites", "RenderSkyTop", "Ortho",
	"OrthoX", "OrthoYScale", "Wireframe", "BSphereVSeg", "BSphereHSeg", "BSphereVSegFreq", "BSphereHSegFreq",
	"PostProcDecolorize", "FxaaSharpness", "GridSpacing", "RadialBlurStrength", "MSSAO_MRT", "EnableRain",
	"RainFadeZ", "TestPostProcAllocationFailure", "PostProcPhases", "EnablePostProcAA", "EnablePostProcBloom",
	"EnablePostProcSunBeams", "EnablePostProcDOF", "EnablePostProcLUT", "EnablePostProcDecolorization",
	"EnablePostProcDistanceBlur", "EnablePostProcRadialBlur", "TerrainPatchesPerBbPatch", "RenderBillboards",
	"BillboardAtlasWidth", "BillboardSpriteWidth", "BillboardPitchSteps", "BillboardYawSteps",
	"BillboardTexturePath", "BillboardNormalsPath", "BillboardAOPath", "RenderWhileMinimized",
	"DistanceModifier", "FadeCullRadius", "FovAngle", "AutoFadeDistanceScale", "EnableDeposition", "SRGBWrite",
	"ForceGlossMapsOff", "TreeWind", "GrassWind", "WaterWind", "TreeWindPeriod", "GrassWindPeriod",
	"WaterWindPeriod", "TreeWindCoefX", "TreeWindCoefY", "GrassWindCoefX", "GrassWindCoefY", "WaterWindCoefX",
	"WaterWindCoefY", "PrintRT", "EvictManagedAtCreate", "UseCustomDepth", "ShowShaderLoading",
	"ShowShaderCompilation", "EnableShaderCompilation", "EnableShaderDebug", "DisableDrawCalls",
	"ShaderCachePath", "MaxTextures", "UseObjectLOD", "ObjectLODCapMin", "ObjectLODCapMax",
	"ObjAnimDefaultCrossfadeTime", "RenderMinimapCameraFrustum", "TerrainAABB", "RenderTerrainBaked",
	"RenderTerrainBakedLOD", "RenderTerrainSplats", "TerrainTexture", "TerrainIsoRender", "RenderBSpheres",
	"RenderOBBs", "TerrainNormalmapImportance", "TerrainSpecularmapImportance", "TerrainTexturePriority",
	"ShowSurfaces", "ShowBlockPass", "ShowCollisions", "ShowWalk", "ShowBuildSurfaces",
	"ShowSelectionCollisions", "ShowLightHelpers", "UseBakedTerrain", "TerrainSplatIBMem", "SortPatches",
	"MaxTrails", "MaxTrailLength", "RenderTrails", "MaxVisHeight", "BuildTerrainLOD", "UseTerrainLOD",
	"LODToleranceTerrain", "LODSkirts", "MaxNearestLODDistance", "LOD2Distance", "LOD4Distance", "LOD8Distance",
	"LOD16Distance", "TerrainMaxLODDistanceMultiplier", "MinTerrainLOD", "MaxTerrainLOD", "RenderGrass",
	"GrassFadeRangeMax", "GrassFadeRangeMin", "WaterAnimDuration", "WaterAnimFrames", "CullReflection",
	"WaterUseDepth", "WaterFresnel", "WaterSpecular", "WaterShadow", "WaterFoam", "WaterBreakingWaves",
	"WaterMotionIntensity", "RenderHorizonWater", "RenderHorizonSeabed", "ShowInfluenceGrid",
	"ShowExplorationFog", "Occlusion", "ParticlesRenderBSpheres", "DecalsRenderBoxes", "AMDGraphicsHacks",
	"RenderRoads", "MaxRoadElements", "TerrainInfluenceTextureSize", "RenderMapObjects",
	"RenderAlwaysRenderableObjects", "WaterFilename", "WaterFoamTexture", "RenderParticles", "SoftParticles",
	"UIL_NumVertices", "UIL_DoGrow", "Shadowmap", "MaxInstanceCap", "WaterRefraction", "WaterReflection",
	"RenderLightSpecificFace", "LightOffset", "DebugD3DCalls", "LightOcclusionRes", "LightShadowsOC",
	"ReportDefaultPool", "CullOBB", "XboxGraphicsMemory", "StatsTextSize", "UseBigReflection",
	"UseScreenNoGamma", "RainBumpAnimSpeed", "ShowFrustum", "DbgInvalidationMask", "DbgAutoClearLimit",
	"MinScreenSpaceSizeForOBBFC", "StatsDumpToOutput", "StatsMemory", "StatsCS", "StatsCSType", "StatsFMOD",
	"EnableDownsample", "EnableShadowTweak", "OcclusionRes", "ReflectionSkipFrames", "ReflectionSkipDist",
	"GR_ShowFrameTime", "TransparentSRGBWrite", "StatsRops", "ShowRTRevX", "ShowRTRevY", "ShowStencil",
	"ShowStencilRef", "ShowStencilMask", "ShowStencilFunc", "ShowPPCurves", "DistortionScale", "TexScrollTime",
	"ProfilerHUD", "ProfilerHUDBackgroundColor", "ProfilerHUDThreadBackgroundColor", "ProfilerHUDTextColor",
	"ProfilerHUDPadding", "ProfilerHUDScreenBorder", "ProfilerHUDScreenTop", "ProfilerHUDRefreshInterval",
	"ProfilerHUDFramesCount", "ProfilerHUDThreadHeight", "ProfilerHUDRulerHeight", "ProfilerHUDRulerColor",
	"ProfilerHUDRulerStep", "ProfilerHUDRulerStep2", "ProfilerHUDForceCapture", "Enable2PassBillboards",
	"BillboardQuality", "PrecacheTextures", "ShowShadowmap", "ShowLinearDepth", "ShowDepthBuffer",
	"ShadowOnTerrain", "ShadowOnWater", "SoftShadows", "DisableShadowPixelshader", "ScreenShotR8",
	"RenderOutsiders", "TerrainUseSmartBlur", "DrawTerrainGrid", "TerrainCloudsShadow", "TerrainLayerShadowing",
	"TerrainDebugDraw", "ObjectCull", "RenderTerrainCursor", "RenderStatistics", "StatsInterval",
	"DisableDiffuseMaps", "DisableNormalMaps", "DisableAOMaps", "DisableSIMaps", "DisableEyeSpecular",
	"DisableSpecPower", "ShowSurfacesDepthTest", "ForceTerrainAmbientOcclusionOff", "RenderSingleTriangle",
	"ShowCollisionsRange", "ShowSpots", "ShowDebugInfo", "EnableClouds", "ObjectBlending", "MapRenderObjects",
	"SimulateParticles", "Antialiasing", "RenderBillboardsReflection", "DisableUILayer", "ShadowSpheresMul",
	"ParticleMinLODDistance", "ParticleMaxLODDistance", "ParticlesFPS", "PartShutdownTime", "HeightFog",
	"HeightFogThreshold", "RenderDecals", "ShowRTSize", "ShowRTEnable", "SunHeightAngle", "SunWidthAngle",
	"FogStart", "FogEnd", "FarZ", "SunColor", "SunBackColor", "SkyColor", "FogColor", "ShadowDarkness",
	"SunSpecular", "ParticlesGameTime", "LODToleranceObjects", "WaterClipPlaneOffset", "SaveShaderState",
	"MaxTimers", "RCounters", "DetailReport", "ListenerReports", "NoAdditionalShadowPrecision",
	"EvictManagedAtReset", "DecalVBStartSize", "DecalVBGrowStep", "DecalIBStartSize", "DecalIBGrowStep",
	"BillboardGprs", "PostprocBeforeScale", "UseGPUScreenshotAccumulation", "ShadowMaxPoints",
	"PostProcSubdivison", "DisableScenePlayer", "RenderTransparent", "RenderTransparentTerrain",
	"RenderNonTransparent", "RenderSkinned", "RenderUnskinned", "RenderHasBillboards", "BillboardAtlasHeight",
	"BillboardSpriteHeight", "UseSSO", "ShowSSO", "BuildSSO", "EnableGPUProfiler", "ShadowShowFrustum",
	"ShadowCSMForcedCascade", "UseTwoSidedFog", "ShadowNoBias", "StatsTextFont", "ProfilerHUDFont",
	"ShowSurfacesType", "ForceMode", "ShowRT", "Skybox"
}

local out = {}
local function say(...)
	local parts = {}
	for i = 1, select("#", ...) do
		parts[#parts + 1] = tostring((select(i, ...)))
	end
	out[#out + 1] = table.concat(parts, " ")
end

local vars = EnumVars("gx.")
local missing = {}
for _, name in ipairs(names) do
	if vars[name] == nil then
		missing[#missing + 1] = name
	end
end
say("gx names", #names, "missing", #missing, table.concat(missing, ","))
say("FovAngle", GetVar("gx.", "FovAngle"))
say("LOD16Distance", GetVar("gx.", "LOD16Distance"))

say("ShowRTEnable before", GetVar("gx.", "ShowRTEnable"))
SetVar("gx.", "ShowRT", "gb_normal")
say("ShowRTEnable after", GetVar("gx.", "ShowRTEnable"), GetVar("gx.", "ShowRT"))

-- The renderer clamps the cap it reads (1..32, else 32) in the variable's callback; the variable
-- keeps what the script set.
for _, value in ipairs({ 1000, 16, 0, 33 }) do
	say("MaxInstanceCap", value, SetVar("gx.", "MaxInstanceCap", value), GetVar("gx.", "MaxInstanceCap"))
end
say("refused", SetVar("gx.", "FovAngle", {}), GetVar("gx.", "FovAngle"))
local reported = take_reported_errors()
say("reported", #reported, reported[1] and reported[1]:match("SetVar%(VarID, Value%): Invalid Value for VarID gx%.FovAngle") ~= nil)

local expected = [[
gx names 440 missing 0 
FovAngle 90
LOD16Distance 1000.00000
ShowRTEnable before 0
ShowRTEnable after 1 gb_normal
MaxInstanceCap 1000 true 1000
MaxInstanceCap 16 true 16
MaxInstanceCap 0 true 0
MaxInstanceCap 33 true 33
refused nil 90
reported 1 true]]
local got = table.concat(out, "\n")
if got ~= expected then
	print("expected:\n" .. expected .. "\ngot:\n" .. got)
	os.exit(1)
end
print("rendersettings ok")
