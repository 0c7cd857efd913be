// The scaled-arithmetic script functions MulDivTrunc, MulDivRound and MulDivAdd, and the camera interpolation CameraLerp.
#pragma once
#include <cstdint>
#include <tuple>

#include "Tav/Core/crPoint.h"

struct lua_State;

namespace ORB {

// Registered as globals by OpenPointLib, in its order.
int l_MulDivTrunc(lua_State* L);
int l_MulDivRound(lua_State* L);
int l_MulDivAdd(lua_State* L);
// The eye and the look-at point at nTime of nDuration between the cameras (e1, a1) and (e2, a2).
std::tuple<TAV::Point, TAV::Point> CameraLerp(TAV::Point e1, TAV::Point a1, TAV::Point e2, TAV::Point a2, int32_t nTime,
                                              int32_t nDuration, int32_t nMode, int32_t nEasing);

}  // namespace ORB
