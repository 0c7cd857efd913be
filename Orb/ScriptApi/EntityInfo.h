// Script functions that query the entity database by entity name, change a few per-entity and per-state values, and choose the terrain remapping of terrain surfaces.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_EntityInfoEntityExports[];

int l_GetAllEntities(lua_State* L, const char* szLabel);
int l_GetInheritedEntities(lua_State* L, const char* szLabel);
//   IsValidEntity, IsEntityUnpacked, IsEntityStateUnpacked, IsEntityStateInherited, GetEntitySize,
//   GetEntityBoundingBox
// GetEntityNumSurfaces(name, [state,] mask): the surfaces of the mask's highest type.
int l_GetEntityNumSurfaces(lua_State* L, const char* szLabel);
//   GetEntityMaxSurfacesRadius, GetEntityMaxSurfacesBox, GetStateIdx, GetStateName, GetStateSpeedModifier,
//   SetStateSpeedModifier, GetStateStepModifier, SetStateStepModifier, GetSpotNameByType, GetEntityFadeDistances
// A 0 distance asks for automatic values for both.
//   SetEntityFadeDistances
int l_GetTerrainTextureFiles(lua_State* L, const char* szLabel);
int l_AddSurfacesTerrainRemap(lua_State* L, const char* szLabel);
//   SetSurfacesTerrainRemap

}  // namespace ORB
