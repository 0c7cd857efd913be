// Object methods that move and turn game objects and read their stored and visual transform.
#pragma once

struct lua_State;

namespace ORB {

// Each reports "<binding name>: <reason>" for a bad argument list and answers its neutral result
// (the point (0, 0, 0) for the point getters, nil for the setters, -1 for the interpolation
// times, ptInvalidPos for GetDestination). The setters use the object's clock, except that
// SetAngle, SetAxis, Rotate and the SetLocationTo functions use the session's game time.
int l_GetPos(lua_State* L);
int l_GetVisualPosPrecise(lua_State* L);
int l_GetVisualPos(lua_State* L);
int l_GetVisualPos2D(lua_State* L);
// A height outside -2000000..2000000 (exclusive) is refused unless it is 2147483647 or the
// point is ptInvalidPos.
int l_SetPos(lua_State* L);
int l_ClearCachedZ(lua_State* L);
int l_IsValidZ(lua_State* L);
int l_IsValidPos(lua_State* L);
// A spot outside the terrain is refused with the reason "result".
int l_SetLocationToObjSpot(lua_State* L);
int l_SetLocationToRandomObjSpot(lua_State* L);
int l_SetLocationToRandomObjStateSpot(lua_State* L);
// Reports as "ORB::l_GetAngle" (the point library has a function of that name).
int l_GetObjectAngle(lua_State* L);
int l_GetVisualAngle(lua_State* L);
int l_SetAngle(lua_State* L);
int l_GetAxis(lua_State* L);
int l_GetVisualAxis(lua_State* L);
int l_SetAxis(lua_State* L);
int l_SetOrientation(lua_State* L);
// Up vector and heading of the rotation, in the terms SetOrientation takes.
int l_GetOrientation(lua_State* L);
// Stands the object on the terrain's normal at a position; reads its arguments itself.
int l_SetPosAndNormalOrientation(lua_State* L);
int l_FacePt(lua_State* L);
int l_FacePt3D(lua_State* L);
// Reports as "ORB::l_Rotate".
int l_RotateObject(lua_State* L);
int l_GetFaceDir(lua_State* L);
int l_GetTimeToPosInterpolationEnd(lua_State* L);
int l_GetTimeToAngleInterpolationEnd(lua_State* L);
int l_GetTimeToAxisInterpolationEnd(lua_State* L);
int l_GetDestlock(lua_State* L);
int l_GetDestination(lua_State* L);
int l_DetachFromMap(lua_State* L);

}  // namespace ORB
