// The script box type: its userdata, argument check, the same-value return and the box library's opener.
#pragma once
#include "Tav/Core/crGeomTypes.h"

struct lua_State;

namespace ORB {

// Pushes a new box userdata (metatable in registry slot 3) and returns its storage.
TAV::Box* LuaNewBox(lua_State* L);
// The box at nIndex, or null. With bRaise a non-box raises the argument error "'box' expected"
// for nIndex (unwinds).
TAV::Box* LuaCheckBox(lua_State* L, int nIndex, bool bRaise);
// The same-value rule: pushes the value at nIndex when it is a box equal to box, else a new box.
// Returns 1.
int LuaReturnSameBox(lua_State* L, const TAV::Box& box, int nIndex);

// Creates the box metatable in registry slot 3 with its methods, sets the box globals and the
// constants irInside, irOutside and irIntersect of const. The stack is left as it was.
void OpenBoxLib(lua_State* L);

}  // namespace ORB
