// Benchmark: the network serialisation of 10,000 tables of mixed values against the saved-game persistence of the same values, and its compressed form against plain zlib, in alternating rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "RatioReporter.h"

#include "Orb/Net/netSerializeLua.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// 10,000 tables of 20 values each: integers of every width, short and longer strings, booleans,
// points, a small nested table, under array and string keys.
const char* const kScripts = R"(
local words = {"road", "house", "tree", "walker", "market", "harbour", "field", "quarry"}
values = {}
for i = 1, 10000 do
    values[i] = {
        i, -i, i * 1000, i * 100000, i % 2 == 0, words[i % 8 + 1], words[(i + 3) % 8 + 1] .. i,
        point(i, 2 * i), point(i * 50, -i * 40, 300),
        name = "item" .. i, kind = words[(i + 5) % 8 + 1], x = i * 7, y = -i * 3, alive = true,
        hp = 100 - i % 100, flags = 0x10000 + i, tag = "t",
        pos = point(i * 100, i * 200), sub = {i, i + 1, "s"}, note = ("n"):rep(40),
    }
end
)";

constexpr int kRounds = 5;

// Wall time from a clock that does not step back, so waiting counts as well as work on the
// processor.
double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Fail(const char* szWhat)
{
    std::fprintf(stderr, "%s failed\n", szWhat);
    std::exit(1);
}

// Serialize(values) until 0.3 s or more; seconds per call. The last string is kept in sOut.
double TimeSerialize(lua_State* L, std::string& sOut)
{
    // Each pass returns only the span it timed itself, so clearing the stack and copying the
    // result stay out of the figure.
    return RepeatedSeconds([&] {
        lua_settop(L, 0);
        lua_getglobal(L, "Serialize");
        lua_getglobal(L, "values");
        const auto t0 = std::chrono::steady_clock::now();
        lua_call(L, 1, 1);
        const double f = Seconds(t0);
        size_t uLen = 0;
        const char* p = lua_tolstring(L, -1, &uLen);
        if (!p)
            Fail("Serialize");
        // The pointer belongs to the Lua string, which may be collected once it leaves the stack,
        // so the bytes are copied before lua_settop. The explicit length keeps zero bytes in the
        // middle.
        sOut.assign(p, uLen);
        lua_settop(L, 0);
        return f;
    });
}

double TimeUnserialize(lua_State* L, const std::string& sBytes)
{
    return RepeatedSeconds([&] {
        lua_settop(L, 0);
        lua_getglobal(L, "Unserialize");
        // The Lua copy of the input is made before the clock starts, so only the call is measured.
        // sBytes must already hold the output of TimeSerialize.
        lua_pushlstring(L, sBytes.data(), sBytes.size());
        const auto t0 = std::chrono::steady_clock::now();
        lua_call(L, 1, 1);
        const double f = Seconds(t0);
        if (!lua_istable(L, -1))
            Fail("Unserialize");
        lua_settop(L, 0);
        // The result has just left the stack; a full collection here frees its tables outside the
        // timed span, so later passes do not pay for them.
        lua_gc(L, LUA_GCCOLLECT, 0);
        return f;
    });
}

// The persistence writer over the same values, into a fresh memory block each time.
double TimePersist(lua_State* L, TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return RepeatedSeconds([&] {
        // Gives up the old block before the new one is made. The block of the last pass stays with
        // the caller, for TimeUnpersist to read and main to measure.
        pBlock = nullptr;
        TAV::CreateMemBlock(pBlock, 1 << 20);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("bnch"), 1);
        lua_settop(L, 0);
        // LuaPersist finds this empty table at index 1 and values at index 2; TimeUnpersist puts
        // an empty table in the same place.
        lua_newtable(L);
        lua_getglobal(L, "values");
        const auto t0 = std::chrono::steady_clock::now();
        if (!ORB::LuaPersist(pStream.Get(), L))
            Fail("LuaPersist");
        // The stream is released before the clock is read, so any work it does on release counts
        // as writing time.
        pStream.Reset();
        const double f = Seconds(t0);
        lua_settop(L, 0);
        return f;
    });
}

double TimeUnpersist(lua_State* L, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return RepeatedSeconds([&] {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        // A new stream for each pass lets the same block be read again and again. The tag is the
        // one TimePersist wrote with.
        TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("bnch"));
        lua_settop(L, 0);
        lua_newtable(L);
        const auto t0 = std::chrono::steady_clock::now();
        if (!ORB::LuaUnpersist(pStream.Get(), L))
            Fail("LuaUnpersist");
        pStream.Reset();
        const double f = Seconds(t0);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        return f;
    });
}

// A script function over one string argument; seconds per call and its result.
double TimeStringCall(lua_State* L, const char* szFunction, const std::string& sIn, std::string& sOut)
{
    return RepeatedSeconds([&] {
        lua_settop(L, 0);
        lua_getglobal(L, szFunction);
        lua_pushlstring(L, sIn.data(), sIn.size());
        const auto t0 = std::chrono::steady_clock::now();
        lua_call(L, 1, 1);
        const double f = Seconds(t0);
        size_t uLen = 0;
        const char* p = lua_tolstring(L, -1, &uLen);
        // lua_tolstring gives null for a value that is neither a string nor a number, such as nil.
        if (!p)
            Fail(szFunction);
        sOut.assign(p, uLen);
        lua_settop(L, 0);
        return f;
    });
}

// zlib's compress2 at the default level and uncompress over the same bytes, as a user calls them.
double TimeCompress2(const std::string& sIn, std::vector<uint8_t>& out)
{
    return RepeatedSeconds([&] {
        // The clock starts before the buffer is sized, just as the script functions make their
        // result string within the timed call.
        const auto t0 = std::chrono::steady_clock::now();
        // uLen goes in as the room available and comes out as the bytes written. compressBound
        // gives the worst case, so input that does not shrink fits too.
        uLongf uLen = compressBound(uLong(sIn.size()));
        out.resize(uLen);
        if (compress2(out.data(), &uLen, reinterpret_cast<const Bytef*>(sIn.data()), uLong(sIn.size()),
                      Z_DEFAULT_COMPRESSION) != Z_OK)
            Fail("compress2");
        out.resize(uLen);
        return Seconds(t0);
    });
}

double TimeUncompress(const std::vector<uint8_t>& packed, size_t uPlain)
{
    std::vector<uint8_t> out;
    return RepeatedSeconds([&] {
        const auto t0 = std::chrono::steady_clock::now();
        // The vector outlives the passes, so only the first one allocates and zero-fills; later
        // passes find the size already right.
        out.resize(uPlain);
        // A zlib stream does not carry its plain size, so the caller has to know it.
        uLongf uLen = uLong(uPlain);
        if (uncompress(out.data(), &uLen, packed.data(), uLong(packed.size())) != Z_OK)
            Fail("uncompress");
        return Seconds(t0);
    });
}

}  // namespace

int main()
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::OpenPointLib(L);
    ORB::OpenPermanentsLib(L);
    ORB::LuaRegisterNetSerialize(L);
    // The libraries are opened above because kScripts already calls point while it runs here to
    // build the values.
    if (luaL_dostring(L, kScripts) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }

    std::string sBytes, sPacked, sPlain;
    std::vector<uint8_t> zlibOut;
    TAV::RefPtr<TAV::IBlock> pBlock;
    std::vector<double> ser, unser, pers, unpers, comp, zcomp, decomp, zdecomp;
    std::vector<double> rWrite, rRead, rComp, rDecomp;
    for (int r = 0; r < kRounds; ++r) {
        // The four comparisons must keep their order within a round: sBytes and pBlock, made here,
        // are the input of the next pair, and sBytes also feeds both compressors.
        const auto [fSer, fPers] = TimeInTurn(r, [&] { return TimeSerialize(L, sBytes); },
                                              [&] { return TimePersist(L, pBlock); });
        const auto [fUnser, fUnpers] = TimeInTurn(r, [&] { return TimeUnserialize(L, sBytes); },
                                                  [&] { return TimeUnpersist(L, pBlock); });
        const auto [fComp, fZComp] = TimeInTurn(r, [&] { return TimeStringCall(L, "Compress", sBytes, sPacked); },
                                                [&] { return TimeCompress2(sBytes, zlibOut); });
        // Each side unpacks its own output: Decompress reads sPacked and uncompress reads zlibOut.
        const auto [fDecomp, fZDecomp] = TimeInTurn(r, [&] { return TimeStringCall(L, "Decompress", sPacked, sPlain); },
                                                    [&] { return TimeUncompress(zlibOut, sBytes.size()); });
        if (sPlain != sBytes)
            Fail("the compressed round trip");
        ser.push_back(fSer);
        pers.push_back(fPers);
        unser.push_back(fUnser);
        unpers.push_back(fUnpers);
        comp.push_back(fComp);
        zcomp.push_back(fZComp);
        decomp.push_back(fDecomp);
        zdecomp.push_back(fZDecomp);
        // A ratio is taken within its round, so a change in machine speed between rounds touches
        // both of its sides alike. Below 1 the network side took less time: 0.02 s against 0.04 s
        // gives 0.5.
        rWrite.push_back(fSer / fPers);
        rRead.push_back(fUnser / fUnpers);
        rComp.push_back(fComp / fZComp);
        rDecomp.push_back(fDecomp / fZDecomp);
    }
    const double fMB = sBytes.size() / 1e6, fPersMB = pBlock->GetSize() / 1e6;
    std::printf("10,000 tables of 20 values: %.2f MB serialized, %.2f MB persisted, %.2f MB compressed; "
                "medians of %d alternating rounds\n", fMB, fPersMB, sPacked.size() / 1e6, kRounds);
    // Each side's MB/s divides by its own output size, fMB or fPersMB, so the two rates can differ
    // even where the times are equal.
    std::printf("Serialize          %.4f s  %7.1f MB/s   persistence writer %.4f s  %7.1f MB/s\n", Median(ser),
                fMB / Median(ser), Median(pers), fPersMB / Median(pers));
    std::printf("Unserialize        %.4f s  %7.1f MB/s   persistence reader %.4f s  %7.1f MB/s\n", Median(unser),
                fMB / Median(unser), Median(unpers), fPersMB / Median(unpers));
    // Both rates here count plain bytes, not packed ones: 5 MB compressed in 0.1 s is 50 MB/s,
    // whatever it shrinks to.
    std::printf("Compress           %.4f s  %7.1f MB/s   compress2          %.4f s  %7.1f MB/s\n", Median(comp),
                fMB / Median(comp), Median(zcomp), fMB / Median(zcomp));
    std::printf("Decompress         %.4f s  %7.1f MB/s   uncompress         %.4f s  %7.1f MB/s\n", Median(decomp),
                fMB / Median(decomp), Median(zdecomp), fMB / Median(zdecomp));
    PrintMedianRatio("Serialize / persistence writer", rWrite);
    PrintMedianRatio("Unserialize / persistence reader", rRead);
    PrintMedianRatio("Compress / compress2", rComp);
    PrintMedianRatio("Decompress / uncompress", rDecomp);
    ORB::CloseLuaState();
    return 0;
}
