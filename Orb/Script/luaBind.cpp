// Script bindings written once: the shared neutral results and the one failure path.
#include "Orb/Script/luaBind.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace ORB {

namespace LuaNeutral {

int Nothing(lua_State*)
{
    return 0;
}

int Nil(lua_State* L)
{
    return LuaPushNil(L);
}

int False(lua_State* L)
{
    return LuaPushBool(L, false);
}

int Zero(lua_State* L)
{
    return LuaPushInt(L, 0);
}

int EmptyString(lua_State* L)
{
    return LuaPushString(L, "");
}

int Origin(lua_State* L)
{
    return LuaReturnPoint(L, TAV::Point(0, 0));
}

}  // namespace LuaNeutral

int LuaFail(lua_State* L, const char* szLabel, const char* szReason, LuaNeutralFn pfnNeutral)
{
    LuaReportArgError(szReason, szLabel, L);
    return pfnNeutral(L);
}

}  // namespace ORB
