// Script functions for developers: statistics, performance markers, checks on script values, error-report state and the executable's checksum.
#include "Orb/ScriptApi/Diagnostics.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/WorldStatsLua.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformSystem.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crTime.h"
#include "lobject.h"
#include "lua.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

namespace ORB {

namespace {

// Sizes the memory report counts with: a game object, an extension record, and the record every
// object would need without the split.
constexpr int64_t kGameObjectBytes = 72;
constexpr int64_t kGameObjectExBytes = 158;
// An object with its own extension record takes 72 + 158 = 230 bytes, 4 more than unsplit; one
// without saves 154.
constexpr int64_t kUnsplitBytes = 226;

// Time stamps in 0.1 ms; the game thread alone touches them.
uint64_t s_PerfMarkers[kMaxPerfMarkers];

// Ticks per second asked of TAV::GetTime: a difference of 25 is 2.5 ms.
constexpr uint32_t kTenthsOfMs = 10000;

// Constant answer behind GetGameObjectStats, which keeps the script name callable.
int32_t Zero()
{
    return 0;
}
bool False()
{
    return false;
}
void Nothing() {}

// The order of the tuple is the order in which scripts receive the five results.
std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> ChunkStats()
{
    const MapChunkPoolStats stats = GetMapChunkPoolStats();
    return {stats.m_nInUse, stats.m_nCapacity, stats.m_nMaxUsed, stats.m_nTaken, stats.m_nCompacted};
}

uint32_t MaxStrIDMemory()
{
    // Counts characters without terminators, starting from 1: "ab" and "cde" give 1 + 2 + 3 = 6.
    uint64_t uTotal = 1;
    TAV::ForEachStrID([&](const char* sz) { uTotal += std::strlen(sz); });
    return uint32_t(uTotal);
}

std::tuple<int32_t, int32_t, int32_t, int32_t> RenderPerformanceStats()
{
    // The shell fills all four figures, and they go to the script in the same order.
    int32_t stats[4];
    GetEngineServices().Shell().GetRenderPerformanceStats(stats);
    return {stats[0], stats[1], stats[2], stats[3]};
}

bool IsDebuggerPresent()
{
    return PLAT::IsDebuggerAttached();
}

void ClearIgnoredErrors()
{
    TAV::Debug::ResetIgnoreAll();
}

std::tuple<uint32_t, uint32_t> ExeChecksumAndTimestamp()
{
    uint32_t uChecksum = 0, uTimestamp = 0;
    TAV::ExeChecksumAndTimestamp(uChecksum, uTimestamp);
    return {uChecksum, uTimestamp};
}

// The marker's slot for a script index, or a report under szBinding and false.
bool MarkerSlot(lua_State* L, const char* szBinding, int& nSlot)
{
    int32_t nIndex = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nIndex);
    if (args.m_szError) {
        // No neutral value is asked for here, since both callers push false themselves when this
        // returns false.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return false;
    }
    if (nIndex > kMaxPerfMarkers || nIndex < 1) {
        LuaFail(L, szBinding, nIndex > kMaxPerfMarkers ? "i < MAX_PERF_MARKERS" : "i >= 0", LuaNeutral::Nothing);
        return false;
    }
    // Scripts count markers from 1 to kMaxPerfMarkers inclusive; slots start at 0.
    nSlot = nIndex - 1;
    return true;
}

// Counts the map's objects and those with an extension record of their own.
class ReportObjectMemoryEnum : public IMapEnum {
public:
    // Always continues, so the totals cover every object the map enumerates.
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        ++m_nObjects;
        if (pObject->HasOwnEx())
            ++m_nWithEx;
        return esContinue;
    }
    int64_t m_nObjects = 0;
    int64_t m_nWithEx = 0;
};

}  // namespace

int l_GetMemoryInfo(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 0)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    const PLAT::MemoryStatus status = PLAT::GetMemoryStatus();
    lua_createtable(L, 0, 2);
    // Rounds up to whole megabytes: 17000000 bytes, about 16.2 MB, gives 17.
    lua_pushinteger(L, lua_Integer((status.m_uTotalPhys + 0xFFFFF) >> 20));
    lua_setfield(L, -2, "total");
    // Unlike "total", this is a percentage of physical memory in use, not an amount.
    lua_pushinteger(L, lua_Integer(status.m_uLoadPercent));
    lua_setfield(L, -2, "used");
    return 1;
}

int l_dbgReportObjectMemory(lua_State*)
{
    Realm* pRealm = GameSession::GetRealm();
    // Without a realm or a loaded map there is nothing to count, and nothing is logged.
    if (!pRealm || !pRealm->m_pMap)
        return 0;
    ReportObjectMemoryEnum counts;
    pRealm->m_pMap->EnumAll(counts);
    const int64_t n = counts.m_nObjects, e = counts.m_nWithEx;
    const int64_t nObjects = n * kGameObjectBytes, nEx = e * kGameObjectExBytes;
    // For 1000 objects, 200 with Ex: 72000 + 31600 = 103600 bytes against 226000 unsplit, so
    // 122400 saved, or 54%. The figure turns negative when nearly all objects have Ex.
    const int64_t nSaved = n * kUnsplitBytes - (nObjects + nEx);
    // An empty map would divide by zero, so it reports 0%.
    const int64_t nPercent = n ? nSaved * 100 / (n * kUnsplitBytes) : 0;
    TAV::g_LogSystem.Printf("On the map there are %d objects, %d of which have Ex parts", int(n), int(e));
    TAV::g_LogSystem.Printf("\tsizeof(GameObject) = %d, sizeof(GameObjectEx) = %d", int(kGameObjectBytes),
                            int(kGameObjectExBytes));
    TAV::g_LogSystem.Printf("Total memory used is %d (%d for objects and %d for Ex) -- %d bytes saved (%d%%)",
                            int(nObjects + nEx), int(nObjects), int(nEx), int(nSaved), int(nPercent));
    return 0;
}

// The allocation statistics are not kept in this build: nothing to clear.
int l_PerformanceMarker(lua_State* L, const char* szLabel)
{
    int nSlot = 0;
    // A bad index returns false to the script, while a stored stamp returns nothing.
    if (!MarkerSlot(L, szLabel, nSlot))
        return LuaPushBool(L, false);
    s_PerfMarkers[nSlot] = TAV::GetTime(kTenthsOfMs);
    return 0;
}

int l_GetPerformanceMarkerElapsedTime(lua_State* L)
{
    int nSlot = 0;
    // The binding name is spelled out because this function is registered directly, without a
    // label argument.
    if (!MarkerSlot(L, "ORB::l_PerformanceMarkerElapsedTime", nSlot))
        return LuaPushBool(L, false);
    // A marker never set holds 0, so the result then counts from the clock's origin. The 32-bit
    // result wraps after 2^32 ticks, a little under five days.
    return LuaPushUInt(L, uint32_t(TAV::GetTime(kTenthsOfMs) - s_PerfMarkers[nSlot]));
}

int l_IsCFunction(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    return LuaPushBool(L, lua_iscfunction(L, 1) != 0);
}

int l_gettablesizes(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1 || !lua_istable(L, 1))
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    const Table* pTable = static_cast<const Table*>(lua_topointer(L, 1));
    const int32_t nArray = pTable->sizearray;
    // The node count is a power of two and at least 1, so even a table without hash entries
    // reports 1.
    const int32_t nHash = int32_t(sizenode(pTable));
    // An estimate from fixed sizes, 8 bytes per array slot and 20 per hash node: 4 slots and 2
    // nodes give 32 + 40 = 72. The table header is not included.
    lua_pushinteger(L, 8 * lua_Integer(nArray) + 20 * lua_Integer(nHash));
    lua_pushinteger(L, nArray);
    lua_pushinteger(L, nHash);
    return 3;
}

int l_CompTables(lua_State* L, const char* szLabel)
{
    GameObject* pA = nullptr;
    GameObject* pB = nullptr;
    // The count is tested first, so both indices exist when the objects are read; a non-null
    // result from either read means failure.
    if (lua_gettop(L) != 2 || LuaGetObject(1, L, pA) || LuaGetObject(2, L, pB))
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    // Offsets in the one object pool: stable for as long as the objects live.
    const uint32_t uA = ObjectPoolOffset(pA), uB = ObjectPoolOffset(pB);
    // A three-way result, such as 1 for offsets 144 and 72. The offsets are compared, not
    // subtracted, because an unsigned difference would wrap.
    return LuaPushInt(L, uA == uB ? 0 : uA < uB ? -1 : 1);
}

int l_InternalLuaAssertTest(lua_State*)
{
    // The place scripts have always been told about, whatever this file is called.
    static const char kFile[] = "Orb/luaExports";
    // Fixed like the file name above, so the message does not change when this code moves.
    constexpr int kLine = 147;
    char szMessage[256];
    std::snprintf(szMessage, sizeof(szMessage), "%s(%d): ASSERT(%s) failed (time %u)", kFile, kLine, "false",
                  TAV::GetMsSinceStart());
    // Passed through "%s" so that a percent sign in the message is not read as a format.
    TAV::g_LogAssert.Printf("%s", szMessage);
    TAV::Debug::ErrorDialog(szMessage, "");
    return 0;
}

int l_MapCollectGCInUi(lua_State* L, const char* szLabel)
{
    const char* szMode = GetEngineServices().Shell().GetRenderModeName();
    // Any mode other than these two is refused before the collection starts; otherwise
    // l_MapCollectGC's own result count is returned.
    if (std::strcmp(szMode, "st ui") != 0 && std::strcmp(szMode, "ui") != 0)
        return LuaFail(L, szLabel, "ORB::IsUIRenderMode()", LuaNeutral::Nil);
    return l_MapCollectGC(L);
}

// LuaHand entries read the stack themselves and receive a label for their reports; LuaFn entries
// wrap plain C++ functions. Names bound to Nothing, Zero or False give scripts a fixed answer. The
// null entry ends the table and must stay last.
const luaL_Reg g_DiagnosticsExports[] = {
    LuaHand<"GetMemoryInfo", l_GetMemoryInfo>,
    LuaHand<"IsCFunction", l_IsCFunction>,
    LuaFn<"ResetMemStats", Nothing, LuaNeutral::Nil>,
    LuaFn<"GetGameObjectStats", Zero, LuaNeutral::Nil>,
    LuaFn<"GetMaxStrIDMemoryStats", MaxStrIDMemory, LuaNeutral::Nil>,
    LuaFn<"GetChunkStats", ChunkStats, LuaNeutral::Nil>,
    LuaHand<"gettablesizes", l_gettablesizes>,
    LuaFn<"IsErrorRaised", False, LuaNeutral::Nil>,
    LuaFn<"ClearIgnoredErrors", ClearIgnoredErrors, LuaNeutral::Nil>,
    LuaFn<"IsDebuggerPresent", IsDebuggerPresent, LuaNeutral::Nil>,
    LuaFn<"GetRenderPerformanceStats", RenderPerformanceStats, LuaNeutral::Nil>,
    LuaHand<"PerformanceMarker", l_PerformanceMarker>,
    {"GetPerformanceMarkerElapsedTime", l_GetPerformanceMarkerElapsedTime},
    // Kept for the scripts that call them; they do nothing.
    LuaFn<"MemCheckpoint", Nothing, LuaNeutral::Nil>,
    LuaFn<"dbgMemoryAllocationTest", Nothing, LuaNeutral::Nil>,
    LuaFn<"DumpMemStats", Nothing, LuaNeutral::Nil>,
    LuaFn<"AllocALot", Nothing, LuaNeutral::Nil>,
    LuaFn<"OverloadFile", Nothing, LuaNeutral::Nil>,
    {nullptr, nullptr}};

// A separate table with its own null end, holding the object comparison, the map collection and
// the executable's checksum.
const luaL_Reg g_DiagnosticsEntityExports[] = {
    LuaHand<"CompTables", l_CompTables>,
    LuaHand<"MapCollectGC", l_MapCollectGCInUi>,
    LuaFn<"ExeChecksumAndTimestamp", ExeChecksumAndTimestamp, LuaNeutral::Nil>,
    // Kept for the scripts that call them; they do nothing.
    LuaFn<"TexLLDump", Nothing, LuaNeutral::Nil>,
    LuaFn<"DumpStrIDs", Nothing, LuaNeutral::Nil>,
    LuaFn<"InitShaderPhysicalPool", Nothing, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
