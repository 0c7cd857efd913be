// Surface and bounds queries of entities and objects (masks of EntitySurfaces kinds), and applying, invalidating and painting an object's surfaces.
#pragma once

struct lua_State;

namespace ORB {

int l_GetEntityBBox(lua_State* L);
int l_GetEntitySurfacesBBox(lua_State* L);
int l_GetObjectBBox(lua_State* L);
int l_HasSurfaces(lua_State* L);
int l_GetSurfacesAsBoxes(lua_State* L);
int l_GetSurfacesConvexBounds(lua_State* L);
int l_GetSurfacesRadius(lua_State* L);
int l_GetRelativeSurfaces(lua_State* L);
int l_GetSurfacesBBox(lua_State* L);
int l_GetObjBSphere(lua_State* L);
int l_GetObjRadius(lua_State* L);
int l_GetObjHeight(lua_State* L);
int l_GetObjMaxRadius(lua_State* L);
int l_ApplySurfaces(lua_State* L);
int l_InvalidateSurfaces(lua_State* L);
int l_SetSurfacesTerrainType(lua_State* L);
int l_RestoreTerrainTexture(lua_State* L);

}  // namespace ORB
