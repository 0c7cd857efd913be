// Object methods for attach hierarchies, placing at spots, attach offsets and look-at targets.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectAttachMethods[];

// obj:Attach(child [, spot]): nil once attached, else "Invalid Parameter" or "Failed"; attaching
// an object to itself or below one of its own descendants is refused with a report.
int l_AttachObject(lua_State* L);
int l_DetachObject(lua_State* L);
//   SetAtSpot, GetNumAttaches
// GetAttach(obj, i): the i-th child (from 1) or nothing; GetAttach(obj, class): every child of
// the class (or of that particle system) as separate results.
int l_GetAttach(lua_State* L, const char* szLabel);
//   GetAttachSpot
// All children, or those of a class name or of any of an array of class names, as an objlist.
int l_GetAttaches(lua_State* L, const char* szLabel);
int l_DestroyAttaches(lua_State* L, const char* szLabel);
//   CanAttach
int l_GetParent(lua_State* L, const char* szLabel);
//   SetAttachOffset, SetAttachAxis, SetAttachAngle, GetOffsetPos, GetOffsetAxis, GetOffsetAngle
int l_SetLookatTarget(lua_State* L, const char* szLabel);
//   SetLookatAxes, RemoveLookatTarget, SetLookatConstraints, IsLookAtTargetSet

}  // namespace ORB
