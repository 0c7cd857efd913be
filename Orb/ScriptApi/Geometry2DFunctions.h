// Script functions of integer plane geometry: lines, segments, rays and circles, closest points and distances, clipping to a box, line and breadth-first walks with a script callback, and point-list encoding.
#pragma once

#include "lauxlib.h"

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_Geometry2DFunctionsExports[];
extern const luaL_Reg g_Geometry2DFunctionsEntityExports[];

// The closest point to p on the segment a-b (bClamp) or on the line through a and b, in single
// precision, with the unclamped parameter × 4096. Equal a and b give a and 0.
TAV::Point ClosestPtPointLine(const TAV::Point& a, const TAV::Point& b, const TAV::Point& p, bool bClamp,
                              int32_t* pT4096 = nullptr);

// When exactly one end lies in the box (max exclusive, x and y), the other end pulled toward it
// onto the box's sides it left, then the inside end; else the two ends unchanged.
void BoundSegmentInBox(const TAV::Point& p1, const TAV::Point& p2, const TAV::Box& box, TAV::Point& out1,
                       TAV::Point& out2);

//   IntersectLineWithLine2D, IntersectSegmentWithSegment2D, IntersectRayWithSegment2D, DistSegmentToSegment2D,
//   IntersectLineWithCircle2D, IntersectSegmentWithCircle2D, ClosestPtPointSegment, ClosestPtPointRay, DistSegmentToPt,
//   DistSegmentToPt2D, DistSegmentToPt2D2, IsBehind2D, CompDistances, BoundSegmentInBox
int l_RasterizeLine(lua_State* L, const char* szLabel);
int l_BreadthFirstSearch(lua_State* L, const char* szLabel);
//   EncodePointsToString

}  // namespace ORB
