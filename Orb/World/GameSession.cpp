// The game session's clocks and realm operations, and the script functions that set the clocks.
#include "Orb/World/GameSession.h"

#include "Orb/Script/ScriptServices.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTime.h"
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
    // The realm stays current while it is torn down: its closing flag tells the objects freed
    // with it that their sounds go with the realm, not one by one.
    delete g_pRealm;
    g_pRealm = nullptr;
    return true;
}

bool GameSession::AdvanceThreads(int32_t nTime)
{
    return CallLuaFunctionInt(nullptr, "AdvanceThreads", nTime);
}

const char* GameSession::Persist(TAV::IPersistStream* pStream)
{
    int32_t nInterface = GetInterfaceTime(), nReal = GetRealTime(), nGame = GetGameTime(), nFactor = GetTimeFactor();
    bool bStopped = IsTimeStopped(), bFlow = m_bFlowFlag;
    for (int32_t* p : {&nInterface, &nReal, &nGame, &nFactor})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    for (bool* p : {&bStopped, &bFlow})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    if (!pStream->IsWriting()) {
        SetClocks(nInterface, nReal, nGame);
        SetTimeFlow(bStopped, bFlow, nFactor);
    }
    m_clockStamp.store(int32_t(TAV::GetTime(1000)), std::memory_order_relaxed);
    if (const char* szErr = m_pRandom->Persist(pStream))
        return szErr;
    uint8_t uMarker = 1;
    if (pStream->IsWriting() || pStream->m_uVersion >= 3)
        if (const char* szErr = pStream->Persist(uMarker))
            return szErr;
    if (uMarker == 1) {
        if (!g_pHandlePool)
            return TAV::FormatError(TAV::g_szErrNotReady, "no handle pool to persist");
        if (const char* szErr = g_pHandlePool->Persist(pStream))
            return szErr;
        pStream->m_uFlags |= TAV::IPersistStream::kFlagHandles;
    }
    // Without a layout the record is still written and read, so the stream stays in step.
    ViewsLayout scratch;
    ViewsLayout* pLayout = g_pViewsLayout ? g_pViewsLayout : &scratch;
    if (const char* szErr = pLayout->Persist(pStream))
        return szErr;
    // The application's own record (nothing without an application).
    if (const char* szErr = GetScriptServices().Application().PersistAppState(pStream))
        return szErr;
    return PersistRealm(pStream);
}

const char* GameSession::PersistRealm(TAV::IPersistStream* pStream)
{
    Realm* pRealm = g_pRealm;
    bool bOtherClass = false;
    if (const char* szErr = TAV::PersistOwnedObject(pStream, pRealm, &bOtherClass))
        return szErr;
    if (pStream->IsWriting() || pRealm == g_pRealm || (!pRealm && !bOtherClass))
        return nullptr;
    // A realm that comes back replaces the current one; an object of another class leaves none.
    DeleteRealm();
    SetRealm(pRealm);
    return nullptr;
}

Realm* GameSession::GetRealm()
{
    return g_pRealm;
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

const luaL_Reg s_SessionLib[] = {
    {"engineSetTime", l_engineSetTime},
    {"engineSetTimeFlow", l_engineSetTimeFlow},
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterSessionFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, s_SessionLib);
}

}  // namespace ORB
