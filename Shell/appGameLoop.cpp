// The loading phase, the game thread's tick, the render loop's frame step and shut-down, in their fixed orders.
#include "Shell/appGameLoop.h"

#include "Gx/Picking/gxCursorPicking.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Shell/appConfigVars.h"
#include "Shell/appGameApp.h"
#include "Shell/appRenderModes.h"
#include "Shell/appScriptHub.h"
#include "Shell/appServices.h"
#include "Orb/World/SessionRealm.h"
#include "Shell/appSteam.h"
#include "Shell/appTerminal.h"
#include "Shell/appXInput.h"
#include "Orb/Script/luaAsyncOp.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Sound/SoundListener.h"
#include "Orb/Sound/SoundWorld.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/MaxCam.h"
#include "Orb/World/ObjectAppearance.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectSounds.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformWindow.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/Core/crScopeStack.h"
#include "Tav/Core/crTasks.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsChangeNotify.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "lua.h"

#include <cstdio>
#include <string>

namespace ORB {

std::atomic<bool> g_bWorldReady{false};
std::atomic<bool> g_bForceRunUnfocused{false};
GameState* g_pGameState = nullptr;

namespace {

constexpr size_t kGameThreadStack = 0x100000;
// Sleep of both loops while the window is inactive and running unfocused is not allowed.
constexpr uint32_t kInactiveSleepMs = 100;
// The render loop's sleep in developer mode when only config.RunUnfocused keeps it running.
constexpr uint32_t kDeveloperUnfocusedSleepMs = 50;
// A tick starts at least this many whole milliseconds after the previous one started.
constexpr uint32_t kTickGapMs = 2;
constexpr uint32_t kLastFrameBackdateMs = 1000;

// Signed distance, so the 49-day wrap of the millisecond clock does not stop the ticks.
bool IsLater(uint32_t uTime, uint32_t uThan)
{
    return int32_t(uTime - uThan) > 0;
}

class LoadEntitiesStartupTask : public TAV::Task {
public:
    void Run() override { LoadEntitiesTask(); }
};

class LuaAutorunStartupTask : public TAV::Task {
public:
    void Run() override
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        CallScriptMsg("Autorun");
    }
};

LoadEntitiesStartupTask s_loadEntitiesTask;
LuaAutorunStartupTask s_luaAutorunTask;

// The game thread publishes its id here so the main thread can hand it the script thread role.
std::atomic<uint32_t> s_uGameThreadId{0};
bool s_bOwnsSession = false;
// The loading phase found no window to open.
bool s_bNoWindow = false;

bool IsWindowMinimisedForDrawing(GX::IShellRenderer* pRenderer)
{
    return !pRenderer->RenderWhileMinimized() && !TAV::Terminal::IsWindowVisible();
}

// A direct frame of the interface alone, not yet presented. Interface frames take the scripts'
// screenshots too ("ui" with the interface in them).
void ReplayInterfaceFrame(GX::IShellRenderer* pRenderer)
{
    pRenderer->UpdateFrameObjects();
    pRenderer->UpdateTextures();
    pRenderer->BeginDirectFrame();
    pRenderer->ReplayInterface();
    pRenderer->ServeScreenshot();
    pRenderer->EndDirectFrame();
}

void DrawInterfaceFrame()
{
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    pRenderer->OnDeviceReset();
    if (IsWindowMinimisedForDrawing(pRenderer))
        return;
    ReplayInterfaceFrame(pRenderer);
    pRenderer->Present();
}

void DrawFullFrame()
{
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    pRenderer->UpdateFrameObjects();
    pRenderer->UpdateTextures();
    pRenderer->OnDeviceReset();
    if (IsWindowMinimisedForDrawing(pRenderer))
        return;
    GX::ApplyRenderSettings();
    pRenderer->RenderFullFrame();
}

// One frame while the start-up tasks run. The window's messages wait for the render loop, but
// the main-thread requests are served here: a map change asked for by "Autorun" would otherwise
// wait for ever on the very loop that waits for "Autorun".
void DrawSplashFrame()
{
    ServeMainThreadRequest();
    ServeBinAssetsLoad();
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    // With the display gone nothing would show; the loading goes on to its end, where the render
    // loop's pump takes the quit.
    if (PLAT::IsDisplayLost()) {
        PLAT::SleepMs(1);
        return;
    }
    pRenderer->OnDeviceReset();
    if (IsWindowMinimisedForDrawing(pRenderer)) {
        PLAT::SleepMs(1);
        return;
    }
    ReplayInterfaceFrame(pRenderer);
    pRenderer->RunTerrainSceneJob();
    pRenderer->Present();
}

void DrawFrame()
{
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    pRenderer->ServeTextureMemoryRequests();
    if (!pRenderer->CanDrawNow())
        return;
    ApplyPendingRenderMode();
    GX::UpdateVideos(int32_t(TAV::GetMsSinceStart()));
    switch (GetRenderMode()) {
    case kRenderModeStUi:
        pRenderer->RecordInterface();
        DrawInterfaceFrame();
        break;
    case kRenderModeUi:
        DrawInterfaceFrame();
        break;
    default:
        DrawFullFrame();
        break;
    }
    if (g_pGameState)
        g_pGameState->m_uLastFrameTime.store(TAV::GetMsSinceStart(), std::memory_order_relaxed);
}

void RunPerFrameSteps(uint32_t uNextTick)
{
    SoundListenerFrameStep(int32_t(uNextTick));
    WalkableSurfaces::Update();
    CallScriptMsg("OnRender");
    if (Realm* pRealm = GameSession::GetRealm(); pRealm && pRealm->m_pMap)
        pRealm->m_pMap->FlushGarbage();
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Trim();
    PerformBinAssetsReload();
    PumpSteamCallbacks();
    GX::g_pShellRenderer->RebuildPostProcessing();
    RefreshFadeSettings();
}

void GameThreadBody()
{
    RunGameThread();
}

void GameThreadEntry(void*)
{
    if (PLAT::IsDebuggerAttached())
        RunGameThread();
    else
        TAV::Debug::GuardedCall(GameThreadBody);
}

}  // namespace

TAV::Task& g_LoadEntitiesTask = s_loadEntitiesTask;
TAV::Task& g_LuaAutorunTask = s_luaAutorunTask;

void CallScriptMsg(const char* szMessage)
{
    if (g_pLuaState)
        LuaCallWithString(nullptr, "Msg", g_pLuaState, szMessage);
}

bool IsRunAllowed()
{
    return g_nRunUnfocused != 0 || g_bForceRunUnfocused.load(std::memory_order_relaxed) ||
           TAV::Terminal::IsWindowActive();
}

void CreateGameState()
{
    g_pGameState = new GameState;
    g_pViewsLayout = &g_pGameState->m_Views;
}

void DeleteGameState()
{
    if (s_bOwnsSession) {
        g_pGameSession->Clear();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        s_bOwnsSession = false;
    }
    if (g_pGameState && g_pViewsLayout == &g_pGameState->m_Views)
        g_pViewsLayout = nullptr;
    delete g_pGameState;
    g_pGameState = nullptr;
}

bool RunLoadingPhase()
{
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    // The window first: creating it empties the target list. A game without one would run its
    // loops for ever with nothing to show: that ends the start-up.
    pRenderer->OpenWindow();
    if (!TAV::Terminal::HasWindow()) {
        ReportDisplayEnd(NoWindowLine(TAV::Terminal::GetWindowError()));
        s_bNoWindow = true;
        return false;
    }
    // From here the splash frames, then the render loop, serve the world requests.
    SetMainThreadServing(true);
    // With the window comes the render engine: the application loads its fonts and cursors.
    if (g_pGameApp && TAV::Terminal::HasWindow() && pRenderer->InitRenderEngine())
        g_pGameApp->OnRenderEngineCreated();
    g_pGameState->m_pGameKeyboard = new GameKeyboard;
    TAV::Terminal::AddTarget(g_pGameState->m_pGameKeyboard);
    CreateHandlePool(g_nAsyncHandles, g_nHandlePoolSize);
    LoadTerrainTextures();
    SetUpViews();
    g_pGameState->m_pScriptTarget = new CLuaTerminalTarget;
    TAV::Terminal::AddTarget(g_pGameState->m_pScriptTarget);
    if (!g_pGameSession) {
        g_pGameSession = g_pGameApp ? g_pGameApp->CreateGameSession() : NewGameSession();
        s_bOwnsSession = g_pGameSession != nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        if (lua_State* L = g_pLuaState) {
            int nTop = lua_gettop(L);
            LuaPrepareCall(nullptr, L, "DrawSplashScreen");
            LuaCall(0, L, "DrawSplashScreen", 0);
            lua_settop(L, nTop);
        }
        DrawInterfaceFrame();
    }
    TAV::Task* pPrereq = &s_loadEntitiesTask;
    TAV::g_CPUTaskQueue.Push(&s_luaAutorunTask, &pPrereq, 1, true);
    CreateXInputController();
    while (!s_luaAutorunTask.IsIdle()) {
        // Without CPU workers (one processor) the tasks would never run: the splash helps.
        if (TAV::g_CPUTaskQueue.GetWorkerCount() == 0)
            TAV::RunOneTask();
        DrawSplashFrame();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        pRenderer->CreateFrameObjects();
        GetEngineServices().Editor().Create();
        CreateObjectPool(g_nObjectPoolMem);
        g_pGameState->m_bObjectPool = true;
        g_pGameState->m_pRealmBinding = new RealmBinding;
        StartSoundServices();
    }
    g_bWorldReady.store(true, std::memory_order_release);
    return true;
}

void StartGameThread()
{
    if (Realm* pRealm = GameSession::GetRealm()) {
        // On the main thread already: the world is switched directly, not through the request
        // that would wait for this very thread.
        GetEngineServices().Editor().RealmInstalled();
        Terrain* pTerrain = GetRealmTerrain(pRealm);
        GX::g_pShellRenderer->SetWorld(pRealm->m_pMap, pTerrain);
        GX::SetCursorPickRealm(GX::GetCursorPickState(), pRealm->m_pMap, pRealm->GetTerrain());
        g_pGameState->m_pRealmBinding->m_pRealm = pRealm;
        g_pGameState->m_pRealmBinding->m_pTerrain = pTerrain;
    }
    ResetRenderMode(kRenderModeUi);
    s_uGameThreadId.store(0, std::memory_order_relaxed);
    g_pGameState->m_bGameThreadRunning = true;
    g_pGameState->m_hGameThread = PLAT::StartThread(GameThreadEntry, nullptr, kGameThreadStack, PLAT::ThreadPriority::Normal);
    if (!g_pGameState->m_hGameThread) {
        // Without the game thread nothing would ever end the render loop.
        TAV::g_LogSystem.Printf("The game thread could not be started.");
        g_pGameState->m_bGameThreadRunning = false;
        g_bQuit.store(true, std::memory_order_release);
        return;
    }
    uint32_t uId = 0;
    while ((uId = s_uGameThreadId.load(std::memory_order_acquire)) == 0)
        PLAT::SleepMs(1);
    g_uScriptThreadId = uId;
    g_pGameState->m_uLastFrameTime.store(TAV::GetMsSinceStart() - kLastFrameBackdateMs, std::memory_order_relaxed);
}

void RunGameThread()
{
    TAV::Scope scope("Lua");
    TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
    s_uGameThreadId.store(PLAT::GetCurrentThreadId(), std::memory_order_release);
    uint32_t uNextTick = TAV::GetMsSinceStart();
    uint32_t uSeenFrame = 0;
    g_LuaLock.lock();
    while (!g_bQuit.load(std::memory_order_acquire)) {
        if (!IsRunAllowed()) {
            g_LuaLock.unlock();
            PLAT::SleepMs(kInactiveSleepMs);
            g_LuaLock.lock();
            uNextTick = TAV::GetMsSinceStart();
            continue;
        }
        if (!IsLater(TAV::GetMsSinceStart(), uNextTick)) {
            g_LuaLock.unlock();
            while (!IsLater(TAV::GetMsSinceStart(), uNextTick))
                TAV::RunOneTask();
            g_LuaLock.lock();
        }
        uNextTick = TAV::GetMsSinceStart() + kTickGapMs;
        ProcessAsyncOps();
        TAV::Terminal::DrainInput();
        GetEngineServices().Editor().Tick();
        // The orbit camera frames the selection as this tick leaves it.
        GX::MaxCam::PublishSelection();
        if (g_bDeveloperMode && TAV::g_pChangeNotifications)
            TAV::PollChangeNotifications();
        DeliverTerminalEvents();
        if (g_pGameSession)
            g_pGameSession->AdvanceThreads(int32_t(uNextTick));
        GX::NotifyVideoEnds();
        GX::g_pShellRenderer->RecordInterface();
        const uint32_t uFrame = g_nRenderFrame.load(std::memory_order_acquire);
        if (uFrame != uSeenFrame) {
            uSeenFrame = uFrame;
            RunPerFrameSteps(uNextTick);
        }
    }
    CallScriptMsg("ApplicationQuit");
    g_LuaLock.unlock();
}

void RunFrameStep()
{
    if (!TAV::Terminal::PumpMessages()) {
        OnQuitMessage();
        return;
    }
    ServeMainThreadRequest();
    if (!IsRunAllowed()) {
        PLAT::SleepMs(kInactiveSleepMs);
        return;
    }
    if (g_bDeveloperMode && !g_bForceRunUnfocused.load(std::memory_order_relaxed) && !TAV::Terminal::IsWindowActive())
        PLAT::SleepMs(kDeveloperUnfocusedSleepMs);
    GX::g_pShellRenderer->RefreshSettings();
    ServeBinAssetsLoad();
    DrawFrame();
}

void RunRenderLoop()
{
    TAV::Scope scope("Render");
    while (!g_bQuit.load(std::memory_order_acquire))
        RunFrameStep();
    SetMainThreadServing(false);
}

void StopGameThread()
{
    if (!g_pGameState || !g_pGameState->m_bGameThreadRunning)
        return;
    g_bQuit.store(true, std::memory_order_release);
    PLAT::JoinThread(g_pGameState->m_hGameThread);
    g_pGameState->m_hGameThread = 0;
    g_pGameState->m_bGameThreadRunning = false;
    g_bQuit.store(false, std::memory_order_release);
}

void ShutDownGame()
{
    StopGameThread();
    // A script may ask to quit on several frames before the loop sees the first request; what is
    // left would end the next game at its first frame.
    TAV::Terminal::ClearQuitRequest();
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    pRenderer->ReleaseWorld();
    GX::SetCursorPickRealm(GX::GetCursorPickState(), nullptr, nullptr);
    // The mount tree stays: the application's destructor still needs it for the final "Msg"
    // and the safe-mode marker, and removes it itself.
    GetEngineServices().Movement().ClearDestlocks();
    GetEngineServices().ObjectSounds().StopOwnedSounds();
    GetEngineServices().SessionRealm().ResetCameras();
    GetEngineServices().SessionRealm().DeleteRealm();
    StopSoundServices();
    DestroyMapChunkPool();
    delete g_pGameState->m_pRealmBinding;
    g_pGameState->m_pRealmBinding = nullptr;
    GX::StopVideos();
    pRenderer->Destroy();
    delete g_pGameState->m_pGameKeyboard;
    g_pGameState->m_pGameKeyboard = nullptr;
    delete g_pGameState->m_pScriptTarget;
    g_pGameState->m_pScriptTarget = nullptr;
    delete TAV::g_pRandom;
    TAV::g_pRandom = nullptr;
    GetEngineServices().Editor().Destroy();
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        FreeAllEntities();
        FreeClassRecords();
    }
    DestroyHandlePool();
    TAV::DestroyPersistFactory();
    if (g_pGameState->m_bObjectPool)
        DestroyObjectPool();
    g_pGameState->m_bObjectPool = false;
    g_bWorldReady.store(false, std::memory_order_release);
}

bool HasWindowFailed()
{
    return s_bNoWindow;
}

std::string NoWindowLine(const std::string& sReason)
{
    const std::string sDisplay = PLAT::GetDisplayServer();
    return TAV::StrFormat("cannot open a window on display %s: %s", sDisplay.empty() ? "(none named)" : sDisplay.c_str(),
                          sReason.empty() ? "unknown reason" : sReason.c_str());
}

void ReportDisplayEnd(const std::string& sLine)
{
    static std::atomic<bool> s_bReported{false};
    if (s_bReported.exchange(true))
        return;
    // Standard error gets it whatever the log's echo is set to; the log's own copy is not echoed.
    std::fprintf(stderr, "%s\n", sLine.c_str());
    TAV::Debug::WriteText((sLine + "\n").c_str(), false);
}

void RunGame()
{
    CreateGameState();
    if (!RunLoadingPhase()) {
        DeleteGameState();
        return;
    }
    StartGameThread();
    RunRenderLoop();
    ShutDownGame();
    DeleteGameState();
}

}  // namespace ORB
