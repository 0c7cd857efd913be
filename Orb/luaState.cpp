// Creation and closing of the engine's main script state.
#include "Orb/luaState.h"

#include <cstdio>
#include <cstdlib>

#include "Orb/luaVMSwitches.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

extern "C" int luaopen_lpeg(lua_State* L);
extern "C" int luaopen_lfs(lua_State* L);
extern "C" int luaopen_socket_core(lua_State* L);

namespace ORB {

lua_State* g_pLuaState = nullptr;

namespace {

void* LuaAlloc(void*, void* pBlock, size_t, size_t uNewSize)
{
    if (uNewSize == 0) {
        std::free(pBlock);
        return nullptr;
    }
    return std::realloc(pBlock, uNewSize);
}

int LuaPanic(lua_State* L)
{
    const char* szMsg = lua_gettop(L) >= 1 ? lua_tostring(L, 1) : nullptr;
    std::fprintf(stderr, "%s\n", szMsg ? szMsg : "unknown lua panic error");
    return 0;
}

// Each library opener is called as a native function with no arguments and no results, in the
// order the engine depends on (later libraries may extend earlier tables).
const lua_CFunction s_Openers[] = {
    luaopen_base, luaopen_table, luaopen_package, luaopen_string, luaopen_debug,
    luaopen_lpeg, luaopen_lfs,
};

} // namespace

lua_State* CreateLuaState()
{
    lua_State* L = lua_newstate(LuaAlloc, nullptr);
    if (!L)
        return nullptr;
    lua_atpanic(L, LuaPanic);
    for (lua_CFunction fnOpen : s_Openers) {
        lua_pushcfunction(L, fnOpen);
        lua_call(L, 0, 0);
    }
    lua_register(L, "set_loadfile_params", l_set_loadfile_params);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);
    return L;
}

void CloseLuaState()
{
    if (g_pLuaState)
        lua_close(g_pLuaState);
    g_pLuaState = nullptr;
}

} // namespace ORB
