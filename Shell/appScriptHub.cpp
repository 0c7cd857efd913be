// The registration hub's step table, its run, and the configuration variables that drive the base runtime's debug switches.
#include "Shell/appScriptHub.h"

#include "Editor/Tools/edEditorLua.h"
#include "Gx/Assets/gxDtmLua.h"
#include "Gx/Lighting/gxLight.h"
#include "Gx/ScriptApi/gxCameraLua.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/UI/gxUILLua.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Shell/appConsoleStubs.h"
#include "Shell/appSteam.h"
#include "Shell/appTerminal.h"
#include "Shell/appXInput.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Movement/CollisionChecksLua.h"
#include "Orb/Movement/CollisionLua.h"
#include "Orb/Movement/MovementLua.h"
#include "Orb/Movement/ObjectQueriesLua.h"
#include "Orb/Movement/PassabilityLua.h"
#include "Orb/Net/netBugReport.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Net/netSockets.h"
#include "Orb/Script/luaAsyncOp.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaDebugger.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/ScriptApi/ObjectFunctions.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "Orb/Sound/luaSound.h"
#include "Orb/Terrain/TerrainGenLua.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Orb/Terrain/TerrainPrefab.h"
#include "Orb/World/AsyncGrass.h"
#include "Orb/World/EntityQueries.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObstacleQuery.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"
#include "lua.h"

#include <string>

namespace ORB {

namespace {

void OpenPointAndBox(lua_State* L)
{
    OpenPointLib(L);
    OpenBoxLib(L);
}

void OpenQuaternionAndRandState(lua_State* L)
{
    OpenQuaternionLib(L);
    OpenRandStateLib(L);
}

void OpenBacktraceConst(lua_State* L)
{
    LuaSetConst(L, "BacktraceDisable", 1, "const");
}

void OpenDebugger(lua_State* L)
{
    OpenDebuggerLib(L);
    OpenDebuggerHooksLib(L);
}

void OpenAsync(lua_State* L)
{
    OpenAsyncLib(L);
    LuaRegisterObstacleQuery(L);
    LuaRegisterAsyncGrass(L);
}

// The object-collision functions open first in this step, then the passability checks.
void OpenCollisionAndChecks(lua_State* L)
{
    LuaRegisterCollision(L);
    LuaRegisterCollisionChecks(L);
}

void OpenPrefabAndTerrainGen(lua_State* L)
{
    LuaRegisterPrefab(L);
    LuaRegisterTerrainGen(L);
}

// The editor's function tables, then its entry functions and IsEditorActive.
void OpenEditorLibs(lua_State* L)
{
    EDIT::LuaRegisterEditor(L);
    EDIT::LuaRegisterEditorEntries(L);
}

// Whether a script error reaches the listeners, whether asserts show, whether log lines reach
// the debugger output: the variables start from the switches so a build whose switches start
// off gets variables that start off.
void OnOutputDebugStringChanged(LuaVar& var)
{
    TAV::Debug::SetDebuggerOutput(static_cast<LuaBool&>(var).m_bValue);
}

void OnAssertMessageChanged(LuaVar& var)
{
    TAV::Debug::SetErrorDialogEnabled(static_cast<LuaBool&>(var).m_bValue);
}

void OnLuaErrorMessageChanged(LuaVar& var)
{
    TAV::Debug::SetScriptErrorsReported(static_cast<LuaBool&>(var).m_bValue);
}

LuaBool g_bOutputDebugString("config.OutputDebugString", OnOutputDebugStringChanged, TAV::Debug::GetDebuggerOutput(), false);
LuaBool g_bAssertMessage("config.AssertMessage", OnAssertMessageChanged, TAV::Debug::GetErrorDialogEnabled(), false);
LuaBool g_bLuaErrorMessage("config.LuaErrorMessage", OnLuaErrorMessageChanged, TAV::Debug::GetScriptErrorsReported(), false);
LuaStr g_sCrashFolder("", "config.CrashFolder", nullptr);

// The crash reporter keeps at most this many characters of its folder.
constexpr size_t kCrashFolderMax = 1024;
// Room the openers may use on the stack without checking.
constexpr int kHubStackRoom = 256;

}  // namespace

const char g_szAutorunFile[] = "CommonLua/Core/autorun.lua";
uint32_t g_uScriptThreadId = 0;

// Null openers belong to subsystems that are not built yet; their owners fill them in.
const ScriptHubStep g_ScriptHubSteps[kScriptHubStepCount] = {
    {"base utilities and class functions", OpenBaseUtilsLib},
    {"point and box value types", OpenPointAndBox},
    {"process usage", LuaRegisterProcessUsage},
    {"quaternion and random-generator value types", OpenQuaternionAndRandState},
    {"object flags", LuaRegisterObjectFlags},
    {"UIL and video", ORB::LuaRegisterUIL},
    {"sound", LuaRegisterSound},
    {"engine exports", LuaRegisterEngineExports},
    {"configuration variables", OpenLuaVarLib},
    {"clock", LuaRegisterClock},
    {"entity exports", LuaRegisterEntityExports},
    {"bug report", LuaRegisterWeb},
    {"object functions", LuaRegisterObjectFunctions},
    {"terrain", LuaRegisterTerrain},
    {"passability", LuaRegisterPassability},
    {"object queries", LuaRegisterObjectQueries},
    {"XInput", LuaRegisterXInput},
    {"const.BacktraceDisable", OpenBacktraceConst},
    {"debugger and debugger hooks", OpenDebugger},
    {"prefab", OpenPrefabAndTerrainGen},
    {"grid", LuaRegisterGrid},
    {"cameras", GX::LuaRegisterCameras},
    {"renderer", GX::LuaRegisterRenderer},
    {"DTM", GX::LuaRegisterDtm},
    {"terminal", LuaRegisterTerminal},
    {"cipher", LuaRegisterSockets},
    {"permanents", OpenPermanentsLib},
    {"console-platform stubs", OpenConsoleStubLibs},
    {"light flags", GX::RegisterLightConstants},
    {"session functions", LuaRegisterSessionFunctions},
    {"async", OpenAsync},
    {"pathfinding and movement", OpenMovementLibs},
    {"collision and collision checks", OpenCollisionAndChecks},
    {"network serialisation", LuaRegisterNetSerialize},
    {"gx", GX::LuaRegisterDisplay},
    {"entity persistence", LuaRegisterEntityFunctions},
    {"Steam and SteamInput", LuaRegisterSteam},
    {"editor", OpenEditorLibs},
};

void OpenScriptHubSteps(lua_State* L, const ScriptHubStep* pSteps, int nCount)
{
    for (int i = 0; i < nCount; ++i)
        if (pSteps[i].m_pOpen)
            pSteps[i].m_pOpen(L);
}

void RunScriptHub(const ScriptHubStep* pSteps, int nCount)
{
    lua_State* L = g_pLuaState;
    g_uScriptThreadId = PLAT::GetCurrentThreadId();
    CreatePlatformTable();
    lua_checkstack(L, kHubStackRoom);
    int nTop = lua_gettop(L);
    OpenScriptHubSteps(L, pSteps, nCount);
    lua_settop(L, nTop);

    if (!TAV::FS::Exists(g_szAutorunFile)) {
        // Most often the game was started from another folder than its root: one line that says
        // where it looked and for what, then start-up goes on.
        std::string sFull;
        std::string sRoot = TAV::GetCurrentDir();
        if (!TAV::FS::GetFullPath(g_szAutorunFile, sFull) && sFull.size() > sizeof(g_szAutorunFile) - 1)
            sRoot = sFull.substr(0, sFull.size() - (sizeof(g_szAutorunFile) - 1));
        if (!sRoot.empty() && sRoot.back() != '/')
            sRoot += '/';
        TAV::g_LogSystem.Printf("The start-up file \"%s\" is not in the game root %s: the game runs from the folder "
                                "that holds it (and Packs/Lua.qpk).",
                                g_szAutorunFile, sRoot.c_str());
        // On the disk at once: whoever wonders why nothing happens reads it while the game runs.
        TAV::Debug::FlushLog();
    } else if (!RunScriptFile(g_szAutorunFile, false)) {
        // A file that cannot be opened leaves no error value.
        char szValue[64];
        const char* szMsg = lua_gettop(L) > nTop ? LuaErrorText(L, -1, szValue, sizeof(szValue)) : nullptr;
        std::string sMsg = g_szAutorunFile;
        sMsg.append(": ").append(szMsg ? szMsg : "cannot be run");
        LuaReportError(0, L, sMsg.c_str());
    }
    if (!g_sCrashFolder.m_strValue.empty())
        TAV::Debug::SetCrashFolder(g_sCrashFolder.m_strValue.substr(0, kCrashFolderMax).c_str());
    lua_settop(L, nTop);
}

}  // namespace ORB
