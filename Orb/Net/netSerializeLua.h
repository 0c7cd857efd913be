// The script functions of the network serialisation: Serialize and its family, the compressed forms and CalculateHash.
#pragma once

struct lua_State;

namespace ORB {

// Sets Serialize and its family, the compressed forms and CalculateHash as globals. Called once
// while the engine registers its script libraries; the stack is left as it was.
void LuaRegisterNetSerialize(lua_State* L);

}  // namespace ORB
