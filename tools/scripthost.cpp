// scripthost: runs one script file in the engine's script state, for tests and tools.
//
//   scripthost [--root DIR] [--map MAP] FILE.lua [ARG...]
//
// DIR (default: the script's folder) becomes the disk root of the file-system tree that start-up
// builds (page codecs, packs and mounts work as in the game), and the script runs under its path
// inside DIR. With --map, MAP (a map folder inside DIR) is loaded before the script runs: the
// handle and object pools, a game session, the views layout and a realm of that folder become
// current through the game's own hooks, so world and terrain scripts run headless; a map folder
// that is missing or lies outside DIR is a usage error (a folder that is there loads whatever of
// its files read, the others logged and replaced by their defaults). Map changes and saved-game
// loads switch the (absent) renderer's world at once. The
// arguments reach the script as "..." and as the global
// table arg (arg[0] is the file); require finds modules beside the script first (the script's
// folder leads package.path). Script errors go to the engine's reporter (the "Debug" log
// category, echoed to stderr).
// After the script returns, the host delivers its asynchronous operations to "AsyncOpDone" until
// none is left (at most kDrainSeconds). When the script returned a function, the host then calls
// it: the place for checks of what the operations delivered (an error in it fails the run).
// Every text the engine's error reporter receives (assert and error report without stopping the
// script) is kept until the script takes it with the host-only function take_reported_errors(),
// which returns them as an array and forgets them; a text still kept at the end fails the run.
// The host-only function update_cameras(ms) steps the views' cameras as a drawn frame would.
// Exit codes: 0 success, 1 script error (compile or run time, a report not taken, or operations
// still pending), 2 usage error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Shell/appScriptHub.h"
#include "Shell/appServices.h"
#include "Shell/appStorage.h"
#include "Orb/Construction/ConstructionLua.h"
#include "Orb/Net/netSrpLua.h"
#include "Orb/Script/luaAsyncOp.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainFlattening.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crTasks.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsChangeNotify.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

constexpr int kDrainSeconds = 30;
constexpr auto kDrainPoll = std::chrono::milliseconds(5);
// Workers of the queue that runs the asynchronous operations: a few are plenty for a script.
constexpr int kIOWorkers = 2;

int Usage()
{
    std::fprintf(stderr, "usage: scripthost [--root DIR] [--map MAP] FILE.lua [ARG...]\n");
    return 2;
}

// The script's path inside the root, or "" when it lies outside.
std::string PathInRoot(const std::filesystem::path& root, const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path rel = std::filesystem::relative(std::filesystem::absolute(file), root, ec);
    if (ec || rel.empty() || *rel.begin() == "..")
        return "";
    return rel.generic_string();
}

// The exit code for a protected call's status. A memory error (and an error in the message
// handler) skips the handler, so its message reaches the reporter here.
int ReportCallStatus(lua_State* L, int nStatus)
{
    if (nStatus == LUA_ERRMEM || nStatus == LUA_ERRERR) {
        char szValue[64];
        const char* szMsg = ORB::LuaErrorText(L, -1, szValue, sizeof(szValue));
        ORB::LuaReportError(0, L, szMsg ? szMsg : "unknown lua error");
    }
    return nStatus == 0 ? 0 : 1;
}

// Runs the script; a function it returns is kept in the registry and its reference stored in
// nFinalCheck (LUA_NOREF otherwise).
int RunScript(lua_State* L, const std::string& strPath, int argc, char** argv, int nFirstArg, int& nFinalCheck)
{
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    lua_newtable(L);
    for (int i = nFirstArg; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - nFirstArg);
    }
    lua_setglobal(L, "arg");
    // The script's folder leads package.path, so that it requires its helpers by their place
    // beside it ("lib.check") whatever the root.
    const size_t uSlash = strPath.rfind('/');
    const std::string strFolder = uSlash == std::string::npos ? "" : strPath.substr(0, uSlash + 1);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        const char* szPath = lua_tostring(L, -1);
        const std::string strSearch = strFolder + "?.lua" + (szPath ? std::string(";") + szPath : "");
        lua_pop(L, 1);
        lua_pushstring(L, strSearch.c_str());
        lua_setfield(L, -2, "path");
    }
    lua_pop(L, 1);

    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    int nStatus = ORB::LoadScriptFile(L, strPath.c_str());
    if (nStatus < 0) {
        std::fprintf(stderr, "scripthost: cannot open %s\n", strPath.c_str());
        return 2;
    }
    if (nStatus != 0) {
        char szValue[64];
        const char* szMsg = ORB::LuaErrorText(L, -1, szValue, sizeof(szValue));
        ORB::LuaReportError(0, L, szMsg ? szMsg : "unknown lua syntax error");
        return 1;
    }
    // The stack holds LUA_MINSTACK slots: more arguments need room made first.
    if (!lua_checkstack(L, argc - nFirstArg)) {
        std::fprintf(stderr, "scripthost: too many arguments\n");
        return 2;
    }
    for (int i = nFirstArg + 1; i < argc; ++i)
        lua_pushstring(L, argv[i]);
    // The message handler below the chunk reports run-time errors with their call stack.
    int nResult = ReportCallStatus(L, lua_pcall(L, argc - nFirstArg - 1, 1, -(argc - nFirstArg) - 1));
    if (nResult == 0 && lua_isfunction(L, -1))
        nFinalCheck = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, 0);
    return nResult;
}

std::vector<std::string> s_reported;

void KeepReport(const char* szMessage)
{
    s_reported.emplace_back(szMessage ? szMessage : "");
}

int l_take_reported_errors(lua_State* L)
{
    lua_createtable(L, int(s_reported.size()), 0);
    for (size_t i = 0; i < s_reported.size(); ++i) {
        lua_pushlstring(L, s_reported[i].data(), s_reported[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    s_reported.clear();
    return 1;
}

// Host-only: steps the views' cameras by ms milliseconds, as the renderer does once per frame
// (the host draws no frames).
int l_update_cameras(lua_State* L)
{
    const float fSeconds = float(luaL_checknumber(L, 1)) * 0.001f;
    if (ORB::g_pViewsLayout)
        ORB::g_pViewsLayout->UpdateCameras(fSeconds);
    return 0;
}

// Delivers finished operations, as the game thread does once per tick, until none is pending
// on two polls in a row. False on time-out.
bool DrainAsyncOps()
{
    const uint32_t uStart = TAV::GetMsSinceStart();
    int nIdlePolls = 0;
    while (nIdlePolls < 2) {
        {
            std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
            ORB::ProcessAsyncOps();
        }
        nIdlePolls = ORB::AsyncOpsPending() ? 0 : nIdlePolls + 1;
        if (nIdlePolls < 2) {
            if (TAV::GetMsSinceStart() - uStart > uint32_t(kDrainSeconds) * 1000)
                return false;
            std::this_thread::sleep_for(kDrainPoll);
        }
    }
    return true;
}

// Calls the function the script returned, under the message handler; 0 or 1 as the exit code.
int RunFinalCheck(lua_State* L, int nFinalCheck)
{
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, nFinalCheck);
    luaL_unref(L, LUA_REGISTRYINDEX, nFinalCheck);
    int nResult = ReportCallStatus(L, lua_pcall(L, 0, 0, -2));
    lua_settop(L, 0);
    return nResult;
}

}  // namespace

int main(int argc, char** argv)
{
    int nFirst = 1;
    std::filesystem::path root;
    if (nFirst < argc && std::string(argv[nFirst]) == "--root") {
        if (nFirst + 1 >= argc)
            return Usage();
        root = argv[nFirst + 1];
        nFirst += 2;
    }
    std::string strMap;
    if (nFirst < argc && std::string(argv[nFirst]) == "--map") {
        if (nFirst + 1 >= argc || !*argv[nFirst + 1])
            return Usage();
        strMap = argv[nFirst + 1];
        nFirst += 2;
    }
    if (nFirst >= argc)
        return Usage();

    std::filesystem::path file = argv[nFirst];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "scripthost: cannot open %s\n", argv[nFirst]);
        return 2;
    }
    if (root.empty())
        root = std::filesystem::absolute(file).parent_path();
    root = std::filesystem::weakly_canonical(std::filesystem::absolute(root), ec);
    std::string strPath = PathInRoot(root, std::filesystem::weakly_canonical(std::filesystem::absolute(file), ec));
    if (strPath.empty()) {
        std::fprintf(stderr, "scripthost: %s is not inside the root %s\n", argv[nFirst], root.c_str());
        return 2;
    }
    if (!strMap.empty()) {
        // The map is a folder of the engine's file system, whose disk root is the root.
        std::filesystem::path mapFolder = std::filesystem::weakly_canonical(root / strMap, ec);
        if (PathInRoot(root, mapFolder).empty() || !std::filesystem::is_directory(mapFolder, ec)) {
            std::fprintf(stderr, "scripthost: map folder %s is missing or not inside the root %s\n", strMap.c_str(), root.c_str());
            return 2;
        }
    }
    std::string strCommandLine;
    for (int i = 0; i < argc; ++i)
        strCommandLine += (i ? " " : "") + std::string(argv[i]);
    TAV::SplitCommandLine(strCommandLine.c_str());
    ORB::SetLuaReportObserver(KeepReport);
    const char* szErr = nullptr;
    lua_State* L = ORB::StartStorageAndScripts((root.generic_string() + "/").c_str(), &szErr);
    if (!L) {
        std::fprintf(stderr, "scripthost: cannot start storage and scripts over %s: %s\n", root.c_str(), szErr);
        ORB::StopScriptsAndStorage();
        return 2;
    }
    ORB::InstallEngineServices();
    ORB::CreatePlatformTable();
    // The engine's libraries in the order the game's start-up opens them.
    ORB::OpenScriptHubSteps(L);
    // The game's own registration adds the SRP module and the road terrain functions.
    ORB::OpenSrpLib(L);
    ORB::LuaRegisterRoadTerrain(L);
    ORB::LuaRegisterConstruction(L);
    lua_settop(L, 0);
    if (!strMap.empty()) {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
        // The realm is made before the script runs, so the script cannot give it path-finding
        // classes: it gets none (every class blocked) instead of a report of a missing table.
        lua_getglobal(L, "pathfind");
        if (lua_isnil(L, -1)) {
            lua_newtable(L);
            lua_newtable(L);
            lua_setfield(L, -2, "pfGeometric");
            lua_setglobal(L, "pathfind");
        }
        lua_pop(L, 1);
        if (!ORB::StartHeadlessWorld(strMap.c_str())) {
            std::fprintf(stderr, "scripthost: map %s cannot be loaded (the log says why)\n", strMap.c_str());
            ORB::StopScriptsAndStorage();
            return 2;
        }
    }
    ORB::g_nIOTaskThreads.Set(kIOWorkers);
    lua_register(L, "take_reported_errors", l_take_reported_errors);
    lua_register(L, "update_cameras", l_update_cameras);

    int nFinalCheck = LUA_NOREF;
    int nResult = RunScript(L, strPath, argc, argv, nFirst, nFinalCheck);
    if (nResult == 0 && !DrainAsyncOps()) {
        std::fprintf(stderr, "scripthost: asynchronous operations still pending after %d s\n", kDrainSeconds);
        nResult = 1;
    }
    if (nResult == 0 && nFinalCheck != LUA_NOREF)
        nResult = RunFinalCheck(L, nFinalCheck);
    if (!s_reported.empty()) {
        std::fprintf(stderr, "scripthost: %d script error(s) reported and not taken\n", int(s_reported.size()));
        nResult = 1;
    }
    std::fflush(stdout);
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
        if (ORB::g_pGameSession)
            ORB::StopHeadlessWorld();
        ORB::FreeAllEntities();
        ORB::FreeClassRecords();
    }
    TAV::g_IOTaskQueue.Shutdown();
    TAV::DestroyChangeNotifications();
    ORB::StopScriptsAndStorage();
    return nResult;
}
