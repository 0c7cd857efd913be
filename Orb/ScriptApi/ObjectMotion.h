// Object methods for motion: predicted positions, velocities, per-object gravity and acceleration, and the kinematic queries of falls, throws and accelerated moves.
#pragma once

#include "lauxlib.h"

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectMotionMethods[];

// Gravity g in units/s² (0: 980), heights in units, times in ms, speeds in units/s. Every
// product is taken in 64 bits, so no input wraps; where 32 bits suffice the results are those
// of the 32-bit arithmetic.

// The time to fall h; 0 for h <= 0.
int32_t CalcGravityFallTime(int32_t h, int32_t g);
// The time of a throw from L to T whose top lies at the absolute height nTopZ (rise and fall), or
// of the straight fall between the two heights when the top lies below either end.
int32_t CalcGravityHeightTime(const TAV::Point& L, const TAV::Point& T, int32_t nTopZ, int32_t g);
// The time of a throw from L to T at nAngle arc-minutes above the horizontal; 0 when it cannot
// arrive (straight up with the ends apart, or a path that never climbs above T).
int32_t CalcGravityAngleTime(const TAV::Point& L, const TAV::Point& T, int32_t nAngle, int32_t g);
// The uniform acceleration and the time from L to T between the start speed u and the final
// speed v; both 0 for equal points, a negative speed, or u = v = 0.
void CalcAccelerationAndTime(const TAV::Point& L, const TAV::Point& T, int32_t u, int32_t v, int32_t& nAccel,
                             int32_t& nTime);
// The acceleration and final speed of covering L -> T in t ms from the start speed u (t = 0: u
// and 0).
void CalcAccelerationAndFinalSpeed(const TAV::Point& L, const TAV::Point& T, int32_t t, int32_t u, int32_t& nAccel,
                                   int32_t& nFinal);
// The acceleration and start speed that end at the speed v after t ms (t = 0: v and 0).
void CalcAccelerationAndStartSpeed(const TAV::Point& L, const TAV::Point& T, int32_t t, int32_t v, int32_t& nAccel,
                                   int32_t& nStart);

//   SetGravity, GetGravity, GetGravityFallTime, GetGravityAngleTime, GetGravityHeightTime, SetAcceleration,
//   GetAcceleration, GetAccelerationAndTime, GetAccelerationAndStartSpeed, GetAccelerationAndFinalSpeed,
//   GetVelocityVector, GetVelocity, PredictPos

}  // namespace ORB
