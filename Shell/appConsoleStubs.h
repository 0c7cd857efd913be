// The console-platform script functions: stubs with the fixed answers of a signed-in player with storage, no dialog and no error.
#pragma once

struct lua_State;

namespace ORB {

// Sets the player (50), session (21), search (9) and console dialog and content (19) functions
// as globals, table by table in that order. No stub reads its arguments except
// Xbox360ShowSaveDeviceUI (two integers and a boolean, else it reports and answers nil).
void OpenConsoleStubLibs(lua_State* L);

}  // namespace ORB
