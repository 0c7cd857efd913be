// Tests of the pass-map rebuild: slope and water thresholds, deep water, forced maps, pass surfaces and the span table against brute-force references.
#include "Orb/Terrain/Terrain.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/CodeEntity.h"
#include "support/EngineScriptTest.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using ORB::Terrain;

// A 33 x 33 vertex terrain (128 x 128 pass cells), flat at 0 and dry, with thresholds taken
// afresh at 30 degrees and depth 0.
class TerrainPassability : public ::testing::Test {
protected:
    // The pass thresholds are cached statically at the first rebuild, so they outlive a fixture.
    // Forgetting them here lets the next rebuild read the 30 and 0 set below instead of an earlier
    // test's values.
    void SetUp() override
    {
        ASSERT_EQ(m_t.Init(33, 33), nullptr);
        m_t.ClearAll();
        Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(30);
        ORB::g_nMaxPassableWaterDepth.Set(0);
    }
    // Drops the cached thresholds as well as the settings; resetting the settings alone would
    // leave this test's steps in force for whatever runs next.
    void TearDown() override
    {
        Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(0);
        ORB::g_nMaxPassableWaterDepth.Set(0);
    }
    TAV::Box Whole() const { return TAV::Box{{0, 0}, {m_t.GetMapWidth(), m_t.GetMapHeight()}}; }
    // Returns a reference straight into the row-major height array. A write through it updates no
    // pass map, so a test has to run a rebuild or apply surfaces afterwards to see an effect.
    uint16_t& H(int x, int y) { return m_t.m_pHeightMap[y * m_t.GetHMapWidth() + x]; }
    // The water map has its own width, so its row stride must not be taken from the height map.
    uint16_t& W(int x, int y) { return m_t.m_pWaterHeightMap[y * m_t.GetWMapWidth() + x]; }

    Terrain m_t;
};

TEST_F(TerrainPassability, ThirtyDegreesGiveTheDesignedStepsAndLaterChangesAreIgnored)
{
    // The first rebuild after ForgetPassThresholds turns the slope setting into height steps. For
    // a tile of 300 units, 300 * tan(30°) is 173.2, which is cut to 173.
    m_t.RecomputePassability(Whole());
    const Terrain::PassThresholds& t = Terrain::GetPassThresholds();
    EXPECT_EQ(t.m_nHalfStep, 21);
    EXPECT_EQ(t.m_nTileStep, 173);
    EXPECT_EQ(t.m_nHeightDiff, 60);

    // Set without forgetting the thresholds, so the second rebuild has to keep the cached step of
    // 173.
    ORB::g_nMaxPassableTerrainSlope.Set(80);
    m_t.RecomputePassability(Whole());
    EXPECT_EQ(Terrain::GetPassThresholds().m_nTileStep, 173);
}

TEST_F(TerrainPassability, ATileIsSplitAlongItsDiagonalAndOnlyTheSteepHalfIsBlocked)
{
    // Tile (4, 4): H00 = H01 = H11 = 0 and H10 = 200 > 173.
    H(5, 4) = 200;
    // A tile spans 4 x 4 cells, so tile (4, 4) is cells 16..19 both ways. The raised vertex H10
    // belongs only to the triangle H00, H10, H11.
    m_t.RecomputePassability(Whole());
    for (int y = 16; y < 20; ++y)
        for (int x = 16; x < 20; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Cell (16, 17) gives 0 < 1 and stays passable, while (17, 16) lies in the steep half.
            // Cells on the diagonal, such as (16, 16), count with the steep half. Bits 1 and 2
            // select land and wide land.
            EXPECT_EQ(m_t.IsPassableCell(1, x, y), x % 4 < y % 4);
            EXPECT_EQ(m_t.IsPassableCell(2, x, y), x % 4 < y % 4);
        }
    // A rise of exactly tileStep is still passable.
    H(5, 4) = 173;
    m_t.RecomputePassability(Whole());
    // Cell (17, 16) is in the half that a rise of 200 blocked, so this shows both that the limit
    // is inclusive and that a rebuild reopens cells.
    EXPECT_TRUE(m_t.IsPassableCell(3, 17, 16));
}

TEST_F(TerrainPassability, WaterDeeperThanTheLimitBlocksLandAndStaysWater)
{
    const struct {
        int nDepth;
        bool bLand, bWater;
    } cases[] = {{0, false, true}, {9, false, true}, {10, true, false}};
    // The ground is at 0 and the water at 10, so the depth is 10 everywhere. Limits 0 and 9 are
    // exceeded, whereas a limit of 10 is met exactly and leaves the cell as land.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nDepth);
        // Needed in each round: without it the limit cached by the first case would also decide
        // the other two.
        Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableWaterDepth.Set(c.nDepth);
        for (int y = 0; y < m_t.GetWMapHeight(); ++y)
            for (int x = 0; x < m_t.GetWMapWidth(); ++x)
                W(x, y) = 10;
        m_t.RecomputePassability(Whole());
        EXPECT_EQ(m_t.IsPassableCell(1, 40, 40), c.bLand);
        EXPECT_EQ(m_t.m_pOrigWaterPassMap->Get(40, 40), c.bWater);
    }
}

TEST_F(TerrainPassability, ARebuildResetsTheAreaButNeverTheBorder)
{
    // The fixed seed keeps the terrain repeatable. Heights of 0..399 give steps on both sides of
    // 173, so the rebuild produces passable and blocked cells.
    std::mt19937 random(7);
    for (int i = 0; i < 33 * 33; ++i)
        m_t.m_pHeightMap[i] = uint16_t(random() % 400);
    const int pW = m_t.GetPMapWidth(), pH = m_t.GetPMapHeight();
    // One index runs along the rows and the columns, which relies on the pass map being square.
    for (int i = 0; i < pW; ++i)
        for (int j : {0, pH - 1}) {
            m_t.m_pLandPassMap->Set(i, j, i % 3 == 0);
            m_t.m_pLandPassMap->Set(j, i, i % 3 == 1);
        }
    std::vector<bool> border;
    // Reads the border back instead of recomputing the pattern, because corner cells are written
    // more than once and the last write decides their value.
    auto Border = [&]() {
        std::vector<bool> v;
        for (int i = 0; i < pW; ++i)
            for (int j : {0, pH - 1})
                v.insert(v.end(), {m_t.m_pLandPassMap->Get(i, j), m_t.m_pLandPassMap->Get(j, i)});
        return v;
    };
    border = Border();
    m_t.RecomputePassability(Whole());
    EXPECT_EQ(Border(), border);

    // Object surfaces and forced maps changed cells; a second rebuild starts from the terrain.
    const uint32_t uHash = m_t.HashPassability();
    // The span runs from x = 1 to 100 in row 50, so it damages interior cells only; border cells
    // would not be restored by the rebuild.
    m_t.m_pLandPassMap->FillRowSpan(false, 1, 100, 50);
    m_t.m_pRoadMap->FillRowSpan(true, 1, 100, 50);
    m_t.RecomputePassability(Whole());
    EXPECT_EQ(m_t.HashPassability(), uHash);
    // Cell (50, 50) lies inside the span written above, so the rebuild must have cleared the road
    // mark too.
    EXPECT_FALSE(m_t.m_pRoadMap->Get(50, 50));
}

TEST_F(TerrainPassability, DeepWaterKeepsAwayFromTheShore)
{
    // A 10 x 10 lake at cells (20..29, 30..39).
    m_t.m_pOrigWaterPassMap->Clear(false);
    for (int y = 30; y < 40; ++y)
        m_t.m_pOrigWaterPassMap->FillRowSpan(true, 20, 29, uint32_t(y));
    // With radius 2 the lake loses three cells on each side in x, leaving 23..26, but two on each
    // side in y, leaving 32..37.
    m_t.CalcDeepWaterPass(2);
    // The loops reach two cells past the lake on every side, so deep water leaking onto the shore
    // would show as well.
    for (int y = 28; y < 42; ++y)
        for (int x = 18; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const bool bDeep = x >= 23 && x <= 26 && y >= 32 && y <= 37;
            EXPECT_EQ(m_t.m_pDeepWaterPassMap->Get(x, y), bDeep);
        }
    // Radius 0 takes nothing off: the lake's corner cell (20, 30) stays deep and its dry neighbour
    // (19, 30) does not become so.
    m_t.CalcDeepWaterPass(0);
    EXPECT_TRUE(m_t.m_pDeepWaterPassMap->Get(20, 30));
    EXPECT_FALSE(m_t.m_pDeepWaterPassMap->Get(19, 30));
    // A huge radius clears every cell without a huge table.
    m_t.CalcDeepWaterPass(2000000000);
    EXPECT_FALSE(m_t.m_pDeepWaterPassMap->Get(25, 35));
}

TEST_F(TerrainPassability, DeepWaterIsWhereShipsStartAfterARebuild)
{
    // The deep map is filled by hand and only read by the rebuild, which copies it into the water
    // pass map.
    m_t.m_pDeepWaterPassMap->Clear(false);
    m_t.m_pDeepWaterPassMap->FillRowSpan(true, 60, 70, 10);
    // Starting with every cell open makes the two false results below meaningful: the rebuild must
    // have overwritten those cells, not merely added the deep ones.
    m_t.m_pWaterPassMap->Clear(true);
    m_t.RecomputePassability(Whole());
    EXPECT_TRUE(m_t.m_pWaterPassMap->Get(65, 10));
    EXPECT_FALSE(m_t.m_pWaterPassMap->Get(71, 10));
    EXPECT_FALSE(m_t.m_pWaterPassMap->Get(65, 11));
}

TEST_F(TerrainPassability, ForcedMapsMatchACellByCellReferenceAndImpassableWins)
{
    const int pW = m_t.GetPMapWidth(), pH = m_t.GetPMapHeight();
    std::mt19937 random(11);
    // The four rounds combine both fills of the forced-passable map (even rounds set it
    // everywhere) with both starting states of the land maps (open from round 2 on).
    for (int nRound = 0; nRound < 4; ++nRound) {
        SCOPED_TRACE(nRound);
        m_t.m_pForcePassMap->Clear(nRound % 2 == 0);
        m_t.m_pForceImpassMap->Clear(false);
        m_t.m_pLandPassMap->Clear(nRound >= 2);
        m_t.m_pWideLandPassMap->Clear(nRound >= 2);
        // Scattered cells, one forced-impassable cell inside a forced-passable block, and one
        // uniformly impassable block.
        for (int i = 0; i < 300; ++i) {
            const int x = int(random() % pW), y = int(random() % pH);
            (random() % 2 ? m_t.m_pForcePassMap : m_t.m_pForceImpassMap)->Set(x, y, random() % 2 != 0);
        }
        // Lies outside the impassable block at 64..127. In even rounds it is surrounded by
        // forced-passable cells, so only the precedence of the impassable map can block it.
        m_t.m_pForceImpassMap->Set(30, 90, true);
        for (int y = 64; y < 128; ++y)
            m_t.m_pForceImpassMap->FillRowSpan(true, 64, 127, uint32_t(y));
        // Must be copied before the call, which changes the land map in place. One copy serves
        // both land maps because they start with the same fill.
        std::vector<bool> before(size_t(pW * pH));
        for (int y = 0; y < pH; ++y)
            for (int x = 0; x < pW; ++x)
                before[size_t(y * pW + x)] = m_t.m_pLandPassMap->Get(x, y);

        m_t.ApplyForcedPassability(Whole());
        // Leaves out the outermost cells, one at the low side and two at the high side, so nothing
        // is asserted about forced maps there.
        for (int y = 1; y < pH - 2; ++y)
            for (int x = 1; x < pW - 2; ++x) {
                // Reference rule for one cell: forced impassable first, then forced passable,
                // otherwise the value from before the call.
                const bool bExpected = m_t.m_pForceImpassMap->Get(x, y)  ? false
                                       : m_t.m_pForcePassMap->Get(x, y) ? true
                                                                         : bool(before[size_t(y * pW + x)]);
                ASSERT_EQ(m_t.m_pLandPassMap->Get(x, y), bExpected) << x << ", " << y;
                ASSERT_EQ(m_t.m_pWideLandPassMap->Get(x, y), bExpected) << x << ", " << y;
            }
        EXPECT_FALSE(m_t.IsPassableCell(3, 30, 90));
    }
}

// Two triangles covering the world rectangle.
struct Quad {
    // Laid out so that tri can be passed directly to ApplyPassSurfaces or ApplyHeightSurfaces with
    // a count of 2.
    TAV::Point tri[2][3];
};
// Both triangles share the diagonal from (x0, y0) to (x1, y1) and lie level at z. Coordinates are
// world units, and a pass cell is 75 of them wide.
Quad MakeQuad(int x0, int y0, int x1, int y1, int z)
{
    return Quad{{{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}}, {{x0, y0, z}, {x1, y1, z}, {x0, y1, z}}}};
}

TEST_F(TerrainPassability, GateSurfacesOpenLandButLeaveWideLand)
{
    // Both maps start blocked, so any open cell below was opened by the surface.
    m_t.m_pLandPassMap->Clear(false);
    m_t.m_pWideLandPassMap->Clear(false);
    // 1500 / 75 = 20 and 3000 / 75 = 40, so the quad fills cells 20..39. The loop walks its
    // diagonal, where the two triangles meet.
    const Quad q = MakeQuad(1500, 1500, 3000, 3000, 0);
    m_t.ApplyPassSurfaces(2, q.tri, 0xFE, 16);
    for (int c = 20; c < 40; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(m_t.IsPassableCell(1, c, c));
        EXPECT_TRUE(m_t.m_pGateMap->Get(c, c));
        EXPECT_FALSE(m_t.IsPassableCell(2, c, c));
    }
    // Cell 19 ends at 1500, exactly where the quad begins. On the far side the check uses cell 41,
    // since cell 40 touches the edge at 3000.
    EXPECT_FALSE(m_t.IsPassableCell(1, 19, 25));
    EXPECT_FALSE(m_t.m_pGateMap->Get(41, 25));
    EXPECT_FALSE(m_t.GetPassDirtyBox().IsEmpty());
}

TEST_F(TerrainPassability, RoadSurfacesMarkOnlyWhereTheyReachTheGround)
{
    // Ground rises from 0 to 300 along x; the road is a flat plane at 150.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            H(x, y) = uint16_t(std::min(x * 30, 300));
    // The ground climbs 30 per tile and passes 150 at vertex 5, world x = 1500, so the road should
    // be marked up to about cell 19 and missing beyond it.
    const Quad q = MakeQuad(300, 300, 6000, 3000, 150);
    m_t.ApplyPassSurfaces(2, q.tri, 0xFF, 8);
    for (int y = 5; y < 40; ++y)
        for (int x = 4; x < 80; ++x) {
            const bool bInside = x * 75 + 37 >= 300 && x * 75 + 37 < 6000 && y * 75 + 37 >= 300 && y * 75 + 37 < 3000;
            if (!bInside)
                continue;
            // Takes the ground at the cell's centre, 37 units in from its corner; equal height
            // counts as reaching.
            const bool bReaches = m_t.GetSurfaceHeight(TAV::Point{x * 75 + 37, y * 75 + 37}) <= 150;
            ASSERT_EQ(m_t.m_pRoadMap->Get(x, y), bReaches) << x << ", " << y;
            // Holds for marked and unmarked cells alike: the road surface does not take
            // passability away, even where it floats or is buried.
            ASSERT_TRUE(m_t.IsPassableCell(3, x, y));
        }
}

TEST_F(TerrainPassability, TrianglesFarOutsideTheMapWriteNothing)
{
    const uint32_t uHash = m_t.HashPassability();
    const TAV::Point far[][3] = {{{-900000, -900000, 0}, {900000, -900000, 0}, {0, -400000, 0}},
                                 {{0, 400000, 0}, {900000, 500000, 0}, {-900000, 600000, 0}},
                                 {{INT32_MIN + 1, INT32_MIN + 1, 0}, {INT32_MAX, 0, 0}, {0, INT32_MAX, 0}}};
    // A count of 2 passes only the first two triangles, which lie wholly beyond the map in y
    // although their x ranges span it.
    m_t.ApplyPassSurfaces(2, far, 0, 3);
    EXPECT_EQ(m_t.HashPassability(), uHash);
    // The last one covers the whole map and blocks it, row and column clipped to the maps.
    m_t.ApplyPassSurfaces(1, far + 2, 0, 3);
    EXPECT_FALSE(m_t.IsPassableCell(1, 127, 127));
    // Unlike a rebuild, a pass surface does write the border cells.
    EXPECT_FALSE(m_t.IsPassableCell(1, 0, 0));
}

TEST_F(TerrainPassability, HeightTestedSurfacesWriteOnlyWhereTheyReachTheGround)
{
    // Ground at 0 on the left and 300 from vertex 10 on; a blocking plane at 150 with bit 32.
    for (int y = 0; y < 33; ++y)
        for (int x = 10; x < 33; ++x)
            H(x, y) = 300;
    const Quad q = MakeQuad(600, 600, 6000, 3000, 150);
    // Bits 1 and 2 name the land maps to block, and 32 adds the height test. Cell 20 has ground at
    // 0, below the plane, and is blocked; cell 60 has ground at 300 and is left alone.
    m_t.ApplyPassSurfaces(2, q.tri, 0, 32 | 3);
    EXPECT_FALSE(m_t.IsPassableCell(1, 20, 20));
    EXPECT_FALSE(m_t.IsPassableCell(2, 20, 20));
    EXPECT_TRUE(m_t.IsPassableCell(3, 60, 20));
    // The surface reaches the ground here, but without bit 8 it leaves no road mark.
    EXPECT_FALSE(m_t.m_pRoadMap->Get(20, 20));
}

TEST_F(TerrainPassability, CalcWaterPassMarksCellsWhoseWaterIsDeeperThanTheLimit)
{
    for (int y = 0; y < m_t.GetWMapHeight(); ++y)
        for (int x = 0; x < 8; ++x)
            W(x, y) = 50;
    m_t.m_pOrigWaterPassMap->Clear(false);
    // Runs without a rebuild before it, so the depth limit is the fixture's 0 and water of 50 over
    // ground at 0 exceeds it.
    m_t.CalcWaterPass();
    EXPECT_TRUE(m_t.m_pOrigWaterPassMap->Get(10, 10));
    EXPECT_FALSE(m_t.m_pOrigWaterPassMap->Get(100, 10));
    // The border is never set.
    EXPECT_FALSE(m_t.m_pOrigWaterPassMap->Get(0, 10));
    // The water covers every row of its columns, so this cell and (0, 10) are under water and stay
    // false only because they are border cells.
    EXPECT_FALSE(m_t.m_pOrigWaterPassMap->Get(10, 0));
}

TEST_F(TerrainPassability, HeightSurfacesOnlyInvalidateHeights)
{
    // Taking the box empties it. The result is dropped so that areas dirtied during set-up cannot
    // widen the box checked below.
    m_t.TakeHeightDirtyBox();
    const uint32_t uHash = m_t.HashPassability();
    const Quad q = MakeQuad(3000, 3000, 3300, 3300, 500);
    m_t.ApplyHeightSurfaces(2, q.tri);
    // The quad spans 3000..3300, and the box reaches one tile of 300 units further on each side.
    EXPECT_EQ(m_t.TakeHeightDirtyBox(), (TAV::Box{{2700, 2700}, {3600, 3600}}));
    EXPECT_EQ(m_t.HashPassability(), uHash);
    // Vertex (10, 10) is world (3000, 3000), a corner of the quad; the stored height stays 0
    // despite the surface at 500.
    EXPECT_EQ(H(10, 10), 0);
}

class TerrainPassHash : public TEST::EngineScriptTest {
protected:
    // The reporting switch is global, so it is turned off before the base class finishes; left on,
    // later tests would report their triangles as well.
    void TearDown() override
    {
        ORB::g_bORBUpdateHash.Set(false);
        EngineScriptTest::TearDown();
    }
};

TEST_F(TerrainPassHash, PassTrianglesAreReportedOnlyWhenAsked)
{
    Run("calls = {} function NetUpdateHash(...) calls[#calls + 1] = table.concat({...}, ' ') end");
    Terrain t;
    ASSERT_EQ(t.Init(17, 17), nullptr);
    const TAV::Point tri[3] = {{100, 200, 0}, {900, 250, 0}, {300, 1000, 0}};
    // Remembered to show at the end that no path, including the failing ones, leaves a value on
    // the Lua stack.
    const int nTop = lua_gettop(L);
    t.ApplyPassTriangle(tri, 0xFF, 8);
    EXPECT_EQ(Eval("#calls"), "0");
    ORB::g_bORBUpdateHash.Set(true);
    t.ApplyPassTriangle(tri, 0xFF, 8);
    // The report holds x and y of the three corners without z, then 247, which is 255 less the 8
    // passed as the last argument.
    EXPECT_EQ(Eval("calls[1]"), "pass triangle 100 200 900 250 300 1000 247");
    // A failing or missing script function is reported and otherwise ignored.
    Run("function NetUpdateHash() error('no') end");
    t.ApplyPassTriangle(tri, 0xFF, 8);
    Run("NetUpdateHash = nil");
    t.ApplyPassTriangle(tri, 0xFF, 8);
    EXPECT_EQ(lua_gettop(L), nTop);
}

// A realm on a real flat terrain at 0 with a walkable floor at 100 over world (0..4000, 0..4000).
class TerrainPassabilityOnFloors : public TEST::WorldFixture {
protected:
    // 161 vertices give 160 tiles, or 640 cells per side, so cell 300 exists far from the floor.
    // The floor object has to be placed before the walkable surfaces are initialised and updated,
    // or the update would not find it.
    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_EQ(m_adapter.GetTerrain().Init(161, 161), nullptr);
        m_adapter.GetTerrain().ClearAll();
        m_realm.m_pTerrain = &m_adapter;
        Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(30);
        ORB::ClassRecord* pClass = MakeClass("Floor", 0, ORB::efWalkable | ORB::efVisible);
        const int z = 100;
        m_entity.AddWalkTriangle({-2000, -2000, z}, {2000, -2000, z}, {2000, 2000, z}, 4000);
        m_entity.AddWalkTriangle({-2000, -2000, z}, {2000, 2000, z}, {-2000, 2000, z}, 4000);
        pClass->m_pEntity = m_entity.Get();
        Make(pClass, TAV::Point(2000, 2000, 0));
        ORB::WalkableSurfaces::Init(&m_realm);
        ORB::WalkableSurfaces::Update();
    }
    // The surfaces are shut down while the realm still has its terrain. The realm is then given
    // the empty terrain, since m_adapter belongs to this fixture and must not be used by the base
    // class teardown.
    void TearDown() override
    {
        ORB::WalkableSurfaces::Done();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(0);
        WorldFixture::TearDown();
    }

    ORB::TerrainAdapter m_adapter;
    TEST::CodeEntity m_entity{"Floor"};
};

TEST_F(TerrainPassabilityOnFloors, CellsNearFloorsTestTheWalkableHeights)
{
    Terrain& t = m_adapter.GetTerrain();
    // The rebuild comes after the floors are registered, because it consults their heights for
    // nearby cells.
    t.RecomputePassability(TAV::Box{{0, 0}, {t.GetMapWidth(), t.GetMapHeight()}});
    const struct {
        int x, y;
        bool bPassable, bRoad;
    } cells[] = {
        {20, 20, true, true},    // on the floor: its corner reports the floor
        // The floor's edge: a step of 100 * 5 / 7 beyond heightDiff (60); the corner on the
        // floor marks the road anyway.
        {53, 20, false, true},
        {54, 20, true, false},   // beside the floor, on the ground
        {300, 300, true, false}, // far away: the plain terrain test
    };
    // Cell 53 spans x 3975..4050 and so straddles the floor's edge at 4000; its step of about 71
    // exceeds 60. Cell 54 starts at 4050, already clear of the floor.
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(t.IsPassableCell(3, c.x, c.y), c.bPassable);
        EXPECT_EQ(t.m_pRoadMap->Get(c.x, c.y), c.bRoad);
    }
}

TEST(TerrainSpans, EdgesCoverEveryCellTheTriangleTouches)
{
    // The exact x range of the triangle within the closed strip of each row, taken to cells;
    // the rasteriser's integer crossings may differ only where a boundary lies within one unit
    // of a cell border.
    std::mt19937 random(5);
    const int c = 75;
    for (int nCase = 0; nCase < 300; ++nCase) {
        TAV::Point tri[3];
        for (TAV::Point& p : tri)
            p = TAV::Point{int(random() % 6000), int(random() % 6000), 0};
        const int r0 = std::min({tri[0].y, tri[1].y, tri[2].y}) / c;
        const int r1 = std::max({tri[0].y, tri[1].y, tri[2].y}) / c;
        // The three edges widen the same rows, so the rows are reset once per triangle and before
        // the first edge.
        ORB::ResetSpanRows(r0, r1 + 1);
        ORB::RasterizeEdge(tri[0], tri[1], c);
        ORB::RasterizeEdge(tri[0], tri[2], c);
        ORB::RasterizeEdge(tri[1], tri[2], c);
        for (int r = r0; r <= r1; ++r) {
            // The strip is closed at both ends: a corner at y = 75 counts for row 0 and for row 1.
            const double yLo = r * c, yHi = (r + 1) * c;
            double xMin = 1e30, xMax = -1e30;
            for (int k = 0; k < 3; ++k) {
                const TAV::Point& a = tri[k];
                const TAV::Point& b = tri[(k + 1) % 3];
                if (a.y >= yLo && a.y <= yHi) {
                    xMin = std::min(xMin, double(a.x));
                    xMax = std::max(xMax, double(a.x));
                }
                // A negative product means the edge's ends lie strictly on opposite sides of the
                // boundary. That leaves out horizontal edges, so the division below cannot be by
                // zero.
                for (double yb : {yLo, yHi})
                    if ((a.y - yb) * (b.y - yb) < 0) {
                        const double x = a.x + (yb - a.y) * (b.x - a.x) / (b.y - a.y);
                        xMin = std::min(xMin, x);
                        xMax = std::max(xMax, x);
                    }
            }
            const ORB::SpanRow* pRow = ORB::GetSpanRow(r);
            ASSERT_NE(pRow, nullptr);
            SCOPED_TRACE(testing::Message() << "case " << nCase << " row " << r);
            // Accepts the cell of x itself or of a point one unit away. For x = 149.6 the exact
            // cell is 1, and 2 is accepted too because 150.6 falls in it.
            auto Near = [&](int nCell, double x) {
                const int nExact = int(std::floor(x)) / c;
                return nCell == nExact || (nCell == int(std::floor(x + 1)) / c) || nCell == int(std::ceil(x - 1)) / c;
            };
            EXPECT_TRUE(Near(pRow->m_nMinX, xMin)) << pRow->m_nMinX << " vs " << xMin;
            EXPECT_TRUE(Near(pRow->m_nMaxX, xMax)) << pRow->m_nMaxX << " vs " << xMax;
        }
    }
}

TEST(TerrainSpans, RowsOutsideTheTableAreSkipped)
{
    EXPECT_EQ(ORB::GetSpanRow(-1), nullptr);
    EXPECT_EQ(ORB::GetSpanRow(ORB::kSpanRows), nullptr);
    // The range overshoots the table at both ends, and the reset must clip it to the rows that
    // exist.
    ORB::ResetSpanRows(-5, ORB::kSpanRows + 5);
    // The edge starts far above row 0 and ends far below the last row, so the rasteriser has to
    // skip the rows outside and still place x correctly inside.
    ORB::RasterizeEdge(TAV::Point{0, -100000, 0}, TAV::Point{100 * 75, 100000000, 0}, 75);
    const ORB::SpanRow* pLast = ORB::GetSpanRow(ORB::kSpanRows - 1);
    // A minimum no larger than the maximum means the row holds a span, so the edge was followed
    // down to the table's last row.
    EXPECT_LE(pLast->m_nMinX, pLast->m_nMaxX);
    // At y = 0 the edge has covered 100000 of its 100100000 units in y, so x is about 7.5, which
    // is in cell 0.
    EXPECT_LE(ORB::GetSpanRow(0)->m_nMinX, 1);
}

} // namespace
