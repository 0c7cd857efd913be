// Tests of the path-finding classes: reading pathfind, the derived pass masks, depth limits, the selected class and the realm's entries.
#include "Orb/Movement/PathfindConfig.h"

#include "Orb/Script/luaError.h"
#include "Orb/Terrain/TerrainLua.h"
#include "support/PathGridFixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// Sets the Lua global pathfind from short scripts, turns it into a config record and compares the
// fields with values worked out by hand. Most tests go through Read, which fills a fresh record on
// the stack; the last two use the entries that handle a record by pointer and answer a pass mask
// for a class number. Script reports raised on the way are collected in s_configReports. That list
// is shared by all tests here, so it is emptied in SetUp and again before a test counts reports
// case by case.
std::vector<std::string> s_configReports;
void NoteReport(const char* szMessage)
{
    s_configReports.push_back(szMessage);
}

// The fixture has the same name as the record under test, so the record must be written
// ORB::PathfindConfig throughout; the bare name means this class.
class PathfindConfig : public TEST::PathGridFixture {
protected:
    void SetUp() override
    {
        PathGridFixture::SetUp();
        s_configReports.clear();
        // The observer is a plain function pointer without a context argument, which is why the
        // reports go to a file-level vector. The previous observer is kept so that TearDown can
        // put it back.
        m_pSavedObserver = ORB::SetLuaReportObserver(NoteReport);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pSavedObserver);
        PathGridFixture::TearDown();
    }
    // A fresh record read after running the script.
    ORB::PathfindConfig Read(const char* szScript)
    {
        Run(szScript);
        ORB::PathfindConfig config;
        ORB::ReadPathfindConfig(config, &T());
        // Reading walks nested tables on the Lua stack and must pop everything it pushed, on the
        // paths that report a missing table too.
        EXPECT_EQ(lua_gettop(L), 0);
        return config;
    }
    ORB::LuaReportObserver m_pSavedObserver = nullptr;
};

TEST_F(PathfindConfig, PassMaskFollowsWaterLargeAndGates)
{
    const ORB::PathfindConfig c = Read(
        "pathfind = { pfGeometric = {}, stat0 = { water = true, large = true }, stat1 = { large = true },"
        " stat2 = {}, stat3 = { gates = true }, stat4 = { large = 1, gates = 'yes' }, stat5 = { water = 0 } }");
    // Water alone decides stat0: 4, although large is set as well. Otherwise the base is 1, or 2
    // with large, and 16 is added unless gates is set: stat1 is 2 + 16 = 18, stat2 is 1 + 16 = 17,
    // stat3 is 1. In stat4 the number 1 and the string 'yes' count as true, giving 2. In stat5
    // water = 0 counts as false, unlike in Lua itself, so the mask is 17.
    const uint8_t expected[] = {4, 18, 17, 1, 2, 17};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.m_Classes[i].passMask, expected[i]);
    }
}

TEST_F(PathfindConfig, KeysReadWithDefaultsAndConversions)
{
    const ORB::PathfindConfig c = Read(
        "pathfind = { pfGeometric = { SubtractTerrainSlope = true },"
        " stat0 = { depth = 100, road0 = '0x10', road1 = 3, terrain = 'many', max_radius = 50, destlock = false },"
        " stat1 = { heuristic_mul = 0 } }");
    const ORB::PfClass& a = c.m_Classes[0];
    EXPECT_EQ(a.depth, 100);
    // A numeric string is converted, hexadecimal included: '0x10' is 16.
    EXPECT_EQ(a.road0, 16);
    EXPECT_EQ(a.road1, 3);
    EXPECT_EQ(a.terrain, 0);  // a string that is no number
    EXPECT_EQ(a.max_radius, 50);
    EXPECT_FALSE(a.destlock);
    EXPECT_EQ(a.heuristic_mul, 4);  // absent
    const ORB::PfClass& b = c.m_Classes[1];
    // An explicit 0 is kept on reading and not replaced by the default 4; SelectClass makes that
    // replacement later.
    EXPECT_EQ(b.heuristic_mul, 0);
    EXPECT_EQ(b.max_radius, 200);
    EXPECT_TRUE(b.destlock);
    EXPECT_FALSE(c.BuildOnApplyClearSurfaces);
    EXPECT_TRUE(c.SubtractTerrainSlope);
    EXPECT_TRUE(s_configReports.empty());
}

TEST_F(PathfindConfig, ClassListEndsAtTheFirstMissingKey)
{
    // Classes are read from stat0 upwards until a key holds no table. In the second case the gap
    // at stat1 hides stat2, so its depth 9 doesn't count and the largest stays 5. A false at stat0
    // ends the list before it starts. The last case shows that the largest depth is a maximum, not
    // the depth of the last class read.
    struct Case {
        const char* szScript;
        int nClassesRead;
        int32_t nLargestDepth;
    } cases[] = {
        {"pathfind = { pfGeometric = {}, stat0 = { depth = 5 }, stat1 = { depth = 9 } }", 2, 9},
        {"pathfind = { pfGeometric = {}, stat0 = { depth = 5 }, stat2 = { depth = 9 } }", 1, 5},
        {"pathfind = { pfGeometric = {}, stat0 = false, stat1 = { depth = 9 } }", 0, 0},
        {"pathfind = { pfGeometric = {}, stat0 = { depth = 7 }, stat1 = { depth = 3 } }", 2, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szScript);
        const ORB::PathfindConfig c = Read(k.szScript);
        EXPECT_EQ(c.m_nLargestDepth, k.nLargestDepth);
        for (int i = 0; i < ORB::kPfClassCount; ++i) {
            // A class read has a pass mask and the default lock radius; the rest stay zero.
            EXPECT_EQ(c.m_Classes[i].passMask != 0, i < k.nClassesRead) << i;
            EXPECT_EQ(c.m_Classes[i].max_radius, i < k.nClassesRead ? 200 : 0) << i;
        }
    }
}

TEST_F(PathfindConfig, DepthIsClampedToTheCellsOfTheMap)
{
    // 64 x 64 pass cells.
    const ORB::PathfindConfig c = Read(
        "pathfind = { pfGeometric = {}, stat0 = { depth = -5 }, stat1 = { depth = 2000000000 },"
        " stat2 = { depth = 4096 } }");
    // A negative depth becomes 0, and the upper limit is 64 * 64 = 4096, which is itself still
    // allowed. The largest depth is taken after clamping, so it is 4096 and not 2000000000.
    EXPECT_EQ(c.m_Classes[0].depth, 0);
    EXPECT_EQ(c.m_Classes[1].depth, 4096);
    EXPECT_EQ(c.m_Classes[2].depth, 4096);
    EXPECT_EQ(c.m_nLargestDepth, 4096);
}

TEST_F(PathfindConfig, MissingTablesAreReportedOnceAndReadEmpty)
{
    struct Case {
        const char* szScript;
        const char* szReport;
    } cases[] = {
        {"pathfind = nil", "the global pathfind is not a table"},
        {"pathfind = 5", "the global pathfind is not a table"},
        {"pathfind = { stat0 = { depth = 5 } }", "pathfind.pfGeometric is not a table"},
        {"pathfind = { pfGeometric = true, stat0 = { depth = 5 } }", "pathfind.pfGeometric is not a table"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szScript);
        s_configReports.clear();
        const ORB::PathfindConfig c = Read(k.szScript);
        // Exactly one report: when pathfind itself is no table, the missing pfGeometric isn't
        // reported on top. Without pfGeometric the classes are skipped as well, so the depth 5 of
        // stat0 never reaches the record.
        ASSERT_EQ(s_configReports.size(), 1u);
        EXPECT_NE(s_configReports[0].find(k.szReport), std::string::npos) << s_configReports[0];
        EXPECT_EQ(c.m_nLargestDepth, 0);
        EXPECT_EQ(c.m_Classes[0].passMask, 0);
    }
}

TEST_F(PathfindConfig, SelectClassFillsMultiplierAndCosts)
{
    ORB::PathfindConfig c = Read(
        "pathfind = { pfGeometric = {}, stat0 = { road0 = 2, road1 = 3, terrain = 5, heuristic_mul = 0 },"
        " stat1 = { heuristic_mul = 7 } }");
    c.SelectClass(0, &T());
    EXPECT_EQ(c.m_nSelectedClass, 0);
    EXPECT_EQ(c.m_pTerrain, &T());
    // The heuristic_mul of 0 read from stat0 is replaced by 4 on selection, while the 7 of stat1
    // is taken as it is.
    EXPECT_EQ(c.m_nSelectedMul, 4);
    // The two road costs appear twice, then terrain, and the last slot holds INT_MAX.
    const int32_t costs[6] = {2, 3, 2, 3, 5, INT_MAX};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c.m_Costs[i], costs[i]) << i;
    c.SelectClass(1, &T());
    EXPECT_EQ(c.m_nSelectedMul, 7);
    EXPECT_EQ(c.m_nSelectedClass, 1);
}

TEST_F(PathfindConfig, RealmEntriesReadTheTableAndAnswerPassMasks)
{
    Run("pathfind = { pfGeometric = { BuildOnApplyClearSurfaces = 1 }, stat0 = { water = true },"
        " stat1 = { large = true, gates = true } }");
    ORB::PathfindConfig* p = ORB::CreatePathfindConfig(m_pRealm->m_pTerrain);
    ORB::PathfindConfig* pConfig = p;
    EXPECT_EQ(pConfig->m_pTerrain, &T());
    EXPECT_TRUE(pConfig->BuildOnApplyClearSurfaces);
    // Class 1 has large and gates, so its mask is 2 without the 16. Class 2 has no table, and -1
    // and 7 lie outside the class range; all three answer 0, as does a null record below.
    const struct {
        int32_t nClass;
        uint8_t uMask;
    } cases[] = {{0, 4}, {1, 2}, {2, 0}, {-1, 0}, {7, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(ORB::GetPathfindPassMask(p, k.nClass), k.uMask) << k.nClass;
    EXPECT_EQ(ORB::GetPathfindPassMask(nullptr, 0), 0);
    ORB::DestroyPathfindConfig(p);
    // Without a loaded terrain the record stores none.
    ORB::PathfindConfig* pEmpty = ORB::CreatePathfindConfig(ORB::GetEmptyTerrain());
    EXPECT_EQ(pEmpty->m_pTerrain, nullptr);
    ORB::DestroyPathfindConfig(pEmpty);
}

TEST_F(PathfindConfig, TerrainQueriesTakeTheClassMasksOfTheRealm)
{
    m_movement.getPassMask = ORB::GetPathfindPassMask;
    ORB::LuaRegisterTerrain(L);
    Run("pathfind = { pfGeometric = {}, stat0 = {}, stat1 = { large = true }, stat2 = { water = true } }");
    MakeConfig();
    // Cell (1, 0): land only.
    Draw({"#.#"});
    // Clearing only the wide land map at this cell separates class 0 (mask 17) from class 1 (mask
    // 18), which would otherwise both pass.
    T().m_pWideLandPassMap->Set(1, 0, false);
    lua_settop(L, 0);
    // With 75 units to a cell, (100, 30) falls in cell (1, 0) and (30, 30) in the wall at (0, 0).
    // The stack was emptied first so that the four answers sit at indices 1 to 4.
    ASSERT_EQ(luaL_dostring(L, "return terrain.IsPassable(100, 30, 0), terrain.IsPassable(100, 30, 1),"
                               " terrain.IsPassable(100, 30, 2), terrain.IsPassable(30, 30, 0)"),
              0);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_FALSE(lua_toboolean(L, 2));
    EXPECT_FALSE(lua_toboolean(L, 3));
    EXPECT_FALSE(lua_toboolean(L, 4));
    lua_settop(L, 0);
}

}  // namespace
