// Surface and bounds queries of entities and objects (masks of EntitySurfaces kinds), and applying, invalidating and painting an object's surfaces.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs and g_EntityQueryFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectSurfacesMethods[];
extern const luaL_Reg g_ObjectSurfacesEntityQueries[];

int l_GetEntityBBox(lua_State* L, const char* szLabel);
//   GetEntitySurfacesBBox, GetObjectBBox
int l_HasSurfaces(lua_State* L, const char* szLabel);
int l_GetSurfacesAsBoxes(lua_State* L, const char* szLabel);
int l_GetSurfacesConvexBounds(lua_State* L, const char* szLabel);
//   GetSurfacesRadius
int l_GetRelativeSurfaces(lua_State* L, const char* szLabel);
//   GetSurfacesBBox, GetBSphere, GetRadius, GetHeight, GetMaxRadius, ApplySurfaces, InvalidateSurfaces,
//   SetSurfacesTerrainType, RestoreTerrainTexture

}  // namespace ORB
