// The engine's base extras (non-unwinding assert and error, file loading through the global file system, parameter packing, a total order), the table extras and the module file loader.
#pragma once

struct lua_State;

namespace ORB {

// Openers run at state creation.
// Adds foreachv, sortby_field and sortby_field_descending to the table "table".
void OpenTableExtrasLib(lua_State* L);
// Sets the thirteen global base extras (replacing assert, error, loadfile and dofile), makes
// package.loaders[2] the module file loader and creates the table "utf8".
void OpenBaseExtrasLib(lua_State* L);

// set_loadfile_params(keepAsserts, keepDbg, bigEndianDump): each argument is taken as a script
// boolean (missing = false) and sets g_bKeepAssertCalls, g_bKeepDbgCalls and g_bBigEndianDump
// in that order. Returns nothing and never fails.
int l_set_loadfile_params(lua_State* L);
// syntax_error(message, file, line, detail): hands the error to LuaHandleSyntaxError ("unknown
// lua syntax error" when the message is missing); returns nothing.
int l_syntax_error(lua_State* L);

}  // namespace ORB
