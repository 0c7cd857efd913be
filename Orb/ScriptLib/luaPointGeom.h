// The global script functions that compute with points: averages, lengths, rotations, angles, products, clamping and closeness tests.
#pragma once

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
int l_RotateAxis(lua_State* L);
int l_RotateRadius(lua_State* L);
int l_RotateXYZ(lua_State* L);
int l_CalcOrientation(lua_State* L);
int l_CalcSignedAngleBetween(lua_State* L);
int l_CalcAngleBetween(lua_State* L);
int l_IsInsideTriangle(lua_State* L);
int l_Dot(lua_State* L);
int l_Dot2D(lua_State* L);
int l_Cross(lua_State* L);
int l_Cross2D(lua_State* L);
int l_ClampPoint(lua_State* L);
int l_NormalVector2D(lua_State* L);
int l_atan2(lua_State* L);
int l_GetAxisAngle(lua_State* L);
int l_GetAngle(lua_State* L);
int l_IsCloser(lua_State* L);
int l_IsCloser2D(lua_State* L);
int l_IsSmaller(lua_State* L);
int l_IsSmaller2D(lua_State* L);

}  // namespace ORB
