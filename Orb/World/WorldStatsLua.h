// Script functions reporting on and tidying the current realm's map: GameObjectStats, MapObjectStats, MapCollectGC.
#pragma once

struct lua_State;

namespace ORB {

// Registers the three functions as globals.
void LuaRegisterWorldStatsFunctions(lua_State* L);

// GameObjectStats(): the object memory report; MapObjectStats(): the map's usage report, nothing
// without a map; MapCollectGC(): frees the map's garbage now.
int l_GameObjectStats(lua_State* L);
int l_MapObjectStats(lua_State* L);
int l_MapCollectGC(lua_State* L);

}  // namespace ORB
