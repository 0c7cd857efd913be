// Script functions that query the entity database by entity name, change a few per-entity and per-state values, and choose the terrain remapping of terrain surfaces.
#pragma once

struct lua_State;

namespace ORB {

int l_GetAllEntities(lua_State* L);
int l_GetInheritedEntities(lua_State* L);
int l_IsValidEntity(lua_State* L);
int l_IsEntityUnpacked(lua_State* L);
int l_IsEntityStateUnpacked(lua_State* L);
int l_IsEntityStateInherited(lua_State* L);
int l_GetEntitySize(lua_State* L);
int l_GetEntityBoundingBox(lua_State* L);
// GetEntityNumSurfaces(name, [state,] mask): the surfaces of the mask's highest type.
int l_GetEntityNumSurfaces(lua_State* L);
int l_GetEntityMaxSurfacesRadius(lua_State* L);
int l_GetEntityMaxSurfacesBox(lua_State* L);
int l_GetStateIdx(lua_State* L);
int l_GetStateName(lua_State* L);
int l_GetStateSpeedModifier(lua_State* L);
int l_SetStateSpeedModifier(lua_State* L);
int l_GetStateStepModifier(lua_State* L);
int l_SetStateStepModifier(lua_State* L);
int l_GetSpotNameByType(lua_State* L);
int l_GetEntityFadeDistances(lua_State* L);
// A 0 distance asks for automatic values for both.
int l_SetEntityFadeDistances(lua_State* L);
int l_GetTerrainTextureFiles(lua_State* L);
int l_AddSurfacesTerrainRemap(lua_State* L);
int l_SetSurfacesTerrainRemap(lua_State* L);

}  // namespace ORB
