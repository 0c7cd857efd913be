// Tests of the road corridor sweep, nearest spline parameters, the road checks and the road position test.
#include "Orb/Terrain/TerrainFlattening.h"

#include "support/RoadTerrainFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

using TAV::Point;
namespace TF = ORB::TerrainFlattening;

// Tests built on this class start from what Prepare() leaves behind, with no road added, and hand
// their own splines or positions to the functions. What those functions gather stays reachable
// between calls through TF::RoadParams() and TF::Spans(), so a test that checks for absent entries
// clears them first.
class TerrainFlattening_Road : public TEST::RoadTerrainFixture {
protected:
    void SetUp() override
    {
        RoadTerrainFixture::SetUp();
        Prepare();
    }
    // Heights rising by nPerVertex per column.
    void Slope(int nPerVertex)
    {
        // Vertices lie 300 apart, so 210 per vertex is a slope of 0.7 and 150 a slope of 0.5.
        FillHeights([nPerVertex](int c, int) { return c * nPerVertex; });
    }
};

TEST(TerrainFlattening_RoadNearest, MatchesDenseSamplingOfTheSameSpline)
{
    const TAV::BS3Spline splines[] = {
        {Point(1000, 1000), Point(4000, 9000), Point(9000, 9000), Point(12000, 2000)},
        {Point(3000, 3000), Point(6000, 3000), Point(9000, 3000), Point(12000, 3000)},
        {Point(2000, 8000), Point(2000, 2000), Point(9000, 2000), Point(9000, 8000)},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(0, 14000);
    for (const TAV::BS3Spline& s : splines) {
        const TAV::BS3Params params = TAV::BS3_GetParams(s);
        for (int i = 0; i < 40; ++i) {
            const Point p(coord(random), coord(random));
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            uint64_t uDense = UINT64_MAX;
            for (int t = 0; t <= 4096; ++t)
                uDense = std::min(uDense, Point::Dist2D2(TAV::BS3_EvalParams2D(params, t), p));
            const TF::NearestParam found = TF::FindNearestParam(s, p, 0, 4096);
            EXPECT_EQ(found.m_pt, TAV::BS3_EvalParams2D(params, found.m_nParam));
            // Distances are compared, not squares, so the slack of 3 units means the same near the
            // curve and far from it.
            EXPECT_LE(std::sqrt(double(Point::Dist2D2(found.m_pt, p))), std::sqrt(double(uDense)) + 3.0);
        }
    }
}

TEST(TerrainFlattening_RoadNearest, HonoursItsWindowAndDegenerateSplines)
{
    // Evenly spaced control points make x linear in the parameter, 9000 * t / 4096. x = 8000
    // belongs to about 3641, outside the first window, and 2048 gives 4500.
    const TAV::BS3Spline line{Point(0, 0), Point(3000, 0), Point(6000, 0), Point(9000, 0)};
    // The nearest point in the window is its end when the true nearest lies outside it.
    EXPECT_EQ(TF::FindNearestParam(line, Point(8000, 500), 0, 1024).m_nParam, 1024);
    EXPECT_EQ(TF::FindNearestParam(line, Point(8000, 500), 2048, 2048).m_nParam, 2048);
    EXPECT_EQ(TF::FindNearestParam(line, Point(8000, 500), 2048, 2048).m_pt, Point(4500, 0));
    // A spline that ends where it starts is answered with parameter 0. The curve's middle, near
    // (1587, 1587), is much closer to (2000, 2000) than the start is, so a real search would fail
    // here.
    const TAV::BS3Spline loop{Point(500, 500, 7), Point(3000, 900), Point(900, 3000), Point(500, 500)};
    const TF::NearestParam closed = TF::FindNearestParam(loop, Point(2000, 2000), 0, 4096);
    EXPECT_EQ(closed.m_nParam, 0);
    EXPECT_EQ(closed.m_pt, loop.P0);
}

TEST_F(TerrainFlattening_Road, SweepCoversTheCorridorChunkByChunk)
{
    const TAV::BS3Spline s{Point(3000, 6000), Point(7000, 6000), Point(11000, 6000), Point(15000, 6000)};
    std::vector<std::pair<int, int>> windows;
    TF::RoadParams().clear();
    TF::SweepRoad(1200, s, [&](int32_t a, int32_t b) {
        windows.emplace_back(a, b);
        return TF::CollectRoadParams(s, a, b);
    });
    ASSERT_EQ(windows.size(), 8u);
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i], std::make_pair(int(i) * 512, int(i + 1) * 512));
    // Every vertex within half the width of the line is collected with the parameter of its
    // nearest road point; nothing beyond the cells the edges touch.
    for (int r = 17; r <= 23; ++r)
        for (int c = 10; c <= 50; ++c) {
            const Point key(c * 300, r * 300);
            // The edge itself counts: rows 18 and 22 are exactly 600 from the line at 6000, row 17
            // is 900 away.
            const bool bInside = std::abs(r * 300 - 6000) <= 600;
            SCOPED_TRACE(testing::Message() << c << "," << r);
            EXPECT_EQ(TF::RoadParams().count(key) == 1, bInside);
            if (bInside) {
                // The line is 12000 long and linear in its parameter: column 20 is 3000 from the
                // start, giving 1024.
                EXPECT_NEAR(TF::RoadParams()[key], (c * 300 - 3000) * 4096 / 12000, 3);
            }
        }
    int32_t c0, r0, c1, r1;
    TF::Spans().GetBounds(c0, r0, c1, r1);
    EXPECT_EQ(TF::Spans().m_nFirst, 0);
    EXPECT_EQ(TF::Spans().m_nEnd, kSide);
}

TEST_F(TerrainFlattening_Road, SweepStopsWhenAskedAndSkipsZeroLengthSplines)
{
    const TAV::BS3Spline s{Point(3000, 6000), Point(7000, 6000), Point(11000, 6000), Point(15000, 6000)};
    int nChunks = 0;
    // The callback's result says whether to go on: the second call returns 2 < 2, false, and no
    // third chunk follows.
    TF::SweepRoad(1200, s, [&](int32_t, int32_t) { return ++nChunks < 2; });
    EXPECT_EQ(nChunks, 2);
    nChunks = 0;
    const TAV::BS3Spline dot{Point(3000, 6000), Point(3000, 6000), Point(3000, 6000), Point(3000, 6000)};
    TF::SweepRoad(1200, dot, [&](int32_t, int32_t) { return ++nChunks > 0; });
    EXPECT_EQ(nChunks, 0);
}

TEST_F(TerrainFlattening_Road, PositionTestRunsItsChecksInOrder)
{
    const int nMid = kUnits / 2;
    // Angles are in minutes, 1800 for 30 degrees, whose tangent 0.577 lies between the slopes 0.5
    // and 0.7; angle 0 leaves slopes unchecked. The far-edge case breaks two rules at once and
    // must report the map edge, which fixes the order of those checks.
    const struct {
        const char* szName;
        std::function<void(ORB::Terrain&)> setup;
        Point p;
        int32_t nAngle;
        int nExpected;
    } cases[] = {
        {"flat", nullptr, Point(nMid, nMid), 1800, TF::kRoadOk},
        {"near the left edge", nullptr, Point(1000, nMid), 0, TF::kRoadOutsideMap},
        {"near the far edge under water",
         [](ORB::Terrain& t) { std::fill(t.m_pWaterHeightMap, t.m_pWaterHeightMap + 33 * 33, 5000); },
         Point(nMid, kUnits - 1000), 0, TF::kRoadOutsideMap},
        {"water one unit up at one vertex", [](ORB::Terrain& t) { t.m_pWaterHeightMap[16 * 33 + 16] = 1001; },
         Point(nMid, nMid), 0, TF::kRoadUnderwater},
        {"slope 0.7 at 30 degrees", [this](ORB::Terrain&) { Slope(210); },
         Point(nMid, nMid), 1800, TF::kRoadSteepTerrain},
        {"slope 0.5 at 30 degrees", [this](ORB::Terrain&) { Slope(150); },
         Point(nMid, nMid), 1800, TF::kRoadOk},
        {"slope 0.7 unchecked", [this](ORB::Terrain&) { Slope(210); },
         Point(nMid, nMid), 0, TF::kRoadOk},
        {"slope 0.7 at 90 degrees", [this](ORB::Terrain&) { Slope(210); },
         Point(nMid, nMid), 5400, TF::kRoadOk},
        {"forced impassable three cells right",
         [](ORB::Terrain& t) { t.m_pForceImpassMap->Set(nMid / 75 + 3, nMid / 75, true); }, Point(nMid, nMid),
         0, TF::kRoadSteepTerrain},
        {"forced impassable but forced passable",
         [](ORB::Terrain& t) {
             // Passability cells are 75 units wide, so this one is 225 units from the centre.
             t.m_pForceImpassMap->Set(nMid / 75 + 3, nMid / 75, true);
             t.m_pForcePassMap->Set(nMid / 75 + 3, nMid / 75, true);
         },
         Point(nMid, nMid), 0, TF::kRoadOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The cases write into one shared terrain, so water and forced bits from the case before
        // must go before the flat ground is laid and the setup shapes it.
        m_pTerrain->ClearAll();
        FillHeights([](int, int) { return 1000; });
        if (c.setup)
            c.setup(*m_pTerrain);
        EXPECT_EQ(TF::TestRoadPosition(&m_realm, c.p, c.nAngle), c.nExpected);
        // Parameters are collected for refused positions too, even those too near the map edge.
        EXPECT_FALSE(TF::RoadParams().empty());
    }
}

TEST_F(TerrainFlattening_Road, PositionTestWithoutRoadSystemPasses)
{
    m_realm.m_pRoads = nullptr;
    // (500, 500) is closer to the edges than the position refused above for x = 1000, so the
    // missing road system must be noticed before that check.
    EXPECT_EQ(TF::TestRoadPosition(&m_realm, Point(500, 500), 0), TF::kRoadOk);
}

}  // namespace
