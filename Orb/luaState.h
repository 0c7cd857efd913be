// Creation and closing of the engine's main script state.
#pragma once

struct lua_State;

namespace ORB {

// The main script state: null before CreateLuaState's result is stored and after CloseLuaState.
extern lua_State* g_pLuaState;

// Creates a script state with the engine's libraries opened: Lua's base (with coroutine), table,
// package, string and debug libraries, LPeg, LuaFileSystem, "socket.core" preloaded, and the
// global set_loadfile_params. Lua's math, io and os libraries are not opened.
// Returns null when the state cannot be allocated. The stack is empty on return.
lua_State* CreateLuaState();

// Closes g_pLuaState and clears it.
void CloseLuaState();

} // namespace ORB
