// Script functions of 3-D geometry: cylinders against segments and triangles, rays against boxes, objects, the terrain and scaffold heights, obstacles in a cylinder, surfaces in an area, and rotations.
#pragma once

#include "lauxlib.h"

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_Geometry3DFunctionsExports[];

// The segment against the upright cylinder standing on base (its z the bottom). 0: no hit;
// 1: the segment lies wholly inside (no crossing); 2: entry and exit written.
int32_t IntersectSegmentCylinder(const TAV::Point& p1, const TAV::Point& p2, const TAV::Point& base, int32_t nRadius,
                                 int32_t nHeight, TAV::Point& entry, TAV::Point& exit);

// Moves b onto the first sides of the box that the segment a-b crosses (x sides, then y sides,
// each crossing strictly inside the other axis's range).
void IntersectRayWithBox(const TAV::Point& a, TAV::Point& b, const TAV::Box& box);

//   IntersectSegmentCylinder, GetCylinderUnitVectors
int l_IntersectTriangleWithCylinder(lua_State* L);
int l_IntersectRayWithBox(lua_State* L, const char* szLabel);
int l_IntersectRayWithObject(lua_State* L, const char* szLabel);
int l_IntersectRayWithObstacles(lua_State* L, const char* szLabel);
int l_IntersectRayWithScafHeight(lua_State* L, const char* szLabel);
int l_IntersectCylinderWithObstacles(lua_State* L, const char* szLabel);
int l_GetSurfaces(lua_State* L);
int l_OrientationToAxisAngle(lua_State* L, const char* szLabel);
int l_ComposeRotation(lua_State* L, const char* szLabel);
int l_GetRotationBetweenObjects(lua_State* L, const char* szLabel);

}  // namespace ORB
