// Script functions on plane polygons: inside tests, convex hulls and offsets, transforms, centres and bounds, winding, intersections with splines, polygons and circles, oriented rectangles around objects, and the hull of the passable area.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

class Terrain;

// The hull of the points where passable samples (every nStep inside the box) meet an
// impassable or off-map neighbour, with pExtra's points added. uPassMask is the class's mask.
void PassabilityHull(const Terrain& terrain, uint8_t uPassMask, const TAV::Box& box, int32_t nStep,
                     const std::vector<TAV::Point>& extra, std::vector<TAV::Point>& out);

int l_IsPointInsidePoly2D(lua_State* L, const char* szLabel);
int l_ConvexHull2D(lua_State* L, const char* szLabel);
int l_OffsetConvexPoly2D(lua_State* L, const char* szLabel);
int l_Poly2DTransform(lua_State* L, const char* szLabel);
int l_Poly2DCenter(lua_State* L, const char* szLabel);
int l_Poly2DBoundingBox(lua_State* L, const char* szLabel);
int l_Poly2DBoundingCircle(lua_State* L, const char* szLabel);
int l_Poly2DGetCenter(lua_State* L, const char* szLabel);
int l_GetPolyOrientation2D(lua_State* L, const char* szLabel);
int l_IntersectPolyWithSpline2D(lua_State* L, const char* szLabel);
int l_IntersectPolyWithPoly2D(lua_State* L, const char* szLabel);
int l_IntersectPolyWithCircle2D(lua_State* L, const char* szLabel);
int l_MinOrientedRectangle2D(lua_State* L, const char* szLabel);
int l_CenterOfMasses(lua_State* L, const char* szLabel);
int l_PassabilityConvexHull(lua_State* L, const char* szLabel);

}  // namespace ORB
