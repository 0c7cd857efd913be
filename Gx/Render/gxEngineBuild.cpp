// The render engine's frame build: the six static tasks on the CPU task queue, their bookkeeping and the early start, and the build of the frame description, its scenes and their constants on the workers.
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
#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObjGC.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSceneConstants.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ShellState.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTime.h"
#include "Tav/Terminal/tmWindow.h"

namespace ORB {
extern LuaInt g_nGxBillboardDistanceModifier;
}  // namespace ORB

namespace GX {

ORB::LuaInt g_nMaxFps("gx.MaxFps", nullptr, 0, false);
static ORB::LuaInt g_nSpeculativeAdvanceTime("gx.SpeculativeAdvanceTime", nullptr, 400, false);
static ORB::LuaInt g_nDistanceModifierView0("gx.DistanceModifierView0", nullptr, 100, false);
static ORB::LuaInt g_nDistanceModifierView1("gx.DistanceModifierView1", nullptr, 100, false);
// The particle budget's margin below gx.MaxParticles; the particle renderer reads it too.
ORB::LuaInt g_nParticleGuardBand("gx.ParticleGuardBand", nullptr, 1000, false);

namespace {

// The build's six static tasks; each calls one operation of the engine.
class BuildBeginTask : public TAV::Task {
public:
    void Run() override
    {
        if (g_pEngine)
            g_pEngine->BuildBegin();
    }
    void OnQueued() override
    {
        if (g_pEngine)
            g_pEngine->OnFrameTaskQueued();
    }
};

class BuildMainSceneTask : public TAV::Task {
public:
    void Run() override
    {
        if (g_pEngine)
            g_pEngine->BuildMainScene();
    }
    bool OnFinished() override
    {
        if (m_bQueueTail.exchange(false)) {
            if (g_pEngine)
                g_pEngine->PushFrameTailTasks();
        }
        return true;
    }
    std::atomic<bool> m_bQueueTail{false};
};

class EngineStepTask : public TAV::Task {
public:
    explicit EngineStepTask(void (Engine::*pfnStep)()) : m_pfnStep(pfnStep) {}
    void Run() override
    {
        if (g_pEngine)
            (g_pEngine->*m_pfnStep)();
    }

private:
    void (Engine::*m_pfnStep)();
};

BuildBeginTask g_BuildBeginTask;
BuildMainSceneTask g_BuildMainSceneTask;
EngineStepTask g_TerrainVisibilityTask(&Engine::UpdateTerrainVisibility);
EngineStepTask g_ShadowScenesTask(&Engine::BuildShadowScenes);
EngineStepTask g_LightScenesTask(&Engine::BuildLightScenes);
EngineStepTask g_FrameStampTask(&Engine::PublishFrameStamp);

// Starts, tail pushes and early-start bookkeeping happen on the main thread and inside task
// completions (which run under the CPU queue's own lock). They are kept lock-free: every flag is
// consumed by one exchange, so exactly one side acts on it.
std::mutex g_StartLock;  // orders the main thread's starts against each other only

uint32_t NextStamp(uint32_t uStamp, uint32_t uStep)
{
    const uint32_t u = uStamp + uStep;
    return u ? u : 1;
}

}  // namespace

void Engine::WaitTask(TAV::Task* pTask, bool bSleepOnly)
{
    if (bSleepOnly && TAV::g_CPUTaskQueue.GetWorkerCount() == 0)
        bSleepOnly = false;
    TAV::WaitForTask(pTask, bSleepOnly);
}

bool Engine::IsNaN3(const float* p)
{
    return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
}

void MirrorViewInWater(View& view, float fLevel)
{
    // Every axis mirrored in z is a reflection; turning the up axis over as well keeps a proper
    // rotation, so the winding of the faces stays and the picture comes out upside down.
    float* r = view.m_Camera.m_Rotation;
    for (int32_t i = 0; i < 3; ++i)
        r[3 * i + 2] = -r[3 * i + 2];
    for (int32_t c = 0; c < 3; ++c)
        r[3 + c] = -r[3 + c];
    view.m_Camera.m_Translation[2] = 2.0f * fLevel - view.m_Camera.m_Translation[2];
    view.Update();
}

void ClipProjectionAtWater(const TAV::Matrix44& mView, TAV::Matrix44& mProj, float fLevel)
{
    // The plane z = level in camera space, positive above the water: the world plane
    // (0, 0, 1, -level) through the inverse view.
    TAV::Matrix44 inv;
    if (!TAV::Matrix44::Inverse(mView, inv))
        return;
    const float world[4] = {0.0f, 0.0f, 1.0f, -fLevel};
    float c[4];
    for (int32_t i = 0; i < 4; ++i)
        c[i] = inv(i, 0) * world[0] + inv(i, 1) * world[1] + inv(i, 2) * world[2] + inv(i, 3) * world[3];
    // The eye must lie below the plane: only then can the near plane become the water plane.
    if (c[3] >= 0.0f)
        return;
    // The far corner of the frustum on the plane's side, in camera space.
    TAV::Matrix44 projInv;
    if (!TAV::Matrix44::Inverse(mProj, projInv))
        return;
    const float corner[4] = {c[0] > 0.0f ? 1.0f : c[0] < 0.0f ? -1.0f : 0.0f,
                             c[1] > 0.0f ? 1.0f : c[1] < 0.0f ? -1.0f : 0.0f, 1.0f, 1.0f};
    float q[4];
    for (int32_t j = 0; j < 4; ++j)
        q[j] = corner[0] * projInv(0, j) + corner[1] * projInv(1, j) + corner[2] * projInv(2, j) +
               corner[3] * projInv(3, j);
    const float fCq = c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
    const float fWq = mProj(0, 3) * q[0] + mProj(1, 3) * q[1] + mProj(2, 3) * q[2] + mProj(3, 3) * q[3];
    if (fCq == 0.0f)
        return;
    // Depth 0 (the near plane) now lies on the water: what is below it is clipped.
    for (int32_t i = 0; i < 4; ++i)
        mProj(i, 2) = c[i] * (fWq / fCq);
}


// ---- Task bookkeeping ----

void Engine::OnFrameTaskQueued()
{
    m_nQueuedFrameTasks.fetch_add(1);
}

void Engine::OnFrameTaskFinished()
{
    if (m_nQueuedFrameTasks.fetch_sub(1) != 1 || !m_bStartBuildWhenIdle.exchange(false))
        return;
    if (m_nPendingRenderRequests.exchange(0) != 0)
        return;
    StartBuildLocked(false);
}

void Engine::StartBuildLocked(bool bSetTailFlag)
{
    m_nBuildParity ^= 1;
    g_RenderFrame.m_nPrepareSlot = m_nBuildParity;
    DelayedRenderer::Get().SetBuildParity(m_nBuildParity);
    m_pFrameInBuild = m_pFrameDescr;
    TFrameDescr& frame = *m_pFrameDescr;
    ResetSceneParity(*frame.m_pMainScene);
    ResetSceneParity(*frame.m_pReflectionScene);
    frame.m_abReflection[m_nBuildParity] = false;
    frame.m_nLights.store(0);
    frame.m_anCodeRenderables[m_nBuildParity] = 0;
    ResetCodeRenderables(m_nBuildParity);
    SetCodeRenderBuildParity(m_nBuildParity);
    if (bSetTailFlag)
        g_BuildMainSceneTask.m_bQueueTail = true;
    TAV::g_CPUTaskQueue.Push(&g_BuildBeginTask);
    TAV::Task* pBegin = &g_BuildBeginTask;
    TAV::g_CPUTaskQueue.Push(&g_BuildMainSceneTask, &pBegin, 1);
}

void Engine::StartFrameBuild()
{
    std::lock_guard<std::mutex> lock(g_StartLock);
    if (m_pFrameInBuild || !m_pFrameDescr)
        return;
    StartBuildLocked(true);
}

void Engine::RequestEarlyFrameBuild()
{
    // The flag first: a task finishing meanwhile takes it and starts the build; otherwise, with
    // nothing outstanding, the build starts here.
    m_bStartBuildWhenIdle = true;
    if (m_nQueuedFrameTasks.load() != 0 || !m_bStartBuildWhenIdle.exchange(false))
        return;
    if (m_nPendingRenderRequests.exchange(0) != 0)
        return;
    StartBuildLocked(false);
}

void Engine::PushFrameTailTasks()
{
    TAV::g_CPUTaskQueue.Push(&g_ShadowScenesTask);
    TAV::Task* pPrev = &g_ShadowScenesTask;
    TAV::g_CPUTaskQueue.Push(&g_LightScenesTask, &pPrev, 1);
    pPrev = &g_LightScenesTask;
    TAV::g_CPUTaskQueue.Push(&g_FrameStampTask, &pPrev, 1);
    pPrev = &g_FrameStampTask;
    if (m_pFrameInBuild)
        TAV::g_CPUTaskQueue.Push(m_pFrameInBuild, &pPrev, 1);
}

void Engine::ContinueFrameBuild()
{
    if (m_nBuildParity != m_nRenderParity) {
        // An early build runs: its tail may queue now. The main-scene task queues it when it
        // finishes; when it has finished already the flag is still ours to take.
        g_BuildMainSceneTask.m_bQueueTail = true;
        while (g_BuildMainSceneTask.m_bQueueTail.load()) {
            if (g_BuildMainSceneTask.IsIdle()) {
                if (g_BuildMainSceneTask.m_bQueueTail.exchange(false))
                    PushFrameTailTasks();
                break;
            }
            std::this_thread::yield();
        }
        return;
    }
    RunRenderThreadWork();
    std::lock_guard<std::mutex> lock(g_StartLock);
    StartBuildLocked(true);
}

void Engine::WaitFrame(bool bCancelEarlyStart)
{
    if (!m_pFrameInBuild)
        return;
    if (bCancelEarlyStart)
        m_bStartBuildWhenIdle = false;
    TFrameDescr& frame = *m_pFrameInBuild;
    WaitTask(&g_BuildMainSceneTask, false);
    WaitTask(frame.m_pMainScene, true);
    WaitTask(frame.m_pReflectionScene, true);
    WaitTask(&g_ShadowScenesTask, false);
    for (int32_t i = 0; i < frame.m_nExtraScenes && i < kFrameExtraScenes; ++i)
        WaitTask(frame.m_apExtraScenes[i], true);
    WaitTask(&g_FrameStampTask, true);
    WaitTask(&g_TerrainVisibilityTask, true);
    WaitTask(&frame, true);
}

// ---- Build (workers) ----

void Engine::BuildBegin()
{
    TFrameDescr& frame = *m_pFrameDescr;
    const int32_t nParity = m_nBuildParity;
    int64_t nDelta = 0;
    const bool bCycleStart = m_nBuildView >= m_nLastView;
    if (bCycleStart) {
        const int64_t nNow = Ticks();
        nDelta = nNow - m_nBuildTime;
        m_nBuildTime = nNow;
        if (g_nMaxFps.m_nValue > 0) {
            const int64_t nWait = 100000 / g_nMaxFps.m_nValue - nDelta;
            if (nWait >= 1 && nWait <= 99999) {
                SleepMs(int32_t(nWait / 100));
                nDelta += nWait;
                m_nBuildTime += nWait;
            }
        }
        m_nBuildView = 0;
        ++m_nCycles;
        const int32_t nViews = m_pViewsLayout ? std::max(1, m_pViewsLayout->GetViewCount()) : 1;
        m_nLastView = nViews - 1;
        UpdateFrameTimes(NowMs());
        m_nFrameStamp = NextStamp(m_nFrameStamp & ~0x3FFu, 1024);
        if (m_pViewsLayout)
            m_pViewsLayout->UpdateCameras(nDelta > 100000 ? 1.0f : float(nDelta) * 0.00001f);
    } else {
        m_nGameTime[nParity] = m_nGameTime[nParity ^ 1];
        m_nRealTime[nParity] = m_nRealTime[nParity ^ 1];
        ++m_nBuildView;
    }

    // Viewport.
    int32_t nMainW = 0, nMainH = 0;
    if (g_pRenderDevice && m_hMainTarget >= 0)
        g_pRenderDevice->GetRenderTargetSize(m_hMainTarget, &nMainW, &nMainH);
    TAV::Box rect;
    if (m_pViewsLayout) {
        const TAV::Box& vp = m_pViewsLayout->GetViewport(m_nBuildView);
        const int32_t w = vp.max.x - vp.min.x > 0 ? vp.max.x - vp.min.x : nMainW;
        const int32_t h = vp.max.y - vp.min.y > 0 ? vp.max.y - vp.min.y : nMainH;
        rect = TAV::Box(TAV::Point(vp.min.x, vp.min.y), TAV::Point(vp.min.x + w, vp.min.y + h));
    } else {
        rect = TAV::Box(TAV::Point(0, 0), TAV::Point(nMainW, nMainH));
    }
    frame.m_aViewport[nParity] = rect;
    frame.m_aSceneRect[nParity] = rect;
    frame.m_anView[nParity] = m_nBuildView;
    m_afDistanceModifier[0] = float(g_nDistanceModifierView0.m_nValue) * 0.01f;
    m_afDistanceModifier[1] = float(g_nDistanceModifierView1.m_nValue) * 0.01f;

    // Camera: a view whose camera is not a number falls back to view 0's.
    if (m_pViewsLayout) {
        View* pView = &m_pViewsLayout->GetGxView(m_nBuildView);
        if (!pView->m_Camera.IsValid() || IsNaN3(pView->m_Camera.m_Translation))
            pView = &m_pViewsLayout->GetGxView(0);
        m_pView = pView;
    }
    ApplyView();
    // Cursor picking casts through the current view's camera just applied.
    if (m_pViewsLayout && m_pView && m_nBuildView == m_pViewsLayout->GetCurrentView())
        GetRendererServices().CursorPicking().UpdateCursor(*m_pViewsLayout, *m_pView);
    // The build's objects under the mouse ray take selection ids.
    BeginPreciseSelectionFrame(m_pView);
    UpdateSceneConstants();
    if (m_pDefaultView && m_pFrustum)
        m_pFrustum->FromView(*m_pDefaultView);
    m_fBillboardDistanceScale = float(nMainH) * float(ORB::g_nGxBillboardDistanceModifier.m_nValue) / 768.0f;

    // Main scene.
    TSceneDescr& main = *frame.m_pMainScene;
    int32_t nFlags = kSceneMain | kSceneMainMark;
    if (g_nRenderDeferred.m_nValue)
        nFlags |= kSceneDeferred;
    SetSceneFlags(main, nFlags);
    if (m_pViewsLayout)
        ORB::SceneParams::CopyFrom(frame.m_SceneParams, m_pViewsLayout->GetSceneParams(m_nBuildView));
    main.m_pSceneParams = &frame.m_SceneParams;
    if (m_pDefaultView) {
        main.m_View[nParity] = *m_pDefaultView;
        main.m_Frustum[nParity].FromView(*m_pDefaultView);
        for (int c = 0; c < 3; ++c) {
            main.m_afCamera[c] = m_pDefaultView->m_Camera.m_Translation[c];
            main.m_afCameraParity[nParity][c] = main.m_afCamera[c];
        }
        main.m_mView[nParity] = m_pDefaultView->m_mView;
        main.m_mProj[nParity] = m_pDefaultView->m_mProj;
        main.m_pQueue->m_fViewAngle = std::tan(0.5f * m_pDefaultView->m_fFovX);
    }
    ApplyScreenshotSampleOffset(frame, main, rect);
    std::memcpy(m_afCamera, main.m_afCamera, sizeof(m_afCamera));
    m_pBuildMainScene = &main;
    main.m_uClearColor = m_nClearColor;

    // Patches within the sun's shadow range are near (the terrain's shadow-patch count); water
    // whose surface lies above the eye is seen from below and does not count as visible.
    main.m_fNearDistance = std::max(m_fShadowRange, 0.0f);
    main.m_afWaterHeightLimit[nParity] = main.m_afCameraParity[nParity][2];

    // Terrain patches of the main scene.
    frame.m_fNearestPatch = FLT_MAX;
    if (m_pTerrainScene) {
        m_pTerrainScene->SelectPatches(main, nParity);
        for (const TerrainPatch& patch : main.m_Patches[nParity])
            frame.m_fNearestPatch = std::min(frame.m_fNearestPatch, std::sqrt(patch.m_fDist2));
    }

    // Reflection scene.
    TSceneDescr& refl = *frame.m_pReflectionScene;
    refl.m_pSceneParams = &frame.m_SceneParams;
    SetSceneFlags(refl, (g_nRenderDeferred.m_nValue && g_nEnableDeferredReflection.m_nValue)
                            ? (kSceneReflection | kSceneDeferred)
                            : kSceneReflection);

    TAV::g_CPUTaskQueue.Push(&g_TerrainVisibilityTask);

    // Particle thinning for the next frame.
    const int32_t nView = m_nBuildView & 1;
    const int32_t n = m_anViewParticles[nView];
    const int32_t nLimit = g_nMaxParticles.m_nValue - g_nParticleGuardBand.m_nValue;
    m_nParticleThinning = GetRendererServices().Particles().BeginFrame(n, nLimit);
    m_anViewParticles[nView] = 0;

    // The sun cascades' layout for this build.
    if (g_nEnableDeferredShadow.m_nValue)
        GetRendererServices().Lighting().BeginShadowFrameBuild(nParity);
}

void Engine::UpdateFrameTimes(int32_t nNowMs)
{
    const int32_t nParity = m_nBuildParity;
    ORB::GameSession* pSession = ORB::g_pGameSession;
    if (!pSession) {
        m_nRealTime[nParity] = nNowMs;
        m_nGameTime[nParity] = 0;
        return;
    }
    int32_t nElapsed = 0;
    if (!m_bPaused.load() && !pSession->IsTimeStopped())
        nElapsed = std::clamp(nNowMs - pSession->GetRealTime(), 0, int32_t(g_nSpeculativeAdvanceTime.m_nValue));
    m_nRealTime[nParity] = pSession->GetRealTime() + nElapsed;
    m_nGameTime[nParity] =
        pSession->GetGameTime() + int32_t(int64_t(nElapsed) * pSession->GetTimeFactor() / 1000);
}

void Engine::BuildMainScene()
{
    TSceneDescr& main = *m_pFrameDescr->m_pMainScene;
    if (!m_pTerrainScene)
        return;
    if (main.IsIdle())
        TAV::HoldTask(&main);
    BeginSceneBuild(main);
    BuildReflectionScene();
}

void Engine::BuildReflectionScene()
{
    TFrameDescr& frame = *m_pFrameDescr;
    const int32_t nParity = m_nBuildParity;
    frame.m_abReflection[nParity] = false;
    float fLevel = 0.0f;
    // Only the water pass reads the mirror image: without it there is none to make.
    if (!m_pTerrainScene || !GetRenderSwitches().m_bWaterReflection || !g_nRenderWater.m_nValue ||
        !m_pTerrainScene->GetVisibleWaterLevel(nParity, fLevel))
        return;
    const TSceneDescr& main = *frame.m_pMainScene;
    // An eye at or below the surface sees no mirror image.
    if (!(main.m_afCameraParity[nParity][2] > fLevel))
        return;
    TSceneDescr& refl = *frame.m_pReflectionScene;
    View& view = refl.m_View[nParity];
    view = main.m_View[nParity];
    MirrorViewInWater(view, fLevel);
    refl.m_Frustum[nParity].FromView(view);
    for (int32_t c = 0; c < 3; ++c) {
        refl.m_afCamera[c] = view.m_Camera.m_Translation[c];
        refl.m_afCameraParity[nParity][c] = refl.m_afCamera[c];
    }
    refl.m_mView[nParity] = view.m_mView;
    refl.m_mProj[nParity] = view.m_mProj;
    ClipProjectionAtWater(view.m_mView, refl.m_mProj[nParity], fLevel);
    refl.m_uClearColor = m_nClearColor;
    // The mirror image is small: no patch of it needs full detail.
    refl.m_fNearDistance = 0.0f;
    refl.m_pQueue->m_fViewAngle = main.m_pQueue->m_fViewAngle;
    if (refl.IsIdle())
        TAV::HoldTask(&refl);
    m_pTerrainScene->SelectPatches(refl, nParity);
    BeginSceneBuild(refl);
    frame.m_abReflection[nParity] = true;
}

void Engine::BeginSceneBuild(TSceneDescr& scene)
{
    const int32_t nParity = m_nBuildParity;
    scene.m_nCollected = 0;
    TSceneDescr* pPrevious = m_pCollectingScene;
    m_pCollectingScene = &scene;
    SetSceneFlags(scene, scene.m_nFlags);

    m_Collect.m_uFrameStamp = m_nFrameStamp;
    m_Collect.m_nBuildParity = nParity;
    m_Collect.m_anRealTime[nParity] = m_nRealTime[nParity];
    m_Collect.m_anGameTime[nParity] = m_nGameTime[nParity];
    m_Collect.m_fDistanceModifier = m_afDistanceModifier[m_nBuildView & 1];
    m_Collect.m_nView = m_nBuildView;
    m_Collect.m_pScene = &scene;
    std::memcpy(m_Collect.m_afCamera, scene.m_afCameraParity[nParity], sizeof(m_Collect.m_afCamera));
    g_RenderFrame.m_nView = m_nBuildView;
    g_RenderFrame.m_nViewCount = m_nLastView + 1;
    g_RenderFrame.m_nTime = m_nRealTime[nParity];
    std::memcpy(g_RenderFrame.m_afCamera, m_Collect.m_afCamera, sizeof(g_RenderFrame.m_afCamera));

    if (m_pTerrainScene) {
        const bool bMain = (scene.m_nFlags & kSceneMain) != 0;
        if (bMain)
            m_Collect.m_bRefraction.store(false, std::memory_order_relaxed);
        // The mirror image shows only what stands near water.
        const uint32_t uPass = bMain ? kCollectMain : (scene.m_nFlags & kSceneReflection) ? kCollectVisibilityGrid : 0u;
        m_pTerrainScene->PushMapObjects(m_Collect, scene, nParity, m_nBuildView, uPass);
        // The water in view is the main view's; the other scenes of the build leave it alone.
        if (bMain)
            m_pTerrainScene->UpdateWaterVisibility(scene, nParity);
        // An object drawn with the water needs the water pass even where no patch holds water.
        if (bMain && m_Collect.m_bRefraction.load(std::memory_order_relaxed))
            m_pTerrainScene->SetWaterVisible(nParity);
    }

    scene.m_pQueue->QueueSortTasks(&scene);
    m_nFrameStamp = NextStamp(m_nFrameStamp, 1);
    m_pCollectingScene = pPrevious;
}

void Engine::BuildShadowScenes()
{
    if (!m_pTerrainScene)
        return;
    // The extra scenes are rebuilt every frame: the sun's cascades are numbered from the first
    // one, and the lights' shadow views (BuildLightScenes) follow them.
    for (TSceneDescr* pScene : m_pFrameDescr->m_apExtraScenes)
        ResetSceneParity(*pScene);
    m_pFrameDescr->m_nExtraScenes = 0;
    GetRendererServices().Lighting().BuildCascadeScenes(*m_pFrameDescr);
}

void Engine::BuildLightScenes()
{
    if (m_pFrameDescr)
        GetRendererServices().Lighting().CollectLightShadowViews(*m_pFrameDescr);
}

void Engine::PublishFrameStamp()
{
    if (m_nBuildView >= m_nLastView)
        m_nPublishedStamp = m_nFrameStamp;
}

void Engine::UpdateTerrainVisibility() {}

void Engine::UpdateSceneConstants()
{
    if (!m_pViewsLayout)
        return;
    const int32_t nParity = m_nBuildParity;
    FrameConstants* pBlock = m_pFrameInBuild ? &m_pFrameInBuild->m_aConstants[nParity] : m_pFrameConstants;
    if (!pBlock)
        return;
    SceneConstantsInput in;
    in.m_pParams = &m_pViewsLayout->GetSceneParams(m_nBuildView < 0 ? m_pViewsLayout->GetCurrentView() : m_nBuildView);
    in.m_nGameTime = m_nGameTime[nParity];
    in.m_nRealTime = m_nRealTime[nParity];
    in.m_fShaderGamma = m_fShaderGamma;
    if (m_pRealmMap)
        in.m_MapSize = m_pRealmMap->GetSize();
    // The horizon's water: the level at the map's origin.
    if (m_pRealmTerrain)
        in.m_nWaterLevel = m_pRealmTerrain->GetWaterHeight(TAV::Point(0, 0));
    in.m_pCurrentView = m_pView;
    in.m_pDefaultView = m_pDefaultView;
    const SceneConstantsResult r = ComputeSceneConstants(in, *pBlock);
    m_fShadowRange = r.m_fShadowRange;
    m_fShadowRangeSq = r.m_fShadowRangeSq;
    m_nClearColor = r.m_uClearColor;
    m_nWindIntensity = r.m_nWindIntensity;
    if (m_pView && m_pView->m_fFar != float(r.m_nFarZ)) {
        m_pView->m_fFar = float(r.m_nFarZ);
        ApplyView();
    }
    if (r.m_bSwitchEnvironmentMap)
        SetEnvironmentMap(r.m_sEnvironmentMap.c_str());
    pBlock->UpdateWind(g_nWindGameTime.m_nValue != 0 ? m_nGameTime[nParity] : m_nRealTime[nParity]);
}

void Engine::WaitForMainScene()
{
    WaitTask(&g_BuildMainSceneTask, true);
    if (m_pFrameInBuild)
        WaitTask(m_pFrameInBuild->m_pMainScene, true);
    WaitTask(&g_TerrainVisibilityTask, true);
}

}  // namespace GX
