// The engine's main script state: its TLSF heap, allocation and panic functions, the script lock and the memory statistics.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Tav/Core/crStats.h"

struct lua_State;
struct luaL_Reg;

namespace TAV {
class ILentHeap;
}

namespace ORB {

// Sets each function of the table (ended by a null name) as a global of L. The libraries whose
// functions are globals rather than fields of a library table register through this.
void LuaRegisterGlobals(lua_State* L, const luaL_Reg* pFuncs);

// The main script state: null before CreateLuaState's result is stored and after CloseLuaState.
extern lua_State* g_pLuaState;

// The script lock: every thread that touches the main state or any of its coroutines holds it.
// Re-entrant for the holding thread. Constructed during static initialisation.
extern std::recursive_mutex g_LuaLock;

// Integer registry slots of the main state. Slot 4 is unused. The value-type slots hold the
// metatables their libraries store; a userdata is of that type when its metatable is raw-equal.
enum : int {
    nLuaRefErrorHandler = 1,
    nLuaRefPoint = 2,
    nLuaRefBox = 3,
    nLuaRefQuaternion = 5,
    nLuaRefRandState = 6,
};

// The script heap: one block of the pool's size plus 16 bytes (kLuaHeapRawSize for the game's)
// from the current allocator, with the TLSF control structure at its start aligned up to 16
// bytes. A block belongs to the pool when its address lies in [m_pRaw, m_pRaw + m_uRangeSize).
struct LuaHeap {
    void* m_pRaw = nullptr;
    void* m_pTlsf = nullptr;
    size_t m_uRangeSize = 0;
};
constexpr uint32_t kLuaHeapSize = 134217728;     // 128 MB
constexpr uint32_t kLuaHeapRawSize = kLuaHeapSize + 16;
extern LuaHeap g_LuaHeap;

// Script-memory figures, in bytes. Only state creation writes them (the pool size, and the
// allocated figure from "-luamem N"); the allocation function keeps no counts.
struct LuaMemStats {
    int32_t m_nAllocCount = 0;
    int32_t m_nAllocated = 0;
    int32_t m_nFallback = 0;
    int32_t m_nPeak = 0;
    int32_t m_nPool = 0;
};
extern LuaMemStats g_LuaMemStats;

// Creates the main state: its heap, allocation and panic functions, the engine's libraries in
// their fixed order, the message handler in registry slot 1 and the core globals. Creation may
// be repeated after CloseLuaState. Null when the heap or the state cannot be allocated. The
// caller stores the result in g_pLuaState. The stack is empty on return. uHeapSize is the
// heap's pool: the game's is kLuaHeapSize; a smaller one only sends allocations to the fallback
// sooner, so that states made per fuzz input do not map and poison 128 MB each.
lua_State* CreateLuaState(uint32_t uHeapSize = kLuaHeapSize);
// Closes g_pLuaState, clears it and frees the heap.
void CloseLuaState();

// Creates the script heap with a pool of uSize bytes (at least its control structure and a
// block); returns the pool figure (uSize), 0 when the block cannot be had.
uint32_t CreateLuaHeap(uint32_t uSize = kLuaHeapSize);
// Frees the heap block through the current allocator.
void DestroyLuaHeap();

// The state's allocation function (Lua's contract; ud is ignored). Serves from the pool and
// falls back to the current allocator; a block that moved there stays there until freed.
void* LuaAlloc(void* ud, void* pBlock, size_t uOldSize, size_t uNewSize);
// While a large-block heap is installed, blocks of kLuaLargeBlock bytes or more are taken from
// it when it has room, and a block of it that shrinks below that size moves out; calls with
// both sizes below it never reach it. Null removes it. The heap serialises itself.
constexpr size_t kLuaLargeBlock = 524288;
void SetLuaLargeBlockHeap(TAV::ILentHeap* pHeap);

// The panic function: reports the error once (a panic during the report returns at once).
int LuaPanic(lua_State* L);
// Re-entry guard of LuaPanic; non-zero while a panic is being reported.
extern int32_t g_nLuaPanicDepth;

// The message handler kept in registry slot 1: logs the error value with the call stack from
// level 2 ("unknown lua procall error" for nil) and returns the value unchanged.
int LuaErrorHandler(lua_State* L);

// Stores the value on top of the stack into registry integer slot n and pops it.
void LuaSetRegistrySlot(lua_State* L, int n);

// The developer-mode flag that the table Platform snapshots.
extern bool g_bDeveloperMode;
// Builds the global table Platform (pc, goldmaster, steam, developer, editor).
void CreatePlatformTable();

// The script-memory statistics line. Exists while at least one state lives; reached through
// g_pLuaStatsSender (null otherwise). Reports are read without a lock.
class CLuaStatsSender : public TAV::StatsSender {
public:
    static constexpr int kPriority = 1200;
    CLuaStatsSender() : TAV::StatsSender(kPriority) {}
    // Level <= 0 writes nothing. Otherwise one line; returns the characters written, or the
    // buffer size when the text was cut.
    uint32_t Report(float fElapsed, uint32_t uIgnored, int32_t nLevel, char* szBuffer, uint32_t uBufferSize) override;
};
extern CLuaStatsSender* g_pLuaStatsSender;

}  // namespace ORB
