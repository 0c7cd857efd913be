// Saving and loading a world of 100000 objects of mixed classes (extension records, animation channels, attached children, custom data, script objects in the scripts' data) against compressing the same stream page by page at the same zlib level and writing it with fwrite, and reading it with fread and decompressing it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/ViewsLayout.h"
#include "RatioReporter.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"
#include "support/WorldPools.h"

#include <zlib.h>

namespace {

constexpr int kObjects = 100000;
constexpr int kScriptObjects = 5000;
constexpr int kRounds = 7;
constexpr int32_t kMapSide = 307200;  // the largest map (1025 vertices a side)
// What the engine's saved games use: 128 KB pages at zlib level 7.
constexpr uint32_t kPageSize = 0x20000;
constexpr int32_t kZlibLevel = 7;

// The scripts' side: a save hands over a table of script objects (engine objects as light
// userdata under `true`, resolved through the stream's object table) and some plain data.
const char* const kScripts = R"(
function GetLuaSaveGameData()
    return setmetatable({}, {__index = __indexSavePermanents}), game
end
function GetLuaLoadGamePermanents()
    return setmetatable({}, {__index = __indexLoadPermanents})
end
function LuaLoadGameData(v) game = v end
game = {name = "bench", day = 17, objects = {}, notes = {}}
for i = 1, 500 do game.notes[i] = {id = i, text = "note " .. i, done = i % 3 == 0} end
)";

// The classes in turn, one object each: plain, attachable, attachable, with custom data too.
enum Kind { kHouse, kCart, kCrate, kWorker, kKinds };
const struct {
    const char* szName;
    uint32_t uClassFlags;
} kClasses[kKinds] = {
    {"House", 0},
    {"Cart", ORB::cfComponentAttach},
    {"Crate", ORB::cfComponentAttach},
    {"Worker", ORB::cfComponentAttach | ORB::cfComponentCustomData},
};

ORB::GameObject* Make(Kind eKind, const TAV::Point& pt)
{
    ORB::ClassRecord* pClass = ORB::g_ClassRecords[TAV::StrID(kClasses[eKind].szName)];
    return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
}

// The world: a realm whose map holds kObjects objects of every class, a third of them with their
// own extension record, one in fifteen with a second animation channel, a crate on every tenth
// cart.
void BuildWorld(ORB::GameSession& session)
{
    auto* pRealm = new ORB::Realm;
    pRealm->m_mapPath = "bench";
    pRealm->m_pMap = new ORB::CMap(TAV::Point(kMapSide, kMapSide, TAV::nInvalidZ));
    session.SetRealm(pRealm);
    uint32_t uSeed = 12345;
    auto next = [&] { return uSeed = uSeed * 1103515245u + 12345u; };
    ORB::GameObject* pLastCart = nullptr;
    int nCarts = 0;
    for (int i = 0; i < kObjects; ++i) {
        const TAV::Point pt(int32_t(next() % kMapSide), int32_t(next() % kMapSide), TAV::nInvalidZ);
        const Kind eKind = Kind(i % kKinds);
        // Every tenth cart carries the crate made next.
        if (eKind == kCrate && pLastCart) {
            ORB::GameObject::Attach(Make(kCrate, pt), pLastCart, -1);
            pLastCart = nullptr;
            continue;
        }
        ORB::GameObject* p = Make(eKind, pt);
        p->m_angle = int32_t(next() % 21600);
        p->m_scale = 80 + int32_t(next() % 40);
        if (eKind == kCart && nCarts++ % 10 == 0)
            pLastCart = p;
        if (eKind == kWorker)
            p->SetCustomData(1, int32_t(next() % 1000));
        if (i % 3 == 0) {
            ORB::GameObjectEx* pEx = p->GetExForWrite();
            pEx->m_colors[0] = 0xFF000000u | (next() & 0xFFFFFF);
            pEx->m_BaseChannel.start = int32_t(next() % 100000);
            pEx->m_BaseChannel.speed[0] = 100;
            if (i % 15 == 0)
                p->SetAnim(1, 0, 0, 100, 50);
        }
    }
}

// Script objects of the first kScriptObjects objects of the map, in game.objects.
void HandScriptObjects(lua_State* L)
{
    std::vector<ORB::GameObject*> objects;
    ORB::IMap* pMap = ORB::GameSession::GetRealm()->m_pMap;
    pMap->ForEach(
        [&](ORB::GameObject* p) {
            if (objects.size() < size_t(kScriptObjects))
                objects.push_back(p);
            return ORB::esContinue;
        },
        0, 0);
    lua_getglobal(L, "game");
    lua_getfield(L, -1, "objects");
    for (size_t i = 0; i < objects.size(); ++i) {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, objects[i]);
        lua_rawset(L, -3);
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_settop(L, 0);
}

std::vector<char> ReadAll(const std::string& sPath)
{
    std::vector<char> bytes;
    if (FILE* f = std::fopen(sPath.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// Calls fn(i) for every page i on nThreads threads (this one among them), the pages handed out
// one at a time; on this thread alone for nThreads <= 1.
template <class F>
void ForEachPage(uint32_t uPages, int nThreads, F&& fn)
{
    std::atomic<uint32_t> uNext{0};
    auto work = [&] {
        for (uint32_t i; (i = uNext.fetch_add(1, std::memory_order_relaxed)) < uPages;)
            fn(i);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < nThreads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
}

// The peer's file: the same paged layout as the engine's (header, page table, pages, each page
// kept raw when compression does not shrink it), the pages compressed with stock calls on
// nThreads threads.
std::vector<uint8_t> CompressPages(const uint8_t* pData, uint32_t uSize, int nThreads = 1)
{
    const uint32_t uPages = (uSize + kPageSize - 1) / kPageSize;
    std::vector<uint8_t> out(12 + 4 * size_t(uPages));
    const uint32_t uHeader[3] = {0x42494C5Au, uSize, kPageSize};
    std::memcpy(out.data(), uHeader, 12);
    std::vector<std::vector<uint8_t>> packed(uPages);
    ForEachPage(uPages, nThreads, [&](uint32_t i) {
        const uint32_t uLength = std::min(kPageSize, uSize - i * kPageSize);
        const uint8_t* pPage = pData + size_t(i) * kPageSize;
        std::vector<uint8_t>& page = packed[i];
        page.resize(size_t(TAV::ZlibBufferSize(kPageSize)));
        uint32_t uPacked = uint32_t(page.size());
        if (TAV::ZlibEncode(kZlibLevel, pPage, uLength, page.data(), uPacked) && uPacked < uLength)
            page.resize(uPacked);
        else
            page.assign(pPage, pPage + uLength);
    });
    for (uint32_t i = 0; i < uPages; ++i) {
        const uint32_t uOffset = uint32_t(out.size());
        std::memcpy(&out[12 + 4 * size_t(i)], &uOffset, 4);
        out.insert(out.end(), packed[i].begin(), packed[i].end());
    }
    return out;
}

// Stock zlib's decoding of one page, with its own checksum: one inflate state per thread, reset
// for each page (setting one up costs as much as a small page).
bool StockInflate(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    struct State {
        z_stream z = {};
        bool bReady = false;
        ~State()
        {
            if (bReady)
                inflateEnd(&z);
        }
    };
    thread_local State s;
    if (!s.bReady) {
        if (inflateInit(&s.z) != Z_OK)
            return false;
        s.bReady = true;
    } else if (inflateReset(&s.z) != Z_OK) {
        return false;
    }
    s.z.next_in = const_cast<Bytef*>(pSrc);
    s.z.avail_in = uSrcLen;
    s.z.next_out = pDst;
    s.z.avail_out = uDstLen;
    if (inflate(&s.z, Z_FINISH) != Z_STREAM_END)
        return false;
    uDstLen = uint32_t(s.z.total_out);
    return true;
}

// Decompresses a file of CompressPages into out (the stream's size) on nThreads threads with stock
// zlib; false when it is damaged.
bool DecompressPages(const std::vector<uint8_t>& file, std::vector<uint8_t>& out, int nThreads = 1)
{
    uint32_t uHeader[3];
    std::memcpy(uHeader, file.data(), 12);
    out.resize(uHeader[1]);
    const uint32_t uPages = (uHeader[1] + kPageSize - 1) / kPageSize;
    std::atomic<bool> bDamaged{false};
    ForEachPage(uPages, nThreads, [&](uint32_t i) {
        uint32_t uStart, uEnd = uint32_t(file.size());
        std::memcpy(&uStart, &file[12 + 4 * size_t(i)], 4);
        if (i + 1 < uPages)
            std::memcpy(&uEnd, &file[16 + 4 * size_t(i)], 4);
        const uint32_t uLength = std::min(kPageSize, uHeader[1] - i * kPageSize);
        uint8_t* pPage = out.data() + size_t(i) * kPageSize;
        uint32_t uOut = uLength;
        if (uEnd - uStart == uLength)
            std::memcpy(pPage, &file[uStart], uLength);
        else if (!StockInflate(&file[uStart], uEnd - uStart, pPage, uOut) || uOut != uLength)
            bDamaged = true;
    });
    return !bDamaged;
}

bool g_bFailed = false;

void Check(const char* szWhat, const char* szErr)
{
    if (szErr && !g_bFailed) {
        std::fprintf(stderr, "%s failed: %s (%s)\n", szWhat, szErr, TAV::GetThreadErrorText());
        g_bFailed = true;
    }
}

}  // namespace

int main()
{
    TEST::TempFolder folder;
    TAV::RefPtr<TAV::IFileSystem> pFS;
    if (TAV::CreateWinFS(folder.Root().c_str(), pFS)) {
        std::fprintf(stderr, "cannot mount %s\n", folder.Root().c_str());
        return 1;
    }
    TAV::FS::SetGlobalFS(pFS);
    TAV::RegisterPageCodecs();
    TAV::SplitCommandLine("");
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState();
    if (L)
        ORB::OpenPermanentsLib(L);
    if (!L || luaL_dostring(L, kScripts) != 0) {
        std::fprintf(stderr, "script set-up failed\n");
        return 1;
    }
    ORB::CreateObjectPool(256 * 1024);
    ORB::CreateHandlePool(1000, 2 * kObjects);
    for (const auto& c : kClasses)
        TEST::RegisterClass(c.szName, c.uClassFlags);
    ORB::GameSession session;
    ORB::ViewsLayout layout;
    ORB::g_pGameSession = &session;
    ORB::g_pViewsLayout = &layout;
    layout.SetViewCount(1);
    BuildWorld(session);
    HandScriptObjects(L);

    Check("SaveGame", ORB::SaveGame("world.sav"));
    const std::vector<char> bytes = ReadAll(folder.Root() + "world.sav");
    if (g_bFailed || bytes.empty())
        return 1;
    const double fMB = double(bytes.size()) / (1024.0 * 1024.0);
    // The stream's own bytes, before compression.
    TAV::RefPtr<TAV::IBlock> pStream;
    TAV::CreateMemBlock(pStream, 1 << 20);
    Check("SaveGameToBlock", ORB::SaveGameToBlock(pStream));
    const uint32_t uStreamSize = pStream->GetSize();
    const uint8_t* pStreamBytes = static_cast<const uint8_t*>(pStream->GetData());
    const double fStreamMB = double(uStreamSize) / (1024.0 * 1024.0);
    {
        // The peer compresses the same pages to the same file bytes.
        const std::vector<uint8_t> peerFile = CompressPages(pStreamBytes, uStreamSize);
        if (peerFile.size() != bytes.size() || std::memcmp(peerFile.data(), bytes.data(), bytes.size()) != 0)
            std::printf("note: the peer's file differs from the engine's\n");
    }
    const std::string sPeerPath = folder.Root() + "peer.bin";

    auto save = [&](int n) {
        for (int i = 0; i < n; ++i)
            Check("SaveGame", ORB::SaveGame("world.sav"));
    };
    auto load = [&](int n) {
        for (int i = 0; i < n; ++i)
            Check("LoadGame", ORB::LoadGame("world.sav"));
    };
    // The peer on one thread, or on as many threads as the engine has CPU workers (plus the
    // calling thread, which works on pages too, as the engine's does on its stream).
    int nPeerThreads = 1;
    auto write = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const std::vector<uint8_t> file = CompressPages(pStreamBytes, uStreamSize, nPeerThreads);
            FILE* f = std::fopen(sPeerPath.c_str(), "wb");
            if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
                Check("fwrite", "short write");
        }
    };
    std::vector<uint8_t> readBack(bytes.size()), peerStream;
    auto read = [&](int n) {
        for (int i = 0; i < n; ++i) {
            FILE* f = std::fopen(sPeerPath.c_str(), "rb");
            if (!f || std::fread(readBack.data(), 1, readBack.size(), f) != readBack.size())
                Check("fread", "short read");
            if (f)
                std::fclose(f);
            if (!DecompressPages(readBack, peerStream, nPeerThreads))
                Check("decompress", "damaged page");
        }
    };
    // The stream alone, in memory: what each object costs apart from compression and the disk.
    TAV::RefPtr<TAV::IBlock> pScratch;
    TAV::CreateMemBlock(pScratch, 1 << 20);
    auto streamSave = [&](int n) {
        for (int i = 0; i < n; ++i) {
            pScratch->SetSize(0);
            Check("SaveGameToBlock", ORB::SaveGameToBlock(pScratch));
        }
    };
    auto streamLoad = [&](int n) {
        for (int i = 0; i < n; ++i)
            Check("LoadGameFromBlock", ORB::LoadGameFromBlock(pStream));
    };
    write(1);

    const int nWorkers = int(std::min(7u, std::max(2u, std::thread::hardware_concurrency()) - 1));
    enum {
        kSaveOne,
        kSaveWorkers,
        kPeerSave,
        kPeerSaveThreads,
        kLoadOne,
        kLoadWorkers,
        kPeerLoad,
        kPeerLoadThreads,
        kStreamSave,
        kStreamLoad,
        kKinds
    };
    std::vector<double> times[kKinds], ratios[4];
    // Each engine row against its like: one core against one thread, the CPU workers against the
    // peer on as many threads; engine and peer take turns at going first.
    auto timePair = [&](int r, int nThreads, auto& engine, auto& peer, int nEngineKind, int nPeerKind, int nRatio) {
        TAV::g_CPUTaskQueue.StartThreads(nThreads);
        nPeerThreads = nThreads ? nThreads + 1 : 1;
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        times[nEngineKind].push_back(fEngine);
        times[nPeerKind].push_back(fPeer);
        ratios[nRatio].push_back(fEngine / fPeer);
    };
    for (int r = 0; r < kRounds && !g_bFailed; ++r) {
        timePair(r, 0, save, write, kSaveOne, kPeerSave, 0);
        timePair(r, nWorkers, save, write, kSaveWorkers, kPeerSaveThreads, 1);
        timePair(r, 0, load, read, kLoadOne, kPeerLoad, 2);
        timePair(r, nWorkers, load, read, kLoadWorkers, kPeerLoadThreads, 3);
        TAV::g_CPUTaskQueue.StartThreads(0);
        times[kStreamSave].push_back(SecondsPerCall(streamSave));
        times[kStreamLoad].push_back(SecondsPerCall(streamLoad));
    }
    if (g_bFailed)
        return 1;
    // The last load came from the file: load it again so the checks below see the saved world.
    Check("LoadGame", ORB::LoadGame("world.sav"));
    // The world that was loaded last is the one saved: the same objects came back.
    size_t uObjects = 0;
    ORB::GameSession::GetRealm()->m_pMap->ForEach(
        [&](ORB::GameObject*) {
            ++uObjects;
            return ORB::esContinue;
        },
        0, 0);

    // And the scripts' objects name loaded objects.
    int nResolved = 0;
    lua_getglobal(L, "game");
    lua_getfield(L, -1, "objects");
    for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        lua_pushboolean(L, 1);
        lua_rawget(L, -2);
        nResolved += ORB::IsAllocatedObject(lua_touserdata(L, -1));
        lua_pop(L, 2);
    }
    lua_settop(L, 0);

    std::printf("saved game of %d objects and %d script objects (after the last load %zu on the map, %d script "
                "objects resolving): %.2f MB stream, %.2f MB file\n",
                kObjects, kScriptObjects, uObjects, nResolved, fStreamMB, fMB);
    std::printf("times of one call, medians of %d alternating rounds; rates in MB of the file\n", kRounds);
    const struct {
        int nKind;
        const char* szName;
    } rows[] = {
        {kSaveOne, "SaveGame, one core"},
        {kSaveWorkers, "SaveGame, CPU workers"},
        {kPeerSave, "compress + fwrite, one thread"},
        {kPeerSaveThreads, "compress + fwrite, threads"},
        {kLoadOne, "LoadGame, one core"},
        {kLoadWorkers, "LoadGame, CPU workers"},
        {kPeerLoad, "fread + decompress, one thread"},
        {kPeerLoadThreads, "fread + decompress, threads"},
    };
    for (const auto& row : rows)
        std::printf("%-40s %8.1f ms %8.1f MB/s\n", row.szName, Median(times[row.nKind]) * 1e3,
                    fMB / Median(times[row.nKind]));
    std::printf("%-40s %8.1f ms %8.2f us/object\n", "stream alone, save to memory", Median(times[kStreamSave]) * 1e3,
                Median(times[kStreamSave]) * 1e6 / kObjects);
    std::printf("%-40s %8.1f ms %8.2f us/object\n", "stream alone, load from memory",
                Median(times[kStreamLoad]) * 1e3, Median(times[kStreamLoad]) * 1e6 / kObjects);
    std::printf("ratio of time (above 1: slower than the peer); %d CPU workers, the peer on %d threads\n", nWorkers,
                nWorkers + 1);
    PrintMedianRatio("SaveGame one core / compress + fwrite", ratios[0]);
    PrintMedianRatio("SaveGame workers / threaded peer", ratios[1]);
    PrintMedianRatio("LoadGame one core / fread + decompress", ratios[2]);
    PrintMedianRatio("LoadGame workers / threaded peer", ratios[3]);

    session.Clear();
    ORB::g_pViewsLayout = nullptr;
    TEST::DestroyWorld();
    ORB::CloseLuaState();
    TAV::FS::SetGlobalFS(nullptr);
    return 0;
}
