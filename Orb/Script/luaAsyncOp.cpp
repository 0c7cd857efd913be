// The asynchronous-operation protocol: ids, pending and done lists, workers, the drain, stopping.
#include "Orb/Script/luaAsyncOp.h"

#include <memory>
#include <vector>

#include "Orb/Script/luaAsyncFile.h"
#include "Orb/Script/luaAsyncOther.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crScopeStack.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

uint32_t g_nNextAsyncOpId = 1;
std::recursive_mutex g_csAsyncPending;
std::recursive_mutex g_csAsyncDone;
AsyncLuaOp* g_pAsyncPending = nullptr;
// Finished operations on their way from the pending list to the done list.
std::atomic<int32_t> g_nAsyncMoving{0};
std::atomic<AsyncLuaOp*> g_pAsyncDone{nullptr};

AsyncLuaOp::AsyncLuaOp() : m_nId(static_cast<int32_t>(g_nNextAsyncOpId))
{
    if (++g_nNextAsyncOpId == 0)
        g_nNextAsyncOpId = 1;
}

namespace {

const char g_szKeptValues[] = "AsyncOpValues";
std::mutex g_releaseLock;
std::vector<int32_t> g_releases;

// Game thread: drops the values of the operations that have been freed.
void ReleaseKeptValues(lua_State* L)
{
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> g(g_releaseLock);
        ids.swap(g_releases);
    }
    if (ids.empty() || !L)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, g_szKeptValues);
    if (lua_istable(L, -1))
        for (int32_t nId : ids) {
            lua_pushnil(L);
            lua_rawseti(L, -2, nId);
        }
    lua_pop(L, 1);
}

void UnlinkPending(AsyncLuaOp* pOp)
{
    std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
    for (AsyncLuaOp** pp = &g_pAsyncPending; *pp; pp = &(*pp)->m_pNextPending)
        if (*pp == pOp) {
            *pp = pOp->m_pNextPending;
            break;
        }
    pOp->m_pNextPending = nullptr;
}

}  // namespace

void KeepAsyncOpValue(lua_State* L, int nIndex, int32_t nId)
{
    lua_pushvalue(L, nIndex);
    lua_getfield(L, LUA_REGISTRYINDEX, g_szKeptValues);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, g_szKeptValues);
    }
    lua_insert(L, -2);
    lua_rawseti(L, -2, nId);
    lua_pop(L, 1);
}

void ReleaseAsyncOpValue(int32_t nId)
{
    std::lock_guard<std::mutex> g(g_releaseLock);
    g_releases.push_back(nId);
}

int32_t AsyncTaskOp::Start()
{
    TAV::g_IOTaskQueue.Push(this);
    return m_nId;
}

void AsyncTaskOp::Run()
{
    if (!m_bCancelled)
        Main();
}

// The operation goes to the game thread only here, after the queue's last use of the task: the
// game thread frees it as soon as it has delivered the results. A cancelled one is freed here.
bool AsyncTaskOp::OnFinished()
{
    if (FinishAsyncOp(this))
        Delete(this);
    return false;
}

namespace {

// The stack an operation thread gets: the size a thread started without one has on the
// platform the scripts were written for.
constexpr size_t kAsyncThreadStackSize = 1024 * 1024;

void AsyncThreadEntry(void* pArg)
{
    // The first scope a thread pushes names it for debuggers and crash reports.
    TAV::Scope scope("Async Op");
    AsyncThreadProc(static_cast<AsyncLuaOp*>(pArg));
}

void RunThreadOp(void* pArg)
{
    AsyncLuaOp* pOp = static_cast<AsyncLuaOp*>(pArg);
    if (!pOp->m_bCancelled)
        pOp->Main();
    if (FinishAsyncOp(pOp))
        AsyncLuaOp::Delete(pOp);
}

void OnAsyncOpCrash()
{
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("Orb/luaAsyncOp(48): An async operation has crashed!");
}

}  // namespace

int32_t AsyncThreadOp::Start()
{
    // Read before the start: a quick operation may finish and be deleted before it returns.
    const int32_t nId = m_nId;
    PLAT::ThreadHandle hThread =
        PLAT::StartThread(AsyncThreadEntry, this, kAsyncThreadStackSize, PLAT::ThreadPriority::Normal);
    if (!hThread)
        return 0;
    PLAT::DetachThread(hThread);
    return nId;
}

void AsyncThreadProc(AsyncLuaOp* pOp)
{
    // Under a debugger the fault should stop where it happens.
    if (PLAT::IsDebuggerAttached())
        RunThreadOp(pOp);
    else
        TAV::Debug::GuardedCall(RunThreadOp, pOp, OnAsyncOpCrash);
}

bool FinishAsyncOp(AsyncLuaOp* pOp)
{
    {
        std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
        UnlinkPending(pOp);
        if (pOp->m_bCancelled)
            return true;
        // Between the two lists the operation is counted here, so AsyncOpsPending never sees
        // it in neither (the two locks are never held together: a delivery starts operations).
        g_nAsyncMoving.fetch_add(1);
    }
    std::lock_guard<std::recursive_mutex> g(g_csAsyncDone);
    pOp->m_pNextDone = g_pAsyncDone.load();
    g_pAsyncDone = pOp;
    g_nAsyncMoving.fetch_sub(1);
    return false;
}

AsyncLuaOp* FindPendingAsyncOp(int32_t nId)
{
    std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
    for (AsyncLuaOp* p = g_pAsyncPending; p; p = p->m_pNextPending)
        if (p->m_nId == nId)
            return p;
    return nullptr;
}

bool AsyncOpsPending()
{
    std::lock_guard<std::recursive_mutex> lock(g_csAsyncPending);
    return g_pAsyncPending || g_pAsyncDone.load() || g_nAsyncMoving.load() > 0;
}

void ProcessAsyncOps()
{
    lua_State* L = g_pLuaState;
    ReleaseKeptValues(L);
    if (!g_pAsyncDone.load())
        return;
    std::lock_guard<std::recursive_mutex> g(g_csAsyncDone);
    while (AsyncLuaOp* pOp = g_pAsyncDone.load()) {
        g_pAsyncDone = pOp->m_pNextDone;
        pOp->m_pNextDone = nullptr;
        int nTop = lua_gettop(L);
        lua_getglobal(L, "AsyncOpDone");
        lua_pushinteger(L, pOp->m_nId);
        int n = pOp->PushResults(L);
        AsyncLuaOp::Delete(pOp);
        // A failing AsyncOpDone must not keep the later operations from their delivery.
        lua_pcall(L, n + 1, 0, 0);
        lua_settop(L, nTop);
    }
    ReleaseKeptValues(L);
}

int LuaStartAsyncOpImpl(lua_State* L, AsyncLuaOp* pNew)
{
    // A reader may raise a script error (an unknown option name); the operation must not leak.
    std::unique_ptr<AsyncLuaOp> pOp(pNew);
    ReleaseKeptValues(L);
    bool bSync = lua_isnoneornil(L, 1);
    if (lua_gettop(L) >= 1)
        lua_remove(L, 1);
    if (int n = pOp->ReadParams(L))
        return n;
    if (bSync) {
        pOp->Main();
        return pOp->PushResults(L);
    }
    pOp->m_bCancelled = false;
    {
        std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
        pOp->m_pNextPending = g_pAsyncPending;
        g_pAsyncPending = pOp.get();
    }
    AsyncLuaOp* p = pOp.release();
    int32_t nId = p->Start();
    if (nId == 0) {
        UnlinkPending(p);
        AsyncLuaOp::Delete(p);
        lua_pushstring(L, "cannot start");
        return 1;
    }
    lua_pushnil(L);
    lua_pushinteger(L, nId);
    return 2;
}

namespace {

int l_AsyncOpsProcess(lua_State*)
{
    ProcessAsyncOps();
    return 0;
}

// AsyncOpStop's answer to a call without an id.
int NumberExpected(lua_State* L)
{
    return LuaPushString(L, "number expected!");
}

int l_AsyncOpStop(lua_State* L)
{
    if (!lua_isnumber(L, 1))
        return LuaFail(L, "ORB::l_AsyncOpStop", "lua_isnumber(L, 1)", NumberExpected);
    int32_t nId = static_cast<int32_t>(lua_tointeger(L, 1));
    std::lock_guard<std::recursive_mutex> g(g_csAsyncPending);
    AsyncLuaOp* pOp = FindPendingAsyncOp(nId);
    if (pOp) {
        pOp->m_bCancelled = true;
        pOp->Cancel();
    }
    lua_pushboolean(L, pOp != nullptr);
    return 1;
}

const luaL_Reg s_AsyncLib[] = {
    {"AsyncFileRead", LuaStartAsyncOp<AsyncFileRead>},
    {"AsyncFileWrite", LuaStartAsyncOp<AsyncFileWrite>},
    {"AsyncFileOpen", LuaStartAsyncOp<AsyncFileOpen>},
    {"AsyncFileClose", LuaStartAsyncOp<AsyncFileClose>},
    {"AsyncFileFlush", LuaStartAsyncOp<AsyncFileFlush>},
    {"AsyncStringToFile", LuaStartAsyncOp<AsyncStringToFile>},
    {"AsyncFileToString", LuaStartAsyncOp<AsyncFileToString>},
    {"AsyncCopyFile", LuaStartAsyncOp<AsyncCopyFile>},
    {"AsyncMountPack", LuaStartAsyncOp<AsyncMountPack>},
    {"AsyncUnmount", LuaStartAsyncOp<AsyncUnmount>},
    {"AsyncListFiles", LuaStartAsyncOp<AsyncListFiles>},
    {"AsyncCreatePath", LuaStartAsyncOp<AsyncCreatePath>},
    {"AsyncFileDelete", LuaStartAsyncOp<AsyncFileDelete>},
    {"AsyncPack", LuaStartAsyncOp<AsyncPack>},
    {"AsyncUnpack", LuaStartAsyncOp<AsyncUnpack>},
    {"AsyncSetFileAttribute", LuaStartAsyncOp<AsyncSetFileAttribute>},
    {"AsyncGetFileAttribute", LuaStartAsyncOp<AsyncGetFileAttribute>},
    {"AsyncExec", LuaStartAsyncOp<AsyncExec>},
    {"AsyncWebGet", LuaStartAsyncOp<AsyncWebGet>},
    {"AsyncWebPost", LuaStartAsyncOp<AsyncWebPost>},
    {nullptr, nullptr}};

// The operation globals outside the table.
const luaL_Reg s_AsyncOpLib[] = {
    {"AsyncOpsProcess", l_AsyncOpsProcess},
    {"AsyncOpStop", l_AsyncOpStop},
    {nullptr, nullptr}};

}  // namespace

int LuaAsyncReject(lua_State* L, const char* szName, const char* szReason, const char* szText)
{
    LuaFail(L, szName, szReason, LuaNeutral::Nothing);
    lua_pushstring(L, szText);
    return 1;
}

int LuaAsyncCheckArgCount(lua_State* L, const char* szName, int nCount)
{
    if (lua_gettop(L) >= nCount)
        return 0;
    char szReason[32];
    snprintf(szReason, sizeof(szReason), "nargs >= %d", nCount);
    return LuaAsyncReject(L, szName, szReason, "missing param");
}

int LuaAsyncReadLeadText(lua_State* L, const char* szName, const char* szText, std::string& sOut)
{
    int nType = lua_type(L, 1);
    size_t n = 0;
    const char* s = nType == LUA_TSTRING || nType == LUA_TNUMBER ? lua_tolstring(L, 1, &n) : nullptr;
    if (!s || !n)
        return LuaAsyncReject(L, szName, "str && len", szText);
    sOut.assign(s, n);
    return 0;
}

void OpenAsyncLib(lua_State* L)
{
    luaL_register(L, "async", s_AsyncLib);
    LuaRegisterGlobals(L, s_AsyncOpLib);
}

}  // namespace ORB
