// Settings the object appearance reads that the renderer will own: distance modifiers, deposition switch and the fade-cull radius.
#pragma once

#include "Orb/Script/luaConfigVars.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ORB {

extern LuaInt g_nGxDistanceModifier;           // "gx.DistanceModifier", percent, 100
extern LuaInt g_nGxBillboardDistanceModifier;  // "gx.BillboardDistanceModifier", percent, 100
extern LuaInt g_nGxEnableDeposition;           // "gx.EnableDeposition", 1
// The renderer's fade-cull radius (gx.FadeCullRadius x gx.DistanceModifier / 100); 0 until the
// first fade refresh (RefreshFadeSettings).
extern int32_t g_nFadeCullRadius;

// The fade refresh, once per presented frame on the game thread under the script lock: when one
// of the changed flags of gx.BillboardDistanceModifier, gx.DistanceModifier,
// gx.AutoFadeDistanceScale and gx.FadeCullRadius is raised, clears the first raised one (in that
// order), sets the fade-cull radius to gx.DistanceModifier x gx.FadeCullRadius / 100, lets every
// object of the current map regenerate its fade values and marks the whole map dirty for
// billboards. True when a change was taken.
bool RefreshFadeSettings();

// The deposition type table: entry 0 is none; the renderer fills the others with the paths of
// their loaded resources.
struct DepositionType {
    std::string m_Path;
};
std::vector<DepositionType>& GetDepositionTypes();

}  // namespace ORB
