// Records the order in which an opener sets script globals, through a __newindex on the global table.
#pragma once
#include <string>
#include <vector>

#include "lua.h"

namespace TEST {

// Runs fnOpen with the globals in names cleared and a recording metatable on the global table;
// returns the names of the globals set meanwhile, in order. The metatable is removed afterwards.
template <class Fn>
std::vector<std::string> RecordGlobalOrder(lua_State* L, const std::vector<std::string>& names, Fn fnOpen)
{
    for (const std::string& s : names) {
        lua_pushnil(L);
        lua_setglobal(L, s.c_str());
    }
    lua_newtable(L);  // the record
    const int nRecord = lua_gettop(L);
    lua_newtable(L);  // the metatable
    lua_pushvalue(L, nRecord);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            lua_pushvalue(S, 2);
            lua_rawseti(S, lua_upvalueindex(1), int(lua_objlen(S, lua_upvalueindex(1))) + 1);
            lua_rawset(S, 1);
            return 0;
        },
        1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    fnOpen();
    lua_pushnil(L);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    std::vector<std::string> order;
    for (int i = 1; i <= int(lua_objlen(L, nRecord)); ++i) {
        lua_rawgeti(L, nRecord, i);
        order.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, nRecord - 1);
    return order;
}

}  // namespace TEST
