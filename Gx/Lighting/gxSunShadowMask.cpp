// The sun shadow mask passes: "DL_Shadow.fx" variant keys, defines and cache, the per-cascade values and the depth and stencil methods.
#include "Gx/Lighting/gxSunShadowMask.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxLight.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"

namespace GX {

// Read through NoiseBit, which clamps it to 0 or 1, so a setting of 5 behaves as 1 and cannot
// spill into other bits of the variant key.
ORB::LuaInt g_nShadowCSMNoise("gx.ShadowCSMNoise", nullptr, 1, false);
ORB::LuaInt g_nDepthBoundsTest("gx.DepthBoundsTest", nullptr, 0, false);

// Indexed by the pass number that also goes into the variant key, so reordering the entries would
// compile a pass under another one's define. The leading bar separates each define from the text
// before it.
const char* const g_aszSunShadowPassDefines[5] = {"|PASS_MASKSTENCIL", "|PASS_MASKSTENCIL2", "|PASS_APPLYSHADOW",
                                                  "|PASS_MASKDEPTH", "|PASS_APPLYSHADOW2"};

namespace {

// Holds borrowed pointers: the shaders come from the device's shader cache, and an entry must not
// outlive its shader, because GetSunShadowShader returns a hit without asking that cache again.
std::unordered_map<uint32_t, Shader*>& SunShadowCache()
{
    static std::unordered_map<uint32_t, Shader*> s_Cache;
    return s_Cache;
}

// The clamp runs on the 64-bit value before narrowing, and its ceiling of 31 keeps the tap count
// inside the five low bits of the key.
int32_t ClampedTaps() { return int32_t(std::clamp<int64_t>(g_nShadowTaps.m_nValue, 0, 31)); }
int32_t NoiseBit() { return int32_t(std::clamp<int64_t>(g_nShadowCSMNoise.m_nValue, 0, 1)); }

bool DepthBoundsOn()
{
    return g_nDepthBoundsTest.m_nValue != 0 && g_pRenderDevice && g_pRenderDevice->SupportsDepthBounds();
}

void SetVec(Shader& sh, int32_t h, const float* v, int32_t nRegisters = 1)
{
    // A handle of 0 means the variant lacks the parameter, so callers can set the full list
    // without knowing which defines are on.
    if (h && sh.m_pProgram)
        sh.m_pProgram->SetConstants(h, v, nRegisters);
}

void SetTex(Shader& sh, int32_t h, int32_t hTexture)
{
    if (h && sh.m_pProgram)
        sh.m_pProgram->SetTexture(h, hTexture);
}

// ShadowParams, with the rotation noise bound when the variant samples it.
void BindShadowParams(Shader& sh, const LightShaderData& d, int32_t hSunDepth)
{
    // Both sizes stay 0 without a device, and the inverse then becomes 0 instead of dividing by
    // zero. Only the width counts, as a shadow map has a single size: 2048 gives 1/2048 and 2/2048
    // in the last two components.
    int32_t s = 0, t = 0;
    if (g_pRenderDevice)
        g_pRenderDevice->GetRenderTargetSize(hSunDepth, &s, &t);
    const float fInv = s > 0 ? 1.0f / float(s) : 0.0f;
    float params[4] = {0.0f, 0.0f, fInv, 2.0f * fInv};
    // Only a variant with the noise sampler has this handle; for the others the first two
    // components stay 0.
    if (const int32_t h = d.m_aHandles[LightShaderData::kSinCosNoiseMap]) {
        SetTex(sh, h, CreateRotationNoiseTexture());
        params[0] = params[1] = 0.3333333f;
    }
    SetVec(sh, d.m_aHandles[LightShaderData::kShadowParams], params);
}

}  // namespace

uint32_t GetSunShadowKey(int32_t nPass, bool bDepthBounds)
{
    // Bits 0-4 hold the taps, bit 5 the noise, bit 6 the depth bounds and the pass starts at bit
    // 7. Pass 2 with 8 taps, noise on and no depth bounds gives 256 + 32 + 8 = 296.
    return uint32_t((bDepthBounds ? 64 : 0) + NoiseBit() * 32 + ClampedTaps()) | (uint32_t(nPass) << 7);
}

void ComposeSunShadowDefines(int32_t nPass, bool bDepthBounds, char* szOut, size_t uSize)
{
    // Each choice made here needs its own bits in GetSunShadowKey, or two variants would share one
    // cache entry. Pass 2 with 8 taps and noise gives "|TAPS 8|SINCOSNOISE|PASS_APPLYSHADOW".
    std::string s = "|TAPS " + std::to_string(ClampedTaps());
    if (NoiseBit())
        s += "|SINCOSNOISE";
    if (bDepthBounds)
        s += "|USE_DEPTH_BOUNDS_TEST";
    if (nPass >= 0 && nPass < 5)
        s += g_aszSunShadowPassDefines[nPass];
    // A size of 0 writes nothing; otherwise the text is cut to fit and terminated. The longest
    // combination has 60 characters, well within 128.
    if (uSize)
        std::snprintf(szOut, std::min<size_t>(uSize, 128), "%s", s.c_str());
}

ShaderKey MakeSunShadowShaderKey(int32_t nPass, bool bDepthBounds)
{
    char szDefines[128];
    ComposeSunShadowDefines(nPass, bDepthBounds, szDefines, sizeof(szDefines));
    ShaderKey key;
    key.m_idDefines = TAV::StrID(szDefines);
    return key;
}

Shader* GetSunShadowShader(int32_t nPass)
{
    // The settings are read on every call, so a changed one selects another key and takes effect
    // at the next pass.
    const bool bDepthBounds = DepthBoundsOn();
    const uint32_t uKey = GetSunShadowKey(nPass, bDepthBounds);
    auto& cache = SunShadowCache();
    if (const auto it = cache.find(uKey); it != cache.end())
        return it->second;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    const ShaderKey key = MakeSunShadowShaderKey(nPass, bDepthBounds);
    static const TAV::StrID s_Name("DL_Shadow.fx");
    Shader* pShader = pCache->GetShader(s_Name, &key, true);
    // A failure is not stored, so the next call asks the shader cache again.
    if (!pShader)
        return nullptr;
    // ApplySunCascade casts this data to LightShaderData to find its handles. Data already
    // attached is kept.
    if (!pShader->GetShaderData())
        pShader->SetShaderData(new LightShaderData);
    cache[uKey] = pShader;
    return pShader;
}

// Drops only the lookup entries and deletes no shader; later calls fetch them from the device's
// cache again.
void ClearSunShadowShaderCache() { SunShadowCache().clear(); }

SunCascadeParams ComputeSunCascadeParams(const ShadowCascade& c, const TAV::Matrix44& mLightView,
                                         const TAV::Matrix44& mLightProj, const TAV::Matrix44& P)
{
    SunCascadeParams out;
    TAV::Matrix44 k = {};
    // Maps clip space to texture space for row vectors: x from -1..1 to 0..1, y flipped so that 1
    // becomes 0 and -1 becomes 1, depth unchanged.
    k(0, 0) = 0.5f, k(1, 1) = -0.5f, k(2, 2) = 1.0f, k(3, 0) = 0.5f, k(3, 1) = 0.5f, k(3, 3) = 1.0f;
    TAV::Matrix44::Multiply(mLightView, mLightProj, out.m_mLightTex);
    TAV::Matrix44::Multiply(out.m_mLightTex, k, out.m_mLightTex);
    // Half extents and centre of the cascade's box, so corner ±1 times the first pair plus the
    // second gives its edges: x from -1 to 0.5 yields 0.75 and -0.25.
    const float hx = (c.m_vBoxMax[0] - c.m_vBoxMin[0]) / 2.0f, hy = (c.m_vBoxMax[1] - c.m_vBoxMin[1]) / 2.0f;
    out.m_vViewport[0] = hx, out.m_vViewport[1] = hy;
    out.m_vViewport[2] = c.m_vBoxMin[0] + hx, out.m_vViewport[3] = c.m_vBoxMin[1] + hy;
    // Projects a view depth to the depth buffer's value. With a near plane of 1 and a far plane of
    // 101, depth 2 gives (2.02 - 1.01) / 2 = 0.505.
    auto z = [&](float d) {
        const float w = P(2, 3) * d + P(3, 3);
        const float v = P(2, 2) * d + P(3, 2);
        return w == 1.0f ? v : v / w;
    };
    out.m_fStartDepth = z(c.m_fStart);
    out.m_fEndDepth = z(c.m_fEnd);
    const float L = c.m_fFadeLength;
    // Scale and offset of a ramp that is 0 at the end minus the fade length and 1 at the end. End
    // 100 and length 20 give 0.05 and -4, so depth 80 yields 0 and 100 yields 1. The length must
    // not be 0.
    out.m_vFade[0] = 1.0f / L, out.m_vFade[1] = (L - c.m_fEnd) / L, out.m_vFade[2] = out.m_vFade[3] = 0.0f;
    return out;
}

// Adds one cascade to the mask with full quads, after its shadow map has been rendered into
// hSunDepth. The depth method limits the shading by a separate depth mask in two passes, the
// stencil method by marks in three; fFade reaches the shaders only in the depth method.
void ApplySunCascade(const ShadowCascade& c, TSceneDescr& scene, const FrameConstants& constants,
                     const TAV::Box& viewport, int32_t hSunDepth, int32_t nStencil, float fFade)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    RenderDevice& dev = *pDev;
    IShaderCache* pCache = dev.GetShaderCache();
    // The scene keeps its light matrices per parity, and the drawn frame must read those of the
    // render parity, not the ones being built.
    const int32_t nParity = g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
    TAV::Matrix44 P;
    std::copy(constants.m_aMatrices[kMxProjection], constants.m_aMatrices[kMxProjection] + 16, P.m);
    const SunCascadeParams v = ComputeSunCascadeParams(c, scene.m_mPassA[nParity], scene.m_mPassB[nParity], P);
    const int32_t hMainDepth = g_pEngine ? g_pEngine->m_hMainDepth : -1;
    const bool bDepthMethod = g_nUseDepthMask.m_nValue != 0;
    dev.SetRenderTarget(0, GetWhiteBufferTarget());
    // The depth method samples the main depth as a texture and so binds its own mask target; the
    // stencil method keeps its marks in the main depth target.
    dev.SetRenderTarget(-1, bDepthMethod ? GetDeferredTargets().m_hDepthMask : hMainDepth);
    dev.SetViewport(&viewport);
    float D[4];
    constants.GetDepthParams(D);
    dev.SetStencilState(-1, -1, nStencil, -1, -1, -1, -1, -1, 0);

    // Runs one pass. A missing variant skips just that pass, and the parameters must be set before
    // Apply and the draw.
    auto run = [&](int32_t nPass, bool bFrame, auto&& setParams) {
        Shader* pShader = GetSunShadowShader(nPass);
        if (!pShader)
            return;
        Shader& sh = *pShader;
        // Only a pending shader: the GL cache builds a new program on every call, which a
        // ready shader would pay each frame.
        if (pCache && sh.m_bPending)
            pCache->MakeReady(pShader);
        if (bFrame)
            sh.BindFrameParameters();
        // The camera's matrices that rebuild world positions, for the passes that bind no frame
        // parameters too.
        if (sh.m_pProgram) {
            // Set after the frame parameters, so the matrices of the constants passed in win.
            if (const int32_t h = sh.GetParameter("ViewProjectionInverse"))
                sh.m_pProgram->SetConstants(h, constants.m_aMatrices[kMxViewProjectionInverse], 4);
            if (const int32_t h = sh.GetParameter("View"))
                sh.m_pProgram->SetConstants(h, constants.m_aMatrices[kMxView], 4);
        }
        if (sh.m_pProgram)
            if (const auto* pData = static_cast<const LightShaderData*>(sh.GetShaderData()))
                setParams(sh, *pData);
        // The pass's depth, stencil, blend, colour-write and cull states are its effect's.
        sh.Apply();
        DrawLightVolumeMesh(kVolumeQuad);
        // Releases the depth textures, which may be bound as render targets next, such as the sun
        // map for the following cascade.
        sh.UnbindTextures();
    };
    // The depth linearization values with a fourth component that each pass uses for its own limit
    // or fade.
    auto lin = [&](float w) { return std::array<float, 4>{D[0], D[1], D[2], w}; };
    using P_ = LightShaderData;
    if (bDepthMethod) {
        run(kPassMaskDepth, true, [&](Shader& sh, const LightShaderData& d) {
            SetTex(sh, d.m_aHandles[P_::kDepthMap], hMainDepth);
            const float params[4] = {v.m_fStartDepth, v.m_fEndDepth, 0.0f, fFade};
            SetVec(sh, d.m_aHandles[P_::kDepthMaskParams], params);
        });
        run(kPassApplyShadow2, false, [&](Shader& sh, const LightShaderData& d) {
            BindShadowParams(sh, d, hSunDepth);
            SetVec(sh, d.m_aHandles[P_::kLightViewProjectionPersp], v.m_mLightTex.m, 4);
            SetTex(sh, d.m_aHandles[P_::kShadowMap], hSunDepth);
            SetTex(sh, d.m_aHandles[P_::kDepthMap], hMainDepth);
            SetVec(sh, d.m_aHandles[P_::kDepthLinearization], lin(fFade).data());
            SetVec(sh, d.m_aHandles[P_::kFadeParams], v.m_vFade);
            SetVec(sh, d.m_aHandles[P_::kViewport], v.m_vViewport);
        });
        // This path returns before the resets at the end, so it puts back the states its effects
        // changed here.
        dev.SetDepthState(-1, 5, -1);
        dev.SetCullMode(2);
        dev.SetBlendState(0, -1, -1, -1, 0);
        return;
    }
    // The marks: pass 0 writes k or 0 into every pixel of the rectangle, pass 1 clears those
    // before the start, and the apply pass shades only what kept k.
    run(kPassMaskStencil, true, [&](Shader& sh, const LightShaderData& d) {
        SetVec(sh, d.m_aHandles[P_::kViewport], v.m_vViewport);
        SetVec(sh, d.m_aHandles[P_::kDepthLinearization], lin(v.m_fEndDepth).data());
    });
    // Takes the same rectangle as the pass before but the start depth as limit; it must follow
    // that pass, since it removes marks already written.
    run(kPassMaskStencil2, true, [&](Shader& sh, const LightShaderData& d) {
        SetVec(sh, d.m_aHandles[P_::kViewport], v.m_vViewport);
        SetVec(sh, d.m_aHandles[P_::kDepthLinearization], lin(v.m_fStartDepth).data());
    });
    run(kPassApplyShadow, true, [&](Shader& sh, const LightShaderData& d) {
        SetVec(sh, d.m_aHandles[P_::kLightViewProjectionPersp], v.m_mLightTex.m, 4);
        SetVec(sh, d.m_aHandles[P_::kViewport], v.m_vViewport);
        SetTex(sh, d.m_aHandles[P_::kDepthMap], hMainDepth);
        SetTex(sh, d.m_aHandles[P_::kShadowMap], hSunDepth);
        SetVec(sh, d.m_aHandles[P_::kDepthLinearization], lin(v.m_fStartDepth).data());
        SetVec(sh, d.m_aHandles[P_::kFadeParams], v.m_vFade);
        BindShadowParams(sh, d, hSunDepth);
    });
    // The passes after the mask (post-processing, composition) set no stencil state of their own.
    dev.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
    dev.SetBlendState(0, -1, -1, -1, 0);
}

}  // namespace GX
