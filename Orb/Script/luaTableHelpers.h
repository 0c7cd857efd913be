// Sorting script array tables by a path of fields, and the Morton order of integer points.
#pragma once
#include "Tav/Core/crGeomTypes.h"

struct lua_State;

namespace ORB {

// Sort the array part of the table at stack index 1 between indices nLow and nHigh in place,
// ordered by each element's value e[k2][k3]...[kn] where k2..kn are the values at stack indices
// 2..nArgs. Lua 5.1's quicksort: not stable. Raises script errors (a step indexing nil, values
// the VM cannot compare, "invalid order function for sorting"); the table is then left
// partly sorted.
void LuaSortByField(lua_State* L, int nLow, int nHigh, int nArgs);
void LuaSortByFieldDescending(lua_State* L, int nLow, int nHigh, int nArgs);

// The comparisons of the two sorts, applied to the element on top of the stack (B) and the
// one below it (A): A's path value < B's (ascending) or B's < A's (descending), by the VM's
// less-than. The two elements stay on the stack.
bool LuaLessByField(int nArgs, lua_State* L);
bool LuaGreaterByField(int nArgs, lua_State* L);

// Morton (Z-order) comparison on signed coordinates: x is the more significant axis at equal
// bit positions, points equal in x and y are ordered by z. Scripts rely on its exact answers.
// It is NOT a strict weak order once coordinates are negative ((4,3) < (-1,4) < (0,-4) yet not
// (4,3) < (0,-4)): never hand it to std::sort, std::map or any other C++ ordering.
bool PointMortonLess(const TAV::Point& a, const TAV::Point& b);

// table.sortby_field(t, key, ...) and table.sortby_field_descending(t, key, ...).
int l_sortby(lua_State* L);
int l_sortby_descending(lua_State* L);
// Adds sortby_field and sortby_field_descending to the table "table" of L (created when
// missing).
void OpenSortByFieldLib(lua_State* L);

}  // namespace ORB
