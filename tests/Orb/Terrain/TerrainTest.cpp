// Tests of the terrain model: sizes, height sampling against a barycentric reference, normals, area statistics, dirty boxes, pass queries, scaling and persistence.
#include "Orb/Terrain/Terrain.h"

#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

using ORB::Terrain;

// The exact height of the split cell by barycentric weights, rounded down.
int ReferenceHeight(const TAV::Point& p, int d, const uint16_t* pGrid, int gw, int gh)
{
    // Points off the map are pulled to its edge first, so the reference accepts the same outside
    // points as GetHeight. With d 300 and gw 129, x stays within 0..38400.
    const double x = std::min(std::max(p.x, 0), d * (gw - 1)), y = std::min(std::max(p.y, 0), d * (gh - 1));
    // The cell index stops at gw - 2 so that the neighbour at cx + 1 exists. At x = 38400 the
    // division gives 128, the index becomes 127 and u becomes 1, which reads the last vertex
    // exactly.
    const int cx = std::min(int(x) / d, gw - 2), cy = std::min(int(y) / d, gh - 2);
    const double u = (x - cx * d) / d, v = (y - cy * d) / d;
    // Heights are stored row by row: the next index is one step in x, and gw further on is one
    // step in y.
    const double h00 = pGrid[cy * gw + cx], h10 = pGrid[cy * gw + cx + 1];
    const double h01 = pGrid[(cy + 1) * gw + cx], h11 = pGrid[(cy + 1) * gw + cx + 1];
    // Lower-left triangle (00, 11, 01) when u <= v, else (00, 10, 11).
    const double h = u <= v ? h00 * (1 - v) + h11 * u + h01 * (v - u) : h00 * (1 - u) + h11 * v + h10 * (u - v);
    // Thirds and the like are inexact in doubles, so a height that is exactly whole may come out a
    // hair below it. The small addition keeps floor from dropping such a result by one.
    return int(std::floor(h + 1e-9));
}

// Base fixture: a square terrain of 129 vertices a side, which is 128 tiles of 300 units or 38400
// units. Its water map has 65 points a side, 600 units apart.
class TerrainTest : public ::testing::Test {
protected:
    // Init returns null on success and an error text otherwise. The fatal assertion keeps the test
    // body from running on a terrain without maps.
    void SetUp() override { ASSERT_EQ(m_Terrain.Init(129, 129), nullptr); }

    // Fills the ground with repeatable noise over the full 16-bit range and sets the water to 0,
    // which cannot be above unsigned ground heights. Neighbouring vertices may differ by tens of
    // thousands, so a wrong triangle or weight shows up clearly.
    void FillHeights(uint32_t uSeed)
    {
        std::mt19937 random(uSeed);
        for (int i = 0; i < 129 * 129; ++i)
            m_Terrain.m_pHeightMap[i] = uint16_t(random());
        for (int i = 0; i < 65 * 65; ++i)
            m_Terrain.m_pWaterHeightMap[i] = 0;
    }

    Terrain m_Terrain;
};

TEST(TerrainSizes, FollowTheVertexCount)
{
    const struct {
        // For 513 vertices: 512 tiles, 512 * 300 = 153600 units, 512 / 2 + 1 = 257 water points,
        // 512 * 4 = 2048 pass cells and 256 ocean cells. The side of 17 is the exception for the
        // ocean grid: it is 64 wide, although half of its 16 tiles would be 8.
        int nSide, nUnits, nTiles, nWater, nPass, nOcean;
    } cases[] = {{513, 153600, 512, 257, 2048, 256}, {1025, 307200, 1024, 513, 4096, 512},
                 {129, 38400, 128, 65, 512, 64}, {17, 4800, 16, 9, 64, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSide);
        Terrain t;
        ASSERT_EQ(t.Init(c.nSide, c.nSide), nullptr);
        EXPECT_EQ(t.GetMapWidth(), c.nUnits);
        EXPECT_EQ(t.GetMapHeight(), c.nUnits);
        EXPECT_EQ(t.GetTMapWidth(), c.nTiles);
        EXPECT_EQ(t.GetWMapWidth(), c.nWater);
        EXPECT_EQ(t.GetPMapWidth(), c.nPass);
        EXPECT_EQ(t.m_pLandPassMap->m_nWidth, uint32_t(c.nPass));
        EXPECT_EQ(t.m_pOceanWaterMap->m_nWidth, uint32_t(c.nOcean));
        EXPECT_EQ(t.m_PassBounds, (TAV::Box{{0, 0}, {c.nPass, c.nPass}}));
    }
}

TEST(TerrainSizes, InitRefusesSidesOutsideTheRule)
{
    Terrain t;
    // A valid, non-square terrain comes first, so the loop can show that a refused Init leaves the
    // earlier sizes and maps in place.
    ASSERT_EQ(t.Init(33, 65), nullptr);
    // 1041 and -15 are one more than a multiple of 16, like the accepted 17 and 33, so they are
    // refused for their range; 16 and 18 lie just beside a valid side. The pair with 514 shows
    // that the height is checked as well as the width.
    for (auto [w, h] : {std::pair{0, 33}, {16, 33}, {18, 33}, {1041, 33}, {33, 514}, {-15, 33}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        // This compares pointers, not text: Init has to return this very constant.
        EXPECT_EQ(t.Init(w, h), ORB::g_szErrTerrainSize);
        EXPECT_EQ(t.GetHMapWidth(), 33);
        EXPECT_EQ(t.GetHMapHeight(), 65);
        EXPECT_NE(t.m_pRoadMap, nullptr);
    }
}

TEST(TerrainSizes, ANewTerrainTakesTheNextSerial)
{
    // The order of the two declarations matters, since the serial is taken on construction. Init
    // is not needed for it.
    Terrain a;
    Terrain b;
    EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
}

TEST_F(TerrainTest, SampleHeightMapSplitsTheCellAlongItsDiagonal)
{
    uint16_t grid[4] = {0, 300, 0, 300};  // H00, H10, H01, H11
    // Here u = 2/3 and v = 1/3, so the point is in the triangle of H00, H10 and H11: 0 * 1/3 + 300
    // * 1/3 + 300 * 1/3 = 200. These four heights form one plane, so only the random heights below
    // can tell which diagonal splits the cell.
    EXPECT_EQ(ORB::SampleHeightMap({200, 100}, 300, grid, 2, 2), 200);
    FillHeights(1);
    const uint16_t* pH = m_Terrain.m_pHeightMap;
    // On a vertex the sample must be the stored height itself, and a point off the map must read
    // the nearest edge vertex. Vertex 128 ends the first row.
    const struct {
        TAV::Point p;
        int nVertex;
    } edges[] = {{{0, 0}, 0}, {{-500, -7}, 0}, {{38400, 38400}, 129 * 129 - 1}, {{99999, 99999}, 129 * 129 - 1},
                 {{300, 0}, 1}, {{38400, 0}, 128}};
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << e.p.x << "," << e.p.y);
        EXPECT_EQ(m_Terrain.GetHeight(e.p), pH[e.nVertex]);
    }
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        // Coordinates run from -800 to 39199, so some samples fall past each side of the map. The
        // cast comes before the subtraction because the generator's numbers are unsigned and would
        // wrap below zero.
        const TAV::Point p{int32_t(random() % 40000) - 800, int32_t(random() % 40000) - 800};
        ASSERT_EQ(m_Terrain.GetHeight(p), ReferenceHeight(p, 300, pH, 129, 129)) << p.x << "," << p.y;
    }
}

TEST_F(TerrainTest, SurfaceHeightIsTheHigherOfGroundAndWater)
{
    std::fill(m_Terrain.m_pHeightMap, m_Terrain.m_pHeightMap + 129 * 129, uint16_t(500));
    std::fill(m_Terrain.m_pWaterHeightMap, m_Terrain.m_pWaterHeightMap + 65 * 65, uint16_t(0));
    m_Terrain.m_pWaterHeightMap[0] = 900;
    EXPECT_EQ(m_Terrain.GetSurfaceHeight({0, 0}), 900);
    EXPECT_TRUE(m_Terrain.IsUnderWater({0, 0}));
    EXPECT_EQ(m_Terrain.GetSurfaceHeight({6000, 6000}), 500);
    EXPECT_FALSE(m_Terrain.IsUnderWater({6000, 6000}));
    // The samples start at 300 - 400 = -100 and go in steps of 150. The corner sample (-100, -100)
    // is outside the circle of 400, but (50, 50) is only 250 away on each axis and lies beside the
    // wet point.
    EXPECT_TRUE(m_Terrain.IsWaterInRange({300, 300}, 400));
    EXPECT_FALSE(m_Terrain.IsWaterInRange({6000, 6000}, 400));
}

TEST_F(TerrainTest, NormalsAreUnitVectorsAgainstTheSlope)
{
    // Heights rise by 100 per vertex in x: 100 units over 300, sampled 50 to each side.
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 129; ++x)
            m_Terrain.m_pHeightMap[y * 129 + x] = uint16_t(x * 100);
    std::fill(m_Terrain.m_pWaterHeightMap, m_Terrain.m_pWaterHeightMap + 65 * 65, uint16_t(0));
    const TAV::Vec3f n = m_Terrain.GetNormal({3000, 3000});
    // The exact heights at x 2950 and 3050 are 983.3 and 1016.7, which truncate to 983 and 1016.
    // The factor 0.01 divides by the 100 units between the two samples, giving -0.33 where the
    // true slope is a third. The sign is negative because the normal leans away from rising
    // ground.
    const float fSlope = -33 * 0.01f;  // hL - hR = -33 (each side truncates)
    const float fLen = std::sqrt(fSlope * fSlope + 1);
    EXPECT_NEAR(n.x, fSlope / fLen, 1e-6);
    EXPECT_NEAR(n.y, 0.0f, 1e-6);
    EXPECT_NEAR(n.z, 1.0f / fLen, 1e-6);
    std::fill(m_Terrain.m_pHeightMap, m_Terrain.m_pHeightMap + 129 * 129, uint16_t(700));
    // With the water at 0 the surface is the ground, so a level map must give a normal pointing
    // straight up.
    const TAV::Vec3f flat = m_Terrain.GetSurfaceNormal({5000, 5000});
    EXPECT_EQ(flat.x, 0.0f);
    EXPECT_EQ(flat.y, 0.0f);
    EXPECT_NEAR(flat.z, 1.0f, 1e-6);
}

TEST_F(TerrainTest, AreaStatisticsSampleEvery150Units)
{
    // Vertex (x, y) holds 10 * x + y, so each sample point has its own height.
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 129; ++x)
            m_Terrain.m_pHeightMap[y * 129 + x] = uint16_t(1000 + 10 * x + y);
    std::fill(m_Terrain.m_pWaterHeightMap, m_Terrain.m_pWaterHeightMap + 65 * 65, uint16_t(0));
    const TAV::Point p{3000, 3000};
    int nMin = -1, nMax = -1, nAvg = -1;
    // The area is half open: from 2850 up to but not including 3150, so only 2850 and 3000 are
    // sampled on each axis. The four heights truncate to 1104, 1109, 1105 and 1110, which gives
    // minimum 1104, maximum 1110 and average 4428 / 4 = 1107.
    m_Terrain.GetAreaHeightStats(150, p, false, &nMin, &nMax, &nAvg);
    const int heights[] = {m_Terrain.GetHeight({2850, 2850}), m_Terrain.GetHeight({3000, 2850}),
                           m_Terrain.GetHeight({2850, 3000}), m_Terrain.GetHeight({3000, 3000})};
    EXPECT_EQ(nMin, *std::min_element(std::begin(heights), std::end(heights)));
    EXPECT_EQ(nMax, *std::max_element(std::begin(heights), std::end(heights)));
    EXPECT_EQ(nAvg, int(float(heights[0] + heights[1] + heights[2] + heights[3]) / 4));
    // A half side of 0 takes no samples, so the minimum keeps its starting value of 100000000. A
    // caller must not take that for a height.
    m_Terrain.GetAreaHeightStats(0, p, true, &nMin, &nMax, &nAvg);
    EXPECT_EQ(nMin, 100000000);
    EXPECT_EQ(nMax, 0);
    EXPECT_EQ(nAvg, 0);
    // Each output pointer may be null.
    m_Terrain.GetAreaHeightStats(300, p, true, nullptr, nullptr, nullptr);
}

// Areas reaching past the map, by a little, by far, and beyond the int32 range: samples past an
// edge read the edge, whatever their number.
class TerrainAreaTest : public TerrainTest {
protected:
    void SetUp() override
    {
        // The base must run first, because Init creates the maps that are filled below.
        TerrainTest::SetUp();
        // Vertex (x, y) holds 1000 + 10 * x + y: lowest at the origin, highest at the far corner.
        for (int y = 0; y < 129; ++y)
            for (int x = 0; x < 129; ++x)
                m_Terrain.m_pHeightMap[y * 129 + x] = uint16_t(1000 + 10 * x + y);
        std::fill(m_Terrain.m_pWaterHeightMap, m_Terrain.m_pWaterHeightMap + 65 * 65, uint16_t(0));
    }
    // Sample by sample as the area is defined, for areas whose samples fit the int32 range.
    void Reference(int nHalf, const TAV::Point& p, int& nMin, int& nMax, int& nAvg, bool& bWater, int nRadius) const
    {
        // The starting values match what GetAreaHeightStats reports for an area without samples.
        // Sums are kept in float here too, so averages can be compared exactly only while the sums
        // are exact.
        float fMin = 100000000.0f, fMax = 0.0f, fSum = 0.0f;
        int nSamples = 0;
        // The bounds are computed in 64 bits because p.y - nHalf may leave the int32 range; the
        // sample itself must still fit, as it is narrowed for GetHeight. The upper end is
        // excluded.
        for (int64_t sy = int64_t(p.y) - nHalf; sy < int64_t(p.y) + nHalf; sy += 150)
            for (int64_t sx = int64_t(p.x) - nHalf; sx < int64_t(p.x) + nHalf; sx += 150) {
                const float t = float(m_Terrain.GetHeight({int32_t(sx), int32_t(sy)}));
                fMin = std::min(fMin, t);
                fMax = std::max(fMax, t);
                fSum += t;
                ++nSamples;
            }
        nMin = int(fMin);
        nMax = int(fMax);
        nAvg = nSamples ? int(fSum / float(nSamples)) : 0;
        bWater = false;
        for (int64_t sx = int64_t(p.x) - nRadius; sx < int64_t(p.x) + nRadius; sx += 150)
            for (int64_t sy = int64_t(p.y) - nRadius; sy < int64_t(p.y) + nRadius; sy += 150) {
                const TAV::Point s{int32_t(sx), int32_t(sy)};
                // The statistics use the whole square, whereas water counts only inside the
                // circle, with its rim included. The distance is taken from the sample's own
                // position, even when its height is read from the map's edge.
                bWater |= (sx - p.x) * (sx - p.x) + (sy - p.y) * (sy - p.y) <= int64_t(nRadius) * nRadius &&
                          m_Terrain.GetHeight(s) < m_Terrain.GetWaterHeight(s);
            }
    }
};

TEST_F(TerrainAreaTest, AreasOverTheEdgesMatchTheSampleWalk)
{
    // Water on the first and the last column of water cells only.
    for (int y = 0; y < 65; ++y) {
        // 3000 is above the highest ground, which is 1000 + 1280 + 128 = 2408, so these columns
        // are under water along their whole length.
        m_Terrain.m_pWaterHeightMap[y * 65] = 3000;
        m_Terrain.m_pWaterHeightMap[y * 65 + 64] = 3000;
    }
    // The first area is inside the map and dry, and the one at (100, 100) straddles the origin.
    // The one at (-5000, -5000) ends before x and y reach 0, so each of its samples reads the
    // corner vertex and its minimum and maximum are both 1000.
    const struct {
        TAV::Point p;
        int nHalf;
    } cases[] = {{{3000, 3000}, 450},   {{100, 100}, 1000},    {{-2000, 5000}, 2100}, {{-2000, 5000}, 1900},
                 {{38000, 38300}, 700}, {{40000, 41000}, 1700}, {{39900, 100}, 1400}, {{-5000, -5000}, 4000},
                 {{45000, 20000}, 5000}};
    // (Few enough samples that the float sums stay exact either way.)
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << " half " << c.nHalf);
        int nMin = 0, nMax = 0, nAvg = 0, nRefMin = 0, nRefMax = 0, nRefAvg = 0;
        bool bRefWater = false;
        Reference(c.nHalf, c.p, nRefMin, nRefMax, nRefAvg, bRefWater, c.nHalf);
        m_Terrain.GetAreaHeightStats(c.nHalf, c.p, false, &nMin, &nMax, &nAvg);
        EXPECT_EQ(nMin, nRefMin);
        EXPECT_EQ(nMax, nRefMax);
        EXPECT_EQ(nAvg, nRefAvg);
        EXPECT_EQ(m_Terrain.IsWaterInRange(c.p, c.nHalf), bRefWater);
    }
}

TEST_F(TerrainAreaTest, FarAndHugeAreasReadTheEdges)
{
    // Water at the origin's cell only.
    m_Terrain.m_pWaterHeightMap[0] = 5000;
    const int nFar = 1000 + 1280 + 128;  // the far corner's vertex
    // Beside INT_MAX the samples are INT_MAX - 400, - 250, - 100 and + 50, and the last would wrap
    // to a large negative number and read the origin. In the third case y runs from -2000 to 1900,
    // so the last row adds 1900 / 300, truncated to 6.
    const struct {
        const char* szName;
        TAV::Point p;
        int nHalf;
        int nMin, nMax;
        bool bWater;
    } cases[] = {
        // Samples past INT_MAX must not wrap round to the origin.
        {"beside INT_MAX", {INT_MAX - 100, INT_MAX - 100}, 300, nFar, nFar, false},
        {"beside INT_MIN", {INT_MIN + 100, INT_MIN + 100}, 300, 1000, 1000, true},
        {"far out, no sample near", {INT_MAX - 100, 0}, 2000, 1000 + 1280, 1000 + 1280 + 6, false},
        {"the whole map and more", {19200, 19200}, 1000000000, 1000, nFar, true},
        // The origin lies beyond INT_MAX from the far corner, but not from a side.
        {"INT_MAX from a far corner", {INT_MAX, INT_MAX}, INT_MAX, 1000, nFar, false},
        {"INT_MAX from a side", {INT_MAX, 19200}, INT_MAX, 1000, nFar, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        int nMin = 0, nMax = 0, nAvg = 0;
        m_Terrain.GetAreaHeightStats(c.nHalf, c.p, false, &nMin, &nMax, &nAvg);
        EXPECT_EQ(nMin, c.nMin);
        EXPECT_EQ(nMax, c.nMax);
        // The average is only held between the extremes. A half side of 1000000000 means over 13
        // million samples on each axis, too many to walk with Reference.
        EXPECT_GE(nAvg, c.nMin);
        EXPECT_LE(nAvg, c.nMax);
        // From the far corner, sample (0, 0) is about 1.41 times INT_MAX away and outside the
        // circle, though still in the square, so the minimum is 1000 while no water is found. From
        // the side, the samples at x 150 are in range for some 800000 units of y each way, which
        // takes in the wet origin.
        EXPECT_EQ(m_Terrain.IsWaterInRange(c.p, c.nHalf), c.bWater);
    }
}

TEST_F(TerrainTest, DirtyBoxesClipToTheMapAndAreTakenOnce)
{
    const TAV::Box whole{{0, 0}, {38400, 38400}};
    EXPECT_EQ(m_Terrain.TakeHeightDirtyBox(), TAV::Box{});
    // A box wholly off the map clips to nothing and must not leave an edge sliver behind.
    m_Terrain.InvalidateHeight({{50000, 50000}, {60000, 60000}});
    EXPECT_EQ(m_Terrain.TakeHeightDirtyBox(), TAV::Box{});
    m_Terrain.InvalidateType({{-100, 38000}, {500, 40000}});
    m_Terrain.InvalidateType({{1000, 1000}, {1200, 1100}});
    // The first box clips to (0, 38000)..(500, 38400). Joining the second gives one bounding box,
    // so the ground between the two counts as dirty as well.
    EXPECT_EQ(m_Terrain.TakeTypeDirtyBox(), (TAV::Box{{-0, 1000}, {1200, 38400}}));
    EXPECT_EQ(m_Terrain.TakeTypeDirtyBox(), TAV::Box{});
    m_Terrain.InvalidatePassability({{10, 10}, {20, 20}});
    // The whole map takes in the smaller box recorded just before.
    m_Terrain.InvalidateAllPassability();
    EXPECT_EQ(m_Terrain.GetPassDirtyBox(), whole);
}

TEST_F(TerrainTest, RestrictBoundsGrowsAndConvertsTheBox)
{
    // The box grows by 900 units on each side, to (100, 1100)..(2000, 3000). In cells the minimum
    // is rounded down and the maximum up: in pass cells of 75 units, 1100 / 75 = 14.7 becomes 14
    // and 2000 / 75 = 26.7 becomes 27, while 3000 / 75 stays 40.
    m_Terrain.RestrictBounds({{1000, 2000}, {1100, 2100}});
    EXPECT_EQ(m_Terrain.m_WorldBounds, (TAV::Box{{100, 1100}, {2000, 3000}}));
    EXPECT_EQ(m_Terrain.m_HeightBounds, (TAV::Box{{0, 3}, {7, 10}}));
    EXPECT_EQ(m_Terrain.m_WaterBounds, (TAV::Box{{0, 1}, {4, 5}}));
    EXPECT_EQ(m_Terrain.m_PassBounds, (TAV::Box{{1, 14}, {27, 40}}));
    // InitBounds drops the restriction and returns to the full map.
    m_Terrain.InitBounds();
    EXPECT_EQ(m_Terrain.m_WorldBounds, (TAV::Box{{0, 0}, {38400, 38400}}));
}

TEST_F(TerrainTest, PassQueriesTestTheRequestedMaps)
{
    // A fresh terrain passes each of these masks, so the difference between the bits shows only
    // after ClearPassMaps, when 4 fails while 1 and 2 still pass.
    const struct {
        int nMask;
        bool bExpected;
    } fresh[] = {{0, true}, {16, true}, {1, true}, {2, true}, {4, true}, {7, true}};
    for (const auto& c : fresh)
        EXPECT_EQ(m_Terrain.IsPassableCell(c.nMask, 3, 3), c.bExpected) << c.nMask;
    m_Terrain.ClearPassMaps();
    EXPECT_FALSE(m_Terrain.IsPassableCell(4, 3, 3));
    EXPECT_TRUE(m_Terrain.IsPassableCell(3, 3, 3));
    // Cells run from 0 to 511, so 512 is the first one outside, and outside is impassable even for
    // a mask that passes inside.
    EXPECT_FALSE(m_Terrain.IsPassableCell(1, 512, 3));
    // -74..-1 truncate to cell 0.
    EXPECT_TRUE(m_Terrain.IsPassable(1, {-74, 0}));
    // -75 is the first coordinate whose division by 75 gives cell -1, which is off the map.
    EXPECT_FALSE(m_Terrain.IsPassable(1, {-75, 0}));
    EXPECT_FALSE(m_Terrain.IsPassableOnWater({100, 100}));
    // Point (100, 100) lies in pass cell (1, 1). Forcing that cell makes it passable for ships
    // although the water map still refuses it.
    m_Terrain.m_pForcePassMap->Set(1, 1, true);
    EXPECT_TRUE(m_Terrain.IsPassableOnWater({100, 100}));
    const uint32_t uBefore = m_Terrain.HashPassability();
    EXPECT_EQ(uBefore, m_Terrain.m_pLandPassMap->Hash() ^ m_Terrain.m_pWideLandPassMap->Hash());
    // One cell changed in just one of the two hashed maps must alter the combined value.
    m_Terrain.m_pLandPassMap->Set(1, 1, false);
    EXPECT_NE(m_Terrain.HashPassability(), uBefore);
}

TEST_F(TerrainTest, OceanCellsComeFromAGridOfWords)
{
    std::vector<int32_t> cells(64 * 64, 0);
    cells[2 * 64 + 3] = 1;
    // As a float this word equals zero, so the cell is set only because the conversion tests the
    // raw bits for nonzero.
    cells[5 * 64 + 0] = int32_t(0x80000000u);  // a float -0.0 counts
    m_Terrain.SetOceanWaterFromGrid(cells.data(), 64);
    // An ocean cell is 38400 / 64 = 600 units wide, so x 1810 falls in column 3 and y 1200 in row
    // 2.
    EXPECT_TRUE(m_Terrain.IsOceanWaterCell(3 * 600 + 10, 2 * 600));
    EXPECT_TRUE(m_Terrain.IsOceanWaterCell(0, 5 * 600));
    EXPECT_FALSE(m_Terrain.IsOceanWaterCell(0, 0));
}

TEST_F(TerrainTest, ScaleHeightsWrapsAndNeverDividesByZero)
{
    // Results keep the low 16 bits: 9 * 65536 has none set and gives 0. A divisor of 0 leaves the
    // heights as they were. INT_MIN / -1 does not fit an int and traps on some processors, so it
    // must be handled apart from the plain division.
    const struct {
        int a, b;
        uint16_t uIn, uOut;
    } cases[] = {{1, 2, 301, 150}, {3, 1, 1000, 3000}, {5, 0, 1234, 1234}, {INT_MIN, -1, 1, 0},
                 {-1, -1, 77, 77}, {65536, 1, 9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        m_Terrain.m_pHeightMap[7] = c.uIn;
        m_Terrain.m_pWaterHeightMap[7] = c.uIn;
        m_Terrain.ScaleHeights(c.a, c.b);
        EXPECT_EQ(m_Terrain.m_pHeightMap[7], c.uOut);
        EXPECT_EQ(m_Terrain.m_pWaterHeightMap[7], c.uOut);
    }
}

// Persistence: a round trip, then stored data that does not fit.
class TerrainPersistTest : public TerrainTest {
protected:
    // Writes m_Terrain to a memory block and returns the raw bytes, stream header included, so
    // that tests can patch or cut them before Load.
    std::vector<uint8_t> Save()
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 65536);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 1), nullptr);
        EXPECT_EQ(m_Terrain.Persist(pStream.Get()), nullptr);
        // The stream is released first, so the size and bytes read below are those of a finished
        // stream.
        pStream = nullptr;
        std::vector<uint8_t> bytes(pBlock->GetSize());
        pBlock->Read(0, bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }
    // Returns the result of Persist without checking it, as some tests expect a failure. The tag
    // must be the one Save used.
    const char* Load(Terrain& t, const std::vector<uint8_t>& bytes)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 65536);
        // The block gets exactly the given length, so a shortened record really ends where it was
        // cut.
        pBlock->SetSize(uint32_t(bytes.size()));
        pBlock->Write(0, bytes.data(), uint32_t(bytes.size()));
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
        return t.Persist(pStream.Get());
    }
    static void PutWord(std::vector<uint8_t>& bytes, size_t uOffset, uint32_t uValue)
    {
        // Copied bytewise because an offset into the record need not be aligned for a 32-bit
        // store.
        memcpy(&bytes[uOffset], &uValue, 4);
    }
};

TEST_F(TerrainPersistTest, RoundTripKeepsMapsAndGrids)
{
    FillHeights(3);
    m_Terrain.m_pTypeMap[5] = 7;
    m_Terrain.m_pEffectiveTypeMap[5] = 9;
    m_Terrain.m_pGateMap->FillRowSpan(true, 3, 300, 17);
    m_Terrain.m_pOceanWaterMap->Set(63, 63, true);
    const std::vector<uint16_t> heights(m_Terrain.m_pHeightMap, m_Terrain.m_pHeightMap + 129 * 129);
    const std::vector<uint8_t> bytes = Save();
    // Terrains share their map buffers, so the saved heights are wiped first; otherwise the
    // comparison could pass on leftovers without anything having been read.
    std::fill(m_Terrain.m_pHeightMap, m_Terrain.m_pHeightMap + 129 * 129, uint16_t(0));
    Terrain read;
    // Read after read is constructed, because its constructor takes a serial as well and moves the
    // global.
    const int nSerial = ORB::g_nTerrainSerial;
    ASSERT_EQ(Load(read, bytes), nullptr);
    EXPECT_EQ(read.GetSerial(), nSerial);
    EXPECT_EQ(read.GetMapWidth(), 38400);
    EXPECT_EQ(std::vector<uint16_t>(read.m_pHeightMap, read.m_pHeightMap + 129 * 129), heights);
    EXPECT_EQ(read.m_pTypeMap[5], 7);
    EXPECT_EQ(read.m_pEffectiveTypeMap[5], 9);
    for (int i = 0; i < Terrain::kGridCount; ++i)
        EXPECT_EQ((*read.GridSlot(i))->Hash(), (*m_Terrain.GridSlot(i))->Hash()) << i;
    EXPECT_STREQ(read.m_pGateMap->m_szName, "m_pGateMap");
}

TEST_F(TerrainPersistTest, ReadingRefusesDataThatDoesNotFitTheMap)
{
    const std::vector<uint8_t> good = Save();
    // After the 12-byte stream header: ten int32 sizes, the arrays, then the ten grid records.
    const size_t uSizes = 12;
    // In order: ten sizes of 4 bytes, 16-bit ground heights, 16-bit water heights and two
    // byte-sized type maps. With the header this comes to 74552.
    const size_t uGrids = uSizes + 40 + 129 * 129 * 2 + 65 * 65 * 2 + 128 * 128 * 2;
    Terrain small;
    ASSERT_EQ(small.Init(33, 33), nullptr);
    // The stored sizes are redundant: tile, pass and map widths follow from the vertex count. Each
    // wrong value is off by only one or so, which a reader has to catch by deriving the sizes
    // again and comparing.
    const struct {
        const char* szWhat;
        size_t uOffset;
        uint32_t uValue;
    } cases[] = {{"width outside the rule", uSizes, 130},
                 {"derived tile width", uSizes + 8, 127},
                 {"derived pass height", uSizes + 28, 511},
                 {"map width", uSizes + 32, 38399},
                 {"first grid record of another size", uGrids + 4, 448},
                 {"first grid record missing", uGrids, TAV::kTagNull}};
    // The live terrain's maps (the shared buffers, as far as the stored arrays reach).
    std::fill(small.m_pHeightMap, small.m_pHeightMap + 129 * 129, uint16_t(1));
    // The fills reach beyond the 33 vertices of this terrain, as far as a 129-vertex record would
    // write, so an early write into the shared buffers is noticed.
    std::fill(small.m_pTypeMap, small.m_pTypeMap + 128 * 128, uint8_t(2));
    auto Maps = [&] {
        return std::make_pair(std::vector<uint16_t>(small.m_pHeightMap, small.m_pHeightMap + 129 * 129),
                              std::vector<uint8_t>(small.m_pTypeMap, small.m_pTypeMap + 128 * 128));
    };
    const auto maps = Maps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, c.uOffset, c.uValue);
        // 448 cells are 7 blocks of 64. Patching the block count too makes the grid record
        // consistent in itself, so it can be refused only for not matching the map's 512.
        if (c.uOffset == uGrids + 4)
            PutWord(bytes, uGrids + 12, 7);  // blocks x matching the width
        const int nSerial = small.GetSerial();
        EXPECT_EQ(Load(small, bytes), TAV::g_szErrInvalidFormat);
        // Nothing of the record is installed: the terrain keeps its size, serial, grids and maps.
        EXPECT_EQ(small.GetHMapWidth(), 33);
        EXPECT_EQ(small.GetSerial(), nSerial);
        ASSERT_NE(small.m_pLandPassMap, nullptr);
        // 32 tiles of 4 pass cells each: the grid still belongs to the small terrain.
        EXPECT_EQ(small.m_pLandPassMap->m_nWidth, 128u);
        EXPECT_TRUE(Maps() == maps);
    }
    // A record cut short in its grids or in its arrays fails the same way.
    for (size_t uCut : {uGrids + 20, uSizes + 40 + 1000}) {
        // The first cut falls 20 bytes into the first grid record, the second 1000 bytes into the
        // ground heights. Both keep the stream header, so the stream opens and the failure comes
        // from Persist.
        SCOPED_TRACE(uCut);
        EXPECT_NE(Load(small, std::vector<uint8_t>(good.begin(), good.begin() + long(uCut))), nullptr);
        EXPECT_EQ(small.GetHMapWidth(), 33);
        EXPECT_TRUE(Maps() == maps);
    }
}

} // namespace
