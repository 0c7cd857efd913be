// A small script state for binding tests: the base, table, string and debug libraries without the engine's heap.
#pragma once
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

inline lua_State* NewTestLuaState()
{
    lua_State* L = luaL_newstate();
    for (lua_CFunction fnOpen : {luaopen_base, luaopen_table, luaopen_string, luaopen_debug}) {
        lua_pushcfunction(L, fnOpen);
        lua_call(L, 0, 0);
    }
    return L;
}
