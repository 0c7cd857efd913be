// The script side of movement: the walking methods of the table pf, the path queries that open it, and the hub step that opens both.
#pragma once

struct lua_State;

namespace ORB {

// Fills the global table pf (made when missing) with the 36 walking methods and publishes
// pfmDestlock, pfmDestlockSmart and pfmCollisionAvoidance into const.
void LuaRegisterMovement(lua_State* L);
// Adds the path queries (GetPath, HasPath, PathLen), the reachability searches and the formation
// placements to pf, publishes pfFinished, pfFailed and pfDestLocked into const and creates the
// script type of delayed searches.
void LuaRegisterPathfind(lua_State* L);
// The hub's "pathfinding and movement" step: both of the above, in that order.
void OpenMovementLibs(lua_State* L);

}  // namespace ORB
