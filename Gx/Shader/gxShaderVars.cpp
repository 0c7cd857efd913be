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
ORB::LuaInt g_nWindGameTime("gx.WindGameTime", nullptr, 0, false);

ORB::LuaInt g_nExplorationFogHeight("gx.ExplorationFogHeight", nullptr, 2000, false);
ORB::LuaInt g_nExplorationTextureSize("gx.ExplorationTextureSize", nullptr, 230, false);

void LinkShaderVars() {}

}  // namespace GX
