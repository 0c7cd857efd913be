// The scripts' grass functions: Grass_Pack and Grass_Unpack over a box or the whole map.
#pragma once

#include "lauxlib.h"

namespace GX::Grass {

// Grass_Pack([box]) and Grass_Unpack([box]): exactly one box argument limits them to the cells
// it touches, anything else means the whole map; they answer nothing.
extern const luaL_Reg g_GrassLuaLib[];

}  // namespace GX::Grass
