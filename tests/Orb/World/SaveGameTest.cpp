// Tests of saved games: the session record's order, round trips through the compressed file, refused paths and files, and what a failed load leaves.
#include "Orb/World/SaveGame.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/World/GameObject.h"
#include "Orb/Script/ScriptServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Lookat.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTasks.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/EngineScriptTest.h"
#include "support/WorldPools.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

// The save calls GetLuaSaveGameData for two results, a permanents table and the data to store. The
// load passes the stored data to LuaLoadGameData, which keeps it in the global `saved` for the
// tests to inspect.
const char* const kScripts = R"(
saved = nil
function GetLuaSaveGameData() return {}, {answer = 42} end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(v) saved = v end
)";

// Each test gets a fresh temporary folder, script state, world pools, session and one-view layout.
// The engine's globals point at members of the fixture, so TearDown must run before those members
// go.
class SaveGame : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        MountFolder(m_folder);
        EngineScriptTest::SetUp();
        TAV::RegisterPageCodecs();
        Run(kScripts);
        TEST::CreateWorldPools();
        ORB::g_pGameSession = &m_session;
        ORB::g_pViewsLayout = &m_layout;
        // Tests set and read the controller type of view 0, so that view has to exist.
        m_layout.SetViewCount(1);
    }
    void TearDown() override
    {
        // The session is cleared before the world is destroyed, the reverse of the order in which
        // SetUp made the pools and then pointed the engine at the session.
        m_session.Clear();
        ORB::g_pViewsLayout = nullptr;
        TEST::DestroyWorld();
        EngineScriptTest::TearDown();
    }
    // A realm with an empty map, made current.
    void InstallRealm(const char* szPath)
    {
        // The session takes the realm over through SetRealm, and tests end it with DeleteRealm
        // rather than deleting it themselves. The map spans 48000 units each way, so test
        // positions stay below that.
        auto* pRealm = new ORB::Realm;
        pRealm->m_mapPath = szPath;
        pRealm->m_pMap = new ORB::CMap(TAV::Point(48000, 48000, TAV::nInvalidZ));
        m_session.SetRealm(pRealm);
    }
    // No separate step adds the object to the map: MapObjects finds it straight after
    // construction, so a realm has to be installed first. Loops pass the same class name many
    // times, which relies on registering a class again being harmless.
    ORB::GameObject* Make(const char* szClass, const TAV::Point& pt)
    {
        ORB::ClassRecord* pClass = TEST::RegisterClass(szClass, ORB::cfComponentAttach);
        return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
    }
    // Every object of the current map, positioned or not, with the times each was found.
    static std::map<ORB::GameObject*, int> MapObjects()
    {
        // A count is kept instead of a plain set because an object linked twice, or present in
        // both the positioned and the unpositioned list, would leave the number of keys unchanged.
        // It shows only as a count of 2.
        std::map<ORB::GameObject*, int> found;
        ORB::IMap* pMap = ORB::GameSession::GetRealm()->m_pMap;
        auto count = [&](ORB::GameObject* p) {
            ++found[p];
            return ORB::esContinue;
        };
        pMap->ForEach(count, 0, 0);
        pMap->ForEachWithoutPos(count, 0, 0);
        return found;
    }
    std::string Bytes(const char* szName)
    {
        // The file is read from disk with the standard library, past the engine's file system, so
        // the compressed form stays visible. A file that cannot be opened gives an empty string.
        std::ifstream in(m_folder.Root() + szName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The decompressed stream of a saved game.
    std::vector<uint8_t> Stream(const char* szName)
    {
        // Opening through the engine's file system undoes the compression, so offsets into the
        // result are offsets into the record itself. A failed open records a test failure and
        // returns an empty vector.
        TAV::RefPtr<TAV::IBlock> pBlock;
        EXPECT_EQ(TAV::FS::Open(pBlock, szName, 0x11), nullptr);
        std::vector<uint8_t> out(pBlock ? pBlock->GetSize() : 0);
        if (pBlock) {
            EXPECT_EQ(pBlock->Read(0, out.data(), uint32_t(out.size())), nullptr);
        }
        return out;
    }
    // Writes bytes as an uncompressed file (the reader takes both forms).
    void WriteRaw(const char* szName, const std::vector<uint8_t>& bytes)
    {
        m_folder.WriteFile(szName, std::string(bytes.begin(), bytes.end()));
    }

    TEST::TempFolder m_folder;
    ORB::GameSession m_session;
    ORB::ViewsLayout m_layout;
};

// Reads a little-endian word whatever the host's byte order: the bytes 00 00 02 00 give 2 << 16,
// which is 0x20000. The caller must make sure that at + 3 is still inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(SaveGame, FileIsACompressedStreamInRecordOrder)
{
    // The three clocks and the factor all differ, so two fields written in the wrong order cannot
    // pass the comparison below.
    m_session.SetClocks(11, 22, 33);
    m_session.SetTimeFlow(false, true, 2000);
    ASSERT_EQ(ORB::SaveGame("game.sav"), nullptr);
    const std::string file = Bytes("game.sav");
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(file.substr(0, 4), "ZLIB");
    // The third header word equals the page size, 0x20000, that the side-by-side test passes to
    // CreateZlibBlock.
    EXPECT_EQ(Word(std::vector<uint8_t>(file.begin(), file.begin() + 12), 8), 0x20000u);
    EXPECT_FALSE(TAV::FS::Exists("game.sav.tmp"));

    const std::vector<uint8_t> s = Stream("game.sav");
    // The terms are the 12-byte stream header, 18 bytes of clocks and flags (four words and two
    // single bytes), the 2504-byte generator and the pool marker. Stopping here when the stream is
    // shorter keeps the indexing below within bounds.
    ASSERT_GT(s.size(), 12u + 18u + 2504u + 1u);
    EXPECT_EQ(Word(s, 0), TAV::ClassTag("svgm"));
    EXPECT_EQ(Word(s, 4), 14u);
    const uint32_t kRecord[] = {11, 22, 33, 2000};  // interface, real, game, factor
    // The clocks and the factor follow the header as words at 12, 16, 20 and 24, which puts the
    // two flag bytes at 28 and 29 and the generator at 30.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Word(s, 12 + 4 * i), kRecord[i]) << i;
    EXPECT_EQ(s[28], 0);  // stopped
    EXPECT_EQ(s[29], 1);  // flow
    // The generator starts at 30 and takes 2504 bytes, so the marker is byte 2534.
    EXPECT_EQ(s[30 + 2504], 1);  // the pool marker after the generator
}

TEST_F(SaveGame, RoundTripRestoresTheSession)
{
    m_session.SetClocks(100, 200, 300);
    m_session.SetTimeFlow(false, true, 1500);
    m_session.GetRandom().Seed(77);
    // One draw moves the generator off its freshly seeded state, so restoring only the seed would
    // not reproduce the next number.
    m_session.GetRandom().Random();
    ORB::Handle h = ORB::g_pHandlePool->AllocateNegativeSlot(nullptr);
    ASSERT_NE(h, 0);
    m_layout.SetControllerType(0, ORB::kControllerOrbit);
    InstallRealm("somewhere");
    ASSERT_EQ(ORB::SaveGame("round.sav"), nullptr);
    // Drawn after the save, this is the first number that the saved generator state must produce
    // once it is loaded.
    const int32_t nExpectedDraw = m_session.GetRandom().Random();

    // The clocks, time flow, generator, controller, realm and script data are changed or dropped
    // here, so a value that the load failed to restore would not match by accident.
    m_session.SetClocks(0, 0, 0);
    m_session.SetTimeFlow(true, false, 1000);
    m_session.GetRandom().Seed(1);
    m_layout.SetControllerType(0, ORB::kControllerNone);
    m_session.DeleteRealm();
    Run("saved = nil");

    // The clock stamp is not expected back from the file: the load has to take a new one, no
    // earlier than this moment.
    const int32_t nBefore = int32_t(TAV::GetTime(1000));
    ASSERT_EQ(ORB::LoadGame("round.sav"), nullptr);
    EXPECT_EQ(m_session.GetInterfaceTime(), 100);
    EXPECT_EQ(m_session.GetRealTime(), 200);
    EXPECT_EQ(m_session.GetGameTime(), 300);
    EXPECT_EQ(m_session.GetTimeFactor(), 1500);
    EXPECT_FALSE(m_session.IsTimeStopped());
    EXPECT_TRUE(m_session.GetFlowFlag());
    EXPECT_GE(m_session.GetClockStamp(), nBefore);
    EXPECT_EQ(m_session.GetRandom().Random(), nExpectedDraw);
    EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), 1);
    EXPECT_EQ(m_layout.GetControllerType(0), ORB::kControllerOrbit);
    ASSERT_NE(ORB::GameSession::GetRealm(), nullptr);
    EXPECT_EQ(ORB::GameSession::GetRealm()->m_mapPath, "somewhere");
    m_sEvalWith = "";
    EXPECT_EQ(Eval("saved and saved.answer"), "42");
}

// Loading over a running game is the usual case: the realm being replaced is still current while
// the saved objects are read, and none of them may end up in its map (freed with it) or twice in
// the loaded one.
TEST_F(SaveGame, ObjectsComeBackOnceInTheLoadedMap)
{
    // The first pass loads while the saved realm is still current, the second after it has been
    // deleted. Both must give the same world.
    for (bool bOverCurrent : {true, false}) {
        SCOPED_TRACE(bOverCurrent ? "over a current realm" : "without a realm");
        InstallRealm("objects");
        ORB::GameObject* pParent = Make("Cart", TAV::Point(5000, 5000, TAV::nInvalidZ));
        ORB::GameObject* pChild = Make("Crate", TAV::Point(5000, 5000, TAV::nInvalidZ));
        ORB::GameObject* pLooker = Make("Guard", TAV::Point(1000, 2000, TAV::nInvalidZ));
        // An object without a position is reached by ForEachWithoutPos and not through the map's
        // area, so it covers the second list.
        Make("Stone", TAV::ptInvalidPos);
        ASSERT_EQ(ORB::GameObject::Attach(pChild, pParent, -1), nullptr);
        ORB::GameObject::SetLookatTargetObject(pLooker, TAV::StrID("head"), -1, 0, pParent);
        ASSERT_EQ(MapObjects().size(), 4u);
        ASSERT_EQ(ORB::SaveGame("objects.sav"), nullptr);
        if (!bOverCurrent)
            m_session.DeleteRealm();

        ASSERT_EQ(ORB::LoadGame("objects.sav"), nullptr);
        const std::map<ORB::GameObject*, int> found = MapObjects();
        ASSERT_EQ(found.size(), 4u);
        // Pointers from before the save mean nothing after the load. Each object has a class of
        // its own, so the class name identifies it in the new map.
        std::map<std::string, ORB::GameObject*> byClass;
        for (const auto& [p, n] : found) {
            EXPECT_EQ(n, 1) << p->m_pClass->m_Name.c_str();
            byClass[p->m_pClass->m_Name.c_str()] = p;
        }
        ASSERT_EQ(byClass.size(), 4u);
        EXPECT_EQ(byClass["Guard"]->m_ptPos, TAV::Point(1000, 2000, TAV::nInvalidZ));
        EXPECT_EQ(byClass["Stone"]->m_ptPos, TAV::ptInvalidPos);
        // The attachment is stored as links in both directions, and both have to lead to the
        // loaded objects.
        EXPECT_EQ(byClass["Crate"]->GetComponentAttach()->m_pParent, byClass["Cart"]);
        EXPECT_EQ(byClass["Cart"]->GetComponentAttach()->m_pFirstChild, byClass["Crate"]);
        ORB::LookatTarget* pTarget =
            ORB::GameObject::FindLookatTarget(byClass["Guard"], TAV::StrID("head"), false);
        ASSERT_NE(pTarget, nullptr);
        EXPECT_EQ(pTarget->m_pObject, byClass["Cart"]);
        m_session.DeleteRealm();
    }
}

// Everything a save writes is read back: a world of objects with extension records, animation
// channels, custom data, attached children, look-at targets and no position, once loaded, saves
// the stream it was loaded from. (A load derives some flags, so the world is loaded once before
// the streams compared; and each load puts a slot's objects in the reverse of their saved order,
// so the stream two loads later is compared.)
TEST_F(SaveGame, ALoadedWorldSavesTheSameStream)
{
    InstallRealm("again");
    ORB::ClassRecord* pWorker = TEST::RegisterClass("Worker", ORB::cfComponentAttach | ORB::cfComponentCustomData);
    std::vector<ORB::GameObject*> objects;
    for (int i = 0; i < 12; ++i) {
        // Nine objects fill a row at a spacing of 4800 and the rest start the next one: i = 10
        // gives x = 2400 + 4800 * 1 = 7200 and y = 7200.
        const TAV::Point pt(2400 + 4800 * (i % 9), 2400 + 4800 * (i / 9), TAV::nInvalidZ);
        // Objects 3, 7 and 11 are Workers, the class registered with custom data. Of the others,
        // odd numbers are Carts and even numbers are Trees.
        ORB::GameObject* p = i % 4 == 3 ? new (ORB::GameObject::Allocate(pWorker)) ORB::GameObject(pWorker, pt)
                                        : Make(i % 2 ? "Cart" : "Tree", pt);
        p->m_angle = int16_t(1000 * i);
        p->m_scale = uint16_t(90 + i);
        p->m_userData = uint16_t(i);
        if (i % 4 == 3)
            p->SetCustomData(1, 500 + i);
        // Objects 0, 3, 6 and 9 get an extension record, and of these 0 and 6 also get an
        // animation, so the stream mixes objects with and without each part.
        if (i % 3 == 0) {
            ORB::GameObjectEx* pEx = p->GetExForWrite();
            pEx->m_colors[1] = 0xFF102030u + uint32_t(i);
            pEx->m_BaseChannel.start = 1000 * i;
            pEx->m_timeOpacity = 7 * i;
            if (i % 6 == 0)
                p->SetAnim(1, 0, 0, 100, 50);
        }
        objects.push_back(p);
    }
    ASSERT_EQ(ORB::GameObject::Attach(Make("Crate", objects[1]->m_ptPos), objects[1], -1), nullptr);
    ORB::GameObject::SetLookatTargetObject(objects[2], TAV::StrID("head"), -1, 0, objects[5]);
    Make("Stone", TAV::ptInvalidPos);

    std::vector<uint8_t> streams[4];
    // Stream 0 comes from the hand-built world and stream k from the world after k loads. Streams
    // 1 and 3 are therefore two loads apart, and two reversals restore the order within a slot.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        ASSERT_EQ(ORB::SaveGameToBlock(pBlock), nullptr);
        const auto* pBytes = static_cast<const uint8_t*>(pBlock->GetData());
        streams[k].assign(pBytes, pBytes + pBlock->GetSize());
        if (k < 3) {
            ASSERT_EQ(ORB::LoadGameFromBlock(pBlock), nullptr);
        }
    }
    // Stream 2 may hold the objects of a slot in reverse order, so only its length can be
    // compared.
    EXPECT_EQ(streams[2].size(), streams[1].size());
    EXPECT_TRUE(streams[3] == streams[1]);
    m_session.DeleteRealm();
}

// A save of several pages, its pages compressed side by side on the workers, holds the bytes the
// paged block writes when the stream is appended to it piece by piece; it loads back through the
// pages decoded side by side, and a damaged page fails the load as the paged block reports it.
TEST_F(SaveGame, PagesCompressedSideBySideMatchPageByPageWrites)
{
    // Worker threads are started for this test alone and stopped again at its end by the call with
    // 0.
    TAV::g_CPUTaskQueue.StartThreads(2);
    InstallRealm("pages");
    // A fixed seed and wrapping unsigned arithmetic give the same world on every run. The first
    // step turns 7 into 1025555898, which places a Rock at x = 35898, y = 22077 with angle 9498.
    uint32_t uSeed = 7;
    for (int i = 0; i < 4000; ++i) {
        uSeed = uSeed * 1664525u + 1013904223u;
        ORB::GameObject* p = Make(i % 3 ? "Tree" : "Rock",
                                  TAV::Point(int32_t(uSeed % 48000), int32_t((uSeed >> 8) % 48000), TAV::nInvalidZ));
        p->m_angle = int32_t(uSeed % 21600);
    }
    ASSERT_EQ(ORB::SaveGame("pages.sav"), nullptr);
    const std::string file = Bytes("pages.sav");

    TAV::RefPtr<TAV::IBlock> pStream, pInner, pPaged;
    TAV::CreateMemBlock(pStream, 4096);
    ASSERT_EQ(ORB::SaveGameToBlock(pStream), nullptr);
    ASSERT_GT(pStream->GetSize(), 2u * 0x20000u);  // three pages at least
    TAV::CreateMemBlock(pInner, 4096);
    // The page size and the last argument have to agree with what the save itself uses, or the
    // byte comparison below cannot hold.
    ASSERT_EQ(TAV::CreateZlibBlock(pPaged, pInner, 0x20000, 7), nullptr);
    const auto* pBytes = static_cast<const uint8_t*>(pStream->GetData());
    // Pieces of 1000 bytes do not line up with the pages of 131072: the piece at 131000 crosses
    // the first page boundary, so writes that span two pages are covered. The last piece is cut to
    // what remains.
    for (uint32_t u = 0; u < pStream->GetSize(); u += 1000) {
        const uint32_t n = std::min(1000u, pStream->GetSize() - u);
        ASSERT_EQ(pPaged->SetSize(u + n), nullptr);
        ASSERT_EQ(pPaged->Write(u, pBytes + u, n), nullptr);
    }
    // Without the flush, the inner block could still lack the last page when it is compared.
    ASSERT_EQ(pPaged->Flush(), nullptr);
    // Equal sizes are required first, since memcmp then reads file.size() bytes from both buffers.
    ASSERT_EQ(pInner->GetSize(), file.size());
    EXPECT_EQ(std::memcmp(pInner->GetData(), file.data(), file.size()), 0);

    ASSERT_EQ(ORB::LoadGame("pages.sav"), nullptr);
    EXPECT_EQ(MapObjects().size(), 4000u);

    // A byte inside the second page's compressed bytes.
    std::vector<uint8_t> damaged(file.begin(), file.end());
    // The word at offset 16 gives the start of the second page, and 40 bytes further lies inside
    // its compressed data. XOR with a nonzero value is certain to change the byte.
    damaged[Word(damaged, 16) + 40] ^= 0x5A;
    WriteRaw("damaged.sav", damaged);
    EXPECT_EQ(ORB::LoadGame("damaged.sav"), TAV::g_szErrInvalidFormat);
    // The realm that was running before the failed load is not brought back; the session ends up
    // with none.
    EXPECT_EQ(ORB::GameSession::GetRealm(), nullptr);
    TAV::g_CPUTaskQueue.StartThreads(0);
}

// Loading over a running game: the running realm's objects are freed after the loaded objects
// took their handle slots, and must leave those slots alone. Save, load over the running game,
// save that, load it again.
TEST_F(SaveGame, HandlesResolveAfterALoadOverARunningGame)
{
    InstallRealm("handles");
    for (int i = 0; i < 5; ++i)
        Make("Cart", TAV::Point(1000 + 1000 * i, 1000, TAV::nInvalidZ));
    const int32_t nUsed = ORB::g_pHandlePool->UsedNegative();
    ASSERT_EQ(nUsed, 5);
    // An ASSERT in this lambda leaves only the lambda, so the test carries on with its next step
    // after recording the failure.
    auto Check = [&](const char* szWhen) {
        SCOPED_TRACE(szWhen);
        const std::map<ORB::GameObject*, int> found = MapObjects();
        ASSERT_EQ(found.size(), 5u);
        for (const auto& [p, n] : found) {
            ORB::Handle h = p->m_handle;
            EXPECT_NE(h, 0);
            EXPECT_EQ(ORB::ResolveHandle(h), p);
        }
        // Five old objects give up their handles while five loaded ones hold theirs. A slot
        // released by the wrong owner would lower this count.
        EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), nUsed);
    };
    ASSERT_EQ(ORB::SaveGame("handles.sav"), nullptr);
    ASSERT_EQ(ORB::LoadGame("handles.sav"), nullptr);
    Check("after the load over the running game");
    ASSERT_EQ(ORB::SaveGame("handles.sav"), nullptr);
    ASSERT_EQ(ORB::LoadGame("handles.sav"), nullptr);
    Check("after saving that and loading it again");
    m_session.DeleteRealm();
    // With the realm gone its objects must have returned their slots, which shows that none leaked
    // over the two loads.
    EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), 0);
}

// The scripts hold objects as tables with the engine object under `true`; through the permanents
// tables those resolve to the stream's object table, so after a load they name the loaded objects
// (one table per object, however often the scripts refer to it).
TEST_F(SaveGame, ScriptObjectsNameTheLoadedObjects)
{
    ORB::OpenPermanentsLib(L);
    // These replace the first two functions of kScripts, while LuaLoadGameData stays and still
    // fills `saved`. The __index functions answer each lookup on demand, so neither permanents
    // table has to list the objects beforehand.
    Run(R"(
function GetLuaSaveGameData() return setmetatable({}, {__index = __indexSavePermanents}), held end
function GetLuaLoadGamePermanents() return setmetatable({}, {__index = __indexLoadPermanents}) end
)");
    InstallRealm("scripted");
    ORB::GameObject* pCart = Make("Cart", TAV::Point(5000, 5000, TAV::nInvalidZ));
    ORB::GameObject* pCrate = Make("Crate", TAV::Point(5000, 5000, TAV::nInvalidZ));
    ORB::GameObject* pStone = Make("Stone", TAV::ptInvalidPos);
    ASSERT_EQ(ORB::GameObject::Attach(pCrate, pCart, -1), nullptr);
    // Builds a table of the form {[true] = pointer} and leaves it on the stack; the raw set pops
    // the key and the value.
    auto pushObject = [&](ORB::GameObject* p) {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, p);
        lua_rawset(L, -3);
    };
    for (auto [szName, p] : {std::pair{"cart", pCart}, {"crate", pCrate}, {"stone", pStone}}) {
        pushObject(p);
        lua_setglobal(L, szName);
    }
    // The cart is referred to three times and the stone twice, so the load must restore shared
    // references and not one copy per mention.
    Run("held = {cart = cart, crate = crate, stone = stone, list = {cart, stone, cart}}");
    ASSERT_EQ(ORB::SaveGame("scripted.sav"), nullptr);
    m_session.DeleteRealm();
    Run("held, cart, crate, stone = nil");

    ASSERT_EQ(ORB::LoadGame("scripted.sav"), nullptr);
    std::map<std::string, ORB::GameObject*> byClass;
    for (const auto& [p, n] : MapObjects())
        byClass[p->m_pClass->m_Name.c_str()] = p;
    ASSERT_EQ(byClass.size(), 3u);
    lua_getglobal(L, "saved");
    ASSERT_TRUE(lua_istable(L, -1));
    for (const char* szName : {"cart", "crate", "stone"}) {
        SCOPED_TRACE(szName);
        lua_getfield(L, -1, szName);
        ASSERT_TRUE(lua_istable(L, -1));
        // The raw get replaces the key with the value stored under it, so the stack then holds
        // `saved`, the object's table and the pointer. Popping two leaves `saved` on top for the
        // next name.
        lua_pushboolean(L, 1);
        lua_rawget(L, -2);
        ASSERT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
        // Script names are the class names in lower case, so "cart" is looked up as "Cart".
        std::string sClass = szName;
        sClass[0] = char(std::toupper(sClass[0]));
        EXPECT_EQ(lua_touserdata(L, -1), byClass[sClass]);
        lua_pop(L, 2);
    }
    lua_settop(L, 0);
    m_sEvalWith = "tostring";
    // Lua compares plain tables by identity, so this holds only if each object came back as one
    // shared table.
    EXPECT_EQ(Eval("saved.list[1] == saved.cart and saved.list[3] == saved.cart and saved.list[2] == saved.stone"),
              "true");
    EXPECT_EQ(byClass["Crate"]->GetComponentAttach()->m_pParent, byClass["Cart"]);
    m_session.DeleteRealm();
}

// A list of object handles the application keeps with its state, read from the scripts' object
// tables, names the loaded objects after the load: the handles come back with the handle pool.
TEST_F(SaveGame, ObjectListsNameTheLoadedObjects)
{
    // The list is static because a member function of a local struct cannot use an automatic
    // variable of the enclosing function. It outlives the test, hence the Clear at the end.
    static ORB::ObjList s_list;
    struct ListApplication final : ORB::IApplication {
        // One call serves both directions: the stream decides whether the list is written or read.
        const char* PersistAppState(TAV::IPersistStream* pStream) override { return s_list.Persist(pStream); }
    } app;
    ORB::GetScriptServices().SetApplication(&app);
    InstallRealm("listed");
    ORB::GameObject* pCart = Make("Cart", TAV::Point(5000, 5000, TAV::nInvalidZ));
    Make("Crate", TAV::Point(6000, 5000, TAV::nInvalidZ));
    ORB::GameObject* pStone = Make("Stone", TAV::ptInvalidPos);
    lua_newtable(L);
    int n = 0;
    // The cart is listed twice and the crate left out, so neither a set of objects nor a plain
    // walk of the map would match the expected list.
    for (ORB::GameObject* p : {pCart, pStone, pCart}) {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, p);
        lua_rawset(L, -3);
        lua_rawseti(L, -2, ++n);
    }
    ASSERT_TRUE(ORB::LuaReadObjList(L, -1, s_list));
    lua_settop(L, 0);
    ASSERT_EQ(ORB::SaveGame("listed.sav"), nullptr);
    m_session.DeleteRealm();
    // Emptied so that whatever the list holds after the load has come from the file.
    s_list.Clear();
    EXPECT_EQ(s_list.begin(), s_list.end());

    ASSERT_EQ(ORB::LoadGame("listed.sav"), nullptr);
    std::vector<std::string> classes;
    for (ORB::GameObject* p : s_list)
        classes.push_back(p->m_pClass->m_Name.c_str());
    EXPECT_EQ(classes, (std::vector<std::string>{"Cart", "Stone", "Cart"}));
    const std::map<ORB::GameObject*, int> found = MapObjects();
    for (ORB::GameObject* p : s_list)
        EXPECT_TRUE(found.count(p));
    // The application object lives on this test's stack, so the services must let go of it before
    // the test returns.
    ORB::GetScriptServices().SetApplication(nullptr);
    s_list.Clear();
    m_session.DeleteRealm();
}

TEST_F(SaveGame, AMapReadWhileCurrentHoldsEachObjectOnce)
{
    InstallRealm("inplace");
    Make("Cart", TAV::Point(5000, 5000, TAV::nInvalidZ));
    Make("Guard", TAV::Point(1000, 2000, TAV::nInvalidZ));
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        // The inner scope releases the write stream before the same block is opened for reading.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kMapTag, 14), nullptr);
        ASSERT_EQ(pRealm->m_pMap->Persist(pStream.Get()), nullptr);
    }
    delete pRealm->m_pMap;
    // The empty map belongs to the realm that is already current, so objects are read into the
    // very map that new objects join. An object entered both on creation and by the map's own
    // reading would be counted twice.
    pRealm->m_pMap = new ORB::CMap;
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, ORB::kMapTag), nullptr);
    ASSERT_EQ(pRealm->m_pMap->Persist(pStream.Get()), nullptr);
    const std::map<ORB::GameObject*, int> found = MapObjects();
    ASSERT_EQ(found.size(), 2u);
    for (const auto& [p, n] : found)
        EXPECT_EQ(n, 1) << p->m_pClass->m_Name.c_str();
}

TEST_F(SaveGame, SavingAgainReplacesTheFile)
{
    m_session.SetClocks(1, 1, 1);
    ASSERT_EQ(ORB::SaveGame("again.sav"), nullptr);
    m_session.SetClocks(2, 2, 2);
    ASSERT_EQ(ORB::SaveGame("again.sav"), nullptr);
    EXPECT_FALSE(TAV::FS::Exists("again.sav.bak"));
    m_session.SetClocks(0, 0, 0);
    ASSERT_EQ(ORB::LoadGame("again.sav"), nullptr);
    EXPECT_EQ(m_session.GetGameTime(), 2);
}

TEST_F(SaveGame, RefusedPathsWriteNothing)
{
    // The three paths climb out directly, start at the root, and go down one folder but up two,
    // which ends above the starting folder.
    for (const char* sz : {"../outside.sav", "/abs.sav", "a/../../b.sav"}) {
        SCOPED_TRACE(sz);
        EXPECT_EQ(ORB::SaveGame(sz), TAV::g_szErrInvalidParameter);
    }
}

TEST_F(SaveGame, FailedSaveKeepsTheOldFile)
{
    m_folder.WriteFile("keep.sav", "old contents");
    // Calling a nil value raises a script error in the middle of the save, after the target file
    // already exists with other contents.
    Run("function GetLuaSaveGameData() local f = nil; return f() end");
    const char* szErr = ORB::SaveGame("keep.sav");
    EXPECT_EQ(szErr, TAV::g_szErrFailed) << (szErr ? szErr : "null");
    EXPECT_EQ(Bytes("keep.sav"), "old contents");
    EXPECT_FALSE(TAV::FS::Exists("keep.sav.tmp"));
}

TEST_F(SaveGame, MissingFileFailsAfterThePoolIsReset)
{
    ORB::g_pHandlePool->AllocateNegativeSlot(nullptr);
    const char* szErr = ORB::LoadGame("nothing.sav");
    EXPECT_NE(szErr, nullptr);
    // The load fails on a missing file, yet the slot taken above is gone, so the pool is reset
    // before the file is needed.
    EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), 0);
}

TEST_F(SaveGame, ForeignAndNewerFilesAreRefused)
{
    ASSERT_EQ(ORB::SaveGame("good.sav"), nullptr);
    std::vector<uint8_t> s = Stream("good.sav");
    std::vector<uint8_t> newer = s;
    // Byte 4 is the low byte of the version word, raised here from 14 to 15; byte 0 below belongs
    // to the stream's tag.
    newer[4] = 15;
    std::vector<uint8_t> foreign = s;
    foreign[0] = 'x';
    WriteRaw("newer.sav", newer);
    WriteRaw("foreign.sav", foreign);
    WriteRaw("plain.sav", s);
    EXPECT_EQ(ORB::LoadGame("newer.sav"), TAV::g_szErrInvalidFormat);
    EXPECT_EQ(ORB::LoadGame("foreign.sav"), TAV::g_szErrInvalidFormat);
    // The unchanged stream in the same uncompressed form loads, so the two refusals above come
    // from the altered byte and not from the missing compression.
    EXPECT_EQ(ORB::LoadGame("plain.sav"), nullptr);
}

TEST_F(SaveGame, FailedLoadPutsTheSessionBack)
{
    m_session.SetClocks(5, 6, 7);
    InstallRealm("saved");
    ORB::g_pHandlePool->AllocateNegativeSlot(nullptr);
    ASSERT_EQ(ORB::SaveGame("cut.sav"), nullptr);
    std::vector<uint8_t> s = Stream("cut.sav");

    m_session.DeleteRealm();
    m_session.SetClocks(1, 2, 3);
    m_session.SetTimeFlow(false, true, 700);
    m_session.GetRandom().Seed(9);
    // A twin of the session's generator, seeded alike, tells which number the session must draw
    // next if the failed load has put its state back.
    TAV::RandomGenMercenneTwister expected(0);
    expected.Seed(9);
    // Cut within the scripts' data: the realm and pool have been read by then.
    s.resize(s.size() - 3);
    WriteRaw("cut.sav", s);
    EXPECT_NE(ORB::LoadGame("cut.sav"), nullptr);
    EXPECT_EQ(ORB::GameSession::GetRealm(), nullptr);
    // The file held one used slot and the pool had been read before the cut, so a count of 0 means
    // the partly loaded state was dropped.
    EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), 0);
    EXPECT_EQ(m_session.GetInterfaceTime(), 1);
    EXPECT_EQ(m_session.GetGameTime(), 3);
    EXPECT_EQ(m_session.GetTimeFactor(), 700);
    EXPECT_FALSE(m_session.IsTimeStopped());
    EXPECT_EQ(m_session.GetRandom().Random(), expected.Random());
    m_sEvalWith = "tostring";
    // The script data was incomplete, so LuaLoadGameData must not have stored anything.
    EXPECT_EQ(Eval("saved"), "nil");
}

TEST_F(SaveGame, StreamsBeforeVersionThreeHaveNoMarkerOrLayout)
{
    // A version-2 record written by hand: clocks, flags, generator, then the pool at once.
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 8192);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 2), nullptr);
        for (int32_t n : {1, 2, 3, 1000}) {
            int32_t v = n;
            pStream->Persist(v);
        }
        bool b = true;
        pStream->Persist(b);
        pStream->Persist(b);
        TAV::RandomGenMercenneTwister random(5);
        random.Persist(pStream.Get());
        // A separate pool with two used slots is written, so the count of 2 found later in the
        // global pool can only come from the stream.
        ORB::HandlePool pool(1000, 1100);
        pool.AllocateNegativeSlot(nullptr);
        pool.AllocateNegativeSlot(nullptr);
        ASSERT_EQ(pool.Persist(pStream.Get()), nullptr);
        TAV::IPersistent* pNone = nullptr;
        pStream->PersistObject(pNone);  // no realm
    }
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("svgm")), nullptr);
    // Set before reading, this value would be overwritten if the old record were wrongly taken to
    // contain a layout.
    m_layout.SetControllerType(0, ORB::kControllerFlying);
    // The session reads the record directly, without LoadGame, so the stream stays at hand for the
    // checks on its state below.
    ASSERT_EQ(m_session.Persist(pStream.Get()), nullptr);
    EXPECT_EQ(m_session.GetGameTime(), 3);
    EXPECT_EQ(ORB::g_pHandlePool->UsedNegative(), 2);
    EXPECT_TRUE(pStream->m_uFlags & TAV::IPersistStream::kFlagHandles);
    EXPECT_FALSE(pStream->IsSwapped());
    EXPECT_EQ(m_layout.GetControllerType(0), ORB::kControllerFlying);  // no layout read
    // Nothing may be left over: expecting a marker byte that version 2 lacks would shift all later
    // reads and miss the exact end.
    EXPECT_EQ(pStream->GetBytesLeft(), 0u);
}

}  // namespace
