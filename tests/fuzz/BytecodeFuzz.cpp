// Fuzz target of loading precompiled chunks (dumps of functions, mutated) and running them under an instruction budget, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstdint>
#include <string>

namespace {

int g_nTicks = 0;

// Runs every 1000 instructions; stops the chunk after its budget (a mutated loop may never end).
void Budget(lua_State* L, lua_Debug*)
{
    if (++g_nTicks > 200)
        luaL_error(L, "instruction budget spent");
}

// Requests to grow a block past this fail, which the VM raises as a memory error: a mutated
// table constructor may ask for gigabytes, which says nothing about the loader's safety but would
// stop the run on libFuzzer's allocation limit.
constexpr size_t kMaxBlock = size_t(64) << 20;
// The bytes one input may ask for while it loads and runs. The instruction budget does not bound
// the work of a loop that concatenates: each step copies the whole string, so 200,000
// instructions build and free gigabytes (tens of seconds under the sanitizers, each block passing
// through their quarantine). Past this the VM raises a memory error as above.
constexpr size_t kInputBytes = size_t(256) << 20;
size_t g_uBytesLeft = SIZE_MAX;
lua_Alloc g_pfnStateAlloc = nullptr;

void* CappedAlloc(void* pUser, void* pBlock, size_t uOldSize, size_t uNewSize)
{
    if (uNewSize > uOldSize) {
        const size_t uGrowth = uNewSize - uOldSize;
        if (uNewSize > kMaxBlock || uGrowth > g_uBytesLeft)
            return nullptr;
        if (g_uBytesLeft != SIZE_MAX)
            g_uBytesLeft -= uGrowth;
    }
    return g_pfnStateAlloc(pUser, pBlock, uOldSize, uNewSize);
}

int AppendBytes(lua_State*, const void* p, size_t uSize, void* pOut)
{
    auto* pBytes = static_cast<std::vector<uint8_t>*>(pOut);
    pBytes->insert(pBytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + uSize);
    return 0;
}

}  // namespace

// Within its byte budget an input still frees hundreds of megabytes of strings it no longer
// holds: the address sanitizer's default quarantine (256 MB of freed blocks held back) keeps them
// resident and brings the process towards libFuzzer's RSS limit, though the chunk itself holds
// little. A small quarantine still catches a use soon after a free.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

// The chunk's globals are a few pure functions, so that nothing it calls reaches beyond the
// state. One state serves every input (making one per input costs more than the run itself).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static lua_State* L = nullptr;
    if (!L) {
        // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
        // mapping and poisoning, and the leak check at exit scans it whole.
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        void* pUser = nullptr;
        g_pfnStateAlloc = lua_getallocf(L, &pUser);
        lua_setallocf(L, CappedAlloc, pUser);
        // String methods run in C, out of the budget's reach (a mutated rep or find may run for
        // minutes): strings get none.
        luaL_dostring(L, "getmetatable('').__index = {}");
    }
    g_uBytesLeft = kInputBytes;
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(pData), uSize, "=fuzz") == 0) {
        lua_newtable(L);
        for (const char* szName : {"pairs", "ipairs", "select", "unpack", "pcall", "error", "type", "tostring"}) {
            lua_getglobal(L, szName);
            lua_setfield(L, -2, szName);
        }
        lua_setfenv(L, -2);
        g_nTicks = 0;
        lua_sethook(L, Budget, LUA_MASKCOUNT, 1000);
        lua_pcall(L, 0, 0, 0);
        lua_sethook(L, nullptr, 0, 0);
    }
    // The collection may shrink the string table, which allocates outside any protected call.
    g_uBytesLeft = SIZE_MAX;
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Dumps of functions using tables of every size, strings, closures, varargs, loops and calls.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    const char* const aSources[] = {
        "return {}",
        "local t = {1, 2, 3, x = 4, y = {5, 6}} local n = 0 for k, v in pairs(t) do n = n + 1 end return n",
        "local s = '' for i = 1, 20 do s = s .. i end return #s, s:rep(2), s:find('1(2)3')",
        "local function f(...) return select('#', ...), ... end return f(1, nil, 3)",
        "local a = 0 local function inc(n) a = a + n return inc end inc(1)(2)(3) return a",
        "local t = {} for i = 1, 300 do t[i] = i * i end return unpack(t, 1, 10)",
        "while true do end",
        "local co = coroutine and coroutine.create(function() end) return pcall(error, 'x')",
    };
    std::vector<std::vector<uint8_t>> seeds;
    lua_State* L = luaL_newstate();
    for (const char* szSource : aSources) {
        std::vector<uint8_t> bytes;
        if (luaL_loadstring(L, szSource) == 0 && lua_dump(L, AppendBytes, &bytes) == 0)
            seeds.push_back(bytes);
        lua_settop(L, 0);
    }
    lua_close(L);
    return seeds;
}
