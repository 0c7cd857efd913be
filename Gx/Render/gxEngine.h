// The render engine: one object per process that builds frame descriptions on the CPU task queue and draws them on the main thread, with its lifetime from window and device to shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxObjectCollect.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crTasks.h"

struct lua_State;

namespace ORB {
struct GameObject;
class IMap;
class ISceneRenderer;
class IWorldRenderer;
class Terrain;
class ViewsLayout;
}  // namespace ORB

namespace TAV::Terminal {
struct GammaRamp;
}

namespace GX {

enum EngineTexture : int32_t;
class ISky;
class IShaderCache;
class RenderDevice;
class RenderObj;
class RenderObjGC;
class ITerrainFrame;

// The present cancellation the scripts drive from the game thread and the present reads and
// rewrites on the main thread; the fields change only under m_Lock.
struct PresentCancel {
    int32_t m_nResumeGameTime = 0;
    int32_t m_nSkipFrames = 0;
    bool m_bRenderingCancelled = false;
    std::mutex m_Lock;

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_nResumeGameTime = 0;
        m_nSkipFrames = 0;
        m_bRenderingCancelled = false;
    }
};

// The fog-of-war grid the scripts hand over, uploaded by the next drawn frame.
struct FogOfWarUpload {
    std::vector<uint8_t> m_Grid;  // side x side cells
    int32_t m_nSide = 0;
    int32_t m_nFadeTime = 0;      // ms
    int32_t m_nFadeStart = 0;     // real time of the build when handed over
    bool m_bPending = false;
    int32_t m_hTexture = -1;
    int32_t m_nTextureSide = 0;
    std::vector<uint32_t> m_Texels;  // the last four uploads per cell, newest in the low byte
};

class Engine : public IFrameTaskCounter {
public:
    Engine();
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Lifetime ----
    // The window, then the device of config.GraphicsApi (an unknown name logs one line and
    // OpenGL is used), then AttachDevice. False leaves no window or device behind.
    bool InitDevice();
    // The device-lifetime resources on a device that is not initialised yet; the engine owns it
    // from here (also on failure, which deletes it).
    bool AttachDevice(RenderDevice* pDevice);
    // The same resources on the initialised device in g_pRenderDevice, which stays its
    // owner's (the shell's default renderer opens window and device).
    bool AdoptDevice();
    // The frame objects: frustum, frame description, render-object collector.
    void Create();
    void Boot();
    // Releases everything in a fixed order; the destructor calls it.
    void Shutdown();
    // The main render target and depth buffer for gx.SceneWidth/Height; every frame.
    void UpdateMainTargets();
    // "scene_copy", the scene the water refracts: a share (gx.RefractionRenderTargetSize) of the
    // main target while water refraction is on or gx.SecondCopyScene is set, else none; every
    // frame.
    void UpdateSceneCopyTarget();
    // Copies the drawn frame's viewport rectangle of the main target into the same rectangle of
    // "scene_copy", scaled by the copy's share of the main target's width; nothing without a
    // copy or a frame.
    void CopySceneToTarget();
    void SetViewsLayout(ORB::ViewsLayout* pLayout);
    void ApplyView();
    // Waits for a build under way and forgets it, drops pending render-thread work and collects
    // detached render objects.
    void Flush(bool bDropPending);
    // The terrain scene of a realm; both null when the realm is left.
    void ChangeRealm(ORB::Terrain* pTerrain, ORB::IMap* pMap);
    // Any thread: a later request before the first is applied replaces it.
    void RequestVideoMode(int32_t nWidth, int32_t nHeight, int32_t nFrequency, bool bFullscreen, bool bVSync);
    // Applies a pending video mode; returns the device's lost-device answer.
    int32_t OnDeviceReset();
    // 0 nothing requested or applied, 1 pending, 2 the last change failed.
    int32_t GetVideoModeState();
    // The render object an object should have now; null when none may be made yet.
    RenderObj* CreateRenderObject(ORB::GameObject* pObject, RenderObj* pOld);

    // ---- Frame ----
    void RenderFrame();
    void WaitFrame(bool bCancelEarlyStart);
    void StartFrameBuild();
    void RequestEarlyFrameBuild();
    void ContinueFrameBuild();
    void PushFrameTailTasks();
    void PrepareFrame();
    void DrawFrame();
    void RenderScene();
    void SetCurrentScene(TSceneDescr* pScene);
    void PresentFrame();
    void BeginDirectFrame();
    void EndDirectFrame();
    // Serves a pending screenshot request of that stage. With the frame being drawn, an
    // accumulation sample waits for a frame whose build applied its sub-pixel offset.
    void CaptureScreenshot(bool bWithInterface, const TFrameDescr* pFrame = nullptr);
    // A pending accumulation sample shifts the main scene's projection of this build.
    void ApplyScreenshotSampleOffset(TFrameDescr& frame, TSceneDescr& main, const TAV::Box& rect);
    // The cached screen quad over a rectangle of the main target (the bound target without an
    // engine); the Direct3D 9 copy pass calls it too.
    static void DrawScreenQuad(const TAV::Box& rect);
    // DrawScreenQuad over the viewport of the frame drawn now.
    void DrawFrameViewportQuad();
    void RecreateRenderObjects();
    void RunRenderThreadWork();
    void DropRenderThreadWork(bool bDropEnvMapName);

    // Build tasks (workers).
    void BuildBegin();
    void UpdateFrameTimes(int32_t nNowMs);
    void BuildMainScene();
    // After the main scene: while water reflection is on and the main view shows water, the
    // main camera mirrored in the water nearest it, its patches and the objects near water.
    void BuildReflectionScene();
    void BeginSceneBuild(TSceneDescr& scene);
    void BuildShadowScenes();
    void BuildLightScenes();
    void PublishFrameStamp();
    void UpdateTerrainVisibility();
    // The build view's scene parameters into the build parity's frame block, the clear colour,
    // shadow range, wind intensity, far clip, environment-map schedule, wind and clouds.
    void UpdateSceneConstants();

    // Script controls.
    void CancelRendering(int32_t nMs);
    void CancelRenderingSkipFrames(int32_t nCount);
    void ResumeRendering(int32_t nCount);
    // An 8-bit square grid; anything else is refused with a report and the last grid stays.
    // Scene loading, behind the shell's asset-load operations: BeginLoading once when a map is
    // to be loaded (releases the atlas pages and every state's render data, reads the atlas
    // indexes under szAtlasRoot and starts their page reads, queues the packed mesh and
    // animation load with the precache loader collecting; szList is not read), then PollLoading
    // every frame until it answers true: once the page reads, the packed load and the render
    // data of every state are done. The dynamic texture manager is restarted once the pages are.
    void BeginLoading(const char* szList, const char* szAtlasRoot);
    bool PollLoading();
    bool m_bMeshesLoaded = false;
    bool m_bRenderDataMade = false;
    bool m_bLoadingInProgress = false;
    bool m_bLoadingDtmStarted = false;

    bool UpdateFogOfWarVisualization(const uint8_t* pGrid, int32_t nWidth, int32_t nHeight, int32_t nFadeTime);

    // IFrameTaskCounter: inside task completions.
    void OnFrameTaskQueued() override;
    void OnFrameTaskFinished() override;

    // The clock of frame pacing in 10 µs units and the sleep it uses; tests replace them.
    int64_t (*m_pfnTicks)() = nullptr;
    void (*m_pfnSleepMs)(int32_t nMs) = nullptr;
    // Whether the window is full-screen (the display gamma's ramp or shader gamma); tests replace it.
    bool (*m_pfnIsFullscreen)() = nullptr;

    // ---- Fields ----
    float m_fShaderGamma = 1.0f;
    FrameConstants* m_pFrameConstants = nullptr;
    // The shader cache the engine made for its device (null when the device came with one).
    IShaderCache* m_pShaderCache = nullptr;
    ORB::ViewsLayout* m_pViewsLayout = nullptr;
    int32_t m_nBuildView = 0;
    int32_t m_nLastView = 0;
    View* m_pView = nullptr;
    View* m_pDefaultView = nullptr;
    Frustum* m_pFrustum = nullptr;
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};
    ITerrainFrame* m_pTerrainScene = nullptr;
    // The realm's terrain and map the engine draws (both null between realms).
    ORB::Terrain* m_pRealmTerrain = nullptr;
    ORB::IMap* m_pRealmMap = nullptr;
    int64_t m_nBuildTime = 0;  // 10 µs units, start of the last cycle of views
    int32_t m_nGameTime[2] = {0, 0};
    int32_t m_nRealTime[2] = {0, 0};
    float m_afDistanceModifier[2] = {1.0f, 1.0f};
    float m_fBillboardDistanceScale = 1.0f;
    uint32_t m_nClearColor = 0xFF000000u;
    float m_fShadowRange = 0.0f;
    float m_fShadowRangeSq = 0.0f;
    int32_t m_nWindIntensity = 100;
    RenderObjGC* m_pRenderObjGC = nullptr;
    int32_t m_hFrameCB = -1, m_hSceneCB = -1;
    int32_t m_hMainTarget = -1, m_hMainDepth = -1;
    int32_t m_hReflection = -1, m_hReflectionSmall = -1, m_hSceneCopy = -1;
    // The reflection's work copy beside "reflection_small", and the depth target of a deferred
    // reflection.
    int32_t m_hReflectionSmallTemp = -1, m_hReflectionDepth = -1;
    uint32_t m_nFrameStamp = 0;
    TSceneDescr* m_pCurrentScene = nullptr;
    TSceneDescr* m_pCollectingScene = nullptr;
    TSceneDescr* m_pBuildMainScene = nullptr;
    TFrameDescr* m_pFrameDescr = nullptr;
    TFrameDescr* m_pFrameToRender = nullptr;
    TFrameDescr* m_pFrameInBuild = nullptr;
    std::atomic<bool> m_bRecreateRenderObjects{false};
    std::atomic<bool> m_bStepFrame{false};
    std::atomic<bool> m_bPaused{false};
    int32_t m_nCycles = 0;
    PresentCancel m_Cancel;
    uint32_t m_nFramesDrawn = 0;
    std::atomic<uint32_t> m_nFramesPresented{0};
    uint32_t m_nDrawnStamp = 0, m_nPublishedStamp = 0;
    std::atomic<int32_t> m_nQueuedFrameTasks{0};
    std::atomic<bool> m_bStartBuildWhenIdle{false};
    bool m_bBooted = false;
    bool m_bOwnsWindow = false;
    bool m_bOwnsDevice = false;
    int32_t m_nParticleThinning = 0;
    int32_t m_anViewParticles[2] = {0, 0};
    CollectContext m_Collect;
    FogOfWarUpload m_FogOfWar;
    uint32_t m_nDrawnScenes = 0;  // scenes RenderScene drew, for the frame statistics
    // Frame parities: the build's (workers write it) and the draw's (the main thread reads it);
    // equal from PrepareFrame until an early build flips the build's.
    int32_t m_nBuildParity = 0;
    int32_t m_nRenderParity = 0;
    int32_t m_nFailedFrames = 0;  // consecutive frames a failed device refused
    // Render operations whose shader selection was deferred to the render thread; an early build
    // start consumes them instead of starting, so that work runs before the next build.
    std::atomic<int32_t> m_nPendingRenderRequests{0};

private:
    void StartBuildLocked(bool bSetTailFlag);
    // The build's part the draw needs first: the main-scene task, the main scene of the frame in
    // build and the terrain visibility task.
    void WaitForMainScene();
    // Waits for a task; a queue without workers is helped, or nothing would ever run it.
    static void WaitTask(TAV::Task* pTask, bool bSleepOnly);
    static bool IsNaN3(const float* p);
    void UnbindDeviceInputs();
    void ApplySamplerDefaults();
    void ApplyDisplayGamma();
    void UploadFogOfWar();
    void UpdateReflectionTargets();
    void ReleaseReflectionTargets();
    void DrawReflectionScene(TFrameDescr& frame);
    // Runs the passes of a step with the frame drawn and, at the scene steps, the scene.
    void DrawPasses(DrawStep eStep, TSceneDescr* pScene = nullptr);
    // The steps of RenderScene, in its order: sRGB and the forward clears; the deferred path or
    // the forward terrain and horizon; the sky; (the opaque kind); the main scene's water; the
    // copy the sorted kinds read; the later kinds with the sorted grass; (the editor's brush);
    // the forward main scene's pick.
    void BeginScene(TSceneDescr& scene);
    void DrawSceneGround(TSceneDescr& scene);
    void DrawSceneSky(TSceneDescr& scene);
    void DrawSceneWater(TSceneDescr& scene);
    void CopySceneUnderSortedKinds(TSceneDescr& scene);
    void DrawSceneLaterBuckets(TSceneDescr& scene);
    void ResolveSceneSelection(TSceneDescr& scene);
    void CopyMainTargetToBackBuffer();
    void Pump();
    int64_t Ticks() const;
    void SleepMs(int32_t nMs) const;
    int32_t NowMs() const;

    int32_t m_nLastGamma = -1;
    bool m_bEverDrawn = false;
    bool m_bInterfaceInit = false;  // the interface layer's resources were made with this device
};

// The one engine: set by the first engine constructed and cleared by its destructor.
extern Engine* g_pEngine;

// Makes the engine and its window and device; false frees both again and leaves g_pEngine null.
bool CreateRenderEngine();
// Deletes the engine (shut-down included).
void DestroyRenderEngine();
// The shared 4 x 4 textures, made on first use and kept until the engine shuts down; -1 without
// a device.
int32_t CreateDitherTexture();
int32_t CreateRotationNoiseTexture();
// The colour look-up volume the engine makes with its device; -1 when absent.
int32_t GetColorLUTVolume();
// The texels of those textures, row by row.
extern const uint32_t kDitherTexels[16];
extern const uint8_t kRotationNoiseAngles[16];
void GetRotationNoiseTexels(uint32_t (&out)[16]);
// A main-target dimension for gx.SceneWidth/Height: 0 the back buffer's, negative a percentage
// of it; a result below 1 or above nLargest gives the back buffer's size.
int32_t SceneDimension(int64_t nSetting, int32_t nBackBuffer, int32_t nLargest);

// The camera of a view mirrored in the water surface at fLevel (metres), turned upside down so
// that faces keep their winding: the picture it takes is the mirror image flipped vertically.
// Updates the view's matrices.
void MirrorViewInWater(View& view, float fLevel);
// Moves the near plane of a (row-vector, depth 0 to 1) projection onto the water plane z = fLevel
// seen through mView, so that everything below the water is clipped; nothing changes while the
// eye is not below the plane.
void ClipProjectionAtWater(const TAV::Matrix44& mView, TAV::Matrix44& mProj, float fLevel);
// The display gamma ramp of a full-screen window for a gamma exponent: entry i of each channel is
// (i / 255)^gamma in 16 bits, rounded and clamped.
void BuildDisplayGammaRamp(float fGamma, TAV::Terminal::GammaRamp& ramp);
// The renderer's share of releasing a game object: it leaves the forced high-resolution set and
// the unit log, and a road object's block is unlinked from the roads that lead to it.
void OnGameObjectRelease(ORB::GameObject* pObject);
// The scripts' request to recreate every render object at the next frame; nothing without an
// engine.
void RequestRecreateRenderObjects();
// The scripts' time update: the frame times of the build parity from the given clock (ms);
// nothing without an engine.
void UpdateRenderEngineTime(uint32_t uNowMs);
// What the world asks of the renderer, answered by the engine when there is one: pending work
// dropped, the back buffer's and the main target's sizes (the defaults without a device).
ORB::IWorldRenderer& GetEngineWorldRenderer();
// What the script functions ask of the scene renderer: the main view's projection offset and the
// sun direction of the frame in build (false while none is built) from the engine, the sky and
// the material records from the assets' scene renderer.
ORB::ISceneRenderer& GetEngineSceneRenderer();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nGameTimePresented;  // "gx.GameTimePresented", 0
extern ORB::LuaInt g_nAnimTimePresented;  // "gx.AnimTimePresented", 0
extern ORB::LuaInt g_nPreciseTicksPresented;  // "gx.PreciseTicksPresented", 0
extern ORB::LuaInt g_nResumeFailedRender;  // "gx.ResumeFailedRender", 0
extern ORB::LuaInt g_nDisplayGamma;  // "gx.DisplayGamma", 1000
extern ORB::LuaInt g_nReflectionRenderTargetSize;  // "gx.ReflectionRenderTargetSize", 30
extern ORB::LuaInt g_nMaxFps;  // "gx.MaxFps", 0
extern ORB::LuaInt g_nSecondCopyScene;  // "gx.SecondCopyScene", 1
extern ORB::LuaInt g_nForceSceneCopy;  // "gx.ForceSceneCopy", 0
extern ORB::LuaInt g_nRefractionRenderTargetSize;  // "gx.RefractionRenderTargetSize", 50
extern ORB::LuaInt g_nSceneWidth;  // "gx.SceneWidth", 0
extern ORB::LuaInt g_nSceneHeight;  // "gx.SceneHeight", 0
extern ORB::LuaInt g_nEnableDeferredReflection;  // "gx.EnableDeferredReflection", 0

}  // namespace GX
