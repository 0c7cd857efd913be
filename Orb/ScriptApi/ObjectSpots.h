// Spot queries of objects and entities: type ranges (type ids from 0x100000, inherited spots offset by 6000 per parent), random and nearest spots, spot transforms and spot records.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs, g_EntityQueryFuncs and g_ObjectGlobalFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectSpotsMethods[];
extern const luaL_Reg g_ObjectSpotsGlobals[];
extern const luaL_Reg g_ObjectSpotsEntityQueries[];

int l_HasSpot(lua_State* L, const char* szLabel);
int l_GetSpotRange(lua_State* L, const char* szLabel);
int l_GetSpotBeginIndex(lua_State* L, const char* szLabel);
int l_GetSpotEndIndex(lua_State* L, const char* szLabel);
int l_GetAllSpots(lua_State* L, const char* szLabel);
int l_GetRandomSpot(lua_State* L, const char* szLabel);
int l_GetRandomSpotSync(lua_State* L, const char* szLabel);
int l_GetRandomSpotPos(lua_State* L, const char* szLabel);
int l_GetRandomSpotPosSync(lua_State* L, const char* szLabel);
int l_GetNearestSpot(lua_State* L, const char* szLabel);
//   GetSpotsType, GetSpotPos, GetSpotRotation, GetSpotScale, GetSpotLoc, GetSpotVisualPos, GetSpotVisualRotation,
//   GetSpotVisualScale, HasEntity, GetSpotName, GetSpotAnnotation, GetSpotBone, GetEntitySpotScale, GetEntitySpotAngle
int l_GetEntitySpotPos(lua_State* L, const char* szLabel);
int l_GetEntitySpotData(lua_State* L, const char* szLabel);

}  // namespace ORB
