// The global script functions that create game objects and their registration.
#include "Orb/ScriptApi/ObjectFunctions.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "lauxlib.h"
#include "lua.h"

#include <new>

namespace ORB {

namespace {

// A number or a numeric text as its integer, anything else 0.
int32_t CoordArg(lua_State* L, int nIndex)
{
    return int32_t(lua_tointeger(L, nIndex));
}

}  // namespace

int l_PlaceObject(lua_State* L)
{
    if (!lua_isstring(L, 1))
        return luaL_typerror(L, 1, "string");
    const int nArgs = lua_gettop(L);
    TAV::Point pos = TAV::ptInvalidPos;
    if (nArgs >= 2)
        pos = TAV::Point(CoordArg(L, 2), CoordArg(L, 3), nArgs >= 4 ? CoordArg(L, 4) : TAV::nInvalidZ);
    ClassRecord* pClass = FindClassRecord(TAV::StrID(lua_tostring(L, 1)));
    if (!pClass) {
        LuaReportError(1, L, "ORB::l_PlaceObject: pClass != NULL");
        lua_pushboolean(L, 0);
        return 1;
    }
    void* pMemory = GameObject::Allocate(pClass);
    lua_pushlightuserdata(L, pMemory ? new (pMemory) GameObject(pClass, pos) : nullptr);
    return 1;
}

static const luaL_Reg s_ObjectFunctionsLib[] = {
    {"__PlaceObject", l_PlaceObject},
    {nullptr, nullptr}};

void LuaRegisterObjectFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, s_ObjectFunctionsLib);
}

}  // namespace ORB
