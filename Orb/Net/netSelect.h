// The socket module's select with larger sets, select_ms, and the registered read and write lists.
#pragma once

struct lua_State;

namespace ORB {

// Opens LuaSocket's core module and adds select (8192-socket sets over a poll wait, so a set is
// bounded by its count, not by descriptor values), select_ms, clearsets, add_read, remove_read,
// add_write and remove_write to its table, sets its _SETSIZE to select's and makes the table the
// global socket. The preloaded opener of "socket.core".
int OpenSocketCoreWithSelect(lua_State* L);

}  // namespace ORB
