// The Steam client layer: this platform has no Steam client, so the API never starts.
#pragma once

namespace PLAT {

// SteamAPI_Init: false, no Steam client runs here; every Steam-dependent path then takes its
// "not available" branch.
bool SteamApiInit();

}  // namespace PLAT
