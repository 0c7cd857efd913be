// The script quaternion type: a single-precision rotation (w, x, y, z) with its methods, getter and opener.
#pragma once
#include "Tav/Core/crVecMath.h"

struct lua_State;

namespace ORB {

// The quaternion at nIndex copied into qOut ({w, x, y, z}); the empty reason when the value is
// not a quaternion (qOut untouched).
const char* LuaGetQuaternionValue(int nIndex, lua_State* L, TAV::Quat& qOut);
// Pushes a new quaternion userdata (metatable in registry slot 5) holding q.
void LuaPushQuaternion(lua_State* L, const TAV::Quat& q);

// Creates the quaternion metatable in registry slot 5 with its methods and sets the globals
// quaternion, IsQuaternion and RandRotation. The stack is left as it was.
void OpenQuaternionLib(lua_State* L);

}  // namespace ORB
