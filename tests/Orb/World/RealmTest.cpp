// Tests of the realm: the path table, the change report and its deferral, the hash reports, the map path and persistence.
#include "Orb/World/Realm.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "support/LuaTestState.h"
#include "support/MovementDouble.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A terrain with plain bit arrays for the two pass maps (75-unit cells) that records the realm's
// calls.
class TerrainDouble final : public ORB::ITerrain {
public:
    // The map is 9600 units square, so each pass map holds 9600 / 75 = 128 cells a side, 16384 in
    // all.
    static constexpr int32_t kSize = 9600;
    static constexpr int kCells = kSize / 75;
    // The latest double built. ORB::CreateRealm makes its terrain through the services and returns
    // only the realm, so the fixture finds the terrain here.
    static inline TerrainDouble* s_pLast = nullptr;

    // True means passable, so a fresh double has no blocked cell in either map.
    TerrainDouble() : m_land(kCells * kCells, true), m_wide(kCells * kCells, true) { s_pLast = this; }
    // Clears the pointer only if it still names this object, so deleting an older double does not
    // lose a newer one.
    ~TerrainDouble() override
    {
        if (s_pLast == this)
            s_pLast = nullptr;
    }
    int32_t GetMapWidth() const override { return kSize; }
    int32_t GetMapHeight() const override { return kSize; }
    int32_t GetHeight(const TAV::Point&) const override { return 0; }
    int32_t GetWaterHeight(const TAV::Point&) const override { return 0; }
    int32_t GetSurfaceHeight(const TAV::Point&) const override { return 0; }

    // Copies the paths into strings of its own, so that a test can compare them after the caller's
    // table is gone.
    const char* Load(const ORB::TerrainPathTable& paths) override
    {
        m_paths.assign(std::begin(paths), std::end(paths));
        return m_szLoadError;
    }
    // A single number stands for the terrain's whole state. If it survives a round trip, the realm
    // passed its stream on to the terrain.
    const char* Persist(TAV::IPersistStream* pStream) override { return pStream->Persist(m_nPersisted); }
    bool IsLandPassable(const TAV::Point& pt) const override { return m_land[Cell(pt)]; }
    bool IsWideLandPassable(const TAV::Point& pt) const override { return m_wide[Cell(pt)]; }
    void ClearPassCell(bool bWide, const TAV::Point& pt) override { (bWide ? m_wide : m_land)[Cell(pt)] = false; }
    // The two maps hash from different seeds, so untouched maps give 17 and 91 instead of two
    // equal values that would cancel out in an exclusive or.
    uint32_t HashLandPassability() const override { return Hash(m_land, 17); }
    uint32_t HashWideLandPassability() const override { return Hash(m_wide, 91); }
    // The three box calls are only recorded. No cell changes, so the hashes stay put however many
    // reports a test sends.
    void RecomputePassability(const TAV::Box& box) override { m_recomputed.push_back(box); }
    void ApplyForcedPassability(const TAV::Box& box) override { m_forced.push_back(box); }
    void InvalidatePassability(const TAV::Box& box) override { m_invalidated.push_back(box); }
    void InvalidateAll() override { ++m_nInvalidateAll; }

    // Row by row, 128 cells to a row: (150, 0) is cell 2 and (0, 75) is cell 128. The point must
    // lie on the map, since the index is not checked.
    static int Cell(const TAV::Point& pt) { return pt.y / 75 * kCells + pt.x / 75; }
    // Folds in the index of each blocked cell, in ascending order. With nothing blocked the result
    // is the seed itself; with cell 2 blocked and seed 17 it is 17 * 31 + 2 = 529.
    static uint32_t Hash(const std::vector<bool>& bits, uint32_t uSeed)
    {
        uint32_t h = uSeed;
        for (size_t i = 0; i < bits.size(); ++i)
            if (!bits[i])
                h = h * 31 + uint32_t(i);
        return h;
    }

    std::vector<bool> m_land, m_wide;
    std::vector<std::string> m_paths;
    std::vector<TAV::Box> m_recomputed, m_forced, m_invalidated;
    int m_nInvalidateAll = 0;
    int32_t m_nPersisted = 0;
    const char* m_szLoadError = nullptr;
};

// Both corners carry nInvalidZ as their height, so these boxes can be compared whole with the flat
// ones the realm hands to the terrain.
TAV::Box MakeBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return TAV::Box(TAV::Point(x0, y0, TAV::nInvalidZ), TAV::Point(x1, y1, TAV::nInvalidZ));
}

// Realms open test terrains.
class TerrainDoubles final : public ORB::ITerrainServices {
public:
    // Keeps no pointer to the new double; it is reached through TerrainDouble::s_pLast.
    ORB::ITerrain* CreateTerrain() override { return new TerrainDouble; }
};

// The fixture has the same name as the class under test, which is why the tests write ORB::Realm
// in full. It owns the Lua state and the realm in m_pRealm; m_pTerrain is borrowed from that
// realm.
class Realm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The terrain services must be in place before a test creates its realm, because the
        // realm's terrain comes from them.
        ORB::GetEngineServices().SetTerrain(&m_terrains);
        m_movement.waitPathTask = []() { ++s_nWaits; };
        s_nWaits = 0;
        L = NewTestLuaState();
        // An error handler that returns its argument as it came, so a script error keeps its own
        // message.
        lua_pushcfunction(L, [](lua_State*) { return 1; });
        lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        ORB::g_pLuaState = L;
        // Every NetUpdateHash call as a line of its arguments.
        ASSERT_EQ(luaL_dostring(L, "calls = {} function NetUpdateHash(...) local t = {} "
                                   "for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
                                   "calls[#calls + 1] = table.concat(t, ' ') end"),
                  0);
    }
    void TearDown() override
    {
        // The realm goes first, while the Lua state and the terrain services it was created with
        // still stand. A test that deletes its realm itself must set m_pRealm to null.
        delete m_pRealm;
        // The switch is global and would otherwise stay on for the tests that follow.
        ORB::g_bORBUpdateHash.Set(false);
        ORB::g_pLuaState = nullptr;
        lua_close(L);
        ORB::GetEngineServices().SetTerrain(nullptr);
        // Comes after the realm, and the map it holds, has been deleted.
        ORB::DestroyMapChunkPool();
    }
    // Overwrites m_pRealm without deleting the realm it held, so a test that calls this in a loop
    // must delete each one before the next call.
    ORB::Realm& Create(const char* szFolder = "maps/test/", const char* szSecond = nullptr)
    {
        m_pRealm = ORB::CreateRealm(szFolder, szSecond);
        // Read at once, because reading a realm from a stream also builds a double and moves
        // s_pLast on.
        m_pTerrain = TerrainDouble::s_pLast;
        return *m_pRealm;
    }
    // Ends the pending whole-map report of a new realm and forgets what it did.
    ORB::Realm& CreateSettled()
    {
        Create();
        // A new realm starts out deferring without a holder, hence the null. Ending this applies
        // the whole-map report, whose traces the next lines wipe.
        m_pRealm->EndDeferredChanges(nullptr);
        m_pTerrain->m_recomputed.clear();
        m_pTerrain->m_forced.clear();
        m_pTerrain->m_invalidated.clear();
        TakeCalls();
        return *m_pRealm;
    }
    // Returns the lines logged since the last call and starts a new list, so successive checks
    // never see the same line twice.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            // Lua keeps the text valid only while the value is on the stack, so it is copied into
            // a string before the pop.
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        luaL_dostring(L, "calls = {}");
        return out;
    }

    // Static because the waitPathTask lambda captures nothing and so cannot reach a member of the
    // fixture.
    static inline int s_nWaits = 0;
    TerrainDoubles m_terrains;
    TEST::MovementDouble m_movement;
    lua_State* L = nullptr;
    ORB::Realm* m_pRealm = nullptr;
    TerrainDouble* m_pTerrain = nullptr;
};

TEST_F(Realm, LoadHandsTheThirteenPathsToTheTerrain)
{
    struct Case {
        const char* szFolder;
        const char* szSecond;
        const char* szMapPath;
        const char* szFirst;
        const char* szSecondHeight;
    };
    // A folder without a closing slash gets one, but an empty folder stays empty, which leaves
    // bare file names instead of paths from the root.
    const Case aCases[] = {
        {"maps/test", nullptr, "maps/test/", "maps/test/height.grid", ""},
        {"maps/test/", "alt/", "maps/test/", "maps/test/height.grid", "alt/height.grid"},
        {"", nullptr, "", "height.grid", ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szFolder);
        ORB::Realm& realm = Create(c.szFolder, c.szSecond);
        EXPECT_EQ(realm.m_mapPath, c.szMapPath);
        ASSERT_EQ(m_pTerrain->m_paths.size(), 13u);
        const std::string f = c.szMapPath;
        // The first ten of the thirteen paths, index 1 being empty in every case. The last three
        // depend on the second folder and are checked one by one below.
        const std::vector<std::string> expected = {f + "height.grid", "", f + "water_height.grid", f + "type.grid",
                                                   f + "passable_land.grid", f + "passable_water.grid",
                                                   f + "passable_gate.grid", f + "road.grid", f + "passable.grid",
                                                   f + "impassable.grid"};
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(m_pTerrain->m_paths[i], expected[i]) << i;
        EXPECT_EQ(m_pTerrain->m_paths[0], c.szFirst);
        EXPECT_EQ(m_pTerrain->m_paths[10], c.szSecondHeight);
        EXPECT_EQ(m_pTerrain->m_paths[11], c.szSecond ? std::string(c.szSecond) + "height_visible.grid" : "");
        EXPECT_EQ(m_pTerrain->m_paths[12], c.szSecond ? std::string(c.szSecond) + "water_height.grid" : "");
        ASSERT_NE(realm.m_pMap, nullptr);
        EXPECT_EQ(realm.m_pMap->GetSize(), TAV::Point(TerrainDouble::kSize, TerrainDouble::kSize, TAV::nInvalidZ));
        // Create would overwrite the pointer in the next round. Setting it to null keeps TearDown
        // from deleting the last realm twice.
        delete m_pRealm;
        m_pRealm = nullptr;
    }
}

TEST_F(Realm, NewRealmAppliesNothingUntilTheDeferralEnds)
{
    ORB::g_bORBUpdateHash.Set(true);
    ORB::Realm& realm = Create();
    EXPECT_TRUE(realm.m_bDeferChanges);
    // The realm starts with its whole map and all mask bits marked as dirty, so the report made
    // below can add nothing new.
    EXPECT_EQ(realm.m_dirtyBox, realm.GetMapBox());
    EXPECT_EQ(realm.m_dirtyMask, 0xFFFFFFFFu);
    realm.OnTerrainChanged(MakeBox(0, 0, 100, 100), ORB::kSurfRoad);
    EXPECT_TRUE(m_pTerrain->m_recomputed.empty());
    EXPECT_TRUE(TakeCalls().empty());

    realm.EndDeferredChanges(nullptr);
    EXPECT_FALSE(realm.m_bDeferChanges);
    EXPECT_EQ(s_nWaits, 1);
    ASSERT_EQ(m_pTerrain->m_recomputed.size(), 1u);
    // The dirty box grown by 300 on each side: 0 - 300 = -300 and 9600 + 300 = 9900.
    EXPECT_EQ(m_pTerrain->m_recomputed[0], MakeBox(-300, -300, 9900, 9900));
    ASSERT_EQ(m_pTerrain->m_forced.size(), 1u);
    // The forced areas use a wider margin of 674: 0 - 674 = -674 and 9600 + 674 = 10274.
    EXPECT_EQ(m_pTerrain->m_forced[0], MakeBox(-674, -674, 10274, 10274));
    EXPECT_EQ(realm.m_dirtyMask, 0u);
    EXPECT_TRUE(realm.m_dirtyBox.IsEmpty());
    // Every bit but Walk is reapplied.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ReapplySurfacesEnum -674 -674 10274 10274 -33 -2147483648",
                                                      "RebuildGrids 74 0 0 9600 9600"}));
}

TEST_F(Realm, ReportMasksChooseTheRebuild)
{
    struct Case {
        uint32_t uMask;
        bool bPassMaps;
        int32_t nReapplied;
    };
    // A walk report leaves the pass maps alone and reapplies nothing. Road or terrain brings in
    // the full kSurfAllPass set, to which other reported bits such as Build are added. An occluder
    // is reapplied alone.
    const Case aCases[] = {
        {ORB::kSurfWalk, false, 0},
        {ORB::kSurfRoad, true, int32_t(ORB::kSurfAllPass)},
        {ORB::kSurfTerrain | ORB::kSurfBuild, true, int32_t(ORB::kSurfAllPass | ORB::kSurfBuild)},
        {ORB::kSurfOccluder, false, int32_t(ORB::kSurfOccluder)},
    };
    ORB::g_bORBUpdateHash.Set(true);
    ORB::Realm& realm = CreateSettled();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.uMask);
        // The realm no longer defers, so the report takes effect inside this call. Its box grows
        // by 674 for the script: 1000 - 674 = 326 up to 2200 + 674 = 2874.
        realm.OnTerrainChanged(MakeBox(1000, 2000, 1100, 2200), c.uMask);
        EXPECT_EQ(m_pTerrain->m_recomputed.size(), c.bPassMaps ? 1u : 0u);
        EXPECT_EQ(m_pTerrain->m_forced.size(), c.bPassMaps ? 1u : 0u);
        EXPECT_EQ(m_pTerrain->m_invalidated.size(), c.bPassMaps ? 1u : 0u);
        const std::string hash = std::to_string(realm.HashPassability());
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                                   "ReapplySurfacesEnum 326 1326 1774 2874 " + std::to_string(c.nReapplied) +
                                       " -2147483648",
                                   "RebuildGrids " + hash + " 1000 2000 1100 2200"}));
        m_pTerrain->m_recomputed.clear();
        m_pTerrain->m_forced.clear();
        m_pTerrain->m_invalidated.clear();
    }
    // Empty boxes and empty masks are ignored.
    realm.OnTerrainChanged(MakeBox(5, 5, 5, 5), ORB::kSurfAll);
    // The box is a good one here, so only the zero mask can stop the report.
    realm.OnTerrainChanged(MakeBox(0, 0, 10, 10), 0);
    EXPECT_TRUE(m_pTerrain->m_recomputed.empty());
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(Realm, NestedDeferralsMergeIntoOneReportAtTheOuterEnd)
{
    ORB::Realm& realm = CreateSettled();
    ORB::DeferHolder outer, inner;
    realm.BeginDeferredChanges(outer);
    realm.BeginDeferredChanges(inner);
    // A walk report by itself rebuilds no pass map; the gate bit of the next one makes the merged
    // report do so.
    realm.OnTerrainChanged(MakeBox(1000, 1000, 1200, 1200), ORB::kSurfWalk);
    realm.OnTerrainChanged(MakeBox(3000, 500, 3100, 600), ORB::kSurfGate);
    // The outer holder is still open, so ending the inner one applies nothing.
    realm.EndDeferredChanges(&inner);
    EXPECT_TRUE(realm.m_bDeferChanges);
    EXPECT_TRUE(m_pTerrain->m_recomputed.empty());
    realm.EndDeferredChanges(&outer);
    EXPECT_FALSE(realm.m_bDeferChanges);
    ASSERT_EQ(m_pTerrain->m_recomputed.size(), 1u);
    // The two boxes join to (1000, 500)-(3100, 1200), and the margin of 300 makes that (700,
    // 200)-(3400, 1500).
    EXPECT_EQ(m_pTerrain->m_recomputed[0], MakeBox(700, 200, 3400, 1500));
    EXPECT_EQ(realm.m_dirtyMask, 0u);
    // Without the hash switch the realm calls no script.
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(Realm, NoPassabilityKeepsTheRealmDeferringForEver)
{
    auto* pVar = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("config.NoPassability"));
    ASSERT_NE(pVar, nullptr);
    // Set before the realm is created, and put back to 0 at the end because the variable outlives
    // the test.
    pVar->Set(1);
    ORB::g_bORBUpdateHash.Set(true);
    ORB::Realm& realm = Create();
    EXPECT_TRUE(realm.m_bDeferChanges);
    realm.OnTerrainChanged(MakeBox(1000, 1000, 1200, 1200), ORB::kSurfCollision);
    realm.EndDeferredChanges(nullptr);
    EXPECT_TRUE(realm.m_bDeferChanges);
    EXPECT_TRUE(m_pTerrain->m_recomputed.empty());
    // The path task is not even waited for, so the call returns before any of the work that ends a
    // deferral.
    EXPECT_EQ(s_nWaits, 0);
    EXPECT_TRUE(TakeCalls().empty());
    pVar->Set(0);
}

TEST_F(Realm, HashPassabilityReadsTheMapsAsTheyStand)
{
    ORB::Realm& realm = Create();
    EXPECT_EQ(realm.HashPassability(), int32_t(17u ^ 91u));
    m_pTerrain->ClearPassCell(false, TAV::Point(150, 0));
    m_pTerrain->ClearPassCell(true, TAV::Point(0, 75));
    EXPECT_TRUE(realm.m_bDeferChanges);
    // Cell 2 of the land map gives 17 * 31 + 2 = 529 and cell 128 of the wide map 91 * 31 + 128 =
    // 2949; 529 ^ 2949 = 2452. The pending deferral does not hold the new values back.
    EXPECT_EQ(realm.HashPassability(), int32_t((17u * 31 + 2) ^ (91u * 31 + TerrainDouble::kCells)));

    // The script function takes no realm argument, so one must be installed. It is taken out again
    // before TearDown deletes it.
    ORB::g_pRealm = &realm;
    ORB::LuaRegisterTerrain(L);
    ASSERT_EQ(luaL_dostring(L, "return terrain.HashPassability()"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), realm.HashPassability());
    ORB::g_pRealm = nullptr;
}

TEST_F(Realm, MapPathIsTheFolderName)
{
    // One closing slash is dropped and the text after the last remaining slash is the name, so a
    // path that is empty or only a slash gives an empty name.
    const std::pair<const char*, const char*> aCases[] = {
        {"maps/island/", "island"}, {"island/", "island"}, {"maps/island", "island"}, {"", ""}, {"/", ""}};
    for (const auto& [szPath, szName] : aCases) {
        SCOPED_TRACE(szPath);
        ORB::Realm realm;
        realm.m_mapPath = szPath;
        EXPECT_EQ(realm.GetMapPath(), szName);
    }
}

class RealmPersist : public Realm {
protected:
    using Bytes = std::vector<uint8_t>;
    // Writes the realm into a memory block and returns a copy of the bytes, as the block itself is
    // released on return.
    Bytes Write(ORB::Realm& realm)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        {
            // The inner scope lets go of the stream before the block's data and size are read.
            TAV::RefPtr<TAV::IPersistStream> pStream;
            EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kRealmTag, 12), nullptr);
            TAV::IPersistent* p = &realm;
            EXPECT_EQ(pStream->PersistObject(p), nullptr);
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        return Bytes(p, p + pBlock->GetSize());
    }
    // Returns null on success, else the error text. The bytes come by value, so they outlive the
    // block and stream laid over them. The caller owns whatever object pOut receives.
    const char* Read(Bytes bytes, TAV::IPersistent*& pOut)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
        TAV::RefPtr<TAV::IPersistStream> pStream;
        if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, ORB::kRealmTag))
            return szErr;
        return pStream->PersistObject(pOut);
    }
};

TEST_F(RealmPersist, RoundTripKeepsPathFlagAndMap)
{
    ORB::Realm& realm = Create("maps/island/");
    // Set before writing, so that the number can reach the second terrain only by way of the
    // stream.
    m_pTerrain->m_nPersisted = 4321;
    const Bytes bytes = Write(realm);

    TAV::IPersistent* p = nullptr;
    ASSERT_EQ(Read(bytes, p), nullptr) << TAV::GetThreadErrorText();
    ORB::Realm* pRead = dynamic_cast<ORB::Realm*>(p);
    ASSERT_NE(pRead, nullptr);
    EXPECT_EQ(pRead->m_mapPath, "maps/island/");
    EXPECT_TRUE(pRead->m_bDeferChanges);
    ASSERT_NE(pRead->m_pMap, nullptr);
    EXPECT_EQ(pRead->m_pMap->GetSize(), realm.m_pMap->GetSize());
    // The realm that was read has a terrain double of its own, while m_pTerrain still points to
    // the first realm's.
    auto* pTerrain = dynamic_cast<TerrainDouble*>(pRead->GetTerrain());
    ASSERT_NE(pTerrain, nullptr);
    EXPECT_EQ(pTerrain->m_nPersisted, 4321);
    EXPECT_EQ(pTerrain->m_nInvalidateAll, 1);
    EXPECT_EQ(pRead->m_pPathfinder, nullptr);
    delete pRead;
}

TEST_F(RealmPersist, ReadWithoutPathFinderAsksTheMovementCodeForOne)
{
    ORB::Realm& realm = Create("maps/island/");
    const Bytes bytes = Write(realm);
    // Installed only after the write, so the stream holds no path finder and the one found below
    // must come from this hook.
    m_movement.createPathfinder = [](ORB::Realm* pRealm) { return new ORB::AStarPathfinder(pRealm); };
    TAV::IPersistent* p = nullptr;
    ASSERT_EQ(Read(bytes, p), nullptr) << TAV::GetThreadErrorText();
    std::unique_ptr<ORB::Realm> pRead(dynamic_cast<ORB::Realm*>(p));
    ASSERT_NE(pRead, nullptr);
    ORB::AStarPathfinder* pFinder = pRead->m_pPathfinder;
    ASSERT_NE(pFinder, nullptr);
    EXPECT_EQ(pFinder->GetRealm(), pRead.get());
}

TEST_F(RealmPersist, BadMapPathIsInvalidFormat)
{
    ORB::Realm& realm = Create("maps/island/");
    const Bytes good = Write(realm);
    const std::string stored = "maps/island/";
    size_t uAt = 0;
    for (size_t i = 0; i + stored.size() <= good.size(); ++i)
        if (std::equal(stored.begin(), stored.end(), good.begin() + i))
            uAt = i;
    ASSERT_NE(uAt, 0u);
    auto withPath = [&](const std::string& path, int32_t nLength) {
        // Keeps everything up to the four length bytes in front of the path, then puts in a length
        // and a text that need not agree.
        Bytes bytes(good.begin(), good.begin() + uAt - 4);
        // The length goes in lowest byte first: 100000 becomes A0 86 01 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(nLength) >> (8 * i)));
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.insert(bytes.end(), good.begin() + uAt + stored.size(), good.end());
        return bytes;
    };
    // The first two lengths are right, so the path itself must be refused: one climbs out with
    // "..", the other starts at the root. The last two pair a good path of 7 characters with a
    // length that is far too large or negative.
    const std::pair<std::string, int32_t> aCases[] = {
        {"maps/../../etc/", 15}, {"/etc/maps/", 10}, {"maps/x/", 100000}, {"maps/x/", -5}};
    for (const auto& [path, nLength] : aCases) {
        SCOPED_TRACE(path + " " + std::to_string(nLength));
        TAV::IPersistent* p = nullptr;
        EXPECT_EQ(Read(withPath(path, nLength), p), TAV::g_szErrInvalidFormat);
        delete p;
    }
}

}  // namespace
