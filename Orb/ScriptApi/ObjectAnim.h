// Object methods and entity queries of states and animation channels, animation moments and animation timing; channel arguments count 1..9 from the base channel.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs, g_EntityQueryFuncs and g_ObjectGlobalFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectAnimMethods[];
extern const luaL_Reg g_ObjectAnimGlobals[];
extern const luaL_Reg g_ObjectAnimEntityQueries[];

//   SetState, GetState, SetAnim, ClearAnim, SetAnimPhase, SetRandAnimPhase, SetAnimStartTime, SetAnimSpeed
//   SetAnimWeight
//   SetAnimSpeedModifier, GetAnimSpeedModifier, FindAnimChannel, HasAnim, SetStaticFrame, ChangeEntity, HasAnimMask
int l_SetAnimMask(lua_State* L);
int l_SetAnimMaskInverse(lua_State* L);
int l_GetAnim(lua_State* L, const char* szLabel);
int l_GetAnimFlags(lua_State* L, const char* szLabel);
int l_IsAnimLooping(lua_State* L, const char* szLabel);
//   GetAnimPhase, GetAnimSpeed, GetAnimWeight, GetAnimStartTime, GetAnimDebug, GetStateMoments
//   GetAnimMomentsCount, GetAnimMomentType, GetAnimMoment, TypeOfMoment, TimeToMoment
int l_TimeToAnimEnd(lua_State* L);
//   TimeToPhase, TimeFromAnimStart
int l_GetStepVector(lua_State* L, const char* szLabel);
//   HasState, GetNumStates, EnumValidStates, GetStates
int l_IsStaticAnim(lua_State* L, const char* szLabel);
int l_GetAnimDuration(lua_State* L, const char* szLabel);
int l_GetStepLength(lua_State* L, const char* szLabel);
int l_GetEntityStepVector(lua_State* L);
//   IsEntityAnimLooping

}  // namespace ORB
