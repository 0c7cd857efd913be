// The game session's clocks and realm operations, and the script functions that set the clocks.
#include "Orb/World/GameSession.h"

#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/crRandom.h"
#include "Tav/crTime.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

GameSession* g_pGameSession = nullptr;
Realm* g_pRealm = nullptr;

GameSession::GameSession() : m_pRandom(std::make_unique<TAV::RandomGenMercenneTwister>(0))
{
    g_pSyncRandom = m_pRandom.get();
}

GameSession::~GameSession()
{
    if (g_pSyncRandom == m_pRandom.get())
        g_pSyncRandom = nullptr;
}

void GameSession::Clear()
{
    DeleteRealm();
}

bool GameSession::SetRealm(Realm* pRealm)
{
    if (pRealm)
        g_pRealm = pRealm;
    return true;
}

bool GameSession::DeleteRealm()
{
    Realm* pRealm = g_pRealm;
    g_pRealm = nullptr;
    delete pRealm;
    return true;
}

bool GameSession::AdvanceThreads(int32_t nTime)
{
    return CallLuaFunctionInt(nullptr, "AdvanceThreads", nTime);
}

Realm* GameSession::GetRealm()
{
    return g_pGameSession ? g_pRealm : nullptr;
}

void GameSession::SetClocks(int32_t nInterfaceTime, int32_t nRealTime, int32_t nGameTime)
{
    m_clockStamp.store(int32_t(TAV::GetTime(1000)), std::memory_order_relaxed);
    m_interfaceTime.store(nInterfaceTime, std::memory_order_relaxed);
    m_realTime.store(nRealTime, std::memory_order_relaxed);
    m_gameTime.store(nGameTime, std::memory_order_relaxed);
}

void GameSession::SetTimeFlow(bool bStopped, bool bFlowFlag, int32_t nFactor)
{
    m_bTimeStopped.store(bStopped, std::memory_order_relaxed);
    m_bFlowFlag = bFlowFlag;
    m_timeFactor.store(nFactor, std::memory_order_relaxed);
}

namespace {

// A number or a numeric string as its integer, anything else 0: these functions never raise.
int32_t ArgInt(lua_State* L, int nIndex)
{
    return lua_type(L, nIndex) == LUA_TBOOLEAN ? 0 : int32_t(lua_tointeger(L, nIndex));
}

int l_engineSetTime(lua_State* L)
{
    if (g_pGameSession)
        g_pGameSession->SetClocks(ArgInt(L, 1), ArgInt(L, 2), ArgInt(L, 3));
    return 0;
}

int l_engineSetTimeFlow(lua_State* L)
{
    if (g_pGameSession)
        g_pGameSession->SetTimeFlow(lua_toboolean(L, 1) != 0, ArgInt(L, 2) != 0, ArgInt(L, 3));
    return 0;
}

const luaL_Reg SessionLib[] = {
    {"engineSetTime", l_engineSetTime},
    {"engineSetTimeFlow", l_engineSetTimeFlow},
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterSessionFunctions(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, SessionLib);
    lua_pop(L, 1);
}

}  // namespace ORB
