// Script functions reporting on and tidying the current realm's map: GameObjectStats, MapObjectStats, MapCollectGC.
#pragma once

struct lua_State;

namespace ORB {

// Registers the three functions as globals.
void LuaRegisterWorldStatsFunctions(lua_State* L);

}  // namespace ORB
