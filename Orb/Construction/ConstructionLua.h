// The construction rules' script registration: the global functions, the "ORB.BestDirToRectEdges" worker type and the MarineSplines constants.
#pragma once

struct lua_State;

namespace ORB {

// Sets const.MarineSplinesComplete, ...ReachTarget, ...Points and ...FixLoops, creates the worker
// metatable with its six methods and registers the 25 global functions; the stack is left as it
// was. Called once by the game's script registration, on the main state under the script lock.
void LuaRegisterConstruction(lua_State* L);

}  // namespace ORB
