// The script table utf8: character-wise length, substring, code, reverse search, cursor moves and character classes of UTF-8 texts.
#pragma once

struct lua_State;

namespace ORB {

// Creates the global table "utf8" with its functions.
void OpenUtf8Lib(lua_State* L);

}  // namespace ORB
