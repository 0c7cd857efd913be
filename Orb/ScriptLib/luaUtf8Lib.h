// The script table utf8: character-wise length, substring, code, reverse search, cursor moves and character classes of UTF-8 texts.
#pragma once

#include <cstdint>

struct lua_State;

namespace ORB {

// Creates the global table "utf8" with its functions.
void OpenUtf8Lib(lua_State* L);

// Whether character nIndex (from 1) of the text is a letter; false below 1, beyond the last
// character or for bytes that are not UTF-8.
bool Utf8CharIsAlpha(const char* szText, int32_t nIndex);

}  // namespace ORB
