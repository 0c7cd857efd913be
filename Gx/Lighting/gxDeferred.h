// Deferred shading and lighting: the G-buffer targets, the deferred scene pass, the light pass with its stencil marking and rain lights, the composition effect and the release of these resources.
#pragma once

#include <cstdint>
#include <string>

#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

class Shader;
class ITerrainFrame;

// The deferred targets (handles -1 when absent) and the baked shadow map.
struct DeferredTargets {
    int32_t m_hGBufferNormal = -1;   // "gb_normal"
    int32_t m_hGBufferDiffuse = -1;  // "gb_diffuse"
    int32_t m_hLightmap = -1;        // "lightmap", absent with gx.DeferredLightmapFormat -1
    int32_t m_hDepthMask = -1;       // "depth_mask", while gx.UseDepthMask is set
    int32_t m_hBakedShadowmap = -1;  // texture id, -1 until the composition first asks for it
    // The folder (with its closing '/') the composition reads "baked_shadowmap.dds" from; empty:
    // no baked shadow map.
    std::string m_sBakedShadowmapFolder;
};
DeferredTargets& GetDeferredTargets();

// The three G-buffer colour targets (and "depth_mask") follow the main target's size; a change
// of gx.DeferredLightmapFormat recreates them. Every frame.
void UpdateDeferredTargets();
// The deferred path of a scene with the deferred flag while gx.RenderDeferred is on: G-buffer,
// lights, composition into the scene's colour target.
void RenderDeferredScene(TFrameDescr& frame, TSceneDescr& scene, ITerrainFrame* pTerrain);
// The light pass into the bound lightmap.
void RenderLights(TFrameDescr& frame, TSceneDescr& scene, const TAV::Box& viewport);
void DrawLightVolumes(TFrameDescr& frame, TSceneDescr& scene, const TAV::Box& viewport);

// What the composition effect is built for.
struct DeferredShadingInputs {
    bool m_bSpecular = false, m_bEnvMap = false, m_bSSAO = false, m_bHFAO = false;
    int32_t m_nShadow = 0;
    bool m_bBaked = false, m_bLighting = false, m_bClouds = false, m_bIndoor = false;
    bool operator==(const DeferredShadingInputs&) const = default;
};
// The inputs for a frame (null: the frame's count as 0).
DeferredShadingInputs GetDeferredShadingInputs(const TFrameDescr* pFrame);
// The define string of the inputs, in the fixed order.
void ComposeDeferredShadingDefines(const DeferredShadingInputs& in, char* szOut, size_t uSize);
// The composition's permutation key for the inputs: the defines, the environment map's material
// bit and the sun shadow's option bit. The build-time shader pack lists its keys through it.
ShaderKey MakeDeferredShadingKey(const DeferredShadingInputs& in);
// "DeferredShading.fx" for the frame's inputs, rebuilt only when one of them changed.
Shader* GetDeferredShadingShader(const TFrameDescr* pFrame);
// The full-screen composition pass.
void DrawDeferredComposition(TFrameDescr& frame);
// The light effect cache empties at its next use.
void ResetLightShaderCaches();
// Light volumes, the composition shader and the G-buffer targets, at shut-down.
void ReleaseDeferredResources();

// The engine's boot step: registers the deferred scene pass.
void InstallDeferredShading();
// Fills the engine's lighting hooks with the lights, the deferred scene and the shadow maps, and
// registers the sun-shadow mask's pass.
void InstallLighting();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nDebugLights;  // "gx.DebugLights", 0
extern ORB::LuaInt g_nLightStencil;  // "gx.LightStencil", 1
extern ORB::LuaInt g_nMaxLights;  // "gx.MaxLights", 180
extern ORB::LuaInt g_nDeferredLightmapFormat;  // "gx.DeferredLightmapFormat", 3
extern ORB::LuaInt g_nEnableLightShadowCull;  // "gx.EnableLightShadowCull", 1
extern ORB::LuaInt g_nDisableEnvMap;  // "gx.DisableEnvMap", 0

}  // namespace GX
