// Geometry methods of game objects and the line-of-sight, water-passability, nearest-object and Morton-order functions; pass cells are 75 units, a cell given as a point is its centre (75 i + 37, 75 j + 37).
#pragma once

#include "lauxlib.h"

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs, g_EntityQueryFuncs and g_ObjectGlobalFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectGeometryMethods[];
extern const luaL_Reg g_ObjectGeometryGlobals[];
extern const luaL_Reg g_ObjectGeometryEntityQueries[];

struct GameObject;
class Terrain;

// The segment from -> to cut back to the last cell of a straight cell walk from `from` that lies
// in the map and is passable for the pass mask: the segment's point on that cell's centre line
// across the major axis (2-D), or `to` when nothing blocks. Cells that differ in z alone give
// the start point (2-D).
TAV::Point ClipLineToPassable(const TAV::Point& from, const TAV::Point& to, int nPassMask, const Terrain& terrain);
// -1, 0 or 1: the Morton order of the objects' positions; no object (null) sorts first.
int32_t CompareMorton(GameObject* a, GameObject* b);

//   GetDist, GetDist2D, GetVisualDist, GetVisualDist2D, IsCloser2D, VectorTo, VectorTo2D, AngleToObject, AngleToPoint,
//   GetRelativePoint, DistPointToOBB2D
int l_TestRay(lua_State* L, const char* szLabel);
//   IsPointOverObject
int l_CalculateLOS(lua_State* L, const char* szLabel);
//   FindPassableSpace
int l_HasLOS(lua_State* L, const char* szLabel);
int l_LinePassableOnWater(lua_State* L, const char* szLabel);
//   IsPassableOnWater
int l_FindNearestObject(lua_State* L, const char* szLabel);
int l_MortonXYPosCompare(lua_State* L, const char* szLabel);

}  // namespace ORB
