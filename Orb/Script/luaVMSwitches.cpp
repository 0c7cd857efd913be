// Script access to the VM's compile and dump switches (set_loadfile_params).
#include "Orb/Script/luaVMSwitches.h"

#include "lua.h"
#include "luaEngineVM.h"

namespace ORB {

int l_set_loadfile_params(lua_State* L)
{
    g_bKeepAssertCalls = lua_toboolean(L, 1) ? 1 : 0;
    g_bKeepDbgCalls = lua_toboolean(L, 2) ? 1 : 0;
    g_bBigEndianDump = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

} // namespace ORB
