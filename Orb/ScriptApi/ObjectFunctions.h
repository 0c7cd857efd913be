// The global script functions that create game objects: __PlaceObject so far.
#pragma once

struct lua_State;

namespace ORB {

// Registers the object functions as globals on L (the registration hub's "object functions").
void LuaRegisterObjectFunctions(lua_State* L);

// __PlaceObject(class [, x, y [, z]]): a new object of the class at the point (ptInvalidPos
// without x and y, z 2147483647 without z) as a light userdata, null when the object pool is
// exhausted; false after a report when the class has no record. A class argument that is neither
// text nor number raises.
int l_PlaceObject(lua_State* L);

}  // namespace ORB
