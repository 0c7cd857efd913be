// Saving and loading a world of 100000 objects of mixed classes (extension records, animation channels, attached children, custom data, script objects in the scripts' data) against writing and reading the same file bytes with plain fwrite/fread.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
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
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"
#include "support/WorldPools.h"

namespace {

constexpr int kObjects = 100000;
constexpr int kScriptObjects = 5000;
constexpr int kRounds = 7;
constexpr int32_t kMapSide = 307200;  // the largest map (1025 vertices a side)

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
    // The stream's own size, before compression.
    TAV::RefPtr<TAV::IBlock> pStream;
    TAV::CreateMemBlock(pStream, 1 << 20);
    Check("SaveGameToBlock", ORB::SaveGameToBlock(pStream));
    const double fStreamMB = double(pStream->GetSize()) / (1024.0 * 1024.0);
    pStream.Reset();
    const std::string sPeerPath = folder.Root() + "peer.bin";

    auto save = [&](int n) {
        for (int i = 0; i < n; ++i)
            Check("SaveGame", ORB::SaveGame("world.sav"));
    };
    auto load = [&](int n) {
        for (int i = 0; i < n; ++i)
            Check("LoadGame", ORB::LoadGame("world.sav"));
    };
    auto write = [&](int n) {
        for (int i = 0; i < n; ++i) {
            FILE* f = std::fopen(sPeerPath.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
                Check("fwrite", "short write");
        }
    };
    std::vector<char> readBack(bytes.size());
    auto read = [&](int n) {
        for (int i = 0; i < n; ++i) {
            FILE* f = std::fopen(sPeerPath.c_str(), "rb");
            if (!f || std::fread(readBack.data(), 1, readBack.size(), f) != readBack.size())
                Check("fread", "short read");
            if (f)
                std::fclose(f);
        }
    };
    write(1);

    std::vector<double> saves, loads, writes, reads, saveRatios, loadRatios;
    for (int r = 0; r < kRounds && !g_bFailed; ++r) {
        saves.push_back(SecondsPerCall(save));
        writes.push_back(SecondsPerCall(write));
        loads.push_back(SecondsPerCall(load));
        reads.push_back(SecondsPerCall(read));
        saveRatios.push_back(saves.back() / writes.back());
        loadRatios.push_back(loads.back() / reads.back());
    }
    if (g_bFailed)
        return 1;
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
    std::printf("rates in MB of the file\n");
    std::printf("%-40s %8.1f ms %8.1f MB/s\n", "SaveGame", Median(saves) * 1e3, fMB / Median(saves));
    std::printf("%-40s %8.1f ms %8.1f MB/s\n", "fwrite of the same bytes", Median(writes) * 1e3,
                fMB / Median(writes));
    std::printf("%-40s %8.1f ms %8.1f MB/s\n", "LoadGame", Median(loads) * 1e3, fMB / Median(loads));
    std::printf("%-40s %8.1f ms %8.1f MB/s\n", "fread of the same bytes", Median(reads) * 1e3,
                fMB / Median(reads));
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("SaveGame / fwrite", saveRatios);
    PrintMedianRatio("LoadGame / fread", loadRatios);

    session.Clear();
    ORB::g_pViewsLayout = nullptr;
    TEST::DestroyWorld();
    ORB::CloseLuaState();
    TAV::FS::SetGlobalFS(nullptr);
    return 0;
}
