// A plain script state whose NetUpdateHash records every call, for tests of the engine's consistency-hash reports.
#pragma once
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/LuaTestState.h"

#include <gtest/gtest.h>
#include <string>

namespace TEST {

// The main script state while it lives. Each call becomes one line of its arguments separated by
// spaces, objects (the plain state has no object tables) shown as "obj"; Take returns the lines
// joined by ';' and forgets them.
class NetHashRecorder {
public:
    NetHashRecorder() : L(NewTestLuaState())
    {
        lua_pushcfunction(L, [](lua_State*) { return 1; });
        lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        ORB::g_pLuaState = L;
        EXPECT_EQ(luaL_dostring(L, "calls = {} function NetUpdateHash(...) local t = {} "
                                   "for i = 1, select('#', ...) do local v = select(i, ...) "
                                   "local k = type(v) "
                                   "t[i] = (k == 'string' or k == 'number' or k == 'boolean') and tostring(v) or 'obj' "
                                   "end calls[#calls + 1] = table.concat(t, ' ') end"),
                  0);
    }
    ~NetHashRecorder()
    {
        ORB::g_pLuaState = nullptr;
        lua_close(L);
    }
    NetHashRecorder(const NetHashRecorder&) = delete;
    NetHashRecorder& operator=(const NetHashRecorder&) = delete;

    std::string Take()
    {
        luaL_dostring(L, "local s = table.concat(calls, ';') calls = {} return s");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }

private:
    lua_State* L;
};

}  // namespace TEST
