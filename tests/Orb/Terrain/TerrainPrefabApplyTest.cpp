// Tests of PrefabApply and the area placement weight: placement, clipping, thinning, tilting, early stops and the deferred change handling.
#include "Orb/Terrain/TerrainPrefabApply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainGenLua.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectAppearance.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "support/GridLuaFixture.h"
#include "support/TestScriptPool.h"
#include "support/WorldFixture.h"

TEST(TerrainPrefabApplyWeight, AreaPlacementWeight)
{
    struct Case {
        int n;
        std::vector<int> cells;  // (column, row) pairs holding the area
        int x, y;
        int32_t nWeight;
    };
    const Case cases[] = {
        {4, {0, 0}, 0, 0, 50},
        {4, {0, 0, 1, 0, 0, 1}, 0, 0, 100},
        {4, {1, 0, 0, 1}, 0, 0, 50},  // only the partners
        {4, {1, 1, 0, 1, 1, 0}, 300, 300, 100},  // odd cells pair with the column and row before
        {4, {2, 2}, 300, 300, 0},
        {3, {2, 2, 0, 2}, 600, 600, 75},  // an even last column pairs with column 0
        {4, {0, 0}, -1, 0, 50},  // truncated toward zero: still column 0
        {4, {0, 0}, -300, 0, 0},
        {4, {3, 3}, 1199, 1199, 50},
        {4, {3, 3}, 1200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.n << " at " << c.x << "," << c.y);
        std::unique_ptr<ORB::BaseGrid> g(ORB::CreateGrid(TAV::Int16, c.n));
        int16_t* pCells = static_cast<int16_t*>(g->m_pData);
        for (size_t i = 0; i + 1 < c.cells.size(); i += 2)
            pCells[c.cells[i + 1] * c.n + c.cells[i]] = 7;
        EXPECT_EQ(ORB::AreaPlacementWeight(*g, c.x, c.y, 7), c.nWeight);
        // The area compares by its low 16 bits.
        EXPECT_EQ(ORB::AreaPlacementWeight(*g, c.x, c.y, 65536 + 7), c.nWeight);
    }
}

namespace {

// A world whose realm holds a 33 × 33 vertex terrain (9600 × 9600 units, flat at 0 unless a
// test raises it), classes Tree, Grass (baked in grass) and Sign (billboard), and the engine's
// script state with points, boxes, random generators, grids and PrefabApply.
class TerrainPrefabApply : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        auto* pAdapter = new ORB::TerrainAdapter;
        ASSERT_EQ(pAdapter->GetTerrain().Init(33, 33), nullptr);
        pAdapter->GetTerrain().ClearAll();
        m_realm.m_pOwnedTerrain.reset(pAdapter);
        m_realm.m_pTerrain = pAdapter;
        m_pTerrain = &pAdapter->GetTerrain();
        MakeClass("Tree");
        MakeClass("Grass", ORB::cfBakeInGrass);
        MakeClass("Sign", ORB::cfHasBillboard);
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::OpenRandStateLib(L);
        ORB::LuaRegisterGrid(L);
        ORB::LuaRegisterTerrainGen(L);
    }
    void TearDown() override
    {
        ORB::CloseLuaState();
        L = nullptr;
        m_pMap->FlushGarbage();
        WorldFixture::TearDown();
    }
    std::string Run(const char* szCode) { return GridLuaFixture::RunChunk(L, szCode); }
    std::vector<ORB::GameObject*> Placed()
    {
        std::vector<ORB::GameObject*> all;
        m_pMap->CollectAll(all, 0, 0);
        return all;
    }

    lua_State* L = nullptr;
    ORB::Terrain* m_pTerrain = nullptr;
};

}  // namespace

TEST_F(TerrainPrefabApply, PlacesTurnedObjects)
{
    EXPECT_EQ(Run("local n, b, l, k = PrefabApply({{'Tree', point(100, 0)}, {'Tree', point(-5000, 0)}, {'Unknown'}, "
                  "{'Tree', point(0, 0), nil, 90, 150}}, point(3000, 3000), 5400, true) "
                  "return n, type(b), l, k"),
              "2 userdata false 0");
    std::vector<ORB::GameObject*> placed = Placed();
    ASSERT_EQ(placed.size(), 2u);
    bool bTurned = false;
    for (ORB::GameObject* p : placed) {
        EXPECT_NE(p->m_gameFlags & ORB::gofPermanent, 0u);
        bTurned = bTurned || (p->m_ptPos.x == 3000 && p->m_ptPos.y == 3100);
        if (p->m_ptPos.x == 3000 && p->m_ptPos.y == 3000) {
            EXPECT_EQ(p->m_scale, 150);
        }
    }
    EXPECT_TRUE(bTurned);
    EXPECT_FALSE(m_realm.m_bDeferChanges);
}

TEST_F(TerrainPrefabApply, EmptyTableAndReports)
{
    struct Case {
        const char* szCode;
        const char* szResults;
    };
    const Case cases[] = {
        {"return PrefabApply({}, point(0, 0), 0)", "0 false false 0"},
        {"local n, b, l, k = PrefabApply({}, point(0, 0), 0, true, true) return n, type(b), #l, k", "0 userdata 0 0"},
        {"return PrefabApply({}, point(0, 0))", "0"},
        {"return PrefabApply({}, box(0, 0, 10, 10), point(0, 0), 0, grid(4, 8))", "0"},
        {"return PrefabApply({}, box(0, 0, 10, 10), point(0, 0), 0, grid(4, 16), 32768)", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCode);
        EXPECT_EQ(Run(c.szCode), c.szResults);
    }
    ORB::g_pGameSession = nullptr;
    EXPECT_EQ(Run("return PrefabApply({{'Tree'}}, point(0, 0), 0)"), "0");
    ORB::g_pGameSession = &m_session;
    EXPECT_TRUE(Placed().empty());
}

TEST_F(TerrainPrefabApply, StopsEarlyAndStillEndsTheDeferral)
{
    // The third element is no table: two objects stay, no values come back.
    EXPECT_EQ(Run("return select('#', PrefabApply({{'Tree'}, {'Tree', point(10, 0)}, 5, {'Tree'}}, point(3000, 3000), 0))"),
              "0");
    EXPECT_EQ(Placed().size(), 2u);
    EXPECT_FALSE(m_realm.m_bDeferChanges);
    // A class name that is no string stops the same way.
    EXPECT_EQ(Run("return select('#', PrefabApply({{'Tree'}, {7}}, point(3000, 3000), 0))"), "0");
    EXPECT_EQ(Placed().size(), 3u);
    EXPECT_FALSE(m_realm.m_bDeferChanges);
}

// Argument and precondition failures log the binding's name with the reason and answer 0,
// placing nothing.
TEST_F(TerrainPrefabApply, FailuresReportUnderTheBindingsName)
{
    struct Case {
        const char* szCode;
        const char* szReport;
    };
    const Case cases[] = {
        {"return PrefabApply({{'Tree'}}, point(3000, 3000))", "ORB::l_PrefabApply: "},
        {"return PrefabApply('Tree', point(3000, 3000), 0)", "ORB::l_PrefabApply: "},
        {"return PrefabApply({{'Tree'}}, box(0, 0, 10, 10), point(3000, 3000), 0, grid(4, 8))",
         "ORB::l_PrefabApply: !pGrid || pGrid->m_packing == TAV::Int16"},
        {"return PrefabApply({{'Tree'}}, box(0, 0, 10, 10), point(3000, 3000), 0, grid(4, 16), -32769)",
         "ORB::l_PrefabApply: FitsInBits<16>(nAreaIndex)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCode);
        std::string strReport;
        EXPECT_EQ(GridLuaFixture::RunChunk(L, c.szCode, &strReport), "0");
        EXPECT_EQ(strReport, std::string("[LUA ERROR] ") + c.szReport);
    }
    m_realm.m_pTerrain = nullptr;
    std::string strReport;
    EXPECT_EQ(GridLuaFixture::RunChunk(L, "return PrefabApply({{'Tree'}}, point(3000, 3000), 0)", &strReport), "0");
    EXPECT_EQ(strReport, "[LUA ERROR] ORB::l_PrefabApply: g_pGameSession->GetRealm()->GetTerrain()");
    m_realm.m_pTerrain = m_realm.m_pOwnedTerrain.get();
    EXPECT_TRUE(Placed().empty());
}

TEST_F(TerrainPrefabApply, AreaFormClipsThinsAndBakes)
{
    // Area 3 covers tile columns 10 and 11 of row 10, so (3000, 3000) weighs 100; tile (12, 10)
    // weighs 0.
    Run("A = grid(32, 16) A:set(10, 10, 3) A:set(11, 10, 3) A:set(10, 11, 3) R = RandState(5)");
    struct Case {
        const char* szCode;
        const char* szResults;
        size_t uPlaced;
    };
    const Case cases[] = {
        {"return PrefabApply({{'Tree', point(0, 0)}, {'Tree', point(600, 0)}}, box(0, 0, 0, 0), point(3000, 3000), 0, A, 3, R)",
         "1 false false 0", 1},
        // Without an area index every object inside the map is placed.
        {"return PrefabApply({{'Tree', point(0, 0)}, {'Tree', point(600, 0)}}, box(0, 0, 0, 0), point(3000, 3000), 0, A)",
         "2 false false 0", 3},
        // The box clips relative positions; an object without one is never clipped.
        {"return PrefabApply({{'Tree', point(50, 50)}, {'Tree', point(500, 500)}, {'Tree'}}, box(0, 0, 100, 100), "
         "point(3000, 3000), 0)",
         "2 false false 0", 5},
        // Baked classes only with placeBaked, and then they count twice.
        {"return PrefabApply({{'Grass'}, {'Sign'}}, box(0, 0, 0, 0), point(3000, 3000), 0, A, -1, R, false)",
         "1 false false 0", 6},
        {"return PrefabApply({{'Grass'}, {'Sign'}}, box(0, 0, 0, 0), point(3000, 3000), 0, A, -1, R, true)",
         "2 false false 1", 8},
        {"return PrefabApply({{'Grass'}}, point(3000, 3000), 0)", "0 false false 0", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCode);
        EXPECT_EQ(Run(c.szCode), c.szResults);
        EXPECT_EQ(Placed().size(), c.uPlaced);
    }
}

TEST_F(TerrainPrefabApply, TiltsOnSlopesOnly)
{
    // A 3-D relative position takes the ground height: flat ground keeps the axis up, a slope
    // of 100 per 300 units (about 18 degrees) tilts it.
    for (bool bSlope : {false, true}) {
        SCOPED_TRACE(bSlope);
        for (int j = 0; j < 33; ++j)
            for (int i = 0; i < 33; ++i)
                m_pTerrain->m_pHeightMap[j * 33 + i] = uint16_t(bSlope ? 1000 + i * 100 : 1000);
        Run("PrefabApply({{'Tree', point(0, 0, 20)}}, point(3000, 3000), 0)");
        std::vector<ORB::GameObject*> placed = Placed();
        ORB::GameObject* pLast = nullptr;
        for (ORB::GameObject* p : placed)
            if (p->m_ptPos.z == (bSlope ? 2000 + 20 : 1000 + 20))
                pLast = p;
        ASSERT_NE(pLast, nullptr);
        bool bUp = pLast->m_axis[0] == 0 && pLast->m_axis[1] == 0;
        EXPECT_EQ(bUp, !bSlope);
    }
}

TEST_F(TerrainPrefabApply, AppliesColourAndDepositionGroups)
{
    ORB::ClassRecord* pDecal = MakeClass("Decal", ORB::cfComponentCustomData);
    MakeClass("MossDecal", ORB::cfComponentCustomData | ORB::cfBakeInGrass);
    ORB::GetDepositionTypes() = {{""}, {"Textures/Decals/snow.dds"}};
    ORB::GameObject* fresh = Make(pDecal, TAV::Point(1, 1));
    int32_t aFade[3], aAlpha[2], aNoise[4];
    fresh->GetDepositionFade(aFade[0], aFade[1], aFade[2]);
    fresh->GetDepositionAlpha(aAlpha[0], aAlpha[1]);
    fresh->GetDepositionNoise(aNoise[0], aNoise[1], aNoise[2], aNoise[3]);
    const uint32_t uPlainColour = fresh->GetColorModifier(0) & 0xFFFFFF;
    const std::string results =
        Run("A = grid(32, 16) R = RandState(5) return PrefabApply({"
            // Every group, each partly given: the rest keeps the object's values.
            "{[1] = 'Decal', [2] = point(0, 0), [6] = 0x112233, [7] = 'snow', [8] = 20, [9] = point(4096, 0, 0),"
            " [10] = 1, [11] = 2, [13] = 3, [16] = 5},"
            // No type name: the deposition elements are ignored.
            "{[1] = 'Decal', [2] = point(100, 0), [8] = 20, [10] = 1},"
            // Baked classes take the colour but no deposition.
            "{[1] = 'MossDecal', [2] = point(200, 0), [6] = 0x445566, [7] = 'snow', [8] = 20},"
            "}, box(0, 0, 0, 0), point(3000, 3000), 0, A, -1, R, true)");
    EXPECT_EQ(results, "3 false false 1");
    ORB::GameObject* at[3] = {};
    for (ORB::GameObject* p : Placed())
        if (p != fresh && p->m_ptPos.y == 3000 && (p->m_ptPos.x - 3000) % 100 == 0)
            at[(p->m_ptPos.x - 3000) / 100] = p;
    ASSERT_TRUE(at[0] && at[1] && at[2]);
    std::string name;
    int32_t a = 0, b = 0, c = 0, d = 0;

    EXPECT_EQ(at[0]->GetColorModifier(0) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(at[0]->GetDepositionType(name), 1);
    EXPECT_EQ(at[0]->GetDepositionScale(), 20);
    EXPECT_EQ(at[0]->GetDepositionAxis(), TAV::Point(4096, 0, 0));
    at[0]->GetDepositionFade(a, b, c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({1, 2, aFade[2]}));
    at[0]->GetDepositionAlpha(a, b);  // element 13 is the end, 14 the start
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({aAlpha[0], 3}));
    at[0]->GetDepositionNoise(a, b, c, d);  // elements 15..18: curve, scale, start, end
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({5, aNoise[1], aNoise[2], aNoise[3]}));

    for (ORB::GameObject* p : {at[1], at[2]}) {
        EXPECT_EQ(p->GetDepositionType(name), 0);
        EXPECT_EQ(p->GetDepositionScale(), fresh->GetDepositionScale());
        p->GetDepositionFade(a, b, c);
        EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({aFade[0], aFade[1], aFade[2]}));
    }
    EXPECT_EQ(at[1]->GetColorModifier(0) & 0xFFFFFF, uPlainColour);
    EXPECT_EQ(at[2]->GetColorModifier(0) & 0xFFFFFF, 0x445566u);
    ORB::GetDepositionTypes().resize(1);
}
