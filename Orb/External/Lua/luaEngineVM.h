// The engine's changes to its Lua VM: compile switches, debug-info stripping, number conversions.
#pragma once

struct lua_State;
struct Proto;

// Read by the compiler and the dumper; the script function set_loadfile_params is the only
// writer. Non-zero keeps assert(...) / dbg(...) calls; zero removes them while compiling.
extern int g_bKeepAssertCalls;
extern int g_bKeepDbgCalls;
// Non-zero: string.dump writes big-endian bytecode (for other platforms; never loaded here).
extern int g_bBigEndianDump;

namespace ORB {

// Whether functions loaded from precompiled chunks keep their debug information
// (config.LuaDebugInfo; false by default).
extern bool g_bLuaDebugInfo;

// Drops the source name, line table, local-variable records and upvalue names of a loaded
// function unless g_bLuaDebugInfo is set. The memory goes back through the state's allocator.
void StripDebugInfo(lua_State* L, Proto* f);

} // namespace ORB
