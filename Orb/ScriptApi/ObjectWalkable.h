// Global functions of walkable heights and placement: heights and their objects at and around points, summon points, turning, lowering the terrain, walk states and a forced passability update.
#pragma once

struct lua_State;

namespace ORB {

int l_GetWalkableZ(lua_State* L);
int l_GetWalkableObject(lua_State* L);
int l_GetWalkableZInRadius(lua_State* L);
int l_GetSummonPt(lua_State* L);
int l_SetOrientaionTo(lua_State* L);
int l_LowerTerrain(lua_State* L);
int l_CheckSetWalkState(lua_State* L);
int l_DebugSetBlockPassPos(lua_State* L);
int l_RotateObjectsAroundCenter(lua_State* L);

}  // namespace ORB
