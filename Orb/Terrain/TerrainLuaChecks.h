// Checks that the terrain library shares with the other script libraries of the map: the current terrain with its report, a path-finding class's pass mask and their reason texts.
#pragma once

#include <cstdint>

struct lua_State;

namespace ORB {

class Terrain;

// Reason texts reported under a binding's label.
extern const char g_szTerrainMissing[];  // "pTerrain"
extern const char g_szClassRange[];      // "nClass >= 0 && nClass < 7"
extern const char g_szRealmMissing[];    // "pRealm != 0"

// The current realm's terrain (null when none), reporting "<label>: pTerrain" when it is missing.
Terrain* CheckedTerrain(lua_State* L, const char* szLabel);

// The pass mask of path-finding class nClass in the current realm's settings; false, mask
// untouched, for a class outside 0..6.
bool GetClassPassMask(int32_t nClass, int32_t& nMask);

}  // namespace ORB
