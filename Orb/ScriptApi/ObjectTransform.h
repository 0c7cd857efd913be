// Object methods that move and turn game objects and read their stored and visual transform.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectTransformMethods[];

// Each reports "<binding name>: <reason>" for a bad argument list and answers its neutral result
// (the point (0, 0, 0) for the point getters, nil for the setters, -1 for the interpolation
// times, ptInvalidPos for GetDestination). The setters use the object's clock, except that
// SetAngle, SetAxis, Rotate and the SetLocationTo functions use the session's game time.
//   GetPos, GetVisualPosPrecise, GetVisualPos, GetVisualPos2D
// A height outside -2000000..2000000 (exclusive) is refused unless it is 2147483647 or the
// point is ptInvalidPos; a fourth argument is an error, not ignored.
//   SetPos, ClearCachedZ, IsValidZ, IsValidPos
// A spot outside the terrain is refused with the reason "result".
//   SetLocationToObjSpot, SetLocationToRandomObjSpot, SetLocationToRandomObjStateSpot
// Reports as "ORB::l_GetAngle" (the point library has a function of that name).
//   GetAngle, GetVisualAngle, SetAngle, GetAxis, GetVisualAxis, SetAxis, SetOrientation
// Up vector and heading of the rotation, in the terms SetOrientation takes.
//   GetOrientation
// Stands the object on the terrain's normal at a position; reads its arguments itself.
int l_SetPosAndNormalOrientation(lua_State* L, const char* szLabel);
//   Face, Face3D
// Reports as "ORB::l_Rotate".
//   Rotate, GetFaceDir, TimeToPosInterpolationEnd, TimeToAngleInterpolationEnd, TimeToAxisInterpolationEnd
int l_GetDestlock(lua_State* L, const char* szLabel);
//   GetDestination, DetachFromMap

}  // namespace ORB
