// Render modes, the main-thread request that switches the renderer's world, map change, saved-game load, the binary-assets reload and frame submission.
#pragma once
#include <cstdint>
#include <string>

namespace ORB {

class IMap;
class Terrain;

enum RenderMode : int32_t {
    kRenderModeStUi = 0,   // "st ui": the main thread records the interface, then draws it
    kRenderModeUi = 1,     // "ui": interface-only frames
    kRenderModeScene = 2,  // "scene": full frames
    kRenderModeMovie = 3,  // "movie": full frames of submitted frames only
    kRenderModeHeight = 4, // "height": full frames
    kRenderModeCount = 5,
};

// Game thread. False while a change is pending or for a name that is no mode (any case);
// otherwise a mode other than the current one becomes pending.
bool SetRenderMode(const char* szName);
const char* GetRenderModeName();
int32_t GetRenderMode();
bool IsRenderModeChanging();
bool IsUIRenderMode();
// Makes nMode current at once with nothing pending (start of the game thread, tests).
void ResetRenderMode(int32_t nMode);
// Main thread, inside a frame: applies the pending mode once the renderer has no frame in
// progress and, for "scene", no texture read in progress.
void ApplyPendingRenderMode();

// Game thread, script lock not held: asks the main thread to switch the renderer's world and
// returns when it has, or at once when g_bQuit is set (the request is then dropped). While no
// main thread serves requests (no loading phase or render loop runs: scripthost, tools) the
// world is switched at once on the calling thread, instead of waiting for ever.
void RequestMainThreadWorld(IMap* pMap, Terrain* pTerrain);
// Whether a main thread serves the requests: set by the loading phase, cleared when the render
// loop ends.
void SetMainThreadServing(bool bServing);
// Main thread: serves a pending request unless the shader manager is busy.
void ServeMainThreadRequest();
bool IsMainThreadRequestPending();

// Game thread, script lock held. An empty path only removes the current realm; the settings
// text (null for none) goes to the realm factory with the path.
void ChangeMap(const char* szMapPath, const char* szSettings = nullptr);
// The requested map path as given and with a trailing "/".
const std::string& GetRequestedMapPath();
const std::string& GetRequestedMapFolder();
// Game thread, script lock held: the saved-game load with the world detached around it (the
// world model's ORB::LoadGame through the session-realm service); null or the load's error text.
const char* LoadGameFromShell(const char* szArgument);
const char* GetLastLoadResult();

// Game thread (LoadBinAssets): sets the binary-assets root and asks for a reload.
void RequestBinAssetsReload(const char* szRoot);
bool AreBinAssetsLoading();
// Game thread, per presented frame, script lock held: the reload's game side. True when it
// waited for the main thread to load the assets.
bool PerformBinAssetsReload();
// Main thread, every frame step before drawing: the reload's main side.
void ServeBinAssetsLoad();
// The folder the assets were last loaded from ("::invalid path::" until the first load).
std::string GetLoadedBinAssetsPath();
// Game thread (ForceReloadBinAssets): back to "::invalid path::", so the next request reloads
// even the same folder.
void ForgetLoadedBinAssets();

// Game thread, script lock held (RenderFrame): submits a frame and returns, with the lock held
// again, once ORB::g_nRenderFrame has moved or g_bQuit is set.
void SubmitFrame();

// Back to the process-start state, no main thread serving (tests).
void ResetRenderModesState();

}  // namespace ORB
