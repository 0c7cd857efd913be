// The reachability functions of the script table pf: enumerating reachable cells at once or spread over calls, the reachable area as a bit grid, and keeping the reachable points of a list.
#pragma once

struct lua_State;

namespace ORB {

// The script type of a delayed search: userdata with this metatable in the registry.
extern const char g_szReachSearchType[];  // "ORB.ForEachReachable"

// pf.ForEachReachable(point, class, radius, function): calls function(cell centre, origin
// centre, level) for every passable cell reachable from the point's cell within the radius, in
// increasing level; false refuses a cell, a second result true ends the search.
int l_ForEachReachable(lua_State* L, const char* szLabel);
// pf.ForEachReachableDelayed(point, class, radius): the same search, prepared; its Resume runs it.
int l_ForEachReachableDelayed(lua_State* L, const char* szLabel);
// pf.ReachableGrid(point, radius, class = 0): a bit grid of side 2 x ceil(radius / 75) of the
// cells reachable from the point's cell, and the world position of its first cell.
int l_ReachableGrid(lua_State* L, const char* szLabel);
// pf.FilterReachable(point, class, points, margin): the listed points the class may stand on.
int l_FilterReachable(lua_State* L, const char* szLabel);

// Creates the metatable of delayed searches (its __index is itself) with __gc and Resume.
void LuaCreateReachSearchType(lua_State* L);

}  // namespace ORB
