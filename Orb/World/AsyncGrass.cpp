// The asynchronous grass file operations of the script table "async": AsyncSaveGrass and AsyncLoadGrass.
#include "Orb/World/AsyncGrass.h"

#include "Orb/Script/luaMarshal.h"
#include "Orb/World/EngineServices.h"
#include "Tav/Core/crError.h"
#include "lua.h"

namespace ORB {

namespace {

// Runs grass saves and loads as script operations off the calling script. A starter hands the Lua
// state to LuaStartAsyncOp, ReadParams copies the file name into m_path, Main calls the world
// renderer and keeps a failure in m_error, and PushResults turns that text into the script's
// result. The thread's detailed error text wins over the bare category, which is the fallback when
// that text is null or empty.
std::string ErrorText(const char* szCategory)
{
    const char* szText = TAV::GetThreadErrorText();
    return szText && *szText ? std::string(szText) : std::string(szCategory);
}

int l_AsyncSaveGrass(lua_State* L) { return LuaStartAsyncOp<AsyncSaveGrass>(L); }
int l_AsyncLoadGrass(lua_State* L) { return LuaStartAsyncOp<AsyncLoadGrass>(L); }

}  // namespace

int AsyncGrassOp::ReadParams(lua_State* L)
{
    // The strict type test turns away a number, which lua_tostring would otherwise convert to a
    // string.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return LuaAsyncReject(L, Name(), "", "bad params");
    // The path is copied because Lua guarantees its own string only while the value stays
    // reachable.
    m_path = lua_tostring(L, 1);
    return 0;
}

int AsyncGrassOp::PushResults(lua_State* L)
{
    // Returning 0 gives the script no value at all, so success reads as nil there.
    if (m_error.empty())
        return 0;
    lua_pushstring(L, m_error.c_str());
    return 1;
}

void AsyncSaveGrass::Main()
{
    if (const char* szErr = GetEngineServices().WorldRenderer().SaveGrass(m_path.c_str()))
        m_error = ErrorText(szErr);
}

void AsyncLoadGrass::Main()
{
    if (const char* szErr = GetEngineServices().WorldRenderer().LoadGrass(m_path.c_str()))
        m_error = ErrorText(szErr);
}

void LuaRegisterAsyncGrass(lua_State* L)
{
    LuaSetTableFunction(L, "AsyncSaveGrass", l_AsyncSaveGrass, "async");
    LuaSetTableFunction(L, "AsyncLoadGrass", l_AsyncLoadGrass, "async");
}

}  // namespace ORB
