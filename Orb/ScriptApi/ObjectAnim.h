// Object methods and entity queries of states and animation channels, animation moments and animation timing; channel arguments count 1..9 from the base channel.
#pragma once

struct lua_State;

namespace ORB {

int l_SetState(lua_State* L);
int l_GetState(lua_State* L);
int l_SetAnim(lua_State* L);
int l_ClearAnim(lua_State* L);
int l_SetAnimPhase(lua_State* L);
int l_SetRandAnimPhase(lua_State* L);
int l_SetAnimStartTime(lua_State* L);
int l_SetAnimSpeed(lua_State* L);
int l_SetAnimWeight(lua_State* L);
int l_SetAnimSpeedModifier(lua_State* L);
int l_GetAnimSpeedModifier(lua_State* L);
int l_FindAnimChannel(lua_State* L);
int l_HasAnim(lua_State* L);
int l_SetStaticFrame(lua_State* L);
int l_ChangeEntity(lua_State* L);
int l_HasAnimMask(lua_State* L);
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
int l_GetStateMoments(lua_State* L);
int l_GetAnimMomentsCount(lua_State* L);
int l_GetAnimMomentType(lua_State* L);
int l_GetAnimMoment(lua_State* L);
int l_TypeOfMoment(lua_State* L);
int l_TimeToMoment(lua_State* L);
int l_TimeToAnimEnd(lua_State* L);
int l_TimeToPhase(lua_State* L);
int l_TimeFromAnimStart(lua_State* L);
int l_GetStepVector(lua_State* L);
int l_HasState(lua_State* L);
int l_GetNumStates(lua_State* L);
int l_EnumValidStates(lua_State* L);
int l_GetStates(lua_State* L);
int l_IsStaticAnim(lua_State* L);
int l_GetAnimDuration(lua_State* L);
int l_GetStepLength(lua_State* L);
int l_GetEntityStepVector(lua_State* L);
int l_IsEntityAnimLooping(lua_State* L);

}  // namespace ORB
