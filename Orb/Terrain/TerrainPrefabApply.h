// The object half of prefabs: PrefabApply places a script table of object descriptions on the current realm, and the area weight that thins them along an area's border.
#pragma once
#include <cstdint>

struct lua_State;

namespace ORB {

class BaseGrid;

// 0..100 for world point (x, y) over an Int16 area grid of 300-unit cells: 50 when the cell
// holds the area (its low 16 bits), plus 25 for each of its column partner and row partner
// (i xor 1, taken modulo the side, so an even last column pairs with column 0) that does; 0
// outside the grid.
int32_t AreaPlacementWeight(const BaseGrid& grid, int32_t x, int32_t y, int32_t nArea);

// PrefabApply(objects, origin, angle [, wantBox [, wantList]]) or PrefabApply(objects, box,
// origin, angle [, pGrid [, nAreaIndex [, rand [, placeBaked [, wantBox [, wantList]]]]]]) ->
// placed, box or false, list or false, baked; 0 after a report; nothing when an element is no
// table or names no class as a string (the objects placed so far stay). The realm's change
// reports are deferred for the whole call and applied once on every exit.
int l_PrefabApply(lua_State* L, const char* szLabel);

}  // namespace ORB
