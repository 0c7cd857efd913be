// A small script state for binding tests: the base, table, string and debug libraries without the engine's heap.
#pragma once
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <string>

inline lua_State* NewTestLuaState()
{
    lua_State* L = luaL_newstate();
    for (lua_CFunction fnOpen : {luaopen_base, luaopen_table, luaopen_string, luaopen_debug}) {
        lua_pushcfunction(L, fnOpen);
        lua_call(L, 0, 0);
    }
    return L;
}

// The values of the expression list joined by spaces (tostring each), or "error: <message>";
// leaves the stack empty.
inline std::string EvalToText(lua_State* L, const std::string& sExprs)
{
    lua_settop(L, 0);
    const std::string sChunk = "return " + sExprs;
    if (luaL_loadstring(L, sChunk.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
        std::string s = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return s;
    }
    std::string sOut;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        sOut += (i > 1 ? " " : "") + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return sOut;
}
