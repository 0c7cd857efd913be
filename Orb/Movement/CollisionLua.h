// The collision script functions: movement collisions, sphere and box tests, segment queries, jump and attack searches and the float-position container.
#pragma once

struct lua_State;

namespace ORB {

// The metatable name of the float-position container: a 12-byte userdata of x, y, z float32.
extern const char g_szRealPosContainer[];  // "RealPosContainer"

// Registers the 26 global functions (Collide ... ChooseAttackZ) into the globals of L.
void LuaRegisterCollision(lua_State* L);

}  // namespace ORB
