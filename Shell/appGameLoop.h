// The game's run after start-up: the loading phase, the game thread, the render loop on the main thread, shut-down, and the flags the two loops share.
#pragma once
#include "Orb/World/ShellState.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformThread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace TAV {
class Task;
}

namespace ORB {

class CLuaTerminalTarget;
class GameKeyboard;
class Terrain;
struct Realm;

// Set at the end of the loading phase; the renderer loads its world resources only after it.
extern std::atomic<bool> g_bWorldReady;
// The scripts' run-unfocused flag (ForceRunUnfocused).
extern std::atomic<bool> g_bForceRunUnfocused;

// Calls the scripts' "Msg" with one text under the message handler; a failure is reported and
// otherwise ignored. Script lock held.
void CallScriptMsg(const char* szMessage);

// The realm the renderer shows, with its terrain; six points that this shell does not read.
struct RealmBinding {
    Realm* m_pRealm = nullptr;
    Terrain* m_pTerrain = nullptr;
    int32_t m_Points[6][3] = {};
};

// One per run: created after start-up, deleted at the end of Run. Its views layout is
// ORB::g_pViewsLayout while it exists.
struct GameState {
    ViewsLayout m_Views;
    RealmBinding* m_pRealmBinding = nullptr;
    CLuaTerminalTarget* m_pScriptTarget = nullptr;
    GameKeyboard* m_pGameKeyboard = nullptr;
    bool m_bObjectPool = false;
    bool m_bGameThreadRunning = false;
    PLAT::ThreadHandle m_hGameThread = 0;
    // Milliseconds since start of the last frame the render loop drew.
    std::atomic<uint32_t> m_uLastFrameTime{0};
};
extern GameState* g_pGameState;

// The two start-up tasks: the entity data, then the scripts' "Autorun" (a CPU worker runs them).
extern TAV::Task& g_LoadEntitiesTask;
extern TAV::Task& g_LuaAutorunTask;

// Run's stages, main thread, in this order. RunGame calls them all.
void CreateGameState();
// False, after a line on standard error and in the log naming the display and the reason, when
// no window could be opened: RunGame then ends at once.
bool RunLoadingPhase();
void StartGameThread();
void RunRenderLoop();
void StopGameThread();
void ShutDownGame();
void DeleteGameState();
void RunGame();
// Whether RunGame ended because no window could be opened.
bool HasWindowFailed();
// The line of a window that cannot be opened on the display the environment names, for the
// reason given ("unknown reason" when empty).
std::string NoWindowLine(const std::string& sReason);
// Says why the game goes without its display, on standard error and in the log: only the first
// line of the run shows, whichever end says it first.
void ReportDisplayEnd(const std::string& sLine);

// One step of the render loop: pump, main-thread request, throttle, settings, the asset
// reload's main side, one frame.
void RunFrameStep();
// True while the loops may run: config.RunUnfocused, the scripts' flag or an active window.
bool IsRunAllowed();

// The game thread's tick loop (runs on the thread StartGameThread starts).
void RunGameThread();

}  // namespace ORB
