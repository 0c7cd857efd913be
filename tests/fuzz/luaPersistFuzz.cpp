// Fuzz target of the saved-script-value reader, and a replay program over a seed and mutations.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "FuzzReplay.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

const char* const kScripts = R"(
__error_table__ = {}
function __empty_function__() end
local savePerms = setmetatable({}, {__index = __indexSavePermanents})
savePerms[coroutine.yield] = "yield"
local loadPerms = setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})
function GetLuaSaveGameData() return savePerms, root end
function GetLuaLoadGamePermanents() return loadPerms end
-- Touches what was read without running any of it (loaded code may loop forever).
function LuaLoadGameData(v)
    local seen = {}
    local function walk(x, depth)
        if type(x) ~= "table" or seen[x] or depth > 50 then return end
        seen[x] = true
        for k, y in pairs(x) do walk(k, depth + 1) walk(y, depth + 1) end
        walk(getmetatable(x), depth + 1)
    end
    walk(v, 0)
    tostring(v)
end
)";

// The seed's root value (only the replay driver makes seeds).
[[maybe_unused]] const char* const kSeedRoot = R"(
local shared = 3
local co = coroutine.create(function(a)
    local s = a
    for i = 1, 3 do s = s + coroutine.yield(s + shared) end
    return s
end)
coroutine.resume(co, 1)
local t = {1, 2, "three", x = {y = "z"}, f = function(n) shared = shared + n return shared end}
t.self = t
root = {t, co, print, setmetatable({}, {__persist = function() return function() return 7 end end})}
)";

// Every input gets a fresh state, so that a failure replays from its input alone. The game's
// 128 MB pool cost most of each input's time under the address sanitizer (mapping, poisoning and
// quarantining it); a small one keeps the same code paths, spilling to the fallback.
constexpr uint32_t kFuzzHeapSize = 1u << 20;

lua_State* NewState()
{
    lua_State* L = ORB::CreateLuaState(kFuzzHeapSize);
    ORB::g_pLuaState = L;
    ORB::OpenPermanentsLib(L);
    if (luaL_dostring(L, kScripts) != 0)
        std::abort();
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    lua_State* L = NewState();
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    // Data without the stream header is read from its first byte.
    if (TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("svgm")) == nullptr)
        ORB::LoadLuaGameData(pStream.Get());
    pStream = nullptr;
    ORB::CloseLuaState();
    (void)L;
    return 0;
}

#ifndef ENGINE_LIBFUZZER
// Without libFuzzer: replays the files named on the command line, then a save made here and a
// few hundred deterministic mutations of it. "--write-seeds DIR" stores that save as a corpus.
int main(int argc, char** argv)
{
    const bool bWriteSeeds = argc == 3 && std::string(argv[1]) == "--write-seeds";
    if (!bWriteSeeds)
        FUZZ::ReplayFiles(argc, argv);
    lua_State* L = NewState();
    if (luaL_dostring(L, kSeedRoot) != 0)
        return 1;
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 14);
        if (ORB::SaveLuaGameData(pStream.Get()))
            return 1;
    }
    ORB::CloseLuaState();
    return FUZZ::FinishReplay(FUZZ::BlockBytes(pBlock), argc, argv, 14, 400, 12);
}
#endif
