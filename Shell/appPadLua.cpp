// The bindings the XInput and SteamInput script tables share: pad count, connection and rumble.
#include "Shell/appPadLua.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"

namespace ORB {

int LuaPadMaxControllers(lua_State* L, TAV::IInputController* pController)
{
    // Without a controller the count is 0, so a script looping over the pads simply does nothing.
    lua_pushinteger(L, pController ? pController->MaxControllers() : 0);
    return 1;
}

int LuaPadIsControllerConnected(lua_State* L, TAV::IInputController* pController, const char* szBinding, bool bNilOnError)
{
    int32_t nPad = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nPad);
    if (args.m_szError) {
        // LuaFail is asked for no value of its own because the fallback is pushed just below; its
        // result is dropped, and this branch returns its own count of 1.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        if (bNilOnError)
            lua_pushnil(L);
        else
            lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, pController && pController->IsControllerConnected(nPad));
    return 1;
}

int LuaPadSetRumble(lua_State* L, TAV::IInputController* pController, const char* szBinding)
{
    int32_t nPad = 0, nLeft = 0, nRight = 0;
    LuaArgs args = ReadLuaArgs<int, int, int>(L, nPad, nLeft, nRight);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    // With no controller, valid arguments still end in zero results, just as after a real rumble
    // call.
    if (pController)
        pController->SetRumble(nPad, nLeft, nRight);
    return 0;
}

void LuaSetPadThumbs(lua_State* L, int32_t nLeftX, int32_t nLeftY, int32_t nRightX, int32_t nRightY)
{
    LuaPushPoint(L, TAV::Point(nLeftX, nLeftY));
    // The table sits at -2 under the new point; lua_setfield pops the point, so the same index
    // fits the second pair.
    lua_setfield(L, -2, "LeftThumb");
    LuaPushPoint(L, TAV::Point(nRightX, nRightY));
    lua_setfield(L, -2, "RightThumb");
}

void LuaRegisterPadTable(lua_State* L, const char* szName, const luaL_Reg* pFuncs)
{
    luaL_register(L, szName, pFuncs);
    // luaL_register leaves the named table on the stack.
    lua_pop(L, 1);
}

}  // namespace ORB
