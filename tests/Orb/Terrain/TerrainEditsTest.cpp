// Tests of the terrain edits: water bodies against plain searches, operations, type painting and its slope limit, ramps, circles, the neighbour-difference filter and forced-map brushes.
#include "Orb/Terrain/Terrain.h"

#include "Orb/Script/luaConfigVars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "support/TerrainCells.h"

namespace {

using ORB::Terrain;

// A 33 x 33 vertex terrain (17 x 17 water cells, 32 x 32 type tiles), flat at 0 and dry.
class TerrainEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_t.Init(33, 33), nullptr);
        m_t.ClearAll();
    }
    uint16_t& H(int x, int y) { return m_t.m_pHeightMap[y * m_t.GetHMapWidth() + x]; }
    uint16_t& W(int x, int y) { return m_t.m_pWaterHeightMap[y * m_t.GetWMapWidth() + x]; }
    uint8_t& Type(int x, int y) { return m_t.m_pTypeMap[y * m_t.GetTMapWidth() + x]; }
    uint8_t& Shown(int x, int y) { return m_t.m_pEffectiveTypeMap[y * m_t.GetTMapWidth() + x]; }
    // The types and shown types expected at cells.
    void ExpectTypes(std::initializer_list<TEST::CellValue> cells)
    {
        TEST::ExpectCells(m_t.m_pTypeMap, m_t.GetTMapWidth(), cells, "type");
    }
    void ExpectShown(std::initializer_list<TEST::CellValue> cells)
    {
        TEST::ExpectCells(m_t.m_pEffectiveTypeMap, m_t.GetTMapWidth(), cells, "shown type");
    }
    std::vector<uint16_t> Water() const
    {
        return std::vector<uint16_t>(m_t.m_pWaterHeightMap, m_t.m_pWaterHeightMap + m_t.GetWMapWidth() * m_t.GetWMapHeight());
    }
    // Ground 400 with a basin at 100 under the corners of water cells 4..8 on both axes.
    void MakeBasin()
    {
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                H(x, y) = (x >= 8 && x <= 16 && y >= 8 && y <= 16) ? 100 : 400;
    }

    Terrain m_t;
};

TEST_F(TerrainEdits, FloodFillTakesTheBasinAndItsRim)
{
    MakeBasin();
    TAV::Box touched;
    EXPECT_EQ(m_t.FloodFillWater(TAV::Point{6 * 600, 6 * 600}, &touched, 1000, 150), 49);
    EXPECT_EQ(touched, (TAV::Box{{3 * 600, 3 * 600}, {10 * 600, 10 * 600}}));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            EXPECT_EQ(W(x, y), (x >= 3 && x <= 9 && y >= 3 && y <= 9) ? 150 : 0) << x << ", " << y;

    // Below the ground at the start: nothing.
    const std::vector<uint16_t> before = Water();
    EXPECT_EQ(m_t.FloodFillWater(TAV::Point{1, 1}, &touched, 1000, 399), 0);
    EXPECT_EQ(touched, (TAV::Box{{0, 0}, {600, 600}}));
    // Outside the water map: nothing either.
    EXPECT_EQ(m_t.FloodFillWater(TAV::Point{-5000, 100000}, &touched, 1000, 60000), 0);
    EXPECT_EQ(Water(), before);
}

TEST_F(TerrainEdits, FloodFillStopsAtItsLimitKeepingWhatItWrote)
{
    MakeBasin();
    const int n = m_t.FloodFillWater(TAV::Point{6 * 600, 6 * 600}, nullptr, 5, 150);
    EXPECT_GE(n, 5);
    EXPECT_LT(n, 49);
    const std::vector<uint16_t> w = Water();
    EXPECT_EQ(int(std::count(w.begin(), w.end(), uint16_t(150))), n);
}

TEST_F(TerrainEdits, FloodFillAndRemovalMatchPlainSearchesOnRandomGround)
{
    std::mt19937 random(3);
    const int wW = m_t.GetWMapWidth(), wH = m_t.GetWMapHeight();
    for (int nCase = 0; nCase < 40; ++nCase) {
        SCOPED_TRACE(nCase);
        for (int i = 0; i < 33 * 33; ++i)
            m_t.m_pHeightMap[i] = uint16_t(random() % 200);
        std::fill(m_t.m_pWaterHeightMap, m_t.m_pWaterHeightMap + wW * wH, 0);
        const uint16_t uLevel = uint16_t(50 + random() % 150);
        const TAV::Point start{int(random() % 9600), int(random() % 9600)};
        if (m_t.GetHeight(start) > uLevel)
            continue;
        // Cells 8-connected through corners below the level, then every neighbour of them.
        std::vector<char> body(size_t(wW * wH), 0), wet(size_t(wW * wH), 0);
        std::deque<std::pair<int, int>> open{{start.x / 600, start.y / 600}};
        body[size_t(start.y / 600 * wW + start.x / 600)] = 1;
        while (!open.empty()) {
            const auto [x, y] = open.front();
            open.pop_front();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= wW || ny >= wH)
                        continue;
                    wet[size_t(ny * wW + nx)] = 1;
                    if (!body[size_t(ny * wW + nx)] && m_t.GetHeight(TAV::Point{nx * 600, ny * 600}) < uLevel) {
                        body[size_t(ny * wW + nx)] = 1;
                        open.push_back({nx, ny});
                    }
                }
        }
        wet[size_t(start.y / 600 * wW + start.x / 600)] = 1;
        const int nFilled = m_t.FloodFillWater(start, nullptr, wW * wH, uLevel);
        EXPECT_EQ(nFilled, int(std::count(wet.begin(), wet.end(), 1)));
        for (int i = 0; i < wW * wH; ++i)
            ASSERT_EQ(m_t.m_pWaterHeightMap[i], wet[size_t(i)] ? uLevel : 0) << i;

        // Removal clears the 4-connected cells of the start's level only.
        for (int i = 0; i < wW * wH; ++i)
            if (random() % 4 == 0)
                m_t.m_pWaterHeightMap[i] = uint16_t(uLevel + 1);
        std::fill(m_t.m_pHeightMap, m_t.m_pHeightMap + 33 * 33, 0);
        const std::vector<uint16_t> before = Water();
        const int sx = start.x / 600, sy = start.y / 600;
        const uint16_t uStart = before[size_t(sy * wW + sx)];
        std::vector<char> component(size_t(wW * wH), 0);
        open = {{sx, sy}};
        component[size_t(sy * wW + sx)] = 1;
        while (!open.empty()) {
            const auto [x, y] = open.front();
            open.pop_front();
            for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
                if (nx >= 0 && ny >= 0 && nx < wW && ny < wH && !component[size_t(ny * wW + nx)] &&
                    before[size_t(ny * wW + nx)] == uStart) {
                    component[size_t(ny * wW + nx)] = 1;
                    open.push_back({nx, ny});
                }
        }
        EXPECT_EQ(m_t.RemoveWaterBody(start, nullptr, TAV::Box{{0, 0}, {0, 0}}),
                  int(std::count(component.begin(), component.end(), 1)));
        for (int i = 0; i < wW * wH; ++i)
            ASSERT_EQ(m_t.m_pWaterHeightMap[i], component[size_t(i)] ? 0 : before[size_t(i)]) << i;
    }
}

TEST_F(TerrainEdits, RemovalKeepsToItsLevelAndItsBounds)
{
    // Lakes of level 150 (cells 2..5) and 160 (cells 6..9) side by side in row 4.
    for (int x = 2; x < 10; ++x)
        W(x, 4) = x < 6 ? 150 : 160;
    TAV::Box removed;
    EXPECT_EQ(m_t.RemoveWaterBody(TAV::Point{3 * 600, 4 * 600}, &removed, TAV::Box{{0, 0}, {0, 0}}), 4);
    EXPECT_EQ(removed, (TAV::Box{{2 * 600, 4 * 600}, {6 * 600, 5 * 600}}));
    EXPECT_EQ(W(5, 4), 0);
    EXPECT_EQ(W(6, 4), 160);
    // A dry cell, and a start outside the bounds.
    EXPECT_EQ(m_t.RemoveWaterBody(TAV::Point{0, 0}, &removed, TAV::Box{{0, 0}, {0, 0}}), 0);
    EXPECT_EQ(m_t.RemoveWaterBody(TAV::Point{7 * 600, 4 * 600}, &removed, TAV::Box{{0, 0}, {1200, 1200}}), 0);
    // Bounds reaching past the map stay inside it; only the bounded part goes.
    EXPECT_EQ(m_t.RemoveWaterBody(TAV::Point{9 * 600, 4 * 600}, &removed, TAV::Box{{8 * 600, 0}, {99999, 99999}}), 2);
    EXPECT_EQ(W(7, 4), 160);
}

// Each cell of a body is taken once however wide the body is: the removal is linear in it.
TEST(TerrainWaterBody, RemovalVisitsEachCellOnce)
{
    Terrain t;
    ASSERT_EQ(t.Init(129, 129), nullptr);  // 65 x 65 water cells
    t.ClearAll();
    const int wW = t.GetWMapWidth();
    const struct {
        const char* szShape;
        int nSide;
        bool bComb;  // every other column of the square dry below its last row: one winding body
    } cases[] = {{"one cell", 1, false}, {"8 x 8", 8, false}, {"64 x 64", 64, false}, {"64 x 64 comb", 64, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szShape);
        int nCells = 0;
        for (int y = 0; y < c.nSide; ++y)
            for (int x = 0; x < c.nSide; ++x)
                if (!c.bComb || x % 2 == 0 || y == c.nSide - 1) {
                    t.m_pWaterHeightMap[y * wW + x] = 150;
                    ++nCells;
                }
        TAV::Box removed;
        ASSERT_EQ(t.RemoveWaterBody(TAV::Point{0, 0}, &removed, TAV::Box{{0, 0}, {0, 0}}), nCells);
        ASSERT_EQ(t.m_nWaterCellsVisited, nCells);
        EXPECT_EQ(removed, (TAV::Box{{0, 0}, {c.nSide * 600, c.nSide * 600}}));
        EXPECT_EQ(std::count(t.m_pWaterHeightMap, t.m_pWaterHeightMap + wW * t.GetWMapHeight(), 0),
                  wW * t.GetWMapHeight());
    }
}

// A start far outside the map reports its own cell, whose far edge lies past the int32 range.
TEST_F(TerrainEdits, StartsOutsideTheMapReportTheirCellSaturated)
{
    W(3, 3) = 150;
    const std::vector<uint16_t> before = Water();
    const struct {
        TAV::Point p;
        TAV::Box expected;
    } cases[] = {
        {{INT_MAX, INT_MAX}, {{3579139 * 600, 3579139 * 600}, {INT_MAX, INT_MAX}}},
        {{INT_MIN, INT_MIN}, {{-3579139 * 600, -3579139 * 600}, {-3579138 * 600, -3579138 * 600}}},
        {{INT_MAX, 0}, {{3579139 * 600, 0}, {INT_MAX, 600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y);
        TAV::Box removed, touched;
        EXPECT_EQ(m_t.RemoveWaterBody(c.p, &removed, TAV::Box{{0, 0}, {0, 0}}), 0);
        EXPECT_EQ(removed, c.expected);
        EXPECT_EQ(m_t.FloodFillWater(c.p, &touched, 1000, 60000), 0);
        EXPECT_EQ(touched, c.expected);
    }
    EXPECT_EQ(Water(), before);
}

TEST_F(TerrainEdits, AnOperationRaisingPartOfALakeLeavesThatPartDry)
{
    MakeBasin();
    m_t.FloodFillWater(TAV::Point{6 * 600, 6 * 600}, nullptr, 1000, 150);
    struct Raise final : ORB::TTerrainOperation {
        Terrain* m_pTerrain;
        void Apply() override
        {
            for (int y = 0; y < 33; ++y)
                for (int x = 8; x <= 12; ++x)
                    m_pTerrain->m_pHeightMap[y * 33 + x] = 300;
        }
    } raise;
    raise.m_pTerrain = &m_t;
    TAV::Box box{{1800, 1800}, {6000, 6000}};
    const TAV::Box result = m_t.ApplyOperation(&raise, &box);
    EXPECT_EQ(result, box);
    EXPECT_EQ(result, (TAV::Box{{3 * 600, 3 * 600}, {10 * 600, 10 * 600}}));
    const struct {
        int x, level;
    } cells[] = {{3, 0}, {4, 0}, {5, 0}, {6, 150}, {7, 150}, {8, 150}, {9, 150}, {10, 0}};
    for (const auto& c : cells)
        EXPECT_EQ(W(c.x, 6), c.level) << c.x;
}

TEST_F(TerrainEdits, SlopeLimitAllowsNinetyTwoUnitsButNotNinetyThree)
{
    ASSERT_EQ(int(ORB::g_nApplyTypeMaxSlope), 30);
    for (const auto& [nDiff, bPainted] : {std::pair{92, true}, {93, false}}) {
        SCOPED_TRACE(nDiff);
        H(6, 6) = uint16_t(nDiff);
        Shown(5, 5) = 0;
        m_t.ApplyTypeWithSlopeLimit(5, 5, 5, 7);
        EXPECT_EQ(Shown(5, 5), bPainted ? 7 : 0);
    }
    // Rows and columns beyond the type map are not written.
    const std::vector<uint8_t> before(m_t.m_pEffectiveTypeMap, m_t.m_pEffectiveTypeMap + 33 * 33);
    m_t.ApplyTypeWithSlopeLimit(32, 0, 40, 9);
    m_t.ApplyTypeWithSlopeLimit(-1, 0, 40, 9);
    m_t.ApplyTypeWithSlopeLimit(3, 32, 40, 9);
    EXPECT_EQ(std::vector<uint8_t>(m_t.m_pEffectiveTypeMap, m_t.m_pEffectiveTypeMap + 33 * 33), before);
}

TEST_F(TerrainEdits, TypeSurfacesPaintTheShownMapAndRestoreItFromTheBase)
{
    std::fill(m_t.m_pTypeMap, m_t.m_pTypeMap + 32 * 32, 2);
    std::fill(m_t.m_pEffectiveTypeMap, m_t.m_pEffectiveTypeMap + 32 * 32, 2);
    const TAV::Point tris[2][3] = {{{1200, 1200}, {3000, 1200}, {3000, 3000}}, {{1200, 1200}, {3000, 3000}, {1200, 3000}}};
    const uint8_t types[2] = {5, 5};
    m_t.ApplyTypeSurfaces(2, tris, types, false);
    EXPECT_EQ(Shown(6, 6), 5);
    EXPECT_EQ(Type(6, 6), 2);
    EXPECT_EQ(Shown(1, 1), 2);
    EXPECT_EQ(Shown(20, 20), 2);
    EXPECT_FALSE(m_t.TakeTypeDirtyBox().IsEmpty());
    m_t.ApplyTypeSurfaces(2, tris, types, true);
    EXPECT_EQ(Shown(6, 6), 2);

    // Triangles far outside the map write nothing.
    const TAV::Point far[1][3] = {{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, -1000000}}};
    m_t.ApplyTypeSurfaces(1, far, types, false);
    EXPECT_EQ(std::count(m_t.m_pEffectiveTypeMap, m_t.m_pEffectiveTypeMap + 32 * 32, 5), 0);
}

TEST_F(TerrainEdits, TypeCirclesPaintBothMapsAndTheSlopeChoosesTheType)
{
    m_t.SetTypeCircle(450, 3000, 3000, 4);
    // Tiles are measured from their corner to the point half a tile further.
    ExpectTypes({{10, 10, 4}, {11, 11, 4}, {9, 10, 0}, {12, 10, 0}});
    ExpectShown({{10, 10, 4}, {12, 10, 0}});

    // Flat on the left, a 75-degree cliff (1120 per 300 units) on the right.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            H(x, y) = uint16_t(x < 16 ? 0 : (x - 16) * 1120);
    m_t.SetTypeCircleBySlope(300, 1500, 3000, 1, 2);
    m_t.SetTypeCircleBySlope(300, 7500, 3000, 1, 2);
    EXPECT_EQ(Type(5, 10), 1);
    EXPECT_EQ(Shown(5, 10), 1);
    EXPECT_EQ(Type(25, 10), 2);
    // Circles far outside clamp to the map.
    m_t.SetTypeCircle(100, INT32_MAX - 10, INT32_MIN + 10, 6);
    EXPECT_EQ(Type(31, 0), 0);
}

TEST_F(TerrainEdits, RemapReplacesTypesInBothMapsAndTheBaseLayer)
{
    Type(1, 1) = 3;
    Shown(1, 1) = 3;
    Type(2, 2) = 4;
    m_t.m_nBaseLayer = 3;
    m_t.RemapTypes({{3, 8}, {9, 1}});
    EXPECT_EQ(Type(1, 1), 8);
    EXPECT_EQ(Shown(1, 1), 8);
    EXPECT_EQ(Type(2, 2), 4);
    EXPECT_EQ(Type(0, 0), 0);
    EXPECT_EQ(m_t.GetBaseLayer(), 8);
}

TEST_F(TerrainEdits, RampsFollowThePlaneAndClampToTheMap)
{
    // z = x / 10 over the triangle.
    const TAV::Point tri[3] = {{0, 0, 0}, {9600, 0, 960}, {0, 9600, 0}};
    m_t.SetHeightRamp(tri, 0);
    EXPECT_EQ(H(10, 5), 0);
    EXPECT_FALSE(m_t.TakeHeightDirtyBox().IsEmpty());
    m_t.SetHeightRamp(tri, 1);
    for (const auto& [c, r] : {std::pair{10, 5}, {20, 2}, {3, 20}})
        EXPECT_NEAR(H(c, r), 30 * c, 1) << c << ", " << r;
    EXPECT_EQ(H(30, 30), 0);

    const TAV::Point high[3] = {{0, 0, 10000000}, {9600, 0, 10000000}, {0, 9600, 10000000}};
    m_t.SetHeightRamp(high, 1);
    EXPECT_EQ(H(5, 5), 65535);
    const TAV::Point low[3] = {{0, 0, -500}, {9600, 0, -500}, {0, 9600, -500}};
    m_t.SetHeightRamp(low, 1);
    EXPECT_EQ(H(5, 5), 0);

    // Far outside: nothing is written beyond the map.
    std::fill(m_t.m_pHeightMap, m_t.m_pHeightMap + Terrain::kHeightBufferBytes / 2, 7);
    const TAV::Point far[3] = {{-9000000, 0, 100}, {9000000, 0, 100}, {0, 9000000, 100}};
    m_t.SetHeightRamp(far, 1);
    EXPECT_TRUE(std::all_of(m_t.m_pHeightMap + 33 * 33, m_t.m_pHeightMap + Terrain::kHeightBufferBytes / 2,
                            [](uint16_t v) { return v == 7; }));
}

TEST_F(TerrainEdits, VertexCirclesSetTheInnerDiscAndFallOffLinearly)
{
    const struct {
        int R, r;
        int nDistVertex;  // vertex column at row 10 whose height is checked
        int nExpected;
    } cases[] = {
        {900, 300, 11, 500},  // exactly at r: the value
        // Single-precision 1/600 is a little below it and the product is truncated: the band
        // ends one short of the old height.
        {900, 300, 13, 249},
        {900, 300, 12, 374},  // halfway between the radii
        {901, 300, 14, 250},  // outside R: unchanged
        {601, 600, 12, 500},  // r = R - 1: no division by zero
        {300, 600, 12, 500},  // R <= r: only the inner disc
        {300, 600, 13, 250},
        // An inner radius far below 0 (a script's INT_MIN): its square covers the whole window.
        {900, INT_MIN, 14, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.R << " " << c.r << " " << c.nDistVertex);
        std::fill(m_t.m_pHeightMap, m_t.m_pHeightMap + 33 * 33, 250);
        m_t.SetVertexGridCircle(c.R, m_t.m_pHeightMap, 33, 3000, 3000, c.r, 500);
        EXPECT_EQ(H(c.nDistVertex, 10), c.nExpected);
        EXPECT_EQ(H(10, 10), 500);
    }
}

TEST(TerrainNeighbourDiff, InverseRestoresTheInputAlsoWhenDifferencesWrap)
{
    std::mt19937 random(9);
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {33, 33}, {1, 9}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        std::vector<int16_t> v(size_t(w * h));
        for (int16_t& x : v)
            x = int16_t(random());
        v[0] = INT16_MIN;
        const std::vector<int16_t> original = v;
        ORB::ApplyNeighbourDiff16(v.data(), w, h, false);
        if (w > 1) {
            EXPECT_NE(v, original);
        }
        ORB::ApplyNeighbourDiff16(v.data(), w, h, true);
        EXPECT_EQ(v, original);
    }
    // The forward transform on a row: differences to the right neighbour, the last kept.
    int16_t row[3] = {5, 3, 10};
    ORB::ApplyNeighbourDiff16(row, 3, 1, false);
    EXPECT_EQ(row[0], 2);
    EXPECT_EQ(row[1], -7);
    EXPECT_EQ(row[2], 10);
}

TEST_F(TerrainEdits, PredictionFilterRoundTripsBothHeightMaps)
{
    std::mt19937 random(1);
    for (int i = 0; i < 33 * 33; ++i)
        m_t.m_pHeightMap[i] = uint16_t(random());
    for (int i = 0; i < 17 * 17; ++i)
        m_t.m_pWaterHeightMap[i] = uint16_t(random());
    const std::vector<uint16_t> h(m_t.m_pHeightMap, m_t.m_pHeightMap + 33 * 33), w = Water();
    m_t.PredictionFilter(false);
    EXPECT_NE(Water(), w);
    m_t.PredictionFilter(true);
    EXPECT_EQ(std::vector<uint16_t>(m_t.m_pHeightMap, m_t.m_pHeightMap + 33 * 33), h);
    EXPECT_EQ(Water(), w);
}

TEST_F(TerrainEdits, ForcedBrushesFillDiscsAndClearByMask)
{
    m_t.SetForcePassCircle(true, TAV::Point{3000, 3000}, 300);
    const ORB::PassGrid& fp = *m_t.m_pForcePassMap;
    EXPECT_TRUE(fp.Get(40, 40));
    EXPECT_TRUE(fp.Get(44, 40));
    EXPECT_FALSE(fp.Get(45, 40));
    EXPECT_TRUE(fp.Get(36, 40));
    EXPECT_FALSE(fp.Get(35, 40));
    EXPECT_FALSE(fp.Get(40, 45));
    EXPECT_FALSE(m_t.GetPassDirtyBox().IsEmpty());
    m_t.SetForceImpassCircle(true, TAV::Point{-100000, 50}, 100);
    EXPECT_FALSE(m_t.m_pForceImpassMap->Get(0, 0));

    // The eraser: cells with a positive mask value in the box's range.
    std::vector<float> mask(128 * 128, 0.0f);
    mask[40 * 128 + 40] = 1.0f;
    mask[40 * 128 + 41] = -1.0f;
    m_t.ForcePassableByMask(TAV::Box{{2900, 2900}, {3100, 3100}}, mask.data(), 128);
    EXPECT_FALSE(fp.Get(40, 40));
    EXPECT_TRUE(fp.Get(41, 40));
}

TEST_F(TerrainEdits, GuardingAreaBlocksTheOuterCells)
{
    m_t.CreateImpassableGuardingArea();
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(m_t.IsPassableCell(1, 0, i));
        EXPECT_FALSE(m_t.IsPassableCell(1, 127, i));
        EXPECT_FALSE(m_t.IsPassableCell(2, i, 0));
        EXPECT_FALSE(m_t.IsPassableCell(2, i, 127));
    }
    EXPECT_TRUE(m_t.IsPassableCell(3, 1, 1));
}

} // namespace
