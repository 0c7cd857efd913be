// Deferred shading and lighting: G-buffer targets, the deferred scene pass in its eleven steps, the light volumes with stencil marking, rain lights, the composition effect and its memo, and resets and release.
#include "Gx/Lighting/gxDeferred.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxLight.h"
#include "Gx/Lighting/gxLightDebug.h"
#include "Gx/Lighting/gxLightShadowViews.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crDebug.h"

namespace GX {

ORB::LuaInt g_nDebugLights("gx.DebugLights", nullptr, 0, false);
ORB::LuaInt g_nLightStencil("gx.LightStencil", nullptr, 1, false);
ORB::LuaInt g_nMaxLights("gx.MaxLights", nullptr, 180, false);
ORB::LuaInt g_nDeferredLightmapFormat("gx.DeferredLightmapFormat", nullptr, 3, false);
ORB::LuaInt g_nEnableLightShadowCull("gx.EnableLightShadowCull", nullptr, 1, false);
ORB::LuaInt g_nDisableEnvMap("gx.DisableEnvMap", nullptr, 0, false);

static ORB::LuaInt g_nDSLightPassObjects("gx.DSLightPassObjects", nullptr, 1, false);
static ORB::LuaInt g_nEnableDeferredLight("gx.EnableDeferredLight", nullptr, 1, false);
static ORB::LuaInt g_nRainLights("gx.RainLights", nullptr, 0, false);
static ORB::LuaInt g_nRainLightsEnable("gx.RainLightsEnable", nullptr, 0, false);
static ORB::LuaFloat g_fLightShadowBiasFactor("gx.LightShadowBiasFactor", nullptr, 0.0001f, false);
static ORB::LuaInt g_nEnableBakedShadows("gx.EnableBakedShadows", nullptr, 0, false);
static ORB::LuaInt g_nDisableGlossMaps("gx.DisableGlossMaps", nullptr, 0, false);

DeferredTargets& GetDeferredTargets()
{
    static DeferredTargets s_Targets;
    return s_Targets;
}

namespace {

Shader* g_pDeferredShadingShader = nullptr;
DeferredShadingInputs g_ShadingMemo;

constexpr uint32_t kRequestPassMask = kLightPassMask;

void Release(RenderDevice& dev, int32_t& h)
{
    if (h >= 0)
        dev.ReleaseResource(h);
    h = -1;
}

TAV::Matrix44 Mul(const TAV::Matrix44& a, const TAV::Matrix44& b)
{
    TAV::Matrix44 r;
    TAV::Matrix44::Multiply(a, b, r);
    return r;
}

void SetVector(Shader& shader, int32_t h, const float* v)
{
    if (h && shader.m_pProgram)
        shader.m_pProgram->SetConstants(h, v, 1);
}

// Parameters of the light effects beyond the binder's: the camera's inverse (world positions
// from the scene depth), the sun's direction (the binder sets frame registers on Direct3D 9 only)
// and how the lightmap encodes light.
void BindLightExtras(Shader& shader)
{
    if (!shader.m_pProgram)
        return;
    if (const FrameConstants* pFrame = CurrentFrameConstants()) {
        if (const int32_t h = shader.GetParameter("ViewProjectionInverse"))
            shader.m_pProgram->SetConstants(h, pFrame->m_aMatrices[kMxViewProjectionInverse], 4);
        if (const int32_t h = shader.GetParameter("SunDirWorld"))
            shader.m_pProgram->SetConstants(h, pFrame->m_aScene[kSvSunDirWorld], 1);
    }
    if (const int32_t h = shader.GetParameter("ExpLighting")) {
        const float v[4] = {g_nExpDeferredLighting.m_nValue ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
        shader.m_pProgram->SetConstants(h, v, 1);
    }
}

// A light's shadow view: its shadow map drawn into "point_shadowmap" (unless the view caught no
// caster and gx.EnableLightShadowCull skips it), the light pass's targets bound again and the
// frame constants pointed at the map. Gives the world-to-map matrix, or false when nothing was
// drawn and the light goes unshadowed.
bool RenderLightShadowView(TFrameDescr& frame, TSceneDescr& view, const TAV::Box& viewport, TAV::Matrix44& mShadow)
{
    ShadowMapRenderer* pShadows = GetShadowMapRenderer();
    Engine* pEngine = g_pEngine;
    RenderDevice* pDev = g_pRenderDevice;
    if (!pShadows || !pEngine || !pDev || pShadows->m_Point.m_hDepth < 0)
        return false;
    const int32_t p = pEngine->m_nRenderParity & 1;
    RenderQueue* pQueue = view.m_pQueue.get();
    bool bEmpty = true;
    for (const int32_t nKind : {3, 6, 7})
        bEmpty = bEmpty && (!pQueue || pQueue->GetDrawBucket(nKind).m_Entries.empty());
    if (g_nEnableLightShadowCull.m_nValue && bEmpty)
        return false;
    if (pQueue)
        pQueue->m_fDepthBiasScale = g_fLightShadowNearZ.m_fValue * g_fLightShadowBiasFactor.m_fValue;
    TSceneDescr* pRemembered = pEngine->m_pCurrentScene;
    pEngine->SetCurrentScene(&view);
    pShadows->RenderShadowMap(1, view, false);
    pEngine->SetCurrentScene(pRemembered);
    FrameConstants& constants = frame.m_aConstants[p];
    constants.m_nShadowMap = pShadows->m_Point.m_hDepth;
    constants.m_nShadowExtra = 1024;
    pDev->SetRenderTarget(0, GetDeferredTargets().m_hLightmap);
    pDev->SetRenderTarget(-1, pEngine->m_hMainDepth);
    pDev->SetViewport(&viewport);
    // Texture coordinates from the light's clip space: x and y halved and moved to 0..1 (y
    // downwards), z the linear depth as the map stores it.
    TAV::Matrix44 K = {};
    K(0, 0) = 0.5f, K(1, 1) = -0.5f, K(2, 2) = 1.0f, K(3, 0) = 0.5f, K(3, 1) = 0.5f, K(3, 3) = 1.0f;
    mShadow = Mul(Mul(view.m_mPassA[p], view.m_mPassB[p]), K);
    return true;
}

// Whether a point light's sphere volume lies wholly between the near and far planes of the frame's
// camera (the cube around the mesh, whose vertices lie 1.025 ranges out, tested in clip space
// under either depth convention: 0 or -w at the near plane). Its front faces drawn with the depth
// test then reach every pixel the stencil marking keeps; the others they reach see the scene
// behind the volume, beyond the range, where the light adds nothing, so the marking can go.
bool SphereVolumeWithinDepthRange(const FrameConstants& constants, const float* pCentre, float fRange)
{
    const float* V = constants.m_aMatrices[kMxView];
    const float* P = constants.m_aMatrices[kMxProjection];
    const float r = fRange * 1.05f;
    for (int k = 0; k < 8; ++k) {
        const float w4[4] = {pCentre[0] + ((k & 1) ? r : -r), pCentre[1] + ((k & 2) ? r : -r),
                             pCentre[2] + ((k & 4) ? r : -r), 1.0f};
        float v4[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                v4[j] += w4[i] * V[i * 4 + j];
        float z = 0.0f, w = 0.0f;
        for (int i = 0; i < 4; ++i) {
            z += v4[i] * P[i * 4 + 2];
            w += v4[i] * P[i * 4 + 3];
        }
        if (!(w > 0.0f && z >= 0.0f && z <= w))
            return false;
    }
    return true;
}

}  // namespace

void UpdateDeferredTargets()
{
    DeferredTargets& targets = GetDeferredTargets();
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev || !g_pEngine || g_pEngine->m_hMainTarget < 0)
        return;
    RenderDevice& dev = *pDev;
    int32_t w = 0, h = 0;
    dev.GetRenderTargetSize(g_pEngine->m_hMainTarget, &w, &h);
    bool bRecreate = g_nDeferredLightmapFormat.m_bChanged != 0;
    g_nDeferredLightmapFormat.m_bChanged = 0;
    for (int32_t* p : {&targets.m_hGBufferNormal, &targets.m_hGBufferDiffuse, &targets.m_hLightmap}) {
        if (*p < 0)
            continue;
        int32_t tw = 0, th = 0;
        dev.GetRenderTargetSize(*p, &tw, &th);
        if (tw != w || th != h)
            bRecreate = true;
    }
    if (bRecreate) {
        Release(dev, targets.m_hGBufferNormal);
        Release(dev, targets.m_hGBufferDiffuse);
        Release(dev, targets.m_hLightmap);
    }
    int32_t nLastTag = 0;
    const auto Create = [&](int32_t& handle, const char* szName, int32_t nFlags, int32_t nFormat, int32_t nTag) {
        if (handle >= 0)
            return;
        RenderTargetDesc desc;
        desc.m_Name = TAV::StrID(szName);
        desc.m_nWidth = w;
        desc.m_nHeight = h;
        desc.m_nFlags = nFlags;
        desc.m_nFormat = nFormat;
        desc.m_nLink = nTag;
        handle = dev.CreateRenderTarget(&desc);
        nLastTag = nTag;
    };
    Create(targets.m_hGBufferNormal, "gb_normal", kRTTexture, kFormatBGRA8, 630);
    Create(targets.m_hGBufferDiffuse, "gb_diffuse", kRTTexture | kRTSRGB, kFormatBGRA8, 1260);
    if (g_nDeferredLightmapFormat.m_nValue != -1)
        Create(targets.m_hLightmap, "lightmap", kRTTexture, g_nDeferredLightmapFormat.m_nValue, 630);
    if (g_nUseDepthMask.m_nValue) {
        if (targets.m_hDepthMask >= 0) {
            int32_t tw = 0, th = 0;
            dev.GetRenderTargetSize(targets.m_hDepthMask, &tw, &th);
            if (tw != w || th != h)
                Release(dev, targets.m_hDepthMask);
        }
        Create(targets.m_hDepthMask, "depth_mask", kRTTexture | kRTDepth, kFormatC16, nLastTag);
    }
}

void RenderDeferredScene(TFrameDescr& frame, TSceneDescr& scene, ITerrainFrame* pTerrain)
{
    DeferredTargets& targets = GetDeferredTargets();
    RenderDevice* pDev = g_pRenderDevice;
    Engine* pEngine = g_pEngine;
    if (!pDev || !pEngine || !(scene.m_nFlags & kSceneDeferred) || !g_nRenderDeferred.m_nValue)
        return;
    RenderDevice& dev = *pDev;
    const int32_t nParity = pEngine->m_nRenderParity & 1;
    const bool bReflection = (scene.m_nFlags & kSceneReflection) != 0;
    // 1. Targets and viewport.
    const int32_t hDepth = pEngine->m_hMainDepth;
    const int32_t hColor = bReflection ? pEngine->m_hReflection : pEngine->m_hMainTarget;
    TAV::Box viewport = frame.m_aViewport[nParity];
    if (bReflection) {
        int32_t w = 0, h = 0;
        dev.GetRenderTargetSize(pEngine->m_hReflection, &w, &h);
        viewport = TAV::Box(TAV::Point(0, 0), TAV::Point(w, h));
    }
    // 2. G-buffer fill.
    dev.SetRenderTarget(0, targets.m_hGBufferNormal);
    dev.SetRenderTarget(1, targets.m_hGBufferDiffuse);
    dev.SetRenderTarget(-1, hDepth);
    dev.SetSRGBWrite(true);
    dev.SetViewport(&viewport);
    dev.ClearColor(-1, 0);
    dev.ClearDepthStencil(1.0f, 0);
    // 3. Opaque geometry.
    if (pTerrain) {
        pTerrain->DrawTerrain(scene, 1);
        pTerrain->DrawHorizon(scene, 1);
    }
    RenderQueue* pQueue = scene.m_pQueue.get();
    if (pQueue)
        pQueue->DrawQueueKind(0);
    GetRendererServices().Grass().RenderDeferred(scene);
    GetRendererServices().Sky().RenderBillboards(scene, frame.m_anView[nParity]);
    // 4. Selection ids into the stencil.
    if (!bReflection && IsPreciseSelectionView(frame.m_anView[nParity]))
        ResolvePreciseSelection();
    // 5. The resolved depth, then what reads it.
    dev.SetRenderTarget(0, targets.m_hGBufferNormal);
    dev.SetViewport(&viewport);
    dev.ResolveRenderTarget(hDepth, nullptr);
    if (pQueue)
        pQueue->DrawQueueKind(1);
    dev.ResolveRenderTarget(targets.m_hGBufferNormal, nullptr);
    dev.SetRenderTarget(1, -1);
    dev.SetRenderTarget(0, targets.m_hGBufferDiffuse);
    dev.SetViewport(&viewport);
    dev.ResolveRenderTarget(targets.m_hGBufferDiffuse, nullptr);
    // 6.
    frame.m_nLightsToDraw = std::min(frame.m_nLights.load(), kFrameLightRecords);
    // 7. Light accumulation.
    if (targets.m_hLightmap >= 0 && g_nEnableDeferredLight.m_nValue) {
        const bool bObjects = g_nDSLightPassObjects.m_nValue && pQueue && !pQueue->GetDrawBucket(4).m_Entries.empty();
        const bool bUsed = frame.m_nLightsToDraw > 0 || bObjects;
        if (bUsed) {
            dev.SetRenderTarget(0, targets.m_hLightmap);
            dev.SetRenderTarget(-1, hDepth);
            dev.SetViewport(&viewport);
            dev.SetSRGBWrite(false);
            dev.ClearColor(-1, g_nExpDeferredLighting.m_nValue ? 0xFFFFFFFFu : 0u);
            dev.ClearDepthStencil(kKeepFloat, 0);
        }
        if (frame.m_nLightsToDraw > 0)
            RenderLights(frame, scene, viewport);
        if (bObjects) {
            dev.SetSRGBWrite(true);
            pQueue->DrawQueueKind(4);
        }
        if (bUsed)
            dev.ResolveRenderTarget(targets.m_hLightmap, nullptr);
    }
    // 8. The next frame's build may start while this one is drawn; not from a reflection scene,
    // which is drawn before the main scene whose shared buckets the next build would refill.
    if (!bReflection && !(pEngine->m_bPaused.load() && !pEngine->m_bStepFrame.load()))
        pEngine->RequestEarlyFrameBuild();
    // 9. Sun-shadow mask: the depth method's mask clears, then the passes of the mask's step
    // draw (the shadow maps' mask, which InstallLighting registers).
    if (g_nUseDepthMask.m_nValue && targets.m_hDepthMask >= 0) {
        dev.SetRenderTarget(0, targets.m_hDepthMask);
        dev.ClearDepthStencil(1.0f, -1);
    }
    GetDrawPasses().Draw(DrawStep::SunShadowMask, MakeDrawPassArgs(&frame, &scene, pEngine->m_nRenderParity));
    // 10. Post-processing phase 0.
    if (!bReflection)
        GetRendererServices().PostProcess().RenderFirstPhase();
    // 11. Composition.
    FrameConstants* pConstants = &frame.m_aConstants[nParity];
    int32_t dw = 0, dh = 0;
    dev.GetRenderTargetSize(hDepth, &dw, &dh);
    pConstants->m_nTargetWidth = dw;
    pConstants->m_nTargetHeight = dh;
    dev.SetRenderTarget(0, hColor);
    dev.SetRenderTarget(-1, hDepth);
    dev.SetViewport(&viewport);
    dev.ClearColor(-1, scene.m_uClearColor);
    dev.SetSRGBWrite(true);
    dev.SetMultisample(true);
    DrawDeferredComposition(frame);
    dev.SetMultisample(false);
    pConstants->m_nTargetWidth = pConstants->m_nTargetHeight = 0;
}

void RenderLights(TFrameDescr& frame, TSceneDescr& scene, const TAV::Box& viewport)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    const bool bReflection = (scene.m_nFlags & kSceneReflection) != 0;
    if (bReflection)
        pDev->SetRasterState(3, 0);
    DrawLightVolumes(frame, scene, viewport);
    if (bReflection)
        pDev->SetRasterState(3, 1);
    pDev->SetColorWriteMask(0, 0xF);
    pDev->SetStencilState(0, -1, -1, -1, -1, 1, 1, 1, 0);
    pDev->SetBlendState(-1, -1, -1, 0, 0);
}

namespace {

// What every light volume of a frame is drawn with.
struct LightPassInputs {
    float depthParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t hSceneDepth = -1;
    // The render parity's constants: a shadowed light points them at its own map while it is drawn.
    FrameConstants* pConstants = nullptr;
};

// One volume of a light: its mesh, orientation and world matrix, and its shadow.
struct LightVolume {
    int32_t nKind = 0, nMesh = kVolumeSphere;
    TAV::Matrix44 R{}, W{};
    bool bShadowed = false;
    TAV::Matrix44 mShadow = TAV::Matrix44::Identity();
};

// The volumes of a light: a point light with shadow views draws one pyramid per cube face, a
// point light without a sphere, a spot light a cone, a box light a box; other kinds draw none.
void LightVolumeShape(const FrameLight& rec, int32_t nKind, int32_t& nViews, int32_t& nMesh)
{
    nViews = 1;
    nMesh = kVolumeSphere;
    if (nKind == eLightTypePoint && rec.m_nShadowViews > 0) {
        nViews = rec.m_nShadowViews;
        nMesh = kVolumePyramid;
    } else if (nKind == eLightTypeSpot) {
        nMesh = kVolumeCone;
    } else if (nKind == eLightTypeBox) {
        nMesh = kVolumeBox;
    } else if (nKind != eLightTypePoint) {
        nViews = 0;
    }
}

// Draws the map of the light's k-th shadow view, when it has one and the debug display is off;
// true with the view's projection in mShadow when the light is shadowed.
bool DrawShadowView(TFrameDescr& frame, const FrameLight& rec, int32_t k, const TAV::Box& viewport,
                    TAV::Matrix44& mShadow)
{
    const int32_t nView = rec.m_nShadowViews > 0 ? rec.m_nFirstShadowView + k : -1;
    TSceneDescr* pView =
        nView >= 0 && nView < std::min(frame.m_nExtraScenes, kFrameExtraScenes) ? frame.m_apExtraScenes[nView] : nullptr;
    if (!pView || g_nDebugLights.m_nValue)
        return false;
    TAV::WaitForTask(pView, false);
    // What the view's collection left for this thread (shader selections, buffer and mesh
    // uploads) is served before its casters are drawn.
    RunRenderThreadWork();
    return RenderLightShadowView(frame, *pView, viewport, mShadow);
}

// The volume's orientation (a pyramid turned to its cube face) and its world matrix: scaled to
// the light's reach (a box to its sizes) and moved to the light.
void PlaceLightVolume(const LightRenderObj& light, int32_t k, LightVolume& v)
{
    v.R = GetLightOrientation(light);
    if (v.nMesh == kVolumePyramid) {
        TAV::Vec3f right, up, forward;
        GetCubeFaceAxes(k, right, up, forward);
        v.R = TAV::Matrix44::Identity();
        const TAV::Vec3f rows[3] = {right, up, forward};
        for (int r = 0; r < 3; ++r)
            v.R(r, 0) = rows[r].x, v.R(r, 1) = rows[r].y, v.R(r, 2) = rows[r].z;
    }
    TAV::Matrix44 S = TAV::Matrix44::Identity();
    if (v.nKind == eLightTypeBox) {
        S(0, 0) = light.m_vBoxSize[0] / 2.0f, S(1, 1) = light.m_vBoxSize[1] / 2.0f, S(2, 2) = light.m_vBoxSize[2];
    } else {
        S(0, 0) = S(1, 1) = S(2, 2) = light.m_fRange;
    }
    const TAV::Matrix44 T = TAV::Matrix44::Translation(light.m_vLightPos[0], light.m_vLightPos[1], light.m_vLightPos[2]);
    v.W = Mul(Mul(S, v.R), T);
}

// Marks the volume's pixels in the stencil: back faces behind the scene, then front faces.
void MarkLightStencil(RenderDevice& dev, uint32_t uRequest, const LightRenderObj& light, const LightVolume& v,
                      const float (&spot)[4])
{
    Shader* pMark = GetLightShader(uRequest | kRequestPassMask);
    if (!pMark)
        return;
    pMark->BindFrameParameters();
    pMark->BindObjectParameters(nullptr, v.W.m, nullptr, nullptr, 0, 1.0f);
    if (auto* pData = static_cast<LightShaderData*>(pMark->GetShaderData())) {
        SetVector(*pMark, pData->m_aHandles[LightShaderData::kSpotScale], spot);
        SetVector(*pMark, pData->m_aHandles[LightShaderData::kLightDir], light.m_vLightAxis);
    }
    pMark->Apply();
    dev.SetColorWriteMask(0, 0);
    dev.SetDepthState(1, 5, 0);
    dev.SetStencilState(1, 0, 127, -1, 255, -1, 2, 0, 0);
    dev.SetCullMode(2);
    DrawLightVolumeMesh(v.nMesh);
    dev.SetCullMode(1);
    dev.SetStencilState(-1, -1, -1, -1, -1, 1, 0, 1, 0);
    DrawLightVolumeMesh(v.nMesh);
    pMark->UnbindTextures();
}

// The light's own parameters: spot, direction, colour, depth and mask, its shadow when shadowed
// and its position (for a box light, the direction it shines along).
void BindLightParameters(Shader& sh, const LightShaderData& data, const FrameLight& rec, const LightRenderObj& light,
                         const LightVolume& v, const LightPassInputs& pass, const float (&spot)[4])
{
    const int32_t* h = data.m_aHandles;
    SetVector(sh, h[LightShaderData::kSpotScale], spot);
    SetVector(sh, h[LightShaderData::kLightDir], light.m_vLightAxis);
    float lin[4] = {pass.depthParams[0], pass.depthParams[1], rec.m_fShadowFade, pass.depthParams[3]};
    SetVector(sh, h[LightShaderData::kDepthLinearization], lin);
    SetVector(sh, h[LightShaderData::kLightColor], light.m_vLightColor);
    if (h[LightShaderData::kDepthMap])
        sh.m_pProgram->SetTexture(h[LightShaderData::kDepthMap], pass.hSceneDepth);
    if (h[LightShaderData::kMaskTransform])
        sh.m_pProgram->SetConstants(h[LightShaderData::kMaskTransform], rec.m_mMaskTransform, 4);
    const float spec[4] = {rec.m_fSpecularStrength, 0.0f, 0.0f, 0.0f};
    SetVector(sh, h[LightShaderData::kSpecularStrength], spec);
    BindLightMask(sh, rec, light, data);
    if (v.bShadowed) {
        const float fInv = g_nLightShadowmapSize.m_nValue > 0 ? 1.0f / float(g_nLightShadowmapSize.m_nValue) : 0.0f;
        const float params[4] = {fInv, fInv, 0.0f, 0.0f};
        SetVector(sh, h[LightShaderData::kShadowParams], params);
        if (h[LightShaderData::kLightViewProjectionPersp])
            sh.m_pProgram->SetConstants(h[LightShaderData::kLightViewProjectionPersp], v.mShadow.m, 4);
        if (h[LightShaderData::kShadowMap])
            sh.m_pProgram->SetTexture(h[LightShaderData::kShadowMap], pass.pConstants->m_nShadowMap);
    }
    if (v.nKind == eLightTypeBox) {
        const float dir[4] = {-v.R(2, 0), -v.R(2, 1), -v.R(2, 2), 1.0f};
        SetVector(sh, h[LightShaderData::kLightPos], dir);
    } else {
        SetVector(sh, h[LightShaderData::kLightPos], light.m_vLightPos);
    }
}

// Draws one volume of a light into the lightmap: the stencil marked first where that pays, then
// the light added (or multiplied in its exponential form) inside it, each pixel once.
void DrawLightVolume(RenderDevice& dev, const FrameLight& rec, const LightRenderObj& light, const LightVolume& v,
                     const LightPassInputs& pass)
{
    const uint32_t uTaps = (uint32_t(g_nShadowTaps.m_nValue) & 31u) << kLightTapsShift;
    const uint32_t uRequest = (uint32_t(rec.m_nFlags) & ~uint32_t(elfCastShadow)) | (v.bShadowed ? uTaps : 0u);
    const float fSpotScale = std::sin(light.m_fSpotAngle / 2.0f);
    const float spot[4] = {fSpotScale, fSpotScale, fSpotScale, fSpotScale};
    const bool bMark = g_nLightStencil.m_nValue &&
                       !(v.nMesh == kVolumeSphere && CurrentFrameConstants() &&
                         SphereVolumeWithinDepthRange(*CurrentFrameConstants(), light.m_vLightPos, light.m_fRange));
    if (bMark)
        MarkLightStencil(dev, uRequest, light, v, spot);
    Shader* pShader = GetLightShader(uRequest);
    if (!pShader || !pShader->EnsureLoaded()) {
        // Skipped every frame, said once per variant.
        static std::set<uint32_t> s_Reported;
        if (s_Reported.insert(uRequest).second)
            g_LogGX.Printf("Light effect \"DL_Light.fx\" for flags 0x%08X has no program: its lights are not drawn\n",
                           uRequest);
        return;
    }
    Shader& sh = *pShader;
    sh.BindFrameParameters();
    sh.BindObjectParameters(nullptr, v.W.m, nullptr, nullptr, 0, 1.0f);
    BindLightExtras(sh);
    if (auto* pData = static_cast<LightShaderData*>(sh.GetShaderData()))
        BindLightParameters(sh, *pData, rec, light, v, pass, spot);
    if (g_nExpDeferredLighting.m_nValue)
        dev.SetBlendState(1, kBlendZero, kBlendSrcColor, kBlendOpAdd, kBlendColorAndAlpha);
    else
        dev.SetBlendState(1, kBlendOne, kBlendOne, kBlendOpAdd, kBlendColorAndAlpha);
    dev.SetColorWriteMask(0, 0xF);
    if (bMark) {
        dev.SetDepthState(0, -1, 0);
        dev.SetStencilState(1, 2, 127, 255, 255, 1, 1, 0, 0);
        dev.SetCullMode(0);
    }
    sh.Apply();
    if (!bMark) {
        dev.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
        dev.SetDepthState(1, 5, 0);
        dev.SetCullMode(1);
    }
    DrawLightVolumeMesh(v.nMesh);
    sh.UnbindTextures();
}

// The light's debug outline and, for a light with shadow views, its shadow statistics.
void DrawLightHelpers(const FrameLight& rec, const LightRenderObj& light, const TSceneDescr& scene)
{
    const TAV::Matrix44 M = Mul(GetLightOrientation(light),
                                TAV::Matrix44::Translation(light.m_vLightPos[0], light.m_vLightPos[1], light.m_vLightPos[2]));
    DrawLightDebug(light, M, rec.m_nShadowViews > 0);
    if (rec.m_nShadowViews > 0) {
        // The shadow maps' totals: the GL device counts none, so they show 0.
        const int32_t nParity = g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
        DrawLightStats(light.m_vLightPos, scene.m_mView[nParity], scene.m_mProj[nParity], 0, 0, 0);
    }
}

// Rain lights: every listed outdoor point and spot light over the rain's bump target.
void DrawRainLights(RenderDevice& dev, const TFrameDescr& frame, int32_t nCount)
{
    IShaderCache* pCache = dev.GetShaderCache();
    Shader* pRain = pCache ? pCache->GetShaderForName(TAV::StrID("DL_RainLight.fx")) : nullptr;
    if (!pRain || !pRain->EnsureLoaded())
        return;
    if (!pRain->GetShaderData())
        pRain->SetShaderData(new LightShaderData);
    pRain->BindFrameParameters();
    BindLightExtras(*pRain);
    const int32_t hBump = GetRendererServices().PostProcess().GetRainBumpTarget();
    auto* pData = static_cast<LightShaderData*>(pRain->GetShaderData());
    if (hBump >= 0 && pData) {
        const int32_t* h = pData->m_aHandles;
        for (int32_t i = 0; i < nCount; ++i) {
            const FrameLight& rec = frame.m_pLights[i];
            const int32_t nKind = rec.m_nFlags & kLightKindMask;
            if (!rec.m_pLight || (rec.m_nFlags & elfIndoor) || (nKind != eLightTypePoint && nKind != eLightTypeSpot))
                continue;
            const LightRenderObj& light = *rec.m_pLight;
            float dir[4] = {0.0f, 0.0f, 0.0f, -100.0f};
            if (nKind == eLightTypeSpot) {
                const TAV::Matrix44 R = TAV::Matrix44::RotationAxis(
                    TAV::Vec3f{light.m_vLightAxis[0], light.m_vLightAxis[1], light.m_vLightAxis[2]}, light.m_vLightAxis[3]);
                dir[0] = R(2, 0), dir[1] = R(2, 1), dir[2] = R(2, 2), dir[3] = std::cos(light.m_fSpotAngle / 2.0f);
            }
            SetVector(*pRain, h[LightShaderData::kLightDir], dir);
            SetVector(*pRain, h[LightShaderData::kLightPos], light.m_vLightPos);
            SetVector(*pRain, h[LightShaderData::kLightColor], light.m_vLightColor);
            if (h[LightShaderData::kCloudsMap])
                pRain->m_pProgram->SetTexture(h[LightShaderData::kCloudsMap], hBump);
            pRain->Apply();
            DrawLightVolumeMesh(kVolumeQuad);
        }
    }
    pRain->UnbindTextures();
}

}  // namespace

void DrawLightVolumes(TFrameDescr& frame, TSceneDescr& scene, const TAV::Box& viewport)
{
    RenderDevice* pDev = g_pRenderDevice;
    const int32_t nCount = std::min(frame.m_nLightsToDraw, kFrameLightRecords);
    if (!pDev || g_nMaxLights.m_nValue <= 0 || nCount <= 0)
        return;
    RenderDevice& dev = *pDev;
    LightPassInputs pass;
    pass.hSceneDepth = g_pEngine ? g_pEngine->m_hMainDepth : -1;
    if (const FrameConstants* pCurrent = CurrentFrameConstants())
        pCurrent->GetDepthParams(pass.depthParams);
    pass.pConstants = &frame.m_aConstants[g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0];
    const int32_t hSunShadowMap = pass.pConstants->m_nShadowMap, nSunShadowExtra = pass.pConstants->m_nShadowExtra;
    int32_t nDrawn = 0;
    for (int32_t i = 0; i < nCount && nDrawn < g_nMaxLights.m_nValue; ++i) {
        const FrameLight& rec = frame.m_pLights[i];
        if (!rec.m_pLight)
            continue;
        const LightRenderObj& light = *rec.m_pLight;
        LightVolume v;
        v.nKind = rec.m_nFlags & kLightKindMask;
        int32_t nViews = 0;
        LightVolumeShape(rec, v.nKind, nViews, v.nMesh);
        for (int32_t k = 0; k < nViews && nDrawn < g_nMaxLights.m_nValue; ++k) {
            // The shadow view's map is drawn first; the light samples it with TAPS taps.
            v.mShadow = TAV::Matrix44::Identity();
            v.bShadowed = DrawShadowView(frame, rec, k, viewport, v.mShadow);
            PlaceLightVolume(light, k, v);
            ++nDrawn;
            // The debug display shows the light's reach in plain white instead of its light.
            if (g_nDebugLights.m_nValue) {
                DrawLightDebugMesh(light.m_vLightPos, light.m_fRange);
                break;
            }
            DrawLightVolume(dev, rec, light, v, pass);
        }
        if (nViews > 0)
            DrawLightHelpers(rec, light, scene);
    }
    pass.pConstants->m_nShadowMap = hSunShadowMap;
    pass.pConstants->m_nShadowExtra = nSunShadowExtra;
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, 5, 1);
    dev.SetCullMode(0);
    if (g_nRainLights.m_nValue && g_nRainLightsEnable.m_nValue)
        DrawRainLights(dev, frame, nCount);
}

DeferredShadingInputs GetDeferredShadingInputs(const TFrameDescr* pFrame)
{
    DeferredTargets& targets = GetDeferredTargets();
    DeferredShadingInputs in;
    in.m_bSpecular = g_nDisableGlossMaps.m_nValue == 0;
    in.m_bEnvMap = g_nDisableEnvMap.m_nValue == 0 && g_nEnablePostProcReflection.m_nValue == 0;
    in.m_bSSAO = (g_nEnablePostProcMSSAO.m_nValue || g_nEnablePostProcSSAO.m_nValue) && g_nEnablePostprocess.m_nValue;
    in.m_bHFAO = g_nEnablePostProcHFAO.m_nValue && g_nEnablePostprocess.m_nValue;
    in.m_nShadow = GetWhiteBufferTarget() >= 0 && GetShadowMapTexture() == GetWhiteBufferTarget() ? 1 : 0;
    in.m_bBaked = g_nEnableBakedShadows.m_nValue != 0;
    if (pFrame) {
        const bool bLights = pFrame->m_nLightsToDraw > 0 && targets.m_hLightmap >= 0 && g_nEnableDeferredLight.m_nValue;
        bool bObjects = false;
        if (pFrame->m_pMainScene && pFrame->m_pMainScene->m_pQueue)
            bObjects = !pFrame->m_pMainScene->m_pQueue->GetDrawBucket(4).m_Entries.empty();
        in.m_bLighting = bLights || bObjects;
    }
    in.m_bClouds = g_nEnableCloudsShadow.m_nValue != 0;
    in.m_bIndoor = g_nEnableIndoorMasks.m_nValue == 1;
    return in;
}

void ComposeDeferredShadingDefines(const DeferredShadingInputs& in, char* szOut, size_t uSize)
{
    std::string s;
    if (in.m_bSpecular)
        s += "|SPECULAR";
    if (in.m_bSSAO)
        s += "|APPLY_SSAO";
    if (in.m_bHFAO)
        s += "|APPLY_HFAO";
    if (in.m_bLighting)
        s += "|DEFERRED_LIGHTING";
    if (in.m_bBaked)
        s += "|BAKED_SHADOW";
    if (in.m_bClouds)
        s += "|CLOUDS";
    if (in.m_bIndoor)
        s += "|INDOOR_LIGHTING";
    if (uSize)
        std::snprintf(szOut, std::min<size_t>(uSize, 1024), "%s", s.c_str());
}

ShaderKey MakeDeferredShadingKey(const DeferredShadingInputs& in)
{
    char szDefines[1024];
    ComposeDeferredShadingDefines(in, szDefines, sizeof(szDefines));
    ShaderKey key;
    key.m_idDefines = TAV::StrID(szDefines);
    if (in.m_bEnvMap)
        key.m_uDefines |= 0x200;
    if (in.m_nShadow)
        key.m_uOpDefines |= 2;
    return key;
}

Shader* GetDeferredShadingShader(const TFrameDescr* pFrame)
{
    const DeferredShadingInputs in = GetDeferredShadingInputs(pFrame);
    if (g_pDeferredShadingShader && in == g_ShadingMemo)
        return g_pDeferredShadingShader;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    g_ShadingMemo = in;
    const ShaderKey key = MakeDeferredShadingKey(in);
    static const TAV::StrID s_Name("DeferredShading.fx");
    g_pDeferredShadingShader = pCache->GetShader(s_Name, &key, true);
    if (g_pDeferredShadingShader)
        g_pDeferredShadingShader->EnsureLoaded();
    return g_pDeferredShadingShader;
}

void DrawDeferredComposition(TFrameDescr& frame)
{
    DeferredTargets& targets = GetDeferredTargets();
    RenderDevice* pDev = g_pRenderDevice;
    Shader* pShader = GetDeferredShadingShader(&frame);
    if (!pDev || !pShader)
        return;
    Shader& sh = *pShader;
    sh.EnsureLoaded();
    sh.BindFrameParameters();
    BindLightExtras(sh);
    if (const int32_t hBaked = sh.GetParameter("BakedShadowmap")) {
        if (targets.m_hBakedShadowmap < 0 && g_pTextureManager && !targets.m_sBakedShadowmapFolder.empty()) {
            const std::string sName = targets.m_sBakedShadowmapFolder + "baked_shadowmap.dds";
            targets.m_hBakedShadowmap = g_pTextureManager->GetTexture(sName.c_str(), 2);
        }
        if (g_pTextureManager)
            sh.m_pProgram->SetTexture(hBaked, g_pTextureManager->GetDeviceTexture(targets.m_hBakedShadowmap));
    }
    // A full-screen pass: no depth test or write, no culling, no blending.
    pDev->SetDepthState(0, -1, 0);
    pDev->SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
    pDev->SetCullMode(0);
    pDev->SetBlendState(0, -1, -1, -1, 0);
    pDev->SetColorWriteMask(0, 0xF);
    sh.Apply();
    DrawLightVolumeMesh(kVolumeQuad);
    sh.UnbindTextures();
    pDev->SetDepthState(1, 5, 1);
}

void ResetLightShaderCaches()
{
    g_nDitherLights.Touch();
}

void ReleaseDeferredResources()
{
    DeferredTargets& targets = GetDeferredTargets();
    ReleaseLightVolumes();
    ClearLightShaderCache();
    g_pDeferredShadingShader = nullptr;
    g_ShadingMemo = DeferredShadingInputs();
    if (RenderDevice* pDev = g_pRenderDevice) {
        Release(*pDev, targets.m_hGBufferNormal);
        Release(*pDev, targets.m_hGBufferDiffuse);
        Release(*pDev, targets.m_hLightmap);
        Release(*pDev, targets.m_hDepthMask);
    } else {
        targets.m_hGBufferNormal = targets.m_hGBufferDiffuse = targets.m_hLightmap = targets.m_hDepthMask = -1;
    }
}

namespace {

// The deferred path of the frame's deferred scenes.
class DeferredScenePass : public IDrawPass {
public:
    const char* GetName() const override { return "deferred scene"; }
    void Draw(const DrawPassArgs& args) override
    {
        Engine* pEngine = g_pEngine;
        if (pEngine && args.m_pFrame)
            RenderDeferredScene(*args.m_pFrame, *args.m_pScene, pEngine->m_pTerrainScene);
    }
};

}  // namespace

void InstallDeferredShading()
{
    if (!g_pEngine)
        return;
    static DeferredScenePass s_pass;
    GetDrawPasses().Register(DrawStep::DeferredScene, &s_pass);
}

namespace {

// Lights, deferred shading and shadows, as the render engine drives them.
class EngineLightingRenderer final : public ILightingRenderer {
public:
    RenderObj* CreateLightRenderObj(ORB::GameObject* pObject) override { return GX::CreateLightRenderObj(pObject); }
    void Boot() override
    {
        InitLightVolumes();
        InstallDeferredShading();
    }
    void Shutdown() override
    {
        ReleaseDeferredResources();
        DestroyShadowMapRenderer();
    }
    void RealmChanged() override { GetRendererServices().Grass().ReleaseForRealmChange(); }
    void BeginShadowFrameBuild(int32_t nParity) override { GX::BeginShadowFrameBuild(nParity); }
    void BuildCascadeScenes(TFrameDescr& frame) override
    {
        if (ShadowMapRenderer* pShadows = GetShadowMapRenderer())
            pShadows->BuildCascadeScenes(frame);
    }
    void CollectLightShadowViews(TFrameDescr& frame) override { GX::CollectLightShadowViews(frame); }
    void UpdateDeferredTargets() override { GX::UpdateDeferredTargets(); }
    void UpdateShadowMapTargets(int32_t hMainTarget) override { GX::UpdateShadowMapTargets(hMainTarget); }
    void ResetShaderCaches() override { ResetLightShaderCaches(); }
    int32_t GetEngineTexture(EngineTexture eTexture) override
    {
        if (eTexture == kEngineGBufferNormal)
            return GetDeferredTargets().m_hGBufferNormal;
        if (eTexture == kEngineGBufferDiffuse)
            return GetDeferredTargets().m_hGBufferDiffuse;
        if (eTexture == kEngineDeferredLight)
            return GetDeferredTargets().m_hLightmap;
        if (eTexture == kEngineWhitebuffer)
            return GetWhiteBufferTarget();
        if (eTexture == kEngineShadowSelected)
            return GetShadowMapTexture();
        return -1;
    }
};

}  // namespace

void InstallLighting()
{
    static EngineLightingRenderer s_lighting;
    GetRendererServices().SetLighting(&s_lighting);
    InstallSunShadowMask();
}

}  // namespace GX
