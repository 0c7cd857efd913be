// Global functions of walkable heights and placement: heights and their objects at and around points, summon points, turning, lowering the terrain, walk states and a forced passability update.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_EntityExportFuncs and g_EngineExportFuncs.
extern const luaL_Reg g_ObjectWalkableEntityExports[];
extern const luaL_Reg g_ObjectWalkableExports[];

//   GetWalkableZ
int l_GetWalkableObject(lua_State* L, const char* szLabel);
int l_GetWalkableZInRadius(lua_State* L, const char* szLabel);
int l_GetSummonPt(lua_State* L, const char* szLabel);
int l_SetOrientaionTo(lua_State* L, const char* szLabel);
int l_LowerTerrain(lua_State* L, const char* szLabel);
int l_CheckSetWalkState(lua_State* L, const char* szLabel);
int l_DebugSetBlockPassPos(lua_State* L, const char* szLabel);
int l_RotateObjectsAroundCenter(lua_State* L, const char* szLabel);

}  // namespace ORB
