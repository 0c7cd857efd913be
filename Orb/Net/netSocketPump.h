// The socket completion pump sockProcess: accepts, receives, sends, the once-a-second sweep and finished connects, delivered to the scripts' handlers.
#pragma once

struct lua_State;

namespace ORB {

// sockProcess(budget ms, map of record to socket table, accept, connect, disconnect and receive
// handler names, error function): nothing, or the text of a failure that ended it early.
int l_sockProcess(lua_State* L);

}  // namespace ORB
