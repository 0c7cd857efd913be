// The passability check functions of the scripts: straight moves, polylines and paired animations on passable ground, slides, passable points, pass lines, settling objects and spot centres.
#pragma once

struct lua_State;

namespace ORB {

// Registers the ten global functions and const.CheckPreAction (1), const.CheckAction (2) and
// const.CheckPostAction (4), the phases CollideCheckPointsPaired compares heights in.
void LuaRegisterCollisionChecks(lua_State* L);

}  // namespace ORB
