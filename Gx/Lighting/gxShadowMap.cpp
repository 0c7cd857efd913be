// The shadow map renderer: target upkeep and format choice, the cascade scenes of a frame build, one shadow map's render, the sun shadow mask pass and the mask texture the passes bind.
#include "Gx/Lighting/gxShadowMap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxSunShadowMask.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/SceneParams.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// Renders the sun's shadow maps and gathers them in a mask of the main target's size.
// BeginShadowFrameBuild updates the cascade layout, and BuildCascadeScenes gives each cascade in
// range an extra scene with its light camera. Later RenderSunShadowMask walks those scenes,
// drawing each into the one shared sun map and applying it to the mask before the next overwrites
// it. Build and draw can be on different parities, so the switches, ranges and scene counts they
// share are kept per parity. UpdateTargets has to have made the targets first; without them the
// drawing code does nothing.
ORB::LuaInt g_nShadowmapSize("gx.ShadowmapSize", nullptr, 0, false);
ORB::LuaInt g_nShadowmapDepth("gx.ShadowmapDepth", nullptr, 1, false);
ORB::LuaInt g_nShadowFromTerrain("gx.ShadowFromTerrain", nullptr, 1, false);
ORB::LuaInt g_nShadow_NoTerrain("gx.Shadow_NoTerrain", nullptr, 0, false);
ORB::LuaInt g_nShadow_AllowATI("gx.Shadow_AllowATI", nullptr, 0, false);

static ORB::LuaInt g_nRenderBillboardShadows("gx.RenderBillboardShadows", nullptr, 1, false);
static ORB::LuaInt g_nShadowCSMScissor("gx.ShadowCSMScissor", nullptr, 1, false);
static ORB::LuaInt g_nShadowCSMDebugScissor("gx.ShadowCSMDebugScissor", nullptr, 0, false);
static ORB::LuaInt g_nSunDirSnapping("gx.SunDirSnapping", nullptr, 0, false);

namespace {

ShadowMapRenderer* g_pShadowMapRenderer = nullptr;

// The mask target, -1 while neither deferred shadows nor indoor masks are on. UpdateTargets
// compares that state with the settings to decide whether it must rebuild.
int32_t g_hWhiteBuffer = -1;
// Per build parity: sun shadows switched on and the main scene's shadow range.
bool g_abSunShadows[2] = {false, false};
float g_afShadowRange[2] = {0.0f, 0.0f};

// RenderSunShadowMask and GetShadowMapTexture both test this value, so the mask is handed out
// under the same scene setting under which cascades are drawn into it. The time is that of the
// parity asked for.
float SceneShadowParam(const TFrameDescr& frame, int32_t nParity)
{
    static const TAV::StrID s_Shadow("Shadow");
    const int32_t t = g_pEngine ? g_pEngine->m_nGameTime[nParity & 1] : 0;
    return float(frame.m_SceneParams.GetParam(s_Shadow, 0, t));
}

// The casters' effects take the light camera by name; the frame binder sets frame registers on
// Direct3D 9 only, so each effect of the buckets gets the scene's light matrices before they draw.
void BindLightCamera(RenderQueue& queue, const TSceneDescr& scene, int32_t p, std::initializer_list<int32_t> kinds)
{
    // An effect shared by many entries gets its matrices once per call. The insert comes before
    // EnsureLoaded, so one that fails to load is not tried again for each entry.
    std::set<Shader*> seen;
    for (const int32_t nKind : kinds)
        for (const RenderQueueEntry& e : queue.GetDrawBucket(nKind).m_Entries)
            for (Shader* pShader : {e.m_pShader, e.m_pInstancedShader}) {
                if (!pShader || !seen.insert(pShader).second || !pShader->EnsureLoaded())
                    continue;
                if (const int32_t h = pShader->GetParameter("LightView"))
                    pShader->m_pProgram->SetConstants(h, scene.m_mPassA[p].m, 4);
                if (const int32_t h = pShader->GetParameter("LightProjection"))
                    pShader->m_pProgram->SetConstants(h, scene.m_mPassB[p].m, 4);
            }
}

// The permutation of a shadow effect for an orthographic light camera (the sun's cascades): the
// rasterised depth is what the effect would write, so the variant writes none and its fragments
// keep the early depth test. Effects without one draw as they are.
const TAV::StrID g_idMeshShadowEffect("DL_MeshShadow.fx");
constexpr char kOrthoLightDefine[] = "|ORTHO_LIGHT";

}  // namespace

int32_t GetWhiteBufferTarget() { return g_hWhiteBuffer; }

ShadowMapRenderer* GetShadowMapRenderer() { return g_pShadowMapRenderer; }


bool SunShadowsOn(int32_t nParity) { return g_abSunShadows[nParity & 1]; }
float GetBuildShadowRange(int32_t nParity) { return g_afShadowRange[nParity & 1]; }

ShadowMapRenderer::ShadowMapRenderer() { UpdateTargets(); }

ShadowMapRenderer::~ShadowMapRenderer() = default;

void ShadowMapRenderer::UpdateTargets() { UpdateTargets(g_pEngine ? g_pEngine->m_hMainTarget : -1); }

void ShadowMapRenderer::UpdateTargets(int32_t hMainTarget)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    RenderDevice& dev = *pDev;
    const bool bMask = g_nEnableDeferredShadow.m_nValue != 0 || g_nEnableIndoorMasks.m_nValue == 1;
    int32_t W = 0, H = 0;
    if (hMainTarget >= 0)
        dev.GetRenderTargetSize(hMainTarget, &W, &H);
    int32_t w = W, h = H;
    // A mask that exists but is not wanted, or the reverse, sets w to -1, which cannot equal the
    // main target's width and so forces the rebuild below.
    if (bMask != (g_hWhiteBuffer != -1))
        w = -1;
    else if (g_hWhiteBuffer != -1)
        dev.GetRenderTargetSize(g_hWhiteBuffer, &w, &h);
    // Repeated calls end here unless a map size, the main target's size, the need for a mask or
    // the device's reset count has changed.
    if (g_nShadowmapSize.m_nValue == m_Sun.m_nSize && g_nLightShadowmapSize.m_nValue == m_Point.m_nSize && w == W &&
        h == H && dev.GetResetCount() == m_nResetCount)
        return;
    ReleaseTargets();
    m_Sun.m_nSize = int32_t(g_nShadowmapSize.m_nValue);
    m_Point.m_nSize = int32_t(g_nLightShadowmapSize.m_nValue);
    int32_t nDepth = -1, nColor = -1;
    if (g_nShadowmapDepth.m_nValue) {
        if (g_nShadow_AllowATI.m_nValue && dev.IsFormatSupported(kFormatDF24, kUsageDepthStencil)) {
            nDepth = kFormatDF24;
            m_nDepthKind = 1;
        } else if (dev.IsFormatSupported(kFormatC16, kUsageDepthStencil)) {
            nDepth = kFormatC16;
            m_nDepthKind = 0;
        } else if (g_LogGX.m_bEnabled) {
            g_LogGX.Printf("[Shadowmap] No compatible texture format found! (reShadowmap)\n");
        }
        // Direct3D 9 needs a colour target bound even for a depth-only pass. The NULL format
        // serves as one without storage, and B5G6R5 is the fallback.
        if (nDepth != -1)
            nColor = dev.IsFormatSupported(kFormatNULL, kUsageRenderTarget) ? kFormatNULL : kFormatB5G6R5;
    }
    const bool bD3D9 = dev.GetDeviceType() == kDeviceD3D9;
    // Without a depth format there are no maps (no device is asked for a format it lacks).
    for (Map* pMap : {&m_Sun, &m_Point}) {
        if (nDepth == -1)
            break;
        const bool bSun = pMap == &m_Sun;
        if (bD3D9)
            pMap->m_hColor = CreateDeviceTarget(bSun ? g_idSunShadowmapColor : g_idPointShadowmapColor, pMap->m_nSize,
                                                pMap->m_nSize, 0, nColor);
        pMap->m_hDepth = CreateDeviceTarget(bSun ? g_idSunShadowmap : g_idPointShadowmap, pMap->m_nSize, pMap->m_nSize,
                                            kRTDepth | kRTTexture, nDepth);
    }
    m_nResetCount = dev.GetResetCount();
    if (bMask) {
        static const TAV::StrID s_White("whitebuffer");
        g_hWhiteBuffer = CreateDeviceTarget(s_White, W, H, kRTTexture,
                                            dev.IsFormatSupported(kFormatB5G6R5, kUsageRenderTarget) ? kFormatB5G6R5 : kFormatBGRA8);
    }
}

void ShadowMapRenderer::ReleaseTargets()
{
    ReleaseDeviceHandle(g_hWhiteBuffer);
    ReleaseDeviceHandle(m_Sun.m_hDepth);
    ReleaseDeviceHandle(m_Sun.m_hColor);
    ReleaseDeviceHandle(m_Point.m_hDepth);
    ReleaseDeviceHandle(m_Point.m_hColor);
    m_OrthoLightShaders.clear();
    m_pVariantCache = nullptr;
}

void BeginShadowFrameBuild(int32_t nParity)
{
    // The parity draws no cascade until this build makes its scenes: a build that makes none (no
    // terrain while a map changes) must not draw the previous ones, whose queues may hold objects
    // freed since.
    g_abSunShadows[nParity & 1] = false;
    if (g_pShadowMapRenderer)
        g_pShadowMapRenderer->m_anCascadeScenes[nParity & 1] = 0;
    Engine* pEngine = g_pEngine;
    if (!pEngine || !pEngine->m_pFrameDescr || !pEngine->m_pFrameDescr->m_pMainScene)
        return;
    const View& view = pEngine->m_pFrameDescr->m_pMainScene->m_View[nParity & 1];
    const float fRange = GetRenderSwitches().m_bShadowmap ? std::max(pEngine->m_fShadowRange, 0.0f) : 0.0f;
    UpdateShadowCascades(view, view.m_mProj, fRange);
}

void ShadowMapRenderer::BuildCascadeScenes(TFrameDescr& frame)
{
    Engine* pEngine = g_pEngine;
    if (!pEngine || !frame.m_pMainScene)
        return;
    const int32_t p = pEngine->m_nBuildParity & 1;
    TSceneDescr& main = *frame.m_pMainScene;
    frame.m_nExtraScenes = 0;
    m_anCascadeScenes[p] = 0;
    // The draw of this parity reads the layout the scenes were built from, group numbers included.
    struct Snapshot {
        // Copies the layout on every way out below this point, early returns included, and after
        // the loop has written the group numbers. Copying sooner would give the draw the m_nGroup
        // values of an earlier build.
        int32_t p;
        ~Snapshot() { SnapshotShadowCascades(p); }
    } snapshot{p};
    const bool bShadowmap = GetRenderSwitches().m_bShadowmap;
    float fRange = bShadowmap ? pEngine->m_fShadowRange : 0.0f;
    g_abSunShadows[p] = bShadowmap;
    g_afShadowRange[p] = std::max(fRange, 0.0f);
    if (!g_abSunShadows[p] || !(fRange > 0.0f) || !g_nEnableDeferredShadow.m_nValue || m_Sun.m_hDepth < 0)
        return;
    ShadowCascades& layout = GetShadowCascades();
    const View& mainView = main.m_View[p];
    // The cut only drops whole cascades from the far end; the lengths of the others still come
    // from the uncut range in the layout.
    fRange = CutCascadeRange(fRange, layout.m_fFovY, mainView.m_Camera.m_Rotation[8],
                             main.m_afCameraParity[p][2]);
    // The floor: the lowest selected terrain of the main scene.
    float fFloor = FLT_MAX;
    for (const TerrainPatch& patch : main.m_Patches[p])
        fFloor = std::min(fFloor, patch.m_fZMin);
    const FrameConstants& constants = frame.m_aConstants[p];
    const float* sun = constants.m_aScene[kSvSunDirWorld];
    // The scene constant points away from the sun, while the cascade maths wants the vector
    // towards it.
    const TAV::Vec3f vLight = SnapSunDirection({-sun[0], -sun[1], -sun[2]}, int32_t(g_nSunDirSnapping.m_nValue));
    for (int32_t i = 0; i < layout.m_nCascades && frame.m_nExtraScenes < kFrameExtraScenes; ++i) {
        ShadowCascade& c = layout.m_aCascades[i];
        // Starts never decrease from one cascade to the next, so the first one past the range ends
        // the loop. Stopping rather than skipping also keeps extra scene i tied to cascade i,
        // which the draw relies on.
        if (c.m_fStart > fRange)
            break;
        TSceneDescr& scene = *frame.m_apExtraScenes[frame.m_nExtraScenes++];
        ResetSceneParity(scene);
        scene.m_View[p] = mainView;
        std::copy(main.m_afCameraParity[p], main.m_afCameraParity[p] + 3, scene.m_afCameraParity[p]);
        std::copy(main.m_afCamera, main.m_afCamera + 3, scene.m_afCamera);
        scene.m_pSceneParams = main.m_pSceneParams;
        SetSceneFlags(scene, 0x108);
        BuildShadowCasterVolume(vLight, mainView.m_mView, mainView.m_mProj, c, fFloor, scene.m_Frustum[p]);
        // The sphere centre in the world.
        TAV::Matrix44 m, mi;
        TAV::Matrix44::Multiply(mainView.m_mView, mainView.m_mProj, m);
        if (!TAV::Matrix44::Inverse(m, mi))
            mi = TAV::Matrix44::Identity();
        float clip[4], q[4] = {};
        // Mixes the box ends with the fractions CascadeBoundingSphere stored, so this is the point
        // its radius was measured from, carried to the world instead of view space. With fractions
        // 0.5, 0.5, 1 and a full-width box, clip is (0, 0, far depth, 1).
        for (int k = 0; k < 3; ++k)
            clip[k] = c.m_vBoxMin[k] * (1.0f - c.m_vSphereCenter[k]) + c.m_vBoxMax[k] * c.m_vSphereCenter[k];
        clip[3] = 1.0f;
        for (int j = 0; j < 4; ++j)
            for (int r = 0; r < 4; ++r)
                q[j] += clip[r] * mi(r, j);
        const TAV::Vec3f centre = q[3] != 0.0f ? TAV::Vec3f{q[0] / q[3], q[1] / q[3], q[2] / q[3]}
                                               : TAV::Vec3f{q[0], q[1], q[2]};
        BuildCascadeLightCamera(vLight, centre, c.m_fRadius, float(g_nShadowFrustumExtrude.m_nValue), m_Sun.m_nSize,
                                scene.m_mPassA[p], scene.m_mPassB[p]);
        c.m_nGroup = CascadeGroupNumber(layout, i);
        scene.m_mView[p] = main.m_mView[p];
        scene.m_mProj[p] = main.m_mProj[p];
        // Needs the light camera built above, and stores under the scene's index, by which
        // RenderShadowMap finds the rectangle again.
        ComputeShadowScissor(c, scene.m_mView[p], scene.m_mProj[p], scene.m_mPassA[p], scene.m_mPassB[p],
                             m_Sun.m_nSize, m_aScissor[frame.m_nExtraScenes - 1]);
        if (pEngine->m_pTerrainScene)
            pEngine->m_pTerrainScene->SelectPatches(scene, p);
        if (scene.IsIdle())
            TAV::HoldTask(&scene);
        pEngine->BeginSceneBuild(scene);
    }
    m_anCascadeScenes[p] = frame.m_nExtraScenes;
}

// Draws one light's casters into its map: kind 0 is the sun, any other value the point light map.
// It leaves the main targets bound and the map's handle and size in the scene's constants, where
// the caller's next step can read them. The next call for the same map overwrites its content.
void ShadowMapRenderer::RenderShadowMap(int32_t nKind, TSceneDescr& scene, bool bWithTerrain)
{
    RenderDevice* pDev = g_pRenderDevice;
    Engine* pEngine = g_pEngine;
    if (!pDev || !pEngine)
        return;
    const int32_t p = pEngine->m_nRenderParity & 1;
    if (nKind == 0 && !(g_afShadowRange[p] > 0.0f))
        return;
    const Map& map = nKind == 0 ? m_Sun : m_Point;
    if (map.m_hDepth < 0)
        return;
    RenderDevice& dev = *pDev;
    const bool bD3D9 = dev.GetDeviceType() == kDeviceD3D9;
    dev.SetRenderTarget(0, bD3D9 ? map.m_hColor : -1);
    dev.SetRenderTarget(-1, map.m_hDepth);
    const TAV::Box full(TAV::Point(0, 0), TAV::Point(map.m_nSize, map.m_nSize));
    dev.SetViewport(&full);
    // Cleared before the scissor is set, so the whole map starts at the far depth and not just the
    // rectangle.
    dev.ClearDepthStencil(1.0f, -1);
    const int32_t nScene = nKind == 0 ? SceneIndex(scene) : -1;
    // A rectangle whose left edge is not below its right one, or a scene that is not among the
    // frame's extra scenes, draws without a scissor.
    if (nScene >= 0 && g_nShadowCSMScissor.m_nValue && m_aScissor[nScene][0] < m_aScissor[nScene][2]) {
        // The debug mode clears the whole map to 0 and, with the scissor on, the rectangle back to
        // 1, so it relies on the clear honouring the scissor. Texels outside the rectangle then
        // stay at the nearest depth.
        if (g_nShadowCSMDebugScissor.m_nValue)
            dev.ClearDepthStencil(0.0f, -1);
        const int32_t* r = m_aScissor[nScene];
        // On a 2048 map, rows 100 to 300 from the top become 1748 to 1948 on OpenGL, with top and
        // bottom swapping roles.
        TAV::Box rect(TAV::Point(r[0], r[1]), TAV::Point(r[2], r[3]));
        // The rectangle counts rows from the top; OpenGL's window rows run upwards.
        if (dev.GetDeviceType() == kDeviceOpenGL)
            rect = TAV::Box(TAV::Point(r[0], map.m_nSize - r[3]), TAV::Point(r[2], map.m_nSize - r[1]));
        dev.SetScissor(1, &rect);
        if (g_nShadowCSMDebugScissor.m_nValue)
            dev.ClearDepthStencil(1.0f, -1);
    }
    if (bWithTerrain && !g_nShadow_NoTerrain.m_nValue && g_nShadowFromTerrain.m_nValue) {
        IShadowBias* pBias = GetShadowBias();
        const int32_t nFaces = pBias ? pBias->GetClass(1).m_nFaces : 0;
        GetRendererServices().Terrain().RenderShadowDepth(scene, nFaces);
    }
    if (RenderQueue* pQueue = scene.m_pQueue.get()) {
        // A perspective projection puts depth into w through element (2, 3); zero there means an
        // orthographic light. The variants must be chosen before BindLightCamera, which sets the
        // matrices on the shaders it finds in the entries.
        if (nKind == 0 && scene.m_mPassB[p](2, 3) == 0.0f)
            UseOrthoLightShaders(*pQueue, {3, 6, 7});
        BindLightCamera(*pQueue, scene, p, {3, 6, 7});
        pQueue->DrawQueueKind(3);
    }
    // The sun's maps also take the billboards of distant objects.
    if (nKind == 0 && bWithTerrain && g_nRenderBillboardShadows.m_nValue && pEngine->m_pFrameToRender)
        GetRendererServices().Sky().RenderBillboards(scene, pEngine->m_pFrameToRender->m_anView[p]);
    if (RenderQueue* pQueue = scene.m_pQueue.get()) {
        if (g_nShadowFromTransparent.m_nValue) {
            dev.SetBlendState(1, -1, -1, -1, 0);
            pQueue->DrawQueueKind(6);
            dev.SetBlendState(1, -1, -1, -1, 0);
            pQueue->DrawQueueKind(7);
        }
    }
    dev.ResolveRenderTarget(map.m_hDepth, nullptr);
    dev.SetColorWriteMask(0, 0xF);
    dev.SetScissor(0, nullptr);
    // The map's depth is unbound before the main colour target comes back, so the two, which can
    // differ in size, are not bound together.
    dev.SetRenderTarget(-1, -1);
    dev.SetRenderTarget(0, pEngine->m_hMainTarget);
    dev.SetRenderTarget(-1, pEngine->m_hMainDepth);
    FrameConstants& c = scene.m_pFrameConstants[p];
    c.m_nShadowMap = map.m_hDepth;
    c.m_nShadowExtra = map.m_nSize;
}

const TAV::StrID& GetMeshShadowEffectName() { return g_idMeshShadowEffect; }

ShaderKey MakeOrthoLightShaderKey(const ShaderKey& key)
{
    ShaderKey variant = key;
    // A define string "A" becomes "A|ORTHO_LIGHT"; the rest of the key is kept, so the variant
    // matches its base in all other respects.
    variant.m_idDefines = TAV::StrID(
        (std::string(key.m_idDefines.IsEmpty() ? "" : key.m_idDefines.c_str()) + kOrthoLightDefine).c_str());
    return variant;
}

void ShadowMapRenderer::UseOrthoLightShaders(RenderQueue& queue, std::initializer_list<int32_t> kinds)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache || g_pRenderDevice->GetDeviceType() != kDeviceOpenGL)
        return;
    // The stored shaders came from one cache, so a different cache makes the whole map stale.
    if (pCache != m_pVariantCache) {
        m_OrthoLightShaders.clear();
        m_pVariantCache = pCache;
    }
    const auto Variant = [&](Shader* pShader) {
        if (!pShader || pShader->m_idEffect != g_idMeshShadowEffect)
            return pShader;
        if (const auto it = m_OrthoLightShaders.find(pShader); it != m_OrthoLightShaders.end())
            return it->second;
        const ShaderKey key = MakeOrthoLightShaderKey(pShader->m_Key);
        Shader* pVariant = pCache->GetShader(pShader->m_idEffect, &key, true);
        // A variant that is missing or fails to load is replaced by the original shader and stored
        // as such, so the cache is asked once and not on every draw.
        if (!pVariant || !pVariant->EnsureLoaded())
            pVariant = pShader;
        m_OrthoLightShaders[pShader] = pVariant;
        // The variant is its own (a queue drawn twice keeps it).
        m_OrthoLightShaders[pVariant] = pVariant;
        return pVariant;
    };
    for (const int32_t nKind : kinds)
        for (RenderQueueEntry& e : queue.GetDrawBucket(nKind).m_Entries) {
            e.m_pShader = Variant(e.m_pShader);
            e.m_pInstancedShader = Variant(e.m_pInstancedShader);
        }
}

// The index is also the one into m_aScissor; -1 means the scene is not an extra scene of the frame
// being drawn.
int32_t ShadowMapRenderer::SceneIndex(const TSceneDescr& scene) const
{
    Engine* pEngine = g_pEngine;
    if (!pEngine || !pEngine->m_pFrameToRender)
        return -1;
    const TFrameDescr& frame = *pEngine->m_pFrameToRender;
    for (int32_t i = 0; i < frame.m_nExtraScenes && i < kFrameExtraScenes; ++i)
        if (frame.m_apExtraScenes[i] == &scene)
            return i;
    return -1;
}

void ShadowMapRenderer::RenderSunShadowMask(TFrameDescr& frame)
{
    RenderDevice* pDev = g_pRenderDevice;
    Engine* pEngine = g_pEngine;
    if (!pDev || !pEngine || g_hWhiteBuffer < 0)
        return;
    RenderDevice& dev = *pDev;
    const int32_t p = pEngine->m_nRenderParity & 1;
    dev.SetRenderTarget(0, g_hWhiteBuffer);
    dev.SetRenderTarget(-1, pEngine->m_hMainDepth);
    dev.SetViewport(&frame.m_aViewport[p]);
    // The mask starts from this colour, which stays wherever neither a cascade nor an indoor mask
    // draws.
    dev.ClearColor(-1, 0xFFFF0000u);
    const ShadowCascades& drawn = GetDrawnShadowCascades(p);
    if (SceneShadowParam(frame, p) > 0.0f && g_abSunShadows[p] && m_Sun.m_hDepth >= 0) {
        TSceneDescr* pRemembered = pEngine->m_pCurrentScene;
        const int32_t n = std::min(m_anCascadeScenes[p], frame.m_nExtraScenes);
        // Goes from the farthest cascade to the nearest. With n = 4, i runs 3, 2, 1, 0 while k
        // runs 2, 3, 4, 5 and the last argument of ApplySunCascade 0.8, 0.6, 0.4, 0.2. A skipped
        // cascade still advances k, so k stays tied to i.
        for (int32_t i = n - 1, k = 2; i >= 0; --i, ++k) {
            TSceneDescr& scene = *frame.m_apExtraScenes[i];
            // The scene's build may still be collecting casters, and its queue must not be read
            // before that is done.
            TAV::WaitForTask(&scene, false);
            // What the cascade's collection left for this thread (shader selections, buffer and
            // mesh uploads) is served before its casters are drawn.
            RunRenderThreadWork();
            RenderQueue* pQueue = scene.m_pQueue.get();
            const bool bEmpty = !pQueue || pQueue->GetDrawBucket(3).m_Entries.empty();
            // With terrain shadows on, the cascade is drawn even when its queue holds no casters.
            // With them off, billboards in its patches are enough to keep it.
            if (bEmpty && !g_nShadowFromTerrain.m_nValue &&
                !(g_nRenderBillboardShadows.m_nValue &&
                  GetRendererServices().Sky().HasBillboardsInPatches(scene)))
                continue;
            // The bias grows with the group: at 250 percent the group numbers -1, 0, 1, 2 give
            // scales of 0.4, 1, 2.5 and 6.25. It has to be set before RenderShadowMap draws the
            // queue. The number comes from the drawn copy, not from the layout a build may be
            // changing.
            if (pQueue)
                pQueue->m_fDepthBiasScale =
                    std::pow(float(std::max(drawn.m_nMultiplier, 100)) / 100.0f, float(drawn.m_aCascades[i].m_nGroup));
            pEngine->SetCurrentScene(&scene);
            RenderShadowMap(0, scene, true);
            // Must come before the next RenderShadowMap, which clears the map in m_Sun that all
            // cascades share.
            ApplySunCascade(drawn.m_aCascades[i], scene, scene.m_pFrameConstants[p], frame.m_aViewport[p],
                            m_Sun.m_hDepth, k, float(i + 1) / float(n + 1));
        }
        pEngine->SetCurrentScene(pRemembered);
    }
    if (g_nEnableIndoorMasks.m_nValue == 1 && pEngine->m_pCurrentScene && pEngine->m_pCurrentScene->m_pQueue) {
        RenderQueue& queue = *pEngine->m_pCurrentScene->m_pQueue;
        dev.SetRenderTarget(0, g_hWhiteBuffer);
        for (int32_t nMode : {2, 3}) {
            queue.m_nOverride = nMode;
            queue.DrawQueueBucket(queue.GetDrawBucket(2), 1, 2);
        }
        // The override is kept in the queue, so it goes back to 0 before anything else draws from
        // it.
        queue.m_nOverride = 0;
    }
    dev.ResolveRenderTarget(g_hWhiteBuffer, nullptr);
}

int32_t GetShadowMapTexture()
{
    Engine* pEngine = g_pEngine;
    if (g_hWhiteBuffer >= 0 && pEngine && g_nEnableDeferredShadow.m_nValue && pEngine->m_pCurrentScene &&
        pEngine->m_pFrameToRender) {
        const int32_t p = pEngine->m_nRenderParity & 1;
        // The cascades had to pass these tests too. When one fails, the caller gets the red
        // texture instead of the mask.
        if (g_abSunShadows[p] && g_afShadowRange[p] > 0.0f && SceneShadowParam(*pEngine->m_pFrameToRender, p) > 0.0f)
            return g_hWhiteBuffer;
    }
    if (!g_pTextureManager)
        return -1;
    // Ids belong to the manager that gave them out: asked again when the manager changes.
    static TextureManager* s_pManager = nullptr;
    static TextureId s_nRed = -1;
    if (s_nRed < 0 || s_pManager != g_pTextureManager) {
        s_pManager = g_pTextureManager;
        s_nRed = g_pTextureManager->GetTexture("CommonAssets/System/red.dds", 2);
    }
    return g_pTextureManager->GetDeviceTexture(s_nRed);
}

void UpdateShadowMapTargets(int32_t hMainTarget)
{
    if (!g_pRenderDevice)
        return;
    // The first call makes the renderer, whose constructor already sizes the targets from the
    // engine's main target; the update below then rebuilds only if the given target differs in
    // size.
    if (!g_pShadowMapRenderer)
        g_pShadowMapRenderer = new ShadowMapRenderer();
    g_pShadowMapRenderer->UpdateTargets(hMainTarget);
}

void DestroyShadowMapRenderer()
{
    // The defaulted destructor does not call ReleaseTargets, so this has to come before the
    // delete.
    if (g_pShadowMapRenderer)
        g_pShadowMapRenderer->ReleaseTargets();
    delete g_pShadowMapRenderer;
    g_pShadowMapRenderer = nullptr;
    ClearSunShadowShaderCache();
}

namespace {

// The deferred scenes' sun-shadow mask: drawn by the renderer, when there is one, while indoor
// masks or deferred shadows are on.
class SunShadowMaskPass : public IDrawPass {
public:
    const char* GetName() const override { return "sun shadow mask"; }
    void Draw(const DrawPassArgs& args) override
    {
        if (g_pShadowMapRenderer && args.m_pFrame &&
            (g_nEnableIndoorMasks.m_nValue == 1 || g_nEnableDeferredShadow.m_nValue))
            g_pShadowMapRenderer->RenderSunShadowMask(*args.m_pFrame);
    }
};

}  // namespace

void InstallSunShadowMask()
{
    // Static, because the registry is given its address and the pass has to outlive this call.
    static SunShadowMaskPass s_pass;
    GetDrawPasses().Register(DrawStep::SunShadowMask, &s_pass);
}

}  // namespace GX
