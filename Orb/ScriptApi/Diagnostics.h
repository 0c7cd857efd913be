// Script functions for developers: memory, object and map statistics, render statistics, performance markers, checks on script values, error-report state and the executable's checksum.
#pragma once

#include "lauxlib.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_DiagnosticsExports[];
extern const luaL_Reg g_DiagnosticsEntityExports[];

// Performance markers, addressed by the scripts as 1..kMaxPerfMarkers.
constexpr int32_t kMaxPerfMarkers = 128;

int l_GetMemoryInfo(lua_State* L, const char* szLabel);
//   GetChunkStats, GetMaxStrIDMemoryStats, GetGameObjectStats
// Writes the object memory report of the current map to the log.
int l_dbgReportObjectMemory(lua_State* L);
//   GetRenderPerformanceStats, ResetMemStats
// Indices outside 1..128 are reported and give false.
int l_PerformanceMarker(lua_State* L, const char* szLabel);
int l_GetPerformanceMarkerElapsedTime(lua_State* L);
int l_IsCFunction(lua_State* L, const char* szLabel);
// gettablesizes(t): 8 bytes per array slot plus 20 per hash node, the array size, the hash size.
int l_gettablesizes(lua_State* L, const char* szLabel);
// 0 for the same engine object, else -1 or 1 by the objects' places in the object pool.
int l_CompTables(lua_State* L, const char* szLabel);
//   IsDebuggerPresent, IsErrorRaised, ClearIgnoredErrors, ExeChecksumAndTimestamp
int l_InternalLuaAssertTest(lua_State* L);
// MapCollectGC(): the world's l_MapCollectGC, refused outside the interface render modes.
int l_MapCollectGCInUi(lua_State* L, const char* szLabel);
// Kept for the scripts that call them; they do nothing:
//   DumpStrIDs, AllocALot, DumpMemStats, TexLLDump, MemCheckpoint, dbgMemoryAllocationTest,
//   InitShaderPhysicalPool, OverloadFile

}  // namespace ORB
