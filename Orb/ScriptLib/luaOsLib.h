// The engine's script os library: time and date, processes, environment, locale and file operations through the global file system.
#pragma once

struct lua_State;

namespace ORB {

// Sets the os functions into the table on top of the stack (the io library's opener makes the
// global table "os" with them).
void RegisterOsFunctions(lua_State* L);

}  // namespace ORB
