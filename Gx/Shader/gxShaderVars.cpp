// The shader layer's configuration variables.
#include "Gx/Shader/gxShaderVars.h"

// gx.RenderDeferred and gx.ExpDeferredLighting, which shader selection reads, are declared with
// their shared callback among the renderer's settings (gxSettings.cpp).
namespace GX {

ORB::LuaInt g_nDisableDrawCalls("gx.DisableDrawCalls", nullptr, 0, false);
ORB::LuaInt g_nEnableIndoorMasks("gx.EnableIndoorMasks", nullptr, 1, false);
ORB::LuaStr g_sShaderCachePath("Packs/", "gx.ShaderCachePath", nullptr);
ORB::LuaInt g_nShaderOptimization("gx.ShaderOptimization", nullptr, 3, false);
ORB::LuaInt g_nForceGlossMapsOff("gx.ForceGlossMapsOff", nullptr, 0, false);
ORB::LuaInt g_nEnableShaderCompilation("gx.EnableShaderCompilation", nullptr, 1, false);
ORB::LuaInt g_nEnableShaderDebug("gx.EnableShaderDebug", nullptr, 0, false);

ORB::LuaInt g_nGrassWind("gx.GrassWind", nullptr, 1, false);
ORB::LuaInt g_nTreeWind("gx.TreeWind", nullptr, 0, false);
ORB::LuaInt g_nWaterWind("gx.WaterWind", nullptr, 3, false);
ORB::LuaInt g_nGrassWindPeriod("gx.GrassWindPeriod", nullptr, 3000, false);
ORB::LuaInt g_nTreeWindPeriod("gx.TreeWindPeriod", nullptr, 5000, false);
ORB::LuaInt g_nWaterWindPeriod("gx.WaterWindPeriod", nullptr, 3000, false);
ORB::LuaInt g_nGrassWindCoefX("gx.GrassWindCoefX", nullptr, 150, false);
ORB::LuaInt g_nGrassWindCoefY("gx.GrassWindCoefY", nullptr, 100, false);
ORB::LuaInt g_nTreeWindCoefX("gx.TreeWindCoefX", nullptr, 40, false);
ORB::LuaInt g_nTreeWindCoefY("gx.TreeWindCoefY", nullptr, 40, false);
ORB::LuaInt g_nWaterWindCoefX("gx.WaterWindCoefX", nullptr, 2, false);
ORB::LuaInt g_nWaterWindCoefY("gx.WaterWindCoefY", nullptr, 2, false);
ORB::LuaInt g_nWindGameTime("gx.WindGameTime", nullptr, 0, false);

ORB::LuaInt g_nExplorationFogHeight("gx.ExplorationFogHeight", nullptr, 2000, false);
ORB::LuaInt g_nExplorationTextureSize("gx.ExplorationTextureSize", nullptr, 230, false);
ORB::LuaInt g_nHorizonWaterRange("gx.HorizonWaterRange", nullptr, 500000, false);

void LinkShaderVars() {}

}  // namespace GX
