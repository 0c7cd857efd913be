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

int l_SetState(lua_State* L);
//   GetState
int l_SetAnim(lua_State* L);
//   ClearAnim
int l_SetAnimPhase(lua_State* L);
//   SetRandAnimPhase
int l_SetAnimStartTime(lua_State* L);
int l_SetAnimSpeed(lua_State* L);
int l_SetAnimWeight(lua_State* L);
//   SetAnimSpeedModifier, GetAnimSpeedModifier, FindAnimChannel, HasAnim, SetStaticFrame, ChangeEntity, HasAnimMask
int l_SetAnimMask(lua_State* L);
int l_SetAnimMaskInverse(lua_State* L);
int l_GetAnim(lua_State* L);
int l_GetAnimFlags(lua_State* L);
int l_IsAnimLooping(lua_State* L);
int l_GetAnimPhase(lua_State* L);
int l_GetAnimSpeed(lua_State* L);
int l_GetAnimWeight(lua_State* L);
int l_GetAnimStartTime(lua_State* L);
int l_GetAnimDebug(lua_State* L);
//   GetStateMoments
int l_GetAnimMomentsCount(lua_State* L);
//   GetAnimMomentType
int l_GetAnimMoment(lua_State* L);
int l_TypeOfMoment(lua_State* L);
int l_TimeToMoment(lua_State* L);
int l_TimeToAnimEnd(lua_State* L);
//   TimeToPhase, TimeFromAnimStart
int l_GetStepVector(lua_State* L);
//   HasState, GetNumStates, EnumValidStates, GetStates
int l_IsStaticAnim(lua_State* L);
int l_GetAnimDuration(lua_State* L);
int l_GetStepLength(lua_State* L);
int l_GetEntityStepVector(lua_State* L);
//   IsEntityAnimLooping

}  // namespace ORB
