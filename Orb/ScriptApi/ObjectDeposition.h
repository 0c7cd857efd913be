// Object methods that set and read an object's deposition: its type, scale, axis, fade, alpha and noise.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectDepositionMethods[];

// Setters take (obj, value), getters (obj); each reports "ORB::l_<script name>: <reason>" for a
// bad argument list and answers nil. The values live in the custom-data block: without one the
// setters do nothing and the getters answer 0 for scale and fade, the defaults for alpha and
// noise, (0, 0, 0) for the axis and "None" for the type. A stored 255 reads as the default.
//   SetDepositionType, SetDepositionScale, SetDepositionAxis, SetDepositionFadeStart, SetDepositionFadeEnd,
//   SetDepositionFadeCurve, SetDepositionAlphaStart, SetDepositionAlphaEnd, SetDepositionNoiseScale,
//   SetDepositionNoiseStart, SetDepositionNoiseEnd, SetDepositionNoiseCurve, GetDepositionType, GetDepositionScale,
//   GetDepositionAxis, GetDepositionFadeStart, GetDepositionFadeEnd, GetDepositionFadeCurve, GetDepositionAlphaStart,
//   GetDepositionAlphaEnd, GetDepositionNoiseScale, GetDepositionNoiseStart, GetDepositionNoiseEnd,
//   GetDepositionNoiseCurve

}  // namespace ORB
