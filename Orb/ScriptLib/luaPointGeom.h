// The global script functions that compute with points: averages, lengths, rotations, angles, products, clamping and closeness tests.
#pragma once
#include <cstdint>
#include <optional>
#include <tuple>

#include "Orb/Script/luaBind.h"
#include "Tav/Core/crPoint.h"

struct lua_State;

namespace ORB {

// Registered as globals by OpenPointLib, in its order.
int l_AveragePoint(lua_State* L);
int l_AveragePoint2D(lua_State* L);
int l_Normalize(lua_State* L);
int l_SetLen(lua_State* L);
int l_SetLen2D(lua_State* L);
int l_ScalePoint(lua_State* L);
int l_Shorten(lua_State* L);
int l_Lengthen(lua_State* L);
int l_LimitLen(lua_State* L);
int l_Rotate(lua_State* L);
int l_RotatePrecise(lua_State* L);
int l_RotateRadius(lua_State* L);
int l_CalcOrientation(lua_State* L);
int l_CalcSignedAngleBetween(lua_State* L);
int l_CalcAngleBetween(lua_State* L);
int l_IsInsideTriangle(lua_State* L);
int l_ClampPoint(lua_State* L);
int l_atan2(lua_State* L);
int l_GetAngle(lua_State* L);
int l_IsCloser(lua_State* L);
int l_IsCloser2D(lua_State* L);
int l_IsSmaller(lua_State* L);
int l_IsSmaller2D(lua_State* L);

// The bound functions of the thin lines of OpenPointLib's table.
TAV::Point PointRotateAxis(TAV::Point* p, TAV::Point* axis, int32_t nAngle);
TAV::Point PointRotateXYZ(TAV::Point p, int32_t ax, int32_t ay, int32_t az);
int32_t PointDot(TAV::Point* a, TAV::Point* b);
LuaResult<int32_t> PointDot2D(TAV::Point* a, TAV::Point* b);
TAV::Point PointCross(TAV::Point a, TAV::Point b);
int32_t PointCross2D(TAV::Point a, TAV::Point b);
TAV::Point PointNormalVector2D(TAV::Point a, std::optional<TAV::Point> b);
std::tuple<TAV::Point, int32_t> PointAxisAngle(TAV::Point a, TAV::Point b);  // the axis, then the angle
// The neutral result of the point-valued lines: a new point (0, 0, 0).
int PushZeroPoint(lua_State* L);

}  // namespace ORB
