// Spot queries of objects and entities: type ranges (type ids from 0x100000, inherited spots offset by 6000 per parent), random and nearest spots, spot transforms and spot records.
#pragma once

struct lua_State;

namespace ORB {

int l_HasSpot(lua_State* L);
int l_GetSpotRange(lua_State* L);
int l_GetSpotBeginIndex(lua_State* L);
int l_GetSpotEndIndex(lua_State* L);
int l_GetAllSpots(lua_State* L);
int l_GetRandomSpot(lua_State* L);
int l_GetRandomSpotSync(lua_State* L);
int l_GetRandomSpotPos(lua_State* L);
int l_GetRandomSpotPosSync(lua_State* L);
int l_GetNearestSpot(lua_State* L);
int l_GetSpotsType(lua_State* L);
int l_GetSpotPos(lua_State* L);
int l_GetSpotRotation(lua_State* L);
int l_GetSpotScale(lua_State* L);
int l_GetSpotLoc(lua_State* L);
int l_GetSpotVisualPos(lua_State* L);
int l_GetSpotVisualRotation(lua_State* L);
int l_GetSpotVisualScale(lua_State* L);
int l_HasEntity(lua_State* L);
int l_GetSpotName(lua_State* L);
int l_GetSpotAnnotation(lua_State* L);
int l_GetSpotBone(lua_State* L);
int l_GetEntitySpotScale(lua_State* L);
int l_GetEntitySpotAngle(lua_State* L);
int l_GetEntitySpotPos(lua_State* L);
int l_GetEntitySpotData(lua_State* L);

}  // namespace ORB
