// The engine's two global function tables and their openers.
#pragma once

#include "Orb/Script/luaBind.h"
#include "lauxlib.h"

namespace ORB {

// The engine's global function tables, each ending with an empty entry: g_EngineExportFuncs
// (application, window and frames, saving and loading, screenshots, system, diagnostics,
// geometry) and g_EntityExportFuncs (entities, sky and scene, cursor picking, polygons). Each is
// put together, in the order of its names, from the lines of the files that define its functions
// (g_SystemFunctionsExports, ...). A new binding joins its table at its own position.
extern const LuaTableInOrder g_EngineExportFuncs;
extern const LuaTableInOrder g_EntityExportFuncs;

// The registration hub's "engine exports": g_EngineExportFuncs as global functions, then
// IsFolderUnpacked and SplitPath, the sibm* and pt* constants in const and the error texts in
// Error.
void LuaRegisterEngineExports(lua_State* L);
// The hub's "entity exports": g_EntityExportFuncs as global functions.
void LuaRegisterEntityExports(lua_State* L);

}  // namespace ORB
