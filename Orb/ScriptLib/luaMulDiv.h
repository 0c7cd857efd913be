// The scaled-arithmetic script functions MulDivTrunc, MulDivRound and MulDivAdd, and the camera interpolation CameraLerp.
#pragma once
#include <cstdint>

struct lua_State;

namespace ORB {

// Registered as globals by OpenPointLib, in its order.
int l_MulDivTrunc(lua_State* L);
int l_MulDivRound(lua_State* L);
int l_MulDivAdd(lua_State* L);
int l_CameraLerp(lua_State* L);

}  // namespace ORB
