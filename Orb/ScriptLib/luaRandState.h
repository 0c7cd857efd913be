// The script RandGenerator type: a seedable generator whose whole state lives in the script value.
#pragma once
#include "Tav/Core/crRandom.h"

struct lua_State;

namespace ORB {

// The generator state of the RandGenerator at nIndex (valid while the value is on the stack),
// or null when the value is not one.
TAV::MTState* LuaGetRandState(int nIndex, lua_State* L);

// Creates the RandGenerator metatable in registry slot 6 with its methods and sets the globals
// RandState, IsRandState and ReachRandCount. The stack is left as it was.
void OpenRandStateLib(lua_State* L);

}  // namespace ORB
