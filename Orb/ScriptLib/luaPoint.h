// The script point type: its userdata, argument checks, the same-value return, the order of points and the point library's opener.
#pragma once
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

struct lua_State;
struct luaL_Reg;

namespace ORB {

// Pushes a new point userdata (metatable in registry slot 2) and returns its storage, which the
// caller fills before the next allocation can collect anything.
TAV::Point* LuaNewPoint(lua_State* L);
// The point at nIndex, or null. With bRaise a non-point raises the argument error
// "'point' expected" for nIndex (unwinds).
TAV::Point* LuaCheckPoint(lua_State* L, int nIndex, bool bRaise);
// The same-value rule: pushes the value at nIndex when it is a point equal to pt in all three
// coordinates, else a new point. Returns 1.
int LuaReturnSamePoint(lua_State* L, const TAV::Point& pt, int nIndex);

// The order of the point metamethod __lt: x, then y, then z, signed.
bool PointLess(const TAV::Point& a, const TAV::Point& b);


// The registration shared by the value types: a new table T stored in registry slot nSlot,
// T.__index = T, the methods set into T and the globals set, each list in its order. T stays on
// top of the stack.
void LuaOpenValueType(lua_State* L, int nSlot, const luaL_Reg* pMethods, const luaL_Reg* pGlobals);

// Creates the point metatable in registry slot 2 with its methods, sets the point library's
// global functions (also those of the point geometry and scaled-arithmetic units) and
// const.InvalidZ. The stack is left as it was.
void OpenPointLib(lua_State* L);

// The global constructor and type tests, for the libraries that register them.
int l_point(lua_State* L);
int l_IsPoint(lua_State* L);
int l_InvalidPos(lua_State* L);

}  // namespace ORB
