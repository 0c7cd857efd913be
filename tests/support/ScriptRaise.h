// The global "raise" for tests: an unwinding script error, since the engine's own error reports without unwinding.
#pragma once
#include "lauxlib.h"
#include "lua.h"

namespace TEST {

// raise(message, level): as Lua 5.1's own error: a text message gets the position of the given
// level (default 1, 0 for none) in front; any value is raised as it is.
inline int l_raise(lua_State* L)
{
    int nLevel = int(luaL_optinteger(L, 2, 1));
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && nLevel > 0) {
        luaL_where(L, nLevel);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

inline void RegisterRaise(lua_State* L)
{
    lua_register(L, "raise", l_raise);
}

}  // namespace TEST
