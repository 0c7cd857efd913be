// The render engine's frame on the main thread: prepare, draw, the scene steps and present, present cancellation, screenshots, the frame's render targets, display gamma and the fog-of-war upload.
#include "Gx/Render/gxEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxCodeRenderObj.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObjGC.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ShellState.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTime.h"
#include "Tav/Terminal/tmWindow.h"

namespace ORB {
extern LuaInt g_nInterfaceInScreenshot;
}  // namespace ORB

namespace GX {

// These three change only when PresentFrame really shows a frame, so while presents are cancelled
// they keep the times of the last picture shown.
ORB::LuaInt g_nGameTimePresented("gx.GameTimePresented", nullptr, 0, false);
ORB::LuaInt g_nAnimTimePresented("gx.AnimTimePresented", nullptr, 0, false);
ORB::LuaInt g_nPreciseTicksPresented("gx.PreciseTicksPresented", nullptr, 0, false);
ORB::LuaInt g_nResumeFailedRender("gx.ResumeFailedRender", nullptr, 0, false);
// Gamma in thousandths, so 1000 stands for 1.0 and leaves the picture as it is.
ORB::LuaInt g_nDisplayGamma("gx.DisplayGamma", nullptr, 1000, false);
// Percentage of each side of the main target; UpdateReflectionTargets rounds the result up to a
// multiple of four.
ORB::LuaInt g_nReflectionRenderTargetSize("gx.ReflectionRenderTargetSize", nullptr, 30, false);

static ORB::LuaInt g_nSkipMainScene("gx.SkipMainScene", nullptr, 0, false);
// In thousandths: -500 gives a bias of -0.5.
static ORB::LuaInt g_nMipmapLodBias("gx.MipmapLodBias", nullptr, 0, false);
// Allows the copy made before the sorted kinds are drawn. It also keeps the scene copy target
// alive while water refraction is off.
ORB::LuaInt g_nSecondCopyScene("gx.SecondCopyScene", nullptr, 1, false);
ORB::LuaInt g_nForceSceneCopy("gx.ForceSceneCopy", nullptr, 0, false);
ORB::LuaInt g_nRefractionRenderTargetSize("gx.RefractionRenderTargetSize", nullptr, 50, false);
static ORB::LuaInt g_nRenderSkyInReflection("gx.RenderSkyInReflection", nullptr, 1, false);
ORB::LuaInt g_nEnableDeferredReflection("gx.EnableDeferredReflection", nullptr, 0, false);

namespace {

// Consecutive failed frames before the failure is cleared. The counter goes up before the test, so
// the 66th failed frame is the one that goes on to draw.
constexpr int32_t kFailedFramesToResume = 66;

// Relies on row vectors, with the translation in row 3, and on the three rotation rows being
// perpendicular. A uniform scale is undone as well: a row (2, 0, 0) has squared length 4, so its
// entry becomes 2 * 0.25 = 0.5.
void InverseView(const TAV::Matrix44& v, TAV::Matrix44& out)
{
    // Rows of the rotation divided by their squared length, transposed; then the negated
    // rotated translation.
    out = TAV::Matrix44::Identity();
    for (int r = 0; r < 3; ++r) {
        const float q = v(r, 0) * v(r, 0) + v(r, 1) * v(r, 1) + v(r, 2) * v(r, 2);
        // A row of zero length gives a column of zeros instead of a division by zero that would
        // spread infinities through the matrix.
        const float f = q != 0.0f ? 1.0f / q : 0.0f;
        for (int c = 0; c < 3; ++c)
            out(c, r) = v(r, c) * f;
    }
    // Uses the rotation part already inverted in out, so it has to follow the loop above.
    for (int c = 0; c < 3; ++c)
        out(3, c) = -(v(3, 0) * out(0, c) + v(3, 1) * out(1, c) + v(3, 2) * out(2, c));
    out(0, 3) = out(1, 3) = out(2, 3) = 0.0f;
    out(3, 3) = 1.0f;
}

void StoreMatrix(float (&dst)[16], const TAV::Matrix44& m)
{
    std::memcpy(dst, m.m, sizeof(dst));
}

// A negative handle gives the sample count of a default RenderTargetDesc, so callers need not
// check that the target exists.
int32_t ReflectionMultisample(int32_t hTarget)
{
    RenderTargetDesc desc;
    if (hTarget >= 0)
        g_pRenderDevice->GetRenderTargetDesc(hTarget, &desc);
    return desc.m_nMultisample;
}

}  // namespace

// ---- Main thread ----

void Engine::RenderFrame()
{
    // Runs one turn of the loop: finish or start a build, prepare the device state, then draw and
    // present. It returns without drawing while paused, while the device has failed, or when there
    // is no frame to show.
    if (!m_pFrameDescr || !g_pRenderDevice)
        return;
    // A requested step lets one frame through the pause, and the flag is cleared just below so the
    // next call stops here again. The short sleep keeps a paused loop from spinning.
    if (m_bPaused.load() && !m_bStepFrame.load()) {
        SleepMs(1);
        return;
    }
    m_bStepFrame = false;
    if (g_pRenderDevice->IsRenderFailed()) {
        ++m_nFailedFrames;
        // With the variable at zero the failure is not cleared here, however many frames go by.
        if (!g_nResumeFailedRender.m_nValue || m_nFailedFrames < kFailedFramesToResume)
            return;
        g_pRenderDevice->ClearRenderFailed();
    }
    // Reached by a healthy frame as well, so only failures in an unbroken run add up.
    m_nFailedFrames = 0;
    // Entities the scripts asked to reload rebuild before the next build; a frame built early
    // from their old render data is dropped first.
    if (EntityReloadsPending()) {
        // The build may still be reading the old render data, so it is waited for before the frame
        // is dropped and the entities are rebuilt.
        WaitFrame(true);
        m_pFrameInBuild = nullptr;
        RunEntityReloads();
    }
    StartFrameBuild();
    WaitForMainScene();
    PrepareFrame();
    // PrepareFrame sets this when it takes over the built frame. It returns before that when
    // render objects are recreated or the camera is unusable.
    if (m_pFrameToRender) {
        DrawFrame();
        return;
    }
    // A frame was built but will not be drawn. The build is finished before the pointer is
    // dropped.
    if (m_pFrameInBuild) {
        WaitFrame(true);
        m_pFrameInBuild = nullptr;
    }
    m_pFrameToRender = nullptr;
    // The stamp moves on although nothing was drawn, because PrepareFrame hands it to the render
    // object collector.
    m_nDrawnStamp = m_nPublishedStamp;
}

void Engine::PrepareFrame()
{
    // The draw takes the slot the build has filled. Per-frame arrays are indexed by this parity
    // from here on, and DrawFrame later compares the two parities to see whether the build has
    // moved to another slot.
    m_nRenderParity = m_nBuildParity;
    g_RenderFrame.m_nDrawSlot = m_nRenderParity;
    // Shaders made since the last frame become visible to the building threads.
    if (IShaderCache* pCache = g_pRenderDevice->GetShaderCache())
        pCache->Publish();
    RunRenderThreadWork();
    GetRendererServices().Sky().UpdateSky();
    if (m_pTerrainScene)
        m_pTerrainScene->PrepareFrame(m_nGameTime[m_nRenderParity], m_afCamera[0], m_afCamera[1]);
    GetRendererServices().Sky().UpdateBillboards();
    PollEnvironmentMap();
    UnbindDeviceInputs();
    // Gets the stamp of the last frame finished, not of the one about to be drawn.
    if (m_pRenderObjGC)
        m_pRenderObjGC->Process(int32_t(m_nDrawnStamp));
    // The exchange takes the request exactly once, even if another thread sets it at this moment.
    // Returning here leaves the built frame untaken, so RenderFrame discards it.
    if (m_bRecreateRenderObjects.exchange(false)) {
        RecreateRenderObjects();
        return;
    }
    // A camera position that is not a number would spread into the matrices, so no frame is taken
    // over.
    if (!m_pView || IsNaN3(m_pView->m_Camera.m_Translation))
        return;
    m_pFrameToRender = m_pFrameInBuild;
    RenderDevice& dev = *g_pRenderDevice;
    // Uploads the first 640 bytes of the block, the part shared by the frame; SetCurrentScene
    // uploads the 544 bytes after it for each scene.
    if (m_pFrameToRender && m_hFrameCB >= 0)
        dev.UpdateConstantBuffer(m_hFrameCB, 640, &m_pFrameToRender->m_aConstants[m_nRenderParity]);
    ApplySamplerDefaults();
    // Has to come before the reflection and scene copy updates, since both derive their size from
    // the main target.
    UpdateMainTargets();
    UpdateReflectionTargets();
    UpdateSceneCopyTarget();
    if (g_nRenderDeferred.m_nValue)
        GetRendererServices().Lighting().UpdateDeferredTargets();
    GetRendererServices().Lighting().UpdateShadowMapTargets(m_hMainTarget);
    dev.SetCullMode(0);
    dev.SetDepthState(-1, 5, 1);
    ApplyDisplayGamma();
    // Post-processing chain and colour look-up volume.
    GetRendererServices().PostProcess().PrepareFrame();
    if (m_pFrameToRender)
        GetRendererServices().PostProcess().UpdateColorLUT(
            m_pFrameToRender->m_aConstants[m_nRenderParity].m_aScene[kSvGamma]);
    // The sizes the main view wants of the terrain textures it shows.
    if (m_pFrameToRender && m_pFrameToRender->m_pMainScene && m_pTerrainScene)
        m_pTerrainScene->UpdateTexturePriorities(*m_pFrameToRender->m_pMainScene);
    // The draw resolves the pick against the bucket this frame's build registered into.
    PublishPreciseSelectionBucket();
}

void Engine::DrawFrame()
{
    // Needs the frame that PrepareFrame took over. The reflection is drawn before the main scene,
    // the work for the whole picture is done only for the last view, and presenting comes last
    // because PresentFrame lets go of the frame.
    RenderDevice& dev = *g_pRenderDevice;
    TFrameDescr& frame = *m_pFrameToRender;
    const int32_t nParity = m_nRenderParity;
    const int32_t nView = frame.m_anView[nParity];
    // The device's shader register budget would be set here; every back end ignores it.
    // The passes' work before the view's scenes: the debug text's list opens, the particles'
    // vertices go up, the minimap's objects layer is redrawn.
    GetDrawPasses().BeginFrame(MakeDrawPassArgs(&frame, nullptr, nParity));
    Pump();
    if (frame.m_abReflection[nParity] && m_hReflection >= 0)
        DrawReflectionScene(frame);
    // Also puts the main scene's constants back after the reflection has used its own.
    SetCurrentScene(frame.m_pMainScene);
    ApplySamplerDefaults();
    dev.SetRenderTarget(0, m_hMainTarget);
    RenderScene();
    // Nothing stays bound as a texture while the fog-of-war texture below is updated or replaced.
    UnbindDeviceInputs();
    UploadFogOfWar();
    Pump();
    DrawPasses(DrawStep::PostProcess);
    // The last view finishes the picture for all views, so the viewport opens from its own
    // rectangle to the whole target.
    if (nView == m_nLastView) {
        int32_t w = 0, h = 0;
        dev.GetRenderTargetSize(m_hMainTarget, &w, &h);
        const TAV::Box full(TAV::Point(0, 0), TAV::Point(w, h));
        dev.SetViewport(&full);
    }
    DrawPasses(DrawStep::Text);
    if (nView == 0)
        DrawCodeRenderables(frame);
    if (nView == 0)
        GetRendererServices().DebugAids().DrawShapes(frame);
    Pump();
    if (nView == m_nLastView) {
        // From here on drawing goes to the back buffer, whose size may differ from the main
        // target's, so the viewport is set again from the back buffer.
        CopyMainTargetToBackBuffer();
        int32_t w = 0, h = 0;
        dev.GetRenderTargetSize(dev.GetBackBuffer(), &w, &h);
        const TAV::Box full(TAV::Point(0, 0), TAV::Point(w, h));
        dev.SetViewport(&full);
        // Taken before the interface step, so the picture holds the scene alone; the second call
        // below serves requests that want the interface.
        CaptureScreenshot(false, &frame);
        dev.SetViewport(&frame.m_aViewport[nParity]);
        dev.SetViewport(&full);
        dev.SetDepthState(0, -1, -1);
        Pump();
        DrawPasses(DrawStep::Interface);
        GetRendererServices().DebugAids().DrawGraphs();
        GetRendererServices().DebugAids().DrawCounters();
        CaptureScreenshot(true, &frame);
        ORB::AnswerPixelRequest(0);
    }
    if (IsPreciseSelectionView(nView))
        ReadPreciseSelection(dev);
    DelayedRenderer::Get().Clear(nParity);
    // Equal parities mean the build side still stands on the slot just drawn, so it is waited for
    // before the stamp moves on.
    if (m_nBuildParity == m_nRenderParity)
        WaitFrame(false);
    m_nDrawnStamp = m_nPublishedStamp;
    SetCurrentScene(nullptr);
    Pump();
    // While paused no further build is carried on. Queued render thread work still runs, and the
    // built frame is dropped so that it is not shown after the pause.
    if (m_bPaused.load() && !m_bStepFrame.load() && m_nBuildParity == m_nRenderParity) {
        RunRenderThreadWork();
        m_pFrameInBuild = nullptr;
    } else {
        ContinueFrameBuild();
    }
    Pump();
    PresentFrame();
    ++m_nFramesDrawn;
    m_bEverDrawn = true;
}

void Engine::DrawReflectionScene(TFrameDescr& frame)
{
    RenderDevice& dev = *g_pRenderDevice;
    TSceneDescr& refl = *frame.m_pReflectionScene;
    // The scene's own build task must be done before its queue and matrices are read.
    WaitTask(&refl, true);
    SetCurrentScene(&refl);
    dev.SetRenderTarget(0, m_hReflection);
    // The water plane clips the mirror image through its projection's near plane; back ends
    // with user clip planes are told that the pass is clipped (the sky's draw turns them off).
    dev.SetRasterState(kRasterClipPlanes, 1);
    RenderScene();
    dev.SetRasterState(kRasterClipPlanes, 0);
    // The passes inside RenderScene may have bound other targets, so the reflection is bound again
    // before its samples are resolved.
    dev.SetRenderTarget(0, m_hReflection);
    dev.ResolveRenderTarget(m_hReflection, nullptr);
    // Clears the inputs the mirror scene left behind before the main scene starts binding its own.
    UnbindDeviceInputs();
    Pump();
}

void Engine::RenderScene()
{
    // Draws the scene chosen by SetCurrentScene; the target must be bound already. Solid things
    // come first, then water, then the blended kinds, because the later steps may read or blend
    // over what is already there.
    TSceneDescr* pScene = m_pCurrentScene;
    if (!pScene || !g_pRenderDevice)
        return;
    // The debug switch skips every scene except reflections, so the mirror image can be looked at
    // on its own.
    if (!(pScene->m_nFlags & kSceneReflection) && g_nSkipMainScene.m_nValue)
        return;
    TSceneDescr& scene = *pScene;
    BeginScene(scene);
    DrawSceneGround(scene);
    DrawSceneSky(scene);
    Pump();
    scene.m_pQueue->DrawQueueKind(kQueueOpaque);
    DrawSceneWater(scene);
    CopySceneUnderSortedKinds(scene);
    DrawSceneLaterBuckets(scene);
    if (scene.m_nFlags & kSceneMain)
        DrawPasses(DrawStep::EditorBrush, &scene);
    ResolveSceneSelection(scene);
    ++m_nDrawnScenes;
}

void Engine::BeginScene(TSceneDescr& scene)
{
    RenderDevice& dev = *g_pRenderDevice;
    // Only the main scene is written with sRGB conversion; a reflection turns it off, so the state
    // is set anew for each scene.
    dev.SetSRGBWrite((scene.m_nFlags & kSceneMain) != 0);
    // A deferred scene gets neither the main depth buffer nor a clear here; its own pass step
    // handles the targets.
    if (!(scene.m_nFlags & kSceneDeferred)) {
        dev.SetRenderTarget(-1, m_hMainDepth);
        // The stencil starts from 0 because ResolveSceneSelection later reads selection ids out of
        // it.
        dev.ClearDepthStencil(1.0f, 0);
        // The clear colour shows wherever the sky, drawn after the terrain, leaves the
        // background uncovered.
        dev.ClearColor(-1, scene.m_uClearColor);
    }
    Pump();
}

void Engine::DrawSceneGround(TSceneDescr& scene)
{
    if (scene.m_nFlags & kSceneDeferred) {
        Pump();
        DrawPasses(DrawStep::DeferredScene, &scene);
    } else {
        DrawPasses(DrawStep::ForwardTerrain, &scene);
    }
}

void Engine::DrawSceneSky(TSceneDescr& scene)
{
    // The mirror scene turns clipping off for the sky alone and back on afterwards, so the queues
    // drawn later are clipped again. Leaving early keeps clipping as DrawReflectionScene set it.
    const bool bReflection = (scene.m_nFlags & kSceneReflection) != 0;
    if (bReflection && !g_nRenderSkyInReflection.m_nValue)
        return;
    // The sky stands beyond the water plane that clips the mirror image.
    RenderDevice& dev = *g_pRenderDevice;
    if (bReflection)
        dev.SetRasterState(kRasterClipPlanes, 0);
    // SetCurrentScene made the scene's block the current one.
    GetRendererServices().Sky().RenderSky(scene.m_pFrameConstants[m_nRenderParity]);
    if (bReflection)
        dev.SetRasterState(kRasterClipPlanes, 1);
}

void Engine::DrawSceneWater(TSceneDescr& scene)
{
    // Reflections draw no water, so a mirror image does not contain another one. The scene copy
    // has to be made before the water step, and is skipped when no water is visible unless it is
    // forced.
    if (!(scene.m_nFlags & kSceneMain) || !m_pTerrainScene)
        return;
    // The water refracts the scene drawn so far.
    if (g_nRenderWater.m_nValue && GetRenderSwitches().m_bWaterRefraction &&
        (g_nForceSceneCopy.m_nValue || m_pTerrainScene->IsWaterVisible(m_nRenderParity)))
        CopySceneToTarget();
    Pump();
    DrawPasses(DrawStep::Water, &scene);
}

void Engine::CopySceneUnderSortedKinds(TSceneDescr& scene)
{
    // The sorted kinds may read the scene under them, water included.
    RenderQueue& queue = *scene.m_pQueue;
    // Overwrites the copy the water used, which is no longer needed once the water is drawn. With
    // both buckets empty nothing would read it, so the blit is saved.
    if (g_nSecondCopyScene.m_nValue && (!queue.GetDrawBucket(kQueueEarlyBlend).m_Entries.empty() ||
                                        !queue.GetDrawBucket(kQueueOwnBucket).m_Entries.empty()))
        CopySceneToTarget();
}

void Engine::DrawSceneLaterBuckets(TSceneDescr& scene)
{
    RenderDevice& dev = *g_pRenderDevice;
    RenderQueue& queue = *scene.m_pQueue;
    queue.DrawQueueKind(kQueueEarlyBlend);
    // Multisampling is on only for the transparent kind, the sorted grass and the late blend; the
    // early blend and the own bucket are drawn without it.
    dev.SetMultisample(true);
    queue.DrawQueueKind(kQueueTransparent);
    if (scene.m_nFlags & kSceneDeferred)
        DrawPasses(DrawStep::SortedGrass, &scene);
    queue.DrawQueueKind(kQueueLateBlend);
    dev.SetMultisample(false);
    queue.DrawQueueKind(kQueueOwnBucket);
}

void Engine::ResolveSceneSelection(TSceneDescr& scene)
{
    // The pick of a forward main scene: its stencil holds the selection ids (the resolve only
    // clears the result while precise selection is off).
    if (!(scene.m_nFlags & kSceneMain) || (scene.m_nFlags & kSceneDeferred))
        return;
    // Without a frame, view 0 is assumed.
    const int32_t nView = m_pFrameToRender ? m_pFrameToRender->m_anView[m_nRenderParity & 1] : 0;
    // The first half lets the call through for every view while the feature is off, so that an old
    // result is cleared; while it is on, only the selection view resolves.
    if (!ORB::g_nEnablePreciseSelection.m_nValue || IsPreciseSelectionView(nView))
        ResolvePreciseSelection();
}

void Engine::DrawPasses(DrawStep eStep, TSceneDescr* pScene)
{
    // Steps that belong to the whole frame, such as the text or the interface, come without a
    // scene.
    GetDrawPasses().Draw(eStep, MakeDrawPassArgs(m_pFrameToRender, pScene, m_nRenderParity));
}

void Engine::SetCurrentScene(TSceneDescr* pScene)
{
    // Without a scene the constants fall back to the engine's own block, so nothing goes on
    // reading those of a scene that has been drawn.
    if (!pScene) {
        m_pCurrentScene = nullptr;
        CurrentFrameConstantsMark::Set(m_pFrameConstants);
        return;
    }
    m_pCurrentScene = pScene;
    const int32_t nParity = m_nRenderParity;
    // Each scene has one block per parity, so writing here leaves the other slot's block alone.
    FrameConstants& c = pScene->m_pFrameConstants[nParity];
    const TAV::Matrix44& v = pScene->m_mView[nParity];
    const TAV::Matrix44& p = pScene->m_mProj[nParity];
    TAV::Matrix44 inv, vp, vpInv;
    InverseView(v, inv);
    // View before projection, as row vectors require.
    TAV::Matrix44::Multiply(v, p, vp);
    // A singular product, for example from an empty projection, stores the identity instead of
    // undefined values.
    if (!TAV::Matrix44::Inverse(vp, vpInv))
        vpInv = TAV::Matrix44::Identity();
    StoreMatrix(c.m_aMatrices[kMxView], v);
    StoreMatrix(c.m_aMatrices[kMxViewInverse], inv);
    StoreMatrix(c.m_aMatrices[kMxViewProjection], vp);
    StoreMatrix(c.m_aMatrices[kMxViewProjectionInverse], vpInv);
    StoreMatrix(c.m_aMatrices[kMxProjection], p);
    StoreMatrix(c.m_aMatrices[kMxLightView], pScene->m_mPassA[nParity]);
    StoreMatrix(c.m_aMatrices[kMxLightProjection], pScene->m_mPassB[nParity]);
    // Continues where PrepareFrame's 640 byte upload ends. A missing constant buffer only skips
    // the upload; the block is still marked as current below.
    if (m_hSceneCB >= 0 && g_pRenderDevice)
        g_pRenderDevice->UpdateConstantBuffer(m_hSceneCB, 544, reinterpret_cast<const uint8_t*>(&c) + 640);
    CurrentFrameConstantsMark::Set(&c);
}

void Engine::DrawScreenQuad(const TAV::Box& rect)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    // Falls back to the target bound in slot 0 when there is no engine or main target, so the quad
    // is still scaled to a real size.
    const int32_t hTarget = g_pEngine && g_pEngine->m_hMainTarget >= 0 ? g_pEngine->m_hMainTarget : pDevice->GetRenderTarget(0);
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(hTarget, &w, &h);
    GetScreenQuadCache().Draw(*pDevice, rect, w, h);
}

void Engine::DrawFrameViewportQuad()
{
    // Outside a draw the frame description stands in for the frame; with neither, nothing is
    // drawn.
    const TFrameDescr* pFrame = m_pFrameToRender ? m_pFrameToRender : m_pFrameDescr;
    if (pFrame)
        DrawScreenQuad(pFrame->m_aViewport[m_nRenderParity & 1]);
}

void Engine::PresentFrame()
{
    TFrameDescr* pFrame = m_pFrameToRender;
    // Without a frame the device would be told to skip its present; every back end ignores it.
    if (!pFrame || pFrame->m_anView[m_nRenderParity] != m_nLastView)
        return;
    const int32_t nParity = m_nRenderParity;
    bool bCancelled = false;
    {
        // The flag is copied out so that the lock is not held during Present, which may block; a
        // cancel from the game thread need not wait for it.
        std::lock_guard<std::mutex> lock(m_Cancel.m_Lock);
        bCancelled = m_Cancel.m_bRenderingCancelled;
    }
    if (!bCancelled) {
        g_pRenderDevice->Present();
        g_nGameTimePresented.Set(m_nGameTime[nParity]);
        g_nAnimTimePresented.Set(m_nRealTime[nParity]);
        g_nPreciseTicksPresented.Set(NowMs());
    }
    // Counts suppressed frames too.
    m_nFramesPresented.fetch_add(1);
    // A suppressed present still ends the frame for the game thread, which keeps its pace.
    ORB::OnFramePresented();
    // A cancel from the game thread lands wholly before or after this update, never inside it.
    std::lock_guard<std::mutex> lock(m_Cancel.m_Lock);
    // Counted frames go before the resume time. With one frame left, this call brings the count to
    // 0 and still suppresses the next present; the call after that decides by the time.
    if (m_Cancel.m_nSkipFrames > 0) {
        --m_Cancel.m_nSkipFrames;
        m_Cancel.m_bRenderingCancelled = true;
    } else {
        // Suppressed while the game time has not reached the resume time: a signed difference,
        // so a pause of any length suppresses until it has passed.
        const ORB::GameSession* pSession = ORB::g_pGameSession;
        const int32_t nGame = pSession ? pSession->GetGameTime() : 0;
        const bool bStopped = !pSession || pSession->IsTimeStopped();
        // With a resume time of 5000, a game time of 4900 leaves 100 and stays suppressed, while
        // 5000 leaves 0 and lifts it. Stopped time or a missing session also lifts it, since the
        // resume time might never be reached.
        m_Cancel.m_bRenderingCancelled = !bStopped && m_Cancel.m_nResumeGameTime - nGame > 0;
    }
    // RenderFrame tests this pointer, so a presented frame is not drawn a second time.
    m_pFrameToRender = nullptr;
}

void Engine::CancelRendering(int32_t nMs)
{
    // Without a session the time counts from 0. The flag is set at once, so the next present is
    // suppressed even when nMs is 0.
    const int32_t nGame = ORB::g_pGameSession ? ORB::g_pGameSession->GetGameTime() : 0;
    std::lock_guard<std::mutex> lock(m_Cancel.m_Lock);
    m_Cancel.m_nResumeGameTime = nGame + nMs;
    m_Cancel.m_bRenderingCancelled = true;
}

void Engine::CancelRenderingSkipFrames(int32_t nCount)
{
    std::lock_guard<std::mutex> lock(m_Cancel.m_Lock);
    // A shorter request does not cut a longer one: with 5 frames left, asking for 3 changes
    // nothing and asking for 8 sets 8. A resume time set earlier stays in force after the frames
    // are used up.
    if (nCount <= 0 || (m_Cancel.m_bRenderingCancelled && m_Cancel.m_nSkipFrames >= nCount))
        return;
    m_Cancel.m_nSkipFrames = nCount;
    m_Cancel.m_bRenderingCancelled = true;
}

void Engine::ResumeRendering(int32_t nCount)
{
    std::lock_guard<std::mutex> lock(m_Cancel.m_Lock);
    // Drops the resume time, so only the frame count can still hold the picture back; a count of 0
    // lets the next present through.
    m_Cancel.m_nResumeGameTime = 0;
    m_Cancel.m_nSkipFrames = nCount;
    m_Cancel.m_bRenderingCancelled = nCount > 0;
}

void Engine::ApplyScreenshotSampleOffset(TFrameDescr& frame, TSceneDescr& main, const TAV::Box& rect)
{
    // Works on the slot being built, before it is drawn. The sample mark starts at 0 and is set
    // only after the shift is applied, which is how CaptureScreenshot tells a shifted frame from
    // an earlier one.
    const int32_t nParity = m_nBuildParity;
    frame.m_auSample[nParity] = 0;
    ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    // The flag is tested before the lock is taken, so frames without a request pay only for one
    // atomic read.
    if (!m_pDefaultView || !request.m_bPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    const int32_t w = rect.max.x - rect.min.x, h = rect.max.y - rect.min.y;
    if (request.m_nKind != 1 || w <= 0 || h <= 0)
        return;
    // Clip space spans two units across the view; its y grows upwards, the picture's downwards.
    View& view = main.m_View[nParity];
    // An offset of half a pixel in a view 1000 wide moves the image by 2 * 0.5 / 1000 = 0.001 clip
    // units.
    view.m_vProjOffset[0] += 2.0f * request.m_fOffsetX / float(w);
    view.m_vProjOffset[1] -= 2.0f * request.m_fOffsetY / float(h);
    view.Update();
    // SetCurrentScene reads the scene's own projection, so the rebuilt matrix has to be copied
    // there or the shift would not reach the shaders.
    main.m_mProj[nParity] = view.m_mProj;
    frame.m_auSample[nParity] = request.m_uSample;
}

void Engine::CaptureScreenshot(bool bWithInterface, const TFrameDescr* pFrame)
{
    // DrawFrame calls this twice, before and after the interface, and the request is served by the
    // call that matches its wish. Other requests stay pending.
    ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    if (!request.m_bPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    if (request.m_bWithInterface != bWithInterface)
        return;
    if (request.m_nKind == 1) {
        // A frame built before the sample was asked for is not shifted: the next one is.
        if (pFrame && pFrame->m_auSample[m_nRenderParity] != request.m_uSample)
            return;
        AccumulateScreenshot();
        // Cleared after the sample has been added, so whoever sees the flag drop can ask for the
        // next one.
        request.m_bPending.store(false, std::memory_order_release);
        return;
    }
    if (request.m_nKind != 0)
        return;
    const TAV::Box& rect = request.m_Rect;
    // An empty or reversed rectangle means the whole picture, passed on as null.
    const bool bWhole = rect.max.x <= rect.min.x || rect.max.y <= rect.min.y;
    SaveScreenshot(request.m_sPath.c_str(), request.m_nWidth, request.m_nHeight, request.m_nQuality, bWithInterface,
                   request.m_bAlpha, bWhole ? nullptr : &rect);
    // The lock is held through the save because the path and the rectangle are read straight from
    // the request.
    request.m_bPending.store(false, std::memory_order_release);
}

void Engine::RecreateRenderObjects()
{
    Flush(false);
    if (m_pRenderObjGC)
        m_pRenderObjGC->Collect();
    GetRendererServices().Lighting().ResetShaderCaches();
}

void Engine::BeginDirectFrame()
{
    if (!g_pRenderDevice)
        return;
    // Prepares drawing straight to the back buffer, without a built frame or main target. Depth is
    // switched off and unbound, and gamma and queued render thread work are handled here because
    // PrepareFrame does not run.
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetCullMode(0);
    dev.SetDepthState(0, -1, -1);
    dev.SetRenderTarget(-1, -1);
    ApplyDisplayGamma();
    RunRenderThreadWork();
    const int32_t hBack = dev.GetBackBuffer();
    dev.SetRenderTarget(0, hBack);
    int32_t w = 0, h = 0;
    dev.GetRenderTargetSize(hBack, &w, &h);
    const TAV::Box full(TAV::Point(0, 0), TAV::Point(w, h));
    dev.SetViewport(&full);
    dev.ClearColor(-1, 0xFF000000u);
}

void Engine::EndDirectFrame()
{
    // Only requests that include the interface are served in a direct frame, as there is no scene
    // picture to take without it.
    DrawPasses(DrawStep::Interface);
    GetRendererServices().DebugAids().DrawCounters();
    CaptureScreenshot(true);
}

void Engine::RunRenderThreadWork()
{
    // The qualified name is needed: without it the member would call itself without end.
    GX::RunRenderThreadWork();
}

void Engine::DropRenderThreadWork(bool bDropEnvMapName)
{
    GX::DropRenderThreadWork(bDropEnvMapName);
}

// ---- Device steps of the frame ----

void Engine::UnbindDeviceInputs()
{
    // The handle -1 unbinds a slot. Left bound, a texture could still be read while the same
    // surface is drawn into or updated.
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetVertexBuffer(0, -1, 0, 0);
    dev.SetVertexBuffer(1, -1, 0, 0);
    dev.SetIndexBuffer(-1, 0);
    for (int32_t i = 0; i < 16; ++i)
        dev.SetTexture(i, -1, 0);
}

void Engine::ApplySamplerDefaults()
{
    g_pRenderDevice->SetDefaultAnisotropy(g_nAnisotropy.m_nValue);
    g_pRenderDevice->SetDefaultLodBias(float(g_nMipmapLodBias.m_nValue) / 1000.0f);
}

void Engine::ApplyDisplayGamma()
{
    // Runs every frame, so the work is done only when the variable has changed.
    if (g_nDisplayGamma.m_nValue == m_nLastGamma)
        return;
    m_nLastGamma = g_nDisplayGamma.m_nValue;
    const float fGamma = float(m_nLastGamma) / 1000.0f;
    // Windowed the shaders apply it; full-screen the display's ramp does.
    if (!(m_pfnIsFullscreen ? m_pfnIsFullscreen() : TAV::Terminal::IsFullscreen())) {
        m_fShaderGamma = fGamma;
        return;
    }
    TAV::Terminal::GammaRamp ramp;
    BuildDisplayGammaRamp(fGamma, ramp);
    TAV::Terminal::SetFullscreenGammaRamp(&ramp);
    if (TAV::Terminal::IsWindowVisible())
        TAV::Terminal::InitGammaRamp(TAV::Terminal::GetFullscreenGammaRamp());
}

void BuildDisplayGammaRamp(float fGamma, TAV::Terminal::GammaRamp& ramp)
{
    for (int32_t i = 0; i < 256; ++i) {
        // The curve is scaled to 65536 and rounded. With gamma 1, entry 128 becomes 32897, while
        // entry 255 reaches 65536.5 and is clamped to 65535; without the clamp it would not fit in
        // 16 bits.
        const double fValue = std::pow(double(i) / 255.0, double(fGamma)) * 65536.0 + 0.5;
        const uint16_t uEntry = uint16_t(std::clamp(fValue, 0.0, 65535.0));
        for (auto& channel : ramp.m_Values)
            channel[i] = uEntry;
    }
}

void Engine::UpdateReflectionTargets()
{
    RenderDevice& dev = *g_pRenderDevice;
    // Checked each frame, so switching reflections off frees the targets at the next prepare, and
    // DrawFrame then skips the mirror scene.
    if (!GetRenderSwitches().m_bWaterReflection) {
        ReleaseReflectionTargets();
        return;
    }
    int32_t w = 0, h = 0;
    dev.GetRenderTargetSize(m_hMainTarget, &w, &h);
    const int64_t nPercent = g_nReflectionRenderTargetSize.m_nValue;
    // Takes the percentage and rounds up to a multiple of 4: 1366 at 30 percent gives 409, then
    // 412. The 64-bit product cannot overflow, and the minimum of 4 leaves at least one pixel for
    // the quarter-size targets.
    const auto Side = [&](int32_t n) { return int32_t(std::clamp<int64_t>((int64_t(n) * nPercent / 100 + 3) & ~3, 4, 16384)); };
    const int32_t nW = Side(w), nH = Side(h);
    if (m_hReflection >= 0) {
        int32_t rw = 0, rh = 0;
        dev.GetRenderTargetSize(m_hReflection, &rw, &rh);
        // Only a change of size rebuilds the targets; all of them are released together because
        // the smaller ones follow the same size.
        if (rw == nW && rh == nH)
            return;
        ReleaseReflectionTargets();
    }
    if (w < 1 || h < 1)
        return;
    // Takes the main target's sample count, since colour and depth bound together need matching
    // counts.
    m_hReflection = CreateDeviceTarget(TAV::StrID("reflection"), nW, nH, 2, 9, ReflectionMultisample(m_hMainTarget));
    if (m_hReflection < 0)
        return;
    // The deferred reflection fills its own depth; the forward one shares the main depth buffer.
    if (g_nEnableDeferredReflection.m_nValue)
        m_hReflectionDepth = CreateDeviceTarget(TAV::StrID("reflection_depth"), nW, nH, 1, 29, ReflectionMultisample(m_hReflection));
    // The sides are multiples of 4, so the division is exact: 576 gives 144.
    m_hReflectionSmall = CreateDeviceTarget(TAV::StrID("reflection_small"), nW / 4, nH / 4, 2, 9, ReflectionMultisample(m_hReflection));
    m_hReflectionSmallTemp = CreateDeviceTarget(TAV::StrID("reflection_small (temp)"), nW / 4, nH / 4, 2, 9, ReflectionMultisample(m_hReflection));
}

void Engine::ReleaseReflectionTargets()
{
    ReleaseDeviceHandle(m_hReflection);
    ReleaseDeviceHandle(m_hReflectionSmall);
    ReleaseDeviceHandle(m_hReflectionSmallTemp);
    ReleaseDeviceHandle(m_hReflectionDepth);
}

void Engine::UpdateSceneCopyTarget()
{
    RenderDevice& dev = *g_pRenderDevice;
    // The copy serves both the water and the sorted kinds, so it goes only when neither wants it.
    if (!GetRenderSwitches().m_bWaterRefraction && !g_nSecondCopyScene.m_nValue) {
        if (m_hSceneCopy >= 0)
            dev.ReleaseResource(m_hSceneCopy);
        m_hSceneCopy = -1;
        return;
    }
    int32_t w = 0, h = 0;
    dev.GetRenderTargetSize(m_hMainTarget, &w, &h);
    // Truncated, not rounded: a side of 1365 at 50 percent gives 682. The size check below
    // compares with this same value, so an unchanged size keeps the target.
    const int32_t nW = int32_t(int64_t(w) * g_nRefractionRenderTargetSize.m_nValue / 100);
    const int32_t nH = int32_t(int64_t(h) * g_nRefractionRenderTargetSize.m_nValue / 100);
    if (m_hSceneCopy >= 0) {
        int32_t cw = 0, ch = 0;
        dev.GetRenderTargetSize(m_hSceneCopy, &cw, &ch);
        if (cw == nW && ch == nH)
            return;
        dev.ReleaseResource(m_hSceneCopy);
        m_hSceneCopy = -1;
    }
    if (nW < 1 || nH < 1)
        return;
    // Format 4 is preferred, with 3 as the fallback where the device lacks it.
    m_hSceneCopy = CreateDeviceTarget(TAV::StrID("scene_copy"), nW, nH, 2, dev.IsFormatSupported(4, 0x100) ? 4 : 3);
}

void Engine::CopySceneToTarget()
{
    // Without a copy target the call does nothing, so the draw steps need not check for one.
    if (m_hSceneCopy < 0 || !m_pFrameToRender || !g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    int32_t w = 0, h = 0, cw = 0, ch = 0;
    dev.GetRenderTargetSize(m_hMainTarget, &w, &h);
    dev.GetRenderTargetSize(m_hSceneCopy, &cw, &ch);
    if (w < 1 || cw < 1)
        return;
    // One scale for both axes: the copy's height was truncated on its own.
    const double fScale = double(cw) / double(w);
    // Copies only the current view's rectangle. With a main target 1920 wide and a copy 960 wide,
    // a viewport from (960, 0) to (1920, 1080) lands at (480, 0) with size 480 x 540.
    const TAV::Box& r = m_pFrameToRender->m_aViewport[m_nRenderParity & 1];
    const int32_t nW = r.max.x - r.min.x, nH = r.max.y - r.min.y;
    const auto Scaled = [fScale](int32_t n) { return int32_t(double(n) * fScale); };
    dev.Blit(m_hSceneCopy, 0, 0, Scaled(r.min.x), Scaled(r.min.y), Scaled(nW), Scaled(nH), m_hMainTarget, 0, 0,
             r.min.x, r.min.y, nW, nH, 1);
}

void Engine::CopyMainTargetToBackBuffer()
{
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t hBack = dev.GetBackBuffer();
    // When the scene was drawn straight into the back buffer there is nothing to copy.
    if (m_hMainTarget == hBack || m_hMainTarget < 0)
        return;
    dev.SetRenderTarget(0, m_hMainTarget);
    // The samples are resolved first so that the blit reads the finished picture; it stretches
    // when the two sizes differ.
    dev.ResolveRenderTarget(m_hMainTarget, nullptr);
    int32_t w = 0, h = 0, bw = 0, bh = 0;
    dev.GetRenderTargetSize(m_hMainTarget, &w, &h);
    dev.GetRenderTargetSize(hBack, &bw, &bh);
    dev.Blit(hBack, 0, 0, 0, 0, bw, bh, m_hMainTarget, 0, 0, 0, 0, w, h, 1);
    dev.SetRenderTarget(0, hBack);
    // The depth buffer belongs to the main target and may not match the back buffer's size, so it
    // is unbound for the interface.
    dev.SetRenderTarget(-1, -1);
}

bool Engine::UpdateFogOfWarVisualization(const uint8_t* pGrid, int32_t nWidth, int32_t nHeight, int32_t nFadeTime)
{
    // Sides above 4096 are refused too, and a refused grid leaves the last accepted one in place.
    if (!pGrid || nWidth <= 0 || nWidth != nHeight || nWidth > 4096) {
        g_LogGX.Printf("UpdateFogOfWarVisualization: the grid must be square, 8-bit and not empty (%d x %d)\n", nWidth,
                       nHeight);
        return false;
    }
    // The grid is copied, so the caller may reuse its buffer on return. A second call before the
    // upload replaces the first.
    m_FogOfWar.m_Grid.assign(pGrid, pGrid + size_t(nWidth) * size_t(nHeight));
    m_FogOfWar.m_nSide = nWidth;
    m_FogOfWar.m_nFadeTime = nFadeTime;
    m_FogOfWar.m_nFadeStart = m_nRealTime[m_nBuildParity];
    m_FogOfWar.m_bPending = true;
    return true;
}

void Engine::UploadFogOfWar()
{
    FogOfWarUpload& fog = m_FogOfWar;
    if (!fog.m_bPending)
        return;
    // Cleared before the texture is created, so a failed creation is not tried again until a new
    // grid arrives.
    fog.m_bPending = false;
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t n = fog.m_nSide;
    if (n != fog.m_nTextureSide || fog.m_hTexture < 0) {
        if (fog.m_hTexture >= 0)
            dev.ReleaseResource(fog.m_hTexture);
        fog.m_hTexture = dev.CreateTexture(n, n, 1, 3, 0x800);
        fog.m_nTextureSide = fog.m_hTexture >= 0 ? n : 0;
        // A new size starts with an empty history, since old texels would no longer line up with
        // the grid.
        fog.m_Texels.assign(fog.m_hTexture >= 0 ? size_t(n) * size_t(n) : 0, 0u);
        if (fog.m_hTexture < 0) {
            // Without a texture the feature switches itself off through its variable.
            g_nEnableFogOfWar.Set(0);
            return;
        }
    }
    // The weights add up to 20, which the fixed-point division below relies on.
    static const int32_t kWeights[3][3] = {{1, 3, 1}, {3, 4, 3}, {1, 3, 1}};
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            uint32_t uSum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t sx = x + dx, sy = y + dy;
                    // Cells outside the grid count as 0 and the divisor stays 20, so the edges
                    // darken: a corner in a grid full of 255 gets 11 * 255 = 2805, which comes out
                    // as 140.
                    if (sx >= 0 && sy >= 0 && sx < n && sy < n)
                        uSum += uint32_t(kWeights[dy + 1][dx + 1]) * fog.m_Grid[size_t(sy) * size_t(n) + size_t(sx)];
                }
            // Multiplying by 52428 and shifting by 20 divides by just over 20. The largest sum, 20
            // * 255 = 5100, gives 254, and its product still fits in 32 bits.
            const uint32_t uValue = (uSum * 52428u) >> 20;
            uint32_t& texel = fog.m_Texels[size_t(y) * size_t(n) + size_t(x)];
            // The newest value goes into the low byte and older ones move up, so a texel holds the
            // last four uploads: 254 followed by 128 gives 0x0000FE80.
            texel = (texel << 8) | (uValue & 0xFFu);
        }
    }
    dev.UpdateTexture(fog.m_hTexture, 0, 0, 0, 0, n, n, n * 4, fog.m_Texels.data());
    // Only the grid is emptied; the texels stay because the next upload shifts them.
    fog.m_Grid.clear();
}

void Engine::Pump()
{
    // Called between the draw steps so that the window keeps answering during a long frame;
    // without a window there are no messages to handle.
    if (!TAV::Terminal::HasWindow())
        return;
    if (!TAV::Terminal::PumpMessages())
        ORB::OnQuitMessage();
}

int64_t Engine::Ticks() const
{
    // A replacement clock must count in the same unit, since NowMs divides by 100 to get
    // milliseconds.
    return m_pfnTicks ? m_pfnTicks() : int64_t(TAV::GetTime(100000));
}

void Engine::SleepMs(int32_t nMs) const
{
    if (m_pfnSleepMs)
        m_pfnSleepMs(nMs);
    else
        PLAT::SleepMs(uint32_t(std::max(nMs, 0)));
}

int32_t Engine::NowMs() const
{
    // 250000 ticks give 2500 ms.
    return int32_t(Ticks() / 100);
}

}  // namespace GX
