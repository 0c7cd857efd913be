// Script functions that reload entities, binary assets and texture headers while the game runs.
#pragma once

#include "lauxlib.h"

#include <string>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_EntityReloadExports[];

// Replaces every entity by those of the binary cache at szPath, all or nothing: a cache that
// cannot be read keeps the entities there were. Then every object on the current map and every
// class record points at the entity of its name (the error entity when the name is gone).
// Null or the error text. Script lock held.
const char* ReloadEntities(const char* szPath);

// ReloadEntities(path): nothing on success, else the error text.
int l_ReloadEntities(lua_State* L, const char* szLabel);
// ReloadEntitiesFromXml([folders]): the descriptions of the entities the script table "entities"
// lists, read from the folders; the entities stay as they were when no description is found.
int l_ReloadEntitiesFromXml(lua_State* L);
//   LoadBinAssets, AreBinAssetsLoading, ForceReloadBinAssets, ReloadTextureHeaders

}  // namespace ORB
