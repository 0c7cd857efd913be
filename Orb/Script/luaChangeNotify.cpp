// File-change notifications for scripts: the settling-time setting, the monitor and the two script functions.
#include "Orb/Script/luaChangeNotify.h"

#include <string>

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Lets scripts watch folders for file changes. CNSMonitor builds a change service for the given
// folders and attaches one shared monitor to it, CNSProcess polls from script, and the monitor
// passes the changes it receives to the script global FileSystemChanged. The settling time comes
// from a config variable whose change callback copies the value into the TAV global.
void OnNotifyTimeChange(LuaVar& var)
{
    TAV::g_nFSChangeNotifyTimeMs = static_cast<LuaInt&>(var);
}

LuaInt g_FSChangeNotifyTimeMs("const.FSChangeNotifyTimeMs", OnNotifyTimeChange, 2000, false);

CLuaChangeNotificationsMonitor g_luaMonitor;

// For example a\b becomes a/b, while \\srv\share\a becomes \\srv/share/a.
std::string ScriptPath(const std::string& path)
{
    std::string s = path;
    size_t uStart = s.compare(0, 2, "\\\\") == 0 ? 2 : 0;  // a network path keeps its leading pair
    for (size_t i = uStart; i < s.size(); ++i)
        if (s[i] == '\\')
            s[i] = '/';
    return s;
}

int l_CNSMonitor(lua_State* L, const char* szLabel)
{
    std::vector<std::string> folders;
    // The count and table tests run first, so the array reader only sees a table; a true result
    // from it means failure.
    if (lua_gettop(L) != 1 || !lua_istable(L, 1) || LuaGetStringArray(1, L, folders)) {
        // The Nothing neutral adds no value, so the message pushed next is the single result.
        // Success returns no value.
        LuaFail(L, szLabel, "", LuaNeutral::Nothing);
        lua_pushstring(L, "bad params");
        return 1;
    }
    // A replaced service would go on holding its watches with nobody polling it.
    TAV::DestroyChangeNotifications();
    TAV::g_pChangeNotifications = TAV::CChangeNotifications::Create(folders);
    TAV::AddChangeNotificationsMonitor(&g_luaMonitor);
    return 0;
}

int l_CNSProcess(lua_State*)
{
    TAV::PollChangeNotifications();
    return 0;
}

}  // namespace

void CLuaChangeNotificationsMonitor::Notify(const std::vector<TAV::FileChange>& changes)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    // The saved top lets the final lua_settop drop whatever the call leaves, including the error
    // value when FileSystemChanged is missing or fails.
    int nTop = lua_gettop(L);
    lua_getglobal(L, "FileSystemChanged");
    lua_createtable(L, static_cast<int>(changes.size()), 0);
    int i = 1;
    for (const TAV::FileChange& c : changes) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, ScriptPath(c.m_path).c_str());
        lua_setfield(L, -2, "filename");
        const char* szKind = c.m_nKind == TAV::FileChange::Created    ? "Created"
                             : c.m_nKind == TAV::FileChange::Modified ? "Modified"
                             : c.m_nKind == TAV::FileChange::Deleted  ? "Deleted"
                                                                      : "Unknown";
        lua_pushstring(L, szKind);
        lua_setfield(L, -2, "change");
        // Stores the entry at the next 1-based index and pops it, leaving the outer array on top
        // for the next change.
        lua_rawseti(L, -2, i++);
    }
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, nTop);
}

static const luaL_Reg s_ChangeNotifyLib[] = {
    LuaHand<"CNSMonitor", l_CNSMonitor>,
    {"CNSProcess", l_CNSProcess},
    {nullptr, nullptr}};

void OpenChangeNotifyLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_ChangeNotifyLib);
}

}  // namespace ORB
