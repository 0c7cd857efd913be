// The engine's general global script functions and their registration.
#include "Orb/App/appEngineExports.h"

#include "Orb/App/appUserFolder.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaError.h"
#include "Tav/crDebug.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

int l_SetupDirectories(lua_State* L)
{
    bool bLocal = false;
    LuaArgs args = ReadLuaArgs<bool>(L, bLocal);
    if (args.m_szError) {
        LuaReportArgError(args.m_szError, "l_SetupDirectories", L);
        return 0;
    }
    // The scripts get no answer; the log keeps why their files will not be found.
    std::string sErr;
    if (!SetupDirectories(bLocal, &sErr))
        TAV::g_LogSystem.Printf("SetupDirectories(%s) failed: %s", bLocal ? "true" : "false", sErr.c_str());
    return 0;
}

static const luaL_Reg EngineExportsLib[] = {
    {"SetupDirectories", l_SetupDirectories},
    {nullptr, nullptr}};

void LuaRegisterEngineExports(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, EngineExportsLib);
    lua_pop(L, 1);
}

}  // namespace ORB
