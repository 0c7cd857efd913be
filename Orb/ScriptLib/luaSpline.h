// The twelve spline script functions (lengths, shorter-than tests, positions, directions, smooth splines) and their shared control-point list.
#pragma once
#include <vector>

#include "Tav/Core/crGeomTypes.h"

struct lua_State;
struct luaL_Reg;

namespace ORB {

// The spline list s_Lua_spline: filled from a script table by every spline function that takes
// one, and also used by the renderer's own spline functions. Touched only under the script lock.
std::vector<TAV::Point>& LuaSplineList();

// The twelve bindings in their order, ending with {nullptr, nullptr}; the renderer's opener
// registers them together with its own spline functions.
extern const luaL_Reg g_SplineLib[];

// Sets the twelve bindings as globals. Called once, either by the renderer's opener or, where no
// renderer is opened, by the host that needs them.
void RegisterSplineFunctions(lua_State* L);

}  // namespace ORB
