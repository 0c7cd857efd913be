// The engine's general global script functions.
#pragma once

#include "lauxlib.h"

namespace ORB {

// The engine's global function tables, each ending with an empty entry: g_EngineExportFuncs
// (SetupDirectories and the render-mode, frame, map-change, saving, loading, map-path and quit
// functions so far) and g_EntityExportFuncs (the class reload and the world statistics so far).
extern const luaL_Reg g_EngineExportFuncs[];
extern const luaL_Reg g_EntityExportFuncs[];

// The registration hub's "engine exports" and "entity exports": each table as global functions.
void LuaRegisterEngineExports(lua_State* L);
void LuaRegisterEntityExports(lua_State* L);

int l_SetupDirectories(lua_State* L);
int l_IsRenderModeChanging(lua_State* L);
// "Invalid render mode specified: <name>" for a name that is no mode or while a change is pending.
int l_SetRenderMode(lua_State* L);
int l_GetRenderMode(lua_State* L);
// Releases the script lock until the main thread has presented one more frame.
int l_RenderFrame(lua_State* L);
int l_EngineChangeMap(lua_State* L);
// EngineSaveGame(path) and EngineLoadGame(path): false on success, else the error text; another
// argument count than one text reports under "ORB::l_SaveGame" / "ORB::l_LoadGame" and gives nil.
int l_EngineSaveGame(lua_State* L);
int l_EngineLoadGame(lua_State* L);
// The last load's error text; false after a successful load or before any.
int l_LastSaveError(lua_State* L);
// The current realm's map folder name; "" without a realm.
int l_GetMapPath(lua_State* L);
// A true argument ends the process at once with exit code -1.
int l_quit(lua_State* L);
int l_IsQuitInProcess(lua_State* L);

}  // namespace ORB
