// The configuration variables of the scene's objects: level of detail, queueing and the animated objects, defined together in one unit every executable reaches.
#include "Gx/Render/gxSceneVars.h"

namespace GX {

ORB::LuaInt g_nUseObjectLOD("gx.UseObjectLOD", nullptr, 1, false);
ORB::LuaInt g_nLODDistanceModifier("gx.LODDistanceModifier", nullptr, 100, false);
ORB::LuaInt g_nObjectLODCapMin("gx.ObjectLODCapMin", nullptr, 0, false);
ORB::LuaInt g_nObjectLODCapMax("gx.ObjectLODCapMax", nullptr, 100, false);
ORB::LuaInt g_nShadowFromTransparent("gx.ShadowFromTransparent", nullptr, 0, false);
ORB::LuaInt g_nObjAnimDefaultCrossfadeTime("gx.ObjAnimDefaultCrossfadeTime", nullptr, 200, false);
ORB::LuaInt g_nLoopedAnimsOffByOneAtEnd("gx.LoopedAnimsOffByOneAtEnd", nullptr, 0, false);
ORB::LuaInt g_nLookatLerpLinear("gx.LookatLerpLinear", nullptr, 0, false);

namespace {
// Kept for the scripts' GetVar and SetVar; the animation system reads neither.
ORB::LuaInt g_nAnimRetargeting("gx.AnimRetargeting", nullptr, 1, false);
ORB::LuaInt g_nGrannyUseLOD("gx.GrannyUseLOD", nullptr, 0, false);
}  // namespace

void LinkSceneVars() {}

}  // namespace GX
