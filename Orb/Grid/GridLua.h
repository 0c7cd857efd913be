// The script type ORB.XMGrid: pushing and reading grids, the script reference count and the registration of the grid library.
#pragma once
#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"

struct lua_State;

namespace ORB {

// The registry name of the grid metatable.
extern const char g_szGridType[];  // "ORB.XMGrid"

// Pushes a new userdata holding the grid (null is pushed as a freed grid) and counts one script
// reference. Returns 1.
int PushGrid(lua_State* L, BaseGrid* pGrid);
// Null, with pOut set, when the value at nIndex is an ORB.XMGrid userdata holding a grid; else
// the empty reason, pOut unchanged.
const char* CheckGridArg(lua_State* L, int nIndex, BaseGrid*& pOut);
// For the ORB.XMGrid userdata at index 1: drops its reference (destroying the grid at 0 or
// below) and empties the userdata.
void LuaReleaseGrid(lua_State* L);
// Sets the grid constants in `const`, the ORB.XMGrid metatable with its methods and the global
// grid functions. Called once while the engine registers its script libraries.
void LuaRegisterGrid(lua_State* L);

template <>
struct LuaArgTraits<BaseGrid*> {
    using Dest = BaseGrid*;
    static const char* Read(lua_State* L, int i, Dest& d) { return CheckGridArg(L, i, d); }
};
// A new grid value for the grid (a freed one for null).
template <>
struct LuaResultTraits<BaseGrid*> {
    static int Push(lua_State* L, BaseGrid* pGrid) { return PushGrid(L, pGrid); }
};

}  // namespace ORB
