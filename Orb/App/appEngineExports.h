// The engine's general global script functions.
#pragma once

struct lua_State;

namespace ORB {

// Sets the engine's general global functions on L (SetupDirectories so far).
void LuaRegisterEngineExports(lua_State* L);

int l_SetupDirectories(lua_State* L);

}  // namespace ORB
