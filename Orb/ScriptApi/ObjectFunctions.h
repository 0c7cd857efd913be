// The object script tables and the object constants: their registration at start-up.
#pragma once

#include "Orb/Script/luaBind.h"
#include "lauxlib.h"

namespace ORB {

// The four name-to-function tables, each ending with an empty entry: the lines of the files that
// define the functions (g_ObjectVisualMethods, ...), put together in the order of the table's
// names. A new binding joins its table at its own position.
//   g_CObjectFuncs: the methods of every game object's script table;
//   g_CollectionFuncs: the collection functions;
//   g_ObjectGlobalFuncs: the global object functions;
//   g_EntityQueryFuncs: the entity queries, both global functions and object methods.
extern const LuaTableInOrder g_CObjectFuncs;
extern const LuaTableInOrder g_CollectionFuncs;
extern const LuaTableInOrder g_ObjectGlobalFuncs;
extern const LuaTableInOrder g_EntityQueryFuncs;

// The registration hub's "object functions": the global object functions and entity queries as
// globals, the tables "g_CObjectFuncs" (with the entity queries) and "g_CollectionFuncs", then
// the EntitySurfaces, UseDistanceFading, gof*, ef*, cf*, e* and CustomDataCount constants.
void LuaRegisterObjectFunctions(lua_State* L);
// The hub's "object flags": the game rules' enum flags in const; efTree joins
// g_uClassEnumFlagsMask.
void LuaRegisterObjectFlags(lua_State* L);

}  // namespace ORB
