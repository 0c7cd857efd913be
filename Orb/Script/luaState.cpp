// The engine's main script state: its TLSF heap, allocation and panic functions, the script lock and the memory statistics.
#include "Orb/Script/luaState.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Orb/Net/netSelect.h"
#include "Orb/Script/luaChangeNotify.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/luaBaseExtras.h"
#include "Orb/ScriptLib/luaFileSystemLib.h"
#include "Orb/ScriptLib/luaIoLib.h"
#include "Orb/ScriptLib/luaProfiler.h"
#include "Orb/ScriptLib/luaTwofish.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crTLSF.h"
#include "Tav/FS/fsMount.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

extern "C" int luaopen_lpeg(lua_State* L);

namespace ORB {

lua_State* g_pLuaState = nullptr;
std::recursive_mutex g_LuaLock;
LuaHeap g_LuaHeap;
LuaMemStats g_LuaMemStats;
int32_t g_nLuaPanicDepth = 0;
bool g_bDeveloperMode = false;
CLuaStatsSender* g_pLuaStatsSender = nullptr;

namespace {

int32_t s_nLiveStates = 0;

// Freed pool blocks of up to kSmallBlockMax bytes wait here, one singly linked list per 8-byte
// size class (a block of capacity c in list c / 8): scripts free and allocate closures, upvalues,
// short strings and small tables at a high rate, and a list push and pop cost much less than the
// pool's split and merge. The lists go back to the pool when it cannot serve a request, and are
// dropped with it.
constexpr size_t kSmallBlockMax = 256;
void* s_pSmall[kSmallBlockMax / 8 + 1] = {};

// The allocation rate is refreshed at most once a second of reported time.
float s_fRateSeconds = 0.0f;
int32_t s_nRateCount = 0;
float s_fLastRate = 0.0f;

bool InPool(const void* p)
{
    const uint8_t* pRaw = static_cast<const uint8_t*>(g_LuaHeap.m_pRaw);
    const uint8_t* pBlock = static_cast<const uint8_t*>(p);
    return pRaw && pBlock >= pRaw && pBlock < pRaw + g_LuaHeap.m_uRangeSize;
}

// A freed pool block joins the list of its capacity, read from the pool's block header rather
// than trusted from the caller's size: every block in list k holds at least 8k bytes.
void FreePoolBlock(void* pBlock)
{
    const size_t uCapacity = TAV::tlsf_block_size(pBlock);
    if (uCapacity > kSmallBlockMax) {
        TAV::tlsf_free(g_LuaHeap.m_pTlsf, pBlock);
        return;
    }
    void*& pHead = s_pSmall[uCapacity / 8];
    std::memcpy(pBlock, &pHead, sizeof(void*));
    pHead = pBlock;
}

// Every waiting small block back to the pool, where neighbours merge again; false when there
// was none.
bool ReturnSmallBlocks()
{
    bool bAny = false;
    for (void*& pHead : s_pSmall) {
        while (void* p = pHead) {
            std::memcpy(&pHead, p, sizeof(void*));
            TAV::tlsf_free(g_LuaHeap.m_pTlsf, p);
            bAny = true;
        }
    }
    return bAny;
}

// A new pool block; when the pool has no room, the waiting small blocks go back first.
void* PoolMalloc(size_t uSize)
{
    void* p = TAV::tlsf_malloc(g_LuaHeap.m_pTlsf, uSize);
    if (!p && ReturnSmallBlocks())
        p = TAV::tlsf_malloc(g_LuaHeap.m_pTlsf, uSize);
    return p;
}

int l_GetAllocationsCount(lua_State* L)
{
    lua_pushinteger(L, g_LuaMemStats.m_nAllocCount);
    return 1;
}

int l_LuaDebugAllocator(lua_State*)
{
    return 0;
}

// The engine's openers called as Lua's own are, as a native function with no arguments and no
// results: each runs with an environment of its own (the io library keeps its files there).
template <void (*pfnOpen)(lua_State*)>
int CallOpener(lua_State* L)
{
    pfnOpen(L);
    return 0;
}

// Called as native functions with no arguments and no results, in this order: later libraries
// extend the tables of earlier ones.
const lua_CFunction s_Openers[] = {
    luaopen_base, luaopen_table, luaopen_package, luaopen_string, CallOpener<OpenProfilerLib>,
    CallOpener<OpenChangeNotifyLib>, CallOpener<OpenOsIoLib>, CallOpener<OpenTableExtrasLib>, luaopen_debug,
    luaopen_lpeg, CallOpener<OpenTwofishLib>, OpenFileSystemLib, CallOpener<OpenBaseExtrasLib>,
};

const luaL_Reg s_StateLib[] = {
    {"GetAllocationsCount", l_GetAllocationsCount},
    {"LuaDebugAllocator", l_LuaDebugAllocator},
    {"canyield", l_canyield},
    {"Sleep", l_Sleep},
    {"is_coroutine_dead", l_is_coroutine_dead},
    {nullptr, nullptr}};

}  // namespace

uint32_t CreateLuaHeap(uint32_t uSize)
{
    void* pRaw = TAV::MemAlloc(size_t(uSize) + 16);
    if (!pRaw)
        return 0;
    uint8_t* pStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pRaw) + 15) & ~uintptr_t(15));
    TAV::tlsf_t pTlsf = TAV::tlsf_create(pStart);
    size_t uControl = TAV::tlsf_size();
    TAV::tlsf_add_pool(pTlsf, pStart + uControl, uSize - uControl);
    g_LuaHeap.m_pRaw = pRaw;
    g_LuaHeap.m_pTlsf = pTlsf;
    g_LuaHeap.m_uRangeSize = uSize;
    g_LuaMemStats.m_nPool = int32_t(uSize);
    return uSize;
}

void DestroyLuaHeap()
{
    TAV::MemFree(g_LuaHeap.m_pRaw);
    g_LuaHeap = LuaHeap{};
    std::fill(std::begin(s_pSmall), std::end(s_pSmall), nullptr);
}

static void* LuaAllocOwn(void* pBlock, size_t uOldSize, size_t uNewSize)
{
    if (uNewSize == 0) {
        if (InPool(pBlock))
            FreePoolBlock(pBlock);
        else
            TAV::MemFree(pBlock);
        return nullptr;
    }
    if (uOldSize == 0 || !pBlock) {
        if (uNewSize <= kSmallBlockMax) {
            void*& pHead = s_pSmall[(uNewSize + 7) / 8];
            if (void* p = pHead) {
                std::memcpy(&pHead, p, sizeof(void*));
                return p;
            }
        }
        void* p = g_LuaHeap.m_pTlsf ? PoolMalloc(uNewSize) : nullptr;
        return p ? p : TAV::MemAlloc(uNewSize);
    }
    if (!InPool(pBlock))
        return TAV::MemRealloc(pBlock, uNewSize);
    void* p = TAV::tlsf_realloc(g_LuaHeap.m_pTlsf, pBlock, uNewSize);
    if (!p && ReturnSmallBlocks())
        p = TAV::tlsf_realloc(g_LuaHeap.m_pTlsf, pBlock, uNewSize);
    if (p)
        return p;
    p = TAV::MemAlloc(uNewSize);
    if (!p)
        return nullptr;
    std::memcpy(p, pBlock, uOldSize < uNewSize ? uOldSize : uNewSize);
    FreePoolBlock(pBlock);
    return p;
}

static std::atomic<TAV::ILentHeap*> g_pLuaLargeBlockHeap{nullptr};

void SetLuaLargeBlockHeap(TAV::ILentHeap* pHeap)
{
    g_pLuaLargeBlockHeap.store(pHeap, std::memory_order_release);
}

void* LuaAlloc(void*, void* pBlock, size_t uOldSize, size_t uNewSize)
{
    TAV::ILentHeap* pHeap = g_pLuaLargeBlockHeap.load(std::memory_order_acquire);
    // Blocks of our own pool are never lent: asking the lender (under its lock) is kept for the
    // few blocks that live elsewhere, so small allocations stay lock-free.
    const bool bMaybeLent = pHeap && pBlock && !InPool(pBlock);
    if (!pHeap || (uOldSize < kLuaLargeBlock && uNewSize < kLuaLargeBlock && !(bMaybeLent && pHeap->Contains(pBlock))))
        return LuaAllocOwn(pBlock, uOldSize, uNewSize);
    const bool bLent = bMaybeLent && pHeap->Contains(pBlock);
    if (uNewSize == 0) {
        if (!bLent || !pHeap->Free(pBlock))
            LuaAllocOwn(pBlock, uOldSize, 0);
        return nullptr;
    }
    void* pNew = uNewSize >= kLuaLargeBlock && uNewSize <= UINT32_MAX ? pHeap->Allocate(uint32_t(uNewSize)) : nullptr;
    if (!pNew && !bLent)
        return LuaAllocOwn(pBlock, uOldSize, uNewSize);
    if (!pNew && !(pNew = LuaAllocOwn(nullptr, 0, uNewSize)))
        return nullptr;
    if (pBlock) {
        std::memcpy(pNew, pBlock, uOldSize < uNewSize ? uOldSize : uNewSize);
        if (!bLent || !pHeap->Free(pBlock))
            LuaAllocOwn(pBlock, uOldSize, 0);
    }
    return pNew;
}

int LuaPanic(lua_State* L)
{
    if (g_nLuaPanicDepth != 0)
        return 0;
    g_nLuaPanicDepth = 1;
    char szValue[64];
    const char* szMsg = lua_gettop(L) >= 1 ? LuaErrorText(L, 1, szValue, sizeof(szValue)) : nullptr;
    LuaReportError(1, L, szMsg ? szMsg : "unknown lua panic error");
    --g_nLuaPanicDepth;
    return 0;
}

int LuaErrorHandler(lua_State* L)
{
    char szValue[64];
    const char* szMsg = lua_gettop(L) >= 1 ? LuaErrorText(L, 1, szValue, sizeof(szValue)) : nullptr;
    LuaReportError(2, L, szMsg ? szMsg : "unknown lua procall error");
    lua_pushvalue(L, 1);
    return 1;
}

void LuaSetRegistrySlot(lua_State* L, int n)
{
    lua_rawseti(L, LUA_REGISTRYINDEX, n);
}

void CreatePlatformTable()
{
    lua_State* L = g_pLuaState;
    lua_newtable(L);
    const struct {
        const char* szName;
        bool bValue;
    } fields[] = {{"pc", true}, {"goldmaster", true}, {"steam", true}, {"developer", g_bDeveloperMode}, {"editor", true}};
    for (const auto& f : fields) {
        lua_pushboolean(L, f.bValue);
        lua_setfield(L, -2, f.szName);
    }
    lua_setglobal(L, "Platform");
}

void LuaRegisterGlobals(lua_State* L, const luaL_Reg* pFuncs)
{
    for (; pFuncs->name; ++pFuncs)
        lua_register(L, pFuncs->name, pFuncs->func);
}

lua_State* CreateLuaState(uint32_t uHeapSize)
{
    if (s_nLiveStates == 0)
        g_pLuaStatsSender = TAV::New<CLuaStatsSender>();
    ++s_nLiveStates;

    int nArg = TAV::FindLuaMemArg();
    if (const char* szValue = nArg >= 0 ? TAV::GetCommandLineWord(nArg + 1) : nullptr) {
        if (int nBytes = std::atoi(szValue))
            g_LuaMemStats.m_nAllocated = nBytes;
    }

    lua_State* L = CreateLuaHeap(uHeapSize) ? lua_newstate(LuaAlloc, nullptr) : nullptr;
    if (!L) {
        DestroyLuaHeap();
        if (--s_nLiveStates == 0) {
            TAV::Delete(g_pLuaStatsSender);
            g_pLuaStatsSender = nullptr;
        }
        return nullptr;
    }
    lua_atpanic(L, LuaPanic);
    for (lua_CFunction fnOpen : s_Openers) {
        lua_pushcfunction(L, fnOpen);
        lua_call(L, 0, 0);
    }
    lua_pushcfunction(L, LuaErrorHandler);
    LuaSetRegistrySlot(L, nLuaRefErrorHandler);

    LuaRegisterGlobals(L, s_StateLib);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, OpenSocketCoreWithSelect);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);
    return L;
}

void CloseLuaState()
{
    if (!g_pLuaState)
        return;
    lua_close(g_pLuaState);
    g_pLuaState = nullptr;
    DestroyLuaHeap();
    if (--s_nLiveStates == 0) {
        TAV::Delete(g_pLuaStatsSender);
        g_pLuaStatsSender = nullptr;
    }
}

uint32_t CLuaStatsSender::Report(float fElapsed, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uBufferSize)
{
    if (nLevel <= 0)
        return 0;
    s_fRateSeconds += fElapsed;
    if (s_fRateSeconds > 1.0f) {
        s_fLastRate = float(g_LuaMemStats.m_nAllocCount - s_nRateCount) / s_fRateSeconds;
        s_fRateSeconds = 0.0f;
        s_nRateCount = g_LuaMemStats.m_nAllocCount;
    }
    int n = std::snprintf(szBuffer, uBufferSize,
        "Lua memory allocated %dK (%dK peak), fallbacks %dK, pool %dK, %0.0f allocations per second\n",
        g_LuaMemStats.m_nAllocated / 1024, g_LuaMemStats.m_nPeak / 1024, g_LuaMemStats.m_nFallback / 1024,
        g_LuaMemStats.m_nPool / 1024, double(s_fLastRate));
    if (n < 0)
        return 0;
    return uint32_t(n) >= uBufferSize ? uBufferSize : uint32_t(n);
}

}  // namespace ORB
