// The selection functions and the selection filter functions of the script table editor.
#pragma once

struct luaL_Reg;

namespace EDIT {

// The selection table's lines in registration order, ending with the empty entry.
const luaL_Reg* GetSelectionLib();

}  // namespace EDIT
