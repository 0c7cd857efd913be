// The strategy camera's input settings that the rest of the camera reads.
#pragma once

#include "Orb/Script/luaConfigVars.h"

namespace GX {

// 0: the wheel changes the height; else it changes the zoom (zooming mode).
extern ORB::LuaInt g_nRtsZoomingMode;  // "gx.CameraRTSZoomingMode", 1
// Zooming in keeps the ground point under the cursor in place.
extern ORB::LuaInt g_nRtsRelativeZoomingMode;  // "gx.CameraRTSRelativeZoomingMode", 0

}  // namespace GX
