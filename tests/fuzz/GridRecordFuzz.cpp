// Fuzz target of grids read back from saved script state through their __read function, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstdlib>
#include <vector>

namespace {

const char* const kScripts = R"(
local mt = getmetatable(grid(1))
mt.__persist = "custom"
function GetLuaSaveGameData() return {[mt] = "gridmt"}, root end
function GetLuaLoadGamePermanents() return {gridmt = mt} end
function LuaLoadGameData(v) loaded = v end
)";

lua_State* State()
{
    static lua_State* L = nullptr;
    if (!L) {
        // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
        // mapping and poisoning, and the leak check at exit scans it whole.
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        ORB::LuaRegisterGrid(L);
        if (luaL_dostring(L, kScripts) != 0)
            std::abort();
    }
    return L;
}

constexpr uint32_t kSaveTag = TAV::ClassTag("svgm");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    lua_State* L = State();
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (TAV::OpenPersistReadStream(pStream, pBlock, kSaveTag) == nullptr)
        ORB::LoadLuaGameData(pStream.Get());
    lua_pushnil(L);
    lua_setglobal(L, "loaded");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Saved states holding grids of each packing, alone, shared and in a table.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    lua_State* L = State();
    const char* const roots[] = {
        "root = grid(3, 16) root:set(1, 1, -300)",
        "local g = grid(2, 1) g:set(0, 1, 1) root = {g, g, grid(1, 8), grid(2, 32)}",
        "root = {a = grid(0, 8), b = {grid(4, 1)}}",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* szRoot : roots) {
        if (luaL_dostring(L, szRoot) != 0)
            std::abort();
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            TAV::OpenPersistWriteStream(pStream, pBlock, kSaveTag, 1);
            if (ORB::SaveLuaGameData(pStream.Get()))
                std::abort();
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        seeds.emplace_back(p, p + pBlock->GetSize());
    }
    return seeds;
}
