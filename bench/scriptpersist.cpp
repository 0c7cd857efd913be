// Benchmark: saving and loading a large script graph against string.dump and a Lua table walker, in alternating rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RatioReporter.h"

#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Builds a large graph of tables and closures in Lua, then times saving it to a memory block,
// walking it with a plain Lua function, and loading it back. The chunk's global functions hand out
// the permanents and the root, and store a loaded graph in the global loaded. In every round
// TimeSave leaves its last block behind for TimeLoad, so the save has to come before the load. All
// of it shares one Lua state, which is why copies and texts are dropped between the measurements.
const char* const kScripts = R"(
__error_table__ = {}
function __empty_function__() end
local perms = {}
function GetLuaSaveGameData() return perms, root end
function GetLuaLoadGamePermanents() return perms end
function LuaLoadGameData(v) loaded = v end

-- 1000 tables of 1000 entries (half array, half string keys) and 10000 closures.
root = {tables = {}, closures = {}}
for t = 1, 1000 do
    local tt = {}
    for i = 1, 500 do tt[i] = i * t end
    for i = 1, 500 do tt["k" .. i] = i end
    root.tables[t] = tt
end
for c = 1, 10000 do
    local n = c
    root.closures[c] = function(x) n = n + x return n end
end

-- The comparison: a plain walker writing tables as text, functions through string.dump.
function WalkSave(v)
    local out, seen = {}, {}
    local function w(x)
        local tx = type(x)
        if tx == "table" then
            if seen[x] then out[#out + 1] = "r" return end
            seen[x] = true
            out[#out + 1] = "{"
            for k, y in pairs(x) do w(k) w(y) end
            out[#out + 1] = "}"
        elseif tx == "function" then
            out[#out + 1] = string.dump(x)
        else
            out[#out + 1] = tostring(x)
        end
    end
    w(v)
    return table.concat(out)
end
)";

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Saves of the graph into fresh memory blocks, repeated until they took 0.3 s or more; seconds per
// save. The last save's block is left for the loads.
double TimeSave(TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return RepeatedSeconds([&] {
        // Releases the previous block before the next is made, so two full saves are not held at
        // once. Both steps come before the clock starts and are not timed.
        pBlock = nullptr;
        TAV::CreateMemBlock(pBlock, 1 << 20);
        const auto t0 = std::chrono::steady_clock::now();
        TAV::RefPtr<TAV::IPersistStream> pStream;
        TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 14);
        // A true result means failure. The benchmark then ends at once, as there would be no
        // usable block to load.
        if (ORB::SaveLuaGameData(pStream.Get())) {
            std::fprintf(stderr, "save failed\n");
            std::exit(1);
        }
        pStream.Reset();  // the stream ends its block before the clock stops
        return Seconds(t0);
    });
}

// Loads of the block, each copy dropped and collected (untimed) before the next, so that every
// load starts from the same heap; seconds per load.
double TimeLoad(lua_State* L, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return RepeatedSeconds([&] {
        const auto t0 = std::chrono::steady_clock::now();
        TAV::RefPtr<TAV::IPersistStream> pStream;
        // The tag has to match the one TimeSave wrote the block with.
        TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("svgm"));
        // A non-null result is the error text; null means the graph was loaded.
        if (const char* szErr = ORB::LoadLuaGameData(pStream.Get())) {
            std::fprintf(stderr, "load failed: %s\n", szErr);
            std::exit(1);
        }
        // Closing the stream falls inside the timed span, as it does for a save.
        pStream.Reset();
        const double fLoad = Seconds(t0);
        // LuaLoadGameData stored the graph in this global. Until it is cleared, the collection
        // below could not free the copy.
        luaL_dostring(L, "loaded = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        return fLoad;
    });
}

double TimeWalk(lua_State* L)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The text goes into a global so that it outlives the chunk and main can read its length. One
    // walk is timed per round, without the repetition used for saves and loads.
    luaL_dostring(L, "walked = WalkSave(root)");
    return Seconds(t0);
}

constexpr int kRounds = 5;

} // namespace

int main()
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::OpenPermanentsLib(L);
    if (luaL_dostring(L, kScripts) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }

    std::vector<double> collect, save, load, walk, ratios;
    double fMB = 0, fWalkMB = 0;
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        // Puts every round on a freshly collected heap, and its duration is the unit later
        // subtracted from the save and load times.
        lua_gc(L, LUA_GCCOLLECT, 0);
        collect.push_back(Seconds(t0));
        TAV::RefPtr<TAV::IBlock> pBlock;
        // pBlock is captured by reference, so it holds the last saved block once both sides have
        // run.
        const auto [fSave, fWalk] = TimeInTurn(r, [&] { return TimeSave(pBlock); }, [&] { return TimeWalk(L); });
        fMB = pBlock->GetSize() / 1e6;
        lua_getglobal(L, "walked");
        // For a string lua_objlen gives the length in bytes; 1e6 makes these decimal megabytes, as
        // for the block above.
        fWalkMB = lua_objlen(L, -1) / 1e6;
        lua_pop(L, 1);
        // Releases the walker's text before the loads, so that it does not stay in the heap while
        // they are timed.
        luaL_dostring(L, "walked = nil");
        save.push_back(fSave);
        walk.push_back(fWalk);
        ratios.push_back(fSave / fWalk);
        load.push_back(TimeLoad(L, pBlock));
    }
    const double fCollect = Median(collect), fSave = Median(save), fLoad = Median(load), fWalk = Median(walk);
    std::printf("data: %.1f MB written (1 M table entries, 10 k closures); medians of %d alternating rounds\n", fMB,
                kRounds);
    std::printf("one full collection: %.3f s (a save runs 3, a load 3)\n", fCollect);
    // The last figure is an estimate: a save of 1.0 s with collections of 0.1 s shows 0.7 s. It
    // rests on three collections per save, so the factor here and the count in the line printed
    // above must change together.
    std::printf("save: %.3f s, %.1f MB/s (%.3f s without the collections)\n", fSave, fMB / fSave,
                fSave - 3 * fCollect);
    std::printf("load: %.3f s, %.1f MB/s (%.3f s without the collections)\n", fLoad, fMB / fLoad,
                fLoad - 3 * fCollect);
    std::printf("Lua walker + string.dump: %.3f s for %.1f MB, %.1f MB/s\n", fWalk, fWalkMB, fWalkMB / fWalk);
    PrintMedianRatio("save / walker time", ratios);
    ORB::CloseLuaState();
    return 0;
}
