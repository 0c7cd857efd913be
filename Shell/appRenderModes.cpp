// Render modes, the main-thread world request, map change, saved-game load, the binary-assets reload and frame submission.
#include "Shell/appRenderModes.h"

#include "Gx/Picking/gxCursorPicking.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Shell/appGameLoop.h"
#include "Shell/appServices.h"
#include "Orb/World/SessionRealm.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectSounds.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObstacleQuery.h"
#include "Orb/World/Realm.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsFileSystem.h"
#include "lua.h"

#include <atomic>
#include <mutex>

namespace ORB {

namespace {

const char* const kRenderModeNames[kRenderModeCount] = {"st ui", "ui", "scene", "movie", "height"};
const char kInvalidAssetsPath[] = "::invalid path::";

// The game thread writes the pending index before it raises the flag (release); the main thread
// reads the index after it sees the flag (acquire) and clears the flag after making it current.
std::atomic<int32_t> s_nCurrentMode{kRenderModeStUi};
std::atomic<int32_t> s_nPendingMode{kRenderModeStUi};
std::atomic<bool> s_bModePending{false};

struct MainThreadRequest {
    std::mutex m_lock;
    IMap* m_pMap = nullptr;
    Terrain* m_pTerrain = nullptr;
    std::atomic<bool> m_bPending{false};
};
MainThreadRequest s_request;
std::atomic<bool> s_bMainThreadServing{false};

std::string s_sMapPath;
std::string s_sMapFolder;
std::string s_sLastLoadResult;
bool s_bLastLoadFailed = false;

// The asset reload: the game thread writes the two paths before it raises map-change requested
// (release); the main thread reads them after it sees the flag.
std::string s_sBinAssetsRoot;
std::string s_sBinAssetsPath;
std::string s_sFallbackPath;
std::string s_sLoadedBinAssetsPath = kInvalidAssetsPath;
std::atomic<bool> s_bReloadRequested{false};
std::atomic<bool> s_bMapChangeRequested{false};
std::atomic<bool> s_bReloadBusy{false};
std::atomic<bool> s_bReloadDone{false};

// Sleeps 1 ms at a time until bDone answers true or the loops are stopping; true when done.
template <class Done>
bool WaitUnlessQuitting(Done bDone)
{
    while (!bDone()) {
        if (g_bQuit.load(std::memory_order_acquire))
            return false;
        PLAT::SleepMs(1);
    }
    return true;
}

// The world request made with the script lock released, so the main thread can draw meanwhile.
void RequestWorldUnlocked(IMap* pMap, Terrain* pTerrain)
{
    g_LuaLock.unlock();
    RequestMainThreadWorld(pMap, pTerrain);
    g_LuaLock.lock();
}

// The world goes before a new realm comes: destination locks, object sounds, cameras, realm.
void RemoveRealm()
{
    if (!GameSession::GetRealm())
        return;
    GetEngineServices().Movement().ClearDestlocks();
    GetEngineServices().ObjectSounds().StopOwnedSounds();
    GetEngineServices().SessionRealm().ResetCameras();
    // The renderer let go of the world already; the scripts' picking lets go too.
    GX::SetCursorPickRealm(GX::GetCursorPickState(), nullptr, nullptr);
    GetEngineServices().SessionRealm().DeleteRealm();
}

// A realm the session now has goes to the editor and the renderer and is bound for the shell.
void InstallRealm()
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return;
    GetEngineServices().Editor().RealmInstalled();
    Terrain* pTerrain = GetRealmTerrain(pRealm);
    RequestWorldUnlocked(pRealm->m_pMap, pTerrain);
    GX::SetCursorPickRealm(GX::GetCursorPickState(), pRealm->m_pMap, pRealm->GetTerrain());
    if (g_pGameState && g_pGameState->m_pRealmBinding) {
        g_pGameState->m_pRealmBinding->m_pRealm = pRealm;
        g_pGameState->m_pRealmBinding->m_pTerrain = pTerrain;
    }
}

}  // namespace

bool SetRenderMode(const char* szName)
{
    if (s_bModePending.load(std::memory_order_acquire) || !szName)
        return false;
    for (int32_t i = 0; i < kRenderModeCount; ++i) {
        if (!TAV::EqualNoCaseAscii(szName, kRenderModeNames[i]))
            continue;
        if (i != s_nCurrentMode.load(std::memory_order_relaxed)) {
            s_nPendingMode.store(i, std::memory_order_relaxed);
            s_bModePending.store(true, std::memory_order_release);
        }
        return true;
    }
    return false;
}

const char* GetRenderModeName()
{
    return kRenderModeNames[GetRenderMode()];
}

int32_t GetRenderMode()
{
    return s_nCurrentMode.load(std::memory_order_acquire);
}

bool IsRenderModeChanging()
{
    return s_bModePending.load(std::memory_order_acquire);
}

bool IsUIRenderMode()
{
    int32_t nMode = GetRenderMode();
    return nMode == kRenderModeStUi || nMode == kRenderModeUi;
}

void ResetRenderMode(int32_t nMode)
{
    s_nCurrentMode.store(nMode, std::memory_order_release);
    s_bModePending.store(false, std::memory_order_release);
}

void ApplyPendingRenderMode()
{
    if (!s_bModePending.load(std::memory_order_acquire))
        return;
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    if (pRenderer->IsFrameInProgress())
        return;
    const int32_t nPending = s_nPendingMode.load(std::memory_order_relaxed);
    if (nPending == kRenderModeScene && !pRenderer->AreTextureReadsDone())
        return;
    const int32_t nCurrent = s_nCurrentMode.load(std::memory_order_relaxed);
    auto DrawsScene = [](int32_t n) { return n == kRenderModeScene || n == kRenderModeMovie; };
    const bool bKeepScene = DrawsScene(nCurrent) && DrawsScene(nPending);
    s_nCurrentMode.store(nPending, std::memory_order_release);
    s_bModePending.store(false, std::memory_order_release);
    pRenderer->OnRenderModeChanged(bKeepScene);
    pRenderer->SetMovieMode(nPending == kRenderModeMovie);
    if (nPending != kRenderModeMovie)
        pRenderer->SetFrameSubmitted(false);
}

void SetMainThreadServing(bool bServing)
{
    s_bMainThreadServing.store(bServing, std::memory_order_release);
}

void RequestMainThreadWorld(IMap* pMap, Terrain* pTerrain)
{
    if (!s_bMainThreadServing.load(std::memory_order_acquire)) {
        GX::g_pShellRenderer->SetWorld(pMap, pTerrain);
        return;
    }
    while (g_nCylinderQueries.load() != 0)
        TAV::RunOneTask();
    {
        std::lock_guard<std::mutex> lock(s_request.m_lock);
        s_request.m_pMap = pMap;
        s_request.m_pTerrain = pTerrain;
        s_request.m_bPending.store(true, std::memory_order_release);
    }
    if (!WaitUnlessQuitting([] { return !s_request.m_bPending.load(std::memory_order_acquire); })) {
        // Nobody serves requests once the render loop has stopped, but its last frame may still
        // draw the world the caller deletes next: the switch is made here once the loop is over.
        while (s_bMainThreadServing.load(std::memory_order_acquire) &&
               s_request.m_bPending.load(std::memory_order_acquire))
            PLAT::SleepMs(1);
        std::lock_guard<std::mutex> lock(s_request.m_lock);
        if (s_request.m_bPending.load(std::memory_order_relaxed))
            GX::g_pShellRenderer->SetWorld(pMap, pTerrain);
        s_request.m_bPending.store(false, std::memory_order_release);
    }
}

void ServeMainThreadRequest()
{
    if (!s_request.m_bPending.load(std::memory_order_acquire))
        return;
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    if (pRenderer->IsShaderManagerBusy())
        return;
    IMap* pMap = nullptr;
    Terrain* pTerrain = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_request.m_lock);
        if (!s_request.m_bPending.load(std::memory_order_relaxed))
            return;
        pMap = s_request.m_pMap;
        pTerrain = s_request.m_pTerrain;
    }
    // The requester is released only once the switch is over: it deletes the old realm next, and
    // the switch first finishes the frame in flight, which may still be drawing that realm.
    pRenderer->SetWorld(pMap, pTerrain);
    s_request.m_bPending.store(false, std::memory_order_release);
}

bool IsMainThreadRequestPending()
{
    return s_request.m_bPending.load(std::memory_order_acquire);
}

void ChangeMap(const char* szMapPath, const char* szSettings)
{
    // A map folder that is not there (a mistyped name) is refused before the current map is
    // left: the running game keeps its world.
    std::string sFolder = szMapPath ? szMapPath : "";
    while (sFolder.size() > 1 && sFolder.back() == '/')
        sFolder.pop_back();
    if (!sFolder.empty() && !TAV::FS::Exists(sFolder.c_str())) {
        ReportMapNotLoaded(szMapPath, TAV::FormatError(TAV::g_szErrPathNotFound, "no map folder %s", sFolder.c_str()));
        return;
    }
    s_sMapPath = szMapPath ? szMapPath : "";
    s_sMapFolder = s_sMapPath;
    if (!s_sMapFolder.empty() && s_sMapFolder.back() != '/')
        s_sMapFolder += '/';
    RequestWorldUnlocked(nullptr, nullptr);
    RemoveRealm();
    if (s_sMapPath.empty())
        return;
    LuaCallWithString(nullptr, "ApplyMapEngineSettings", g_pLuaState, s_sMapPath.c_str());
    GetEngineServices().SessionRealm().CreateRealm(s_sMapPath.c_str(), szSettings);
    InstallRealm();
}

const std::string& GetRequestedMapPath()
{
    return s_sMapPath;
}

const std::string& GetRequestedMapFolder()
{
    return s_sMapFolder;
}

const char* LoadGameFromShell(const char* szArgument)
{
    s_bLastLoadFailed = false;
    s_sLastLoadResult.clear();
    CallScriptMsg("DoneMap");
    CallScriptMsg("PostDoneMap");
    if (g_pLuaState)
        lua_gc(g_pLuaState, LUA_GCCOLLECT, 0);
    RequestWorldUnlocked(nullptr, nullptr);
    RemoveRealm();
    // Without the world model's loader nothing can be loaded: a failure, never a silent success.
    const char* szResult = GetEngineServices().SessionRealm().LoadGame(szArgument);
    s_bLastLoadFailed = szResult != nullptr;
    s_sLastLoadResult = szResult ? szResult : "";
    // A missing, foreign or damaged save is the user's file: the scripts decide, the log says why.
    if (szResult) {
        const char* szText = TAV::GetThreadErrorText();
        TAV::g_LogSystem.Printf("Saved game \"%s\" not loaded: %s (%s)", szArgument ? szArgument : "", szResult,
                                szText ? szText : "");
    }
    InstallRealm();
    return GetLastLoadResult();
}

const char* GetLastLoadResult()
{
    return s_bLastLoadFailed ? s_sLastLoadResult.c_str() : nullptr;
}

void RequestBinAssetsReload(const char* szRoot)
{
    s_sBinAssetsRoot = szRoot ? szRoot : "";
    s_bReloadRequested.store(true, std::memory_order_release);
}

bool AreBinAssetsLoading()
{
    return s_bReloadRequested.load(std::memory_order_acquire);
}

bool PerformBinAssetsReload()
{
    if (!s_bReloadRequested.load(std::memory_order_acquire))
        return false;
    const std::string sFolder = s_sBinAssetsRoot + "/BinAssets";
    uint32_t uAttributes = 0;
    if (TAV::FS::Exists(sFolder.c_str()) && !TAV::FS::GetAttributes(uAttributes, sFolder.c_str()) &&
        (uAttributes & TAV::FS::faDirectory)) {
        s_sBinAssetsPath = sFolder + "/";
        s_sFallbackPath = s_sBinAssetsRoot + "/Fallback/";
    } else {
        s_sBinAssetsPath = "BinAssets/";
        s_sFallbackPath.clear();
    }
    bool bWaited = false;
    if (!TAV::EqualNoCaseAscii(s_sBinAssetsPath.c_str(), s_sLoadedBinAssetsPath.c_str())) {
        s_bReloadDone.store(false, std::memory_order_relaxed);
        s_bMapChangeRequested.store(true, std::memory_order_release);
        g_LuaLock.unlock();
        bWaited = WaitUnlessQuitting([] { return s_bReloadDone.load(std::memory_order_acquire); });
        g_LuaLock.lock();
        if (bWaited)
            s_sLoadedBinAssetsPath = s_sBinAssetsPath;
        else
            s_bMapChangeRequested.store(false, std::memory_order_release);
    }
    s_bReloadRequested.store(false, std::memory_order_release);
    return bWaited;
}

void ServeBinAssetsLoad()
{
    GX::IShellRenderer* pRenderer = GX::g_pShellRenderer;
    if (pRenderer->AreWorldResourcesReady()) {
        if (s_bMapChangeRequested.exchange(false, std::memory_order_acq_rel)) {
            s_bReloadBusy.store(true, std::memory_order_relaxed);
            pRenderer->StartAssetLoad(s_sBinAssetsPath.c_str(), s_sFallbackPath.c_str());
        } else if (!s_bReloadBusy.load(std::memory_order_relaxed) && pRenderer->IsTextureManagerRestartRequested()) {
            pRenderer->RestartTextureManager();
        }
    } else if (s_bMapChangeRequested.load(std::memory_order_acquire) && g_bWorldReady.load(std::memory_order_acquire)) {
        pRenderer->LoadWorldResources();
    }
    if (s_bReloadBusy.load(std::memory_order_relaxed)) {
        const bool bDone = pRenderer->IsAssetLoaderActive() ? pRenderer->IsAssetLoadFinished() : true;
        if (bDone) {
            s_bReloadBusy.store(false, std::memory_order_relaxed);
            s_bReloadDone.store(true, std::memory_order_release);
        }
    }
}

std::string GetLoadedBinAssetsPath()
{
    return s_sLoadedBinAssetsPath;
}

void ForgetLoadedBinAssets()
{
    s_sLoadedBinAssetsPath = kInvalidAssetsPath;
}

void SubmitFrame()
{
    const uint32_t uFrame = g_nRenderFrame.load(std::memory_order_acquire);
    GX::g_pShellRenderer->SetFrameSubmitted(true);
    g_LuaLock.unlock();
    WaitUnlessQuitting([uFrame] { return g_nRenderFrame.load(std::memory_order_acquire) != uFrame; });
    g_LuaLock.lock();
}

void ResetRenderModesState()
{
    ResetRenderMode(kRenderModeStUi);
    s_nPendingMode.store(kRenderModeStUi);
    s_request.m_bPending.store(false);
    s_bMainThreadServing.store(false);
    s_request.m_pMap = nullptr;
    s_request.m_pTerrain = nullptr;
    s_sMapPath.clear();
    s_sMapFolder.clear();
    s_sLastLoadResult.clear();
    s_bLastLoadFailed = false;
    s_sBinAssetsRoot.clear();
    s_sBinAssetsPath.clear();
    s_sFallbackPath.clear();
    s_sLoadedBinAssetsPath = kInvalidAssetsPath;
    s_bReloadRequested.store(false);
    s_bMapChangeRequested.store(false);
    s_bReloadBusy.store(false);
    s_bReloadDone.store(false);
}

}  // namespace ORB
