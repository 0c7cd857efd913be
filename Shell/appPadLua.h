// What the XInput and SteamInput script tables share: the pad argument, the results of __GetState and the common bindings.
#pragma once
#include "Tav/Core/crInputController.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// The first argument as a pad number: a number or numeric text; anything else reads as pad 0.
inline int LuaReadPadArg(lua_State* L)
{
    return int(lua_tointeger(L, 1));
}

// __GetState's results for a GetState answer: the accumulated then the current state table
// (built by fnPush), the texts "disconnected" twice, or no values.
template <class State>
int LuaReturnPadStates(lua_State* L, int nResult, const State& accumulated, const State& current,
                       void (*fnPush)(lua_State*, const State&))
{
    if (nResult == TAV::kPadNewState) {
        fnPush(L, accumulated);
        fnPush(L, current);
        return 2;
    }
    if (nResult == TAV::kPadDisconnected) {
        lua_pushstring(L, "disconnected");
        lua_pushstring(L, "disconnected");
        return 2;
    }
    return 0;
}

// The bodies of the bindings both tables share, over the table's controller (null: none).
// IsControllerConnected reads exactly one number; on a bad argument it reports szBinding and
// returns false, or nil when bNilOnError. SetRumble reads exactly three numbers and returns
// nothing, or nil after a report.
int LuaPadMaxControllers(lua_State* L, TAV::IInputController* pController);
int LuaPadIsControllerConnected(lua_State* L, TAV::IInputController* pController, const char* szBinding, bool bNilOnError);
int LuaPadSetRumble(lua_State* L, TAV::IInputController* pController, const char* szBinding);

// Sets t[szName] = true for the table on top of the stack.
inline void LuaSetTrueField(lua_State* L, const char* szName)
{
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, szName);
}

// Sets LeftThumb and RightThumb (points without z) in the state table on top of the stack.
void LuaSetPadThumbs(lua_State* L, int32_t nLeftX, int32_t nLeftY, int32_t nRightX, int32_t nRightY);

// Registers a pad's script table under szName and leaves the stack as it was.
void LuaRegisterPadTable(lua_State* L, const char* szName, const luaL_Reg* pFuncs);

}  // namespace ORB
