// The shadow map renderer: the sun and point-light shadow map targets and the "whitebuffer" mask, the cascade scenes of a frame build, the rendering of one shadow map and the sun shadow mask pass.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <unordered_map>

#include "Gx/Lighting/gxShadowCascades.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

class ITerrainFrame;
class IShaderCache;
class RenderQueue;
class Shader;

// The effect of the meshes' shadow-map pass, and the key of its orthographic-light permutation
// (the sun's cascades on OpenGL) for one of its keys: the build-time shader pack lists these.
const TAV::StrID& GetMeshShadowEffectName();
ShaderKey MakeOrthoLightShaderKey(const ShaderKey& key);

class ShadowMapRenderer {
public:
    struct Map {
        int32_t m_nSize = 0;
        int32_t m_hDepth = -1;
        int32_t m_hColor = -1;  // Direct3D 9 only
    };

    // Every handle -1, then UpdateTargets once.
    ShadowMapRenderer();
    ~ShadowMapRenderer();
    ShadowMapRenderer(const ShadowMapRenderer&) = delete;
    ShadowMapRenderer& operator=(const ShadowMapRenderer&) = delete;

    // Once per drawn frame: recreates the targets when a map size, the main target's size, the
    // mask's need or the device's reset count changed.
    void UpdateTargets();
    // The same against a given main target (the engine's, or a test's).
    void UpdateTargets(int32_t hMainTarget);
    void ReleaseTargets();

    // Worker, after the main scene: one extra scene per cascade that the shadow range reaches.
    void BuildCascadeScenes(TFrameDescr& frame);
    // Main thread: the depth-only render of one shadow map (kind 0 sun, 1 point).
    void RenderShadowMap(int32_t nKind, TSceneDescr& scene, bool bWithTerrain);
    // Main thread, at the deferred scene's mask step: the mask cleared to lit, each cascade rendered
    // and applied from the farthest, then the indoor masks.
    void RenderSunShadowMask(TFrameDescr& frame);

    int32_t m_nDepthKind = 0;  // 1 when the depth format is DF24
    int32_t m_nResetCount = 0;
    Map m_Sun, m_Point;
    // Per extra scene of the frame: the texel rectangle of its cascade (left, top, right, bottom).
    int32_t m_aScissor[kFrameExtraScenes][4] = {};
    // Cascade scenes built per parity (the first extra scenes).
    int32_t m_anCascadeScenes[2] = {0, 0};

private:
    // The scene's index among the drawn frame's extra scenes, -1 when it is none of them.
    int32_t SceneIndex(const TSceneDescr& scene) const;
    // OpenGL: the entries of the buckets take their effects' orthographic-light permutation where
    // the shader cache has one built.
    void UseOrthoLightShaders(RenderQueue& queue, std::initializer_list<int32_t> kinds);

    // Each shader met in a sun cascade and the one it draws with there, for the cache they came from.
    std::unordered_map<const Shader*, Shader*> m_OrthoLightShaders;
    const IShaderCache* m_pVariantCache = nullptr;
};

// The one renderer, made with the engine's device and freed at its shut-down; null without.
ShadowMapRenderer* GetShadowMapRenderer();
// The "whitebuffer" mask target, -1 when absent.
int32_t GetWhiteBufferTarget();
// The sun shadow mask while sun shadows are drawn this frame, else the device texture of
// "CommonAssets/System/red.dds" (fully lit).
int32_t GetShadowMapTexture();

// The frame build's share: the layout update at the build's start (the cascade scenes then copy
// it for the draw of their parity).
void BeginShadowFrameBuild(int32_t nParity);
// Makes the renderer (when the device has none yet) and updates its targets; once a drawn frame.
void UpdateShadowMapTargets(int32_t hMainTarget);
// The renderer and its targets go; engine shut-down.
void DestroyShadowMapRenderer();
// Registers the pass of the deferred scenes' sun-shadow mask step: the renderer, when there is
// one, draws the mask while indoor masks or deferred shadows are on.
void InstallSunShadowMask();

// Sun shadows of a parity: switched on (gx.Shadowmap at the build) and the main scene's shadow
// range then.
bool SunShadowsOn(int32_t nParity);
float GetBuildShadowRange(int32_t nParity);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nShadowmapSize;  // "gx.ShadowmapSize", 0
extern ORB::LuaInt g_nShadowmapDepth;  // "gx.ShadowmapDepth", 1
extern ORB::LuaInt g_nShadowFromTerrain;  // "gx.ShadowFromTerrain", 1
extern ORB::LuaInt g_nShadow_NoTerrain;  // "gx.Shadow_NoTerrain", 0
extern ORB::LuaInt g_nShadow_AllowATI;  // "gx.Shadow_AllowATI", 0

}  // namespace GX
