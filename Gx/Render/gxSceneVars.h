// The configuration variables of the scene's objects: level of detail, queueing and the animated objects, defined together in one unit every executable reaches.
#pragma once
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// Level of detail: on/off, the distance modifier (percent of the object's scale) and the caps
// on the chosen index.
extern ORB::LuaInt g_nUseObjectLOD;          // "gx.UseObjectLOD", 1
extern ORB::LuaInt g_nLODDistanceModifier;   // "gx.LODDistanceModifier", 100
extern ORB::LuaInt g_nObjectLODCapMin;       // "gx.ObjectLODCapMin", 0
extern ORB::LuaInt g_nObjectLODCapMax;       // "gx.ObjectLODCapMax", 100
// Transparent ops also cast shadows.
extern ORB::LuaInt g_nShadowFromTransparent;  // "gx.ShadowFromTransparent", 0
// Crossfade (ms) when an object's animation channel changes.
extern ORB::LuaInt g_nObjAnimDefaultCrossfadeTime;  // "gx.ObjAnimDefaultCrossfadeTime", 200
// A looping animation sampled exactly at a whole number of loops after its start is sampled
// one millisecond later, so it shows its first frame rather than its last.
extern ORB::LuaInt g_nLoopedAnimsOffByOneAtEnd;  // "gx.LoopedAnimsOffByOneAtEnd", 0
// Look-at blends run linearly instead of along the logistic curve.
extern ORB::LuaInt g_nLookatLerpLinear;  // "gx.LookatLerpLinear", 0

// Start-up calls it so the executables that reach no other unit of the scene's objects still
// register the variables.
void LinkSceneVars();

}  // namespace GX
