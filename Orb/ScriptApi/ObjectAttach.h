// Object methods for attach hierarchies, placing at spots, attach offsets and look-at targets.
#pragma once

struct lua_State;

namespace ORB {

// obj:Attach(child [, spot]): nil once attached, else "Invalid Parameter" or "Failed"; attaching
// an object to itself or below one of its own descendants is refused with a report.
int l_AttachObject(lua_State* L);
int l_DetachObject(lua_State* L);
int l_SetAtSpot(lua_State* L);
int l_GetNumAttaches(lua_State* L);
// GetAttach(obj, i): the i-th child (from 1) or nothing; GetAttach(obj, class): every child of
// the class (or of that particle system) as separate results.
int l_GetAttach(lua_State* L);
int l_GetAttachSpot(lua_State* L);
// All children, or those of a class name or of any of an array of class names, as an objlist.
int l_GetAttaches(lua_State* L);
int l_DestroyAttaches(lua_State* L);
int l_CanAttach(lua_State* L);
int l_GetParent(lua_State* L);
int l_SetAttachOffset(lua_State* L);
int l_SetAttachAxis(lua_State* L);
int l_SetAttachAngle(lua_State* L);
int l_GetOffsetPos(lua_State* L);
int l_GetOffsetAxis(lua_State* L);
int l_GetOffsetAngle(lua_State* L);
int l_SetLookatTarget(lua_State* L);
int l_SetLookatAxes(lua_State* L);
int l_RemoveLookatTarget(lua_State* L);
int l_SetLookatConstraints(lua_State* L);
int l_IsLookAtTargetSet(lua_State* L);

}  // namespace ORB
