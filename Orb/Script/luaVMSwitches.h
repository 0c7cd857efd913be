// Script access to the VM's compile and dump switches (set_loadfile_params).
#pragma once

struct lua_State;

namespace ORB {

// set_loadfile_params(keepAsserts, keepDbg, bigEndianDump): each argument is taken as a script
// boolean (missing = false) and sets g_bKeepAssertCalls, g_bKeepDbgCalls and g_bBigEndianDump
// in that order. Returns nothing and never fails.
int l_set_loadfile_params(lua_State* L);

} // namespace ORB
