// The configuration variables of the shader layer, frame constants, wind and exploration that several units read, defined together in one unit.
#pragma once
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// Non-zero: the devices skip their draws. Bit value 2 is set while the current effect has no
// program (Shader::Apply).
extern ORB::LuaInt g_nDisableDrawCalls;  // "gx.DisableDrawCalls", 0
constexpr int32_t kDrawCallsNoProgram = 2;
// Deferred rendering; a change asks the shader cache to reload every shader.
extern ORB::LuaInt g_nRenderDeferred;    // "gx.RenderDeferred", 1
extern ORB::LuaInt g_nEnableIndoorMasks;  // "gx.EnableIndoorMasks", 1
// The Direct3D compilers' optimisation level (0 none, 1 and 2 plain, 3 full).
extern ORB::LuaInt g_nShaderOptimization;  // "gx.ShaderOptimization", 3
// The Direct3D shader cache: the deferred-lighting pass bit of every request, gloss maps off,
// compiling effects at all, and the index left unread.
extern ORB::LuaInt g_nExpDeferredLighting;      // "gx.ExpDeferredLighting", 1
extern ORB::LuaInt g_nForceGlossMapsOff;        // "gx.ForceGlossMapsOff", 0
extern ORB::LuaInt g_nEnableShaderCompilation;  // "gx.EnableShaderCompilation", 1
extern ORB::LuaInt g_nEnableShaderDebug;        // "gx.EnableShaderDebug", 0
// The folder of the shader packs.
extern ORB::LuaStr g_sShaderCachePath;  // "gx.ShaderCachePath", "Packs/"

// The grass wind's strength, and "gx.WindGameTime", which picks the game clock for the wind; the
// other wind settings are the frame constants' (gxFrameConstants.cpp).
extern ORB::LuaInt g_nGrassWind;         // 1
extern ORB::LuaInt g_nWindGameTime;      // 0

// World units (cm): the fog of war's height; texels: the side of the exploration mask and
// texture. The horizon water's reach is the water settings' (gxWaterSettings.cpp).
extern ORB::LuaInt g_nExplorationFogHeight;    // 2000
extern ORB::LuaInt g_nExplorationTextureSize;  // 230

// Start-up calls it so the executables that reach no other unit of this layer still register
// the variables.
void LinkShaderVars();

}  // namespace GX
