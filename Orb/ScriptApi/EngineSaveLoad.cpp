// Script functions that save and load games, change the map and quit. The world model saves; the shell loads and changes maps, reached through its services.
#include "Orb/ScriptApi/EngineSaveLoad.h"

#include "Orb/Script/luaBind.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/ShellState.h"
#include "Platform/PlatformSignals.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmWindow.h"
#include "lua.h"

#include <cstdio>
#include <string>

namespace ORB {

int l_EngineChangeMap(lua_State* L)
{
    if (!lua_isstring(L, 1) || !(lua_isstring(L, 2) || lua_isnoneornil(L, 2)))
        return LuaFail(L, "ORB::l_ChangeMap", "lua_isstring(L, 1) && (lua_isstring(L, 2) || lua_isnil(L, 2))",
                       LuaNeutral::Nothing);
    // Copies: the strings must outlive the map change, which runs scripts.
    std::string sMap = lua_tostring(L, 1);
    bool bSettings = lua_isstring(L, 2);
    std::string sSettings = bSettings ? lua_tostring(L, 2) : "";
    GetEngineServices().Shell().ChangeMap(sMap.c_str(), bSettings ? sSettings.c_str() : nullptr);
    return 0;
}

namespace {

// The one text argument of the saving and loading functions (a number counts as its text);
// empty after a report under szBinding.
bool ReadPathArg(lua_State* L, const char* szBinding, std::string& sPath)
{
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1))
        return LuaFail(L, szBinding, "", LuaNeutral::Nothing);
    sPath = lua_tostring(L, 1);
    return true;
}

}  // namespace

int l_EngineSaveGame(lua_State* L)
{
    std::string sPath;
    if (!ReadPathArg(L, "ORB::l_SaveGame", sPath))
        return 0;
    return LuaPushStorageResult(L, SaveGame(sPath.c_str()));
}

int l_EngineLoadGame(lua_State* L)
{
    // A copy: the load runs scripts and collects garbage before it reads the path.
    std::string sPath;
    if (!ReadPathArg(L, "ORB::l_LoadGame", sPath))
        return 0;
    return LuaPushStorageResult(L, GetEngineServices().Shell().LoadGame(sPath.c_str()));
}

int l_LastSaveError(lua_State* L)
{
    return LuaPushStorageResult(L, GetEngineServices().Shell().GetLastLoadResult());
}

int l_GetMapPath(lua_State* L)
{
    Realm* pRealm = GameSession::GetRealm();
    lua_pushstring(L, pRealm ? pRealm->GetMapPath().c_str() : "");
    return 1;
}

int l_quit(lua_State* L)
{
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("%s", "\n\nStopping the game threads from the Lua side.\n\n");
    // Restores the accessibility keys before it raises the request.
    TAV::Terminal::RequestQuit();
    if (!lua_toboolean(L, 1))
        return 0;
    // The file system stays: other threads may be writing through it, and taking it down under
    // them would crash them and lose their writes. The process ends at once anyway.
    TAV::Debug::Done();
    std::fflush(nullptr);
    PLAT::ExitProcessNow(-1);
}

int l_IsQuitInProcess(lua_State* L)
{
    lua_pushboolean(L, g_bQuit.load(std::memory_order_acquire));
    return 1;
}

}  // namespace ORB
