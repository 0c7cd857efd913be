// The sun shadow mask passes: the "DL_Shadow.fx" variants and their cache, and the full-screen passes that apply one cascade's shadow map to the "whitebuffer" mask.
#pragma once

#include <cstdint>

#include "Gx/Lighting/gxShadowCascades.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

class Shader;

// The five passes and their defines.
enum SunShadowPass : int32_t {
    kPassMaskStencil = 0,   // stencil method: marks against the cascade's end depth
    kPassMaskStencil2 = 1,  // stencil method: marks against its start depth
    kPassApplyShadow = 2,   // stencil method: writes the shadow term
    kPassMaskDepth = 3,     // depth method: marks the slice
    kPassApplyShadow2 = 4,  // depth method: writes the shadow term
};
extern const char* const g_aszSunShadowPassDefines[5];

// The variant key: taps (gx.ShadowTaps clamped to 0..31) + 32 x noise + 64 x depth bounds, OR
// pass x 128; and the define string for the same settings (at most 127 characters). The noise
// define follows the clamped noise bit, so key and defines always agree.
uint32_t GetSunShadowKey(int32_t nPass, bool bDepthBounds);
void ComposeSunShadowDefines(int32_t nPass, bool bDepthBounds, char* szOut, size_t uSize);
// The permutation key of the pass's variant under the current settings (its defines as the rest
// text); the build-time shader pack lists its keys through it.
ShaderKey MakeSunShadowShaderKey(int32_t nPass, bool bDepthBounds);
// The variant of "DL_Shadow.fx" for the pass under the current settings, with a light-pass
// parameter binder; null only without a shader cache.
Shader* GetSunShadowShader(int32_t nPass);
// Empties the variant cache (the shaders stay the shader cache's).
void ClearSunShadowShaderCache();

// The values the passes set.
struct SunCascadeParams {
    TAV::Matrix44 m_mLightTex;  // world position to shadow-map texture coordinates and depth
    float m_vViewport[4];       // half size and centre of the cascade's clip-space rectangle
    float m_fStartDepth, m_fEndDepth;  // depth-buffer values of the cascade's start and end
    float m_vFade[4];           // (1 / L, (L - end) / L, 0, 0)
};
// From the cascade, the light view and projection and the main camera's projection.
SunCascadeParams ComputeSunCascadeParams(const ShadowCascade& cascade, const TAV::Matrix44& mLightView,
                                         const TAV::Matrix44& mLightProj, const TAV::Matrix44& mCamProj);

// Applies one cascade to the mask: two passes through "depth_mask" (gx.UseDepthMask) or three
// through the main depth's stencil, each one full-screen quad; nStencil keeps cascades apart and
// fFade is the cascade's fade value.
void ApplySunCascade(const ShadowCascade& cascade, TSceneDescr& scene, const FrameConstants& constants,
                     const TAV::Box& viewport, int32_t hSunDepth, int32_t nStencil, float fFade);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nShadowCSMNoise;  // "gx.ShadowCSMNoise", 1
extern ORB::LuaInt g_nDepthBoundsTest;  // "gx.DepthBoundsTest", 0

}  // namespace GX
