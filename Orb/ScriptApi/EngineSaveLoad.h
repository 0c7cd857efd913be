// Script functions that save and load games, change the map and quit.
#pragma once

struct lua_State;

namespace ORB {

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
