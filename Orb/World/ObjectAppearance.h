// Settings the object appearance reads that the renderer will own: distance modifiers, deposition switch and the fade-cull radius.
#pragma once

#include "Orb/Script/luaConfigVars.h"

#include <cstdint>

namespace ORB {

extern LuaInt g_nGxDistanceModifier;           // "gx.DistanceModifier", percent, 100
extern LuaInt g_nGxBillboardDistanceModifier;  // "gx.BillboardDistanceModifier", percent, 100
extern LuaInt g_nGxEnableDeposition;           // "gx.EnableDeposition", 1
// The renderer's fade-cull radius (gx.FadeCullRadius x gx.DistanceModifier / 100); 0 until the
// renderer computes it.
extern int32_t g_nFadeCullRadius;

}  // namespace ORB
