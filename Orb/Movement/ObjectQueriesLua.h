// The object query script functions: GetObjects, FilterObjects, CountObjects, FindMinObject, ForEach, FindNearest, FindShortestPath and GetObjectsFromDragRect.
#pragma once

struct lua_State;

namespace ORB {

// Registers the eight functions as globals (the hub's "object queries" step).
void LuaRegisterObjectQueries(lua_State* L);

}  // namespace ORB
