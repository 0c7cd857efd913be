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
#include "Tav/crPersist.h"
#include "Tav/fsBlock.h"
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

const char* const kSeedRoot = R"(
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

lua_State* NewState()
{
    lua_State* L = ORB::CreateLuaState();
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
    for (int i = 1; i < argc && !bWriteSeeds; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(file.data(), file.size());
    }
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
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    std::vector<uint8_t> seed(p, p + pBlock->GetSize());
    if (bWriteSeeds) {
        std::filesystem::create_directories(argv[2]);
        std::ofstream(std::filesystem::path(argv[2]) / "seed0", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        return 0;
    }
    LLVMFuzzerTestOneInput(seed.data(), seed.size());

    std::mt19937 random(14);
    int nRuns = argc > 1 ? 0 : 400;
    for (int n = 0; n < nRuns; ++n) {
        std::vector<uint8_t> m = seed;
        int nEdits = 1 + int(random() % 4);
        for (int e = 0; e < nEdits; ++e) {
            size_t uAt = 12 + random() % (m.size() - 12);
            switch (random() % 4) {
            case 0: m[uAt] = uint8_t(random()); break;
            case 1: m[uAt] ^= uint8_t(1u << (random() % 8)); break;
            case 2: m.resize(uAt); break;
            default: m.insert(m.begin() + long(uAt), uint8_t(random())); break;
            }
            if (m.size() <= 12)
                break;
        }
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
    std::printf("replayed %d inputs\n", nRuns + 1);
    return 0;
}
#endif
