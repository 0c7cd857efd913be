// The Windows test build's shader-layer variables: the ones its units read, as plain values (no shader cache to ask for reloads).
#include "Gx/Shader/gxShaderVars.h"

namespace GX {

ORB::LuaInt g_nDisableDrawCalls("gx.DisableDrawCalls", nullptr, 0, false);
ORB::LuaInt g_nRenderDeferred("gx.RenderDeferred", nullptr, 1, false);
ORB::LuaInt g_nEnableIndoorMasks("gx.EnableIndoorMasks", nullptr, 1, false);
ORB::LuaStr g_sShaderCachePath("Packs/", "gx.ShaderCachePath", nullptr);
ORB::LuaInt g_nShaderOptimization("gx.ShaderOptimization", nullptr, 3, false);

void LinkShaderVars() {}

}  // namespace GX
