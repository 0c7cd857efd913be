// Tests of crossroads: the gift-wrapped hull against a reference hull, blocked marking and the plane fitted to one connected road.
#include "Orb/Terrain/TerrainFlattening.h"

#include "support/MonotoneChainHull.h"
#include "support/RoadTerrainFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {

using TAV::Point;
namespace TF = ORB::TerrainFlattening;

// The same cyclic sequence of x, y pairs, in either direction.
bool SameCycle(std::vector<Point> a, std::vector<Point> b)
{
    if (a.size() != b.size())
        return false;
    auto flat = [](std::vector<Point>& v) {
        for (Point& p : v)
            p.z = TAV::nInvalidZ;
    };
    flat(a);
    flat(b);
    for (int nDir = 0; nDir < 2; ++nDir) {
        for (size_t k = 0; k < a.size(); ++k) {
            std::vector<Point> r(a.size());
            for (size_t i = 0; i < a.size(); ++i)
                r[i] = a[(i + k) % a.size()];
            if (r == b)
                return true;
        }
        std::reverse(a.begin(), a.end());
    }
    return a.empty();
}

TEST(TerrainFlattening_CrossroadHull, GiftWrapMatchesAReferenceHull)
{
    std::vector<std::vector<Point>> sets = {
        {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)},
        {Point(0, 0), Point(100, 100), Point(0, 100), Point(100, 0)},  // crossed order
        {Point(0, 0), Point(200, 0), Point(100, 200), Point(100, 50)},  // one inside
        {Point(0, 0), Point(100, 0), Point(200, 0), Point(100, 100)},   // three on a line
        {Point(0, 0), Point(0, 0), Point(100, 0), Point(100, 100)},     // two coincide
        {Point(0, 0), Point(100, 100), Point(200, 200), Point(300, 300)},
        {Point(5, 5), Point(5, 5), Point(5, 5), Point(5, 5)},
    };
    std::mt19937 random(3);
    std::uniform_int_distribution<int> coord(-50, 50);
    for (int i = 0; i < 200; ++i)
        sets.push_back({Point(coord(random), coord(random)), Point(coord(random), coord(random)),
                        Point(coord(random), coord(random)), Point(coord(random), coord(random))});
    for (const auto& pts : sets) {
        SCOPED_TRACE(testing::Message() << pts[0].x << "," << pts[0].y << " " << pts[1].x << "," << pts[1].y << " "
                                        << pts[2].x << "," << pts[2].y << " " << pts[3].x << "," << pts[3].y);
        Point hull[4];
        const int n = TF::GiftWrap(pts.data(), hull);
        std::vector<Point> expected;
        TEST::MonotoneChainHull(pts, expected);
        // The reference repeats a point when all coincide.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        if (expected.size() < 2) {
            EXPECT_EQ(n, 1);
            continue;
        }
        EXPECT_TRUE(SameCycle(std::vector<Point>(hull, hull + n), expected)) << n;
        // Wrapping starts at the largest y, the smallest x among equal ones.
        const auto top = std::max_element(pts.begin(), pts.end(), [](const Point& a, const Point& b) {
            return a.y != b.y ? a.y < b.y : a.x > b.x;
        });
        EXPECT_EQ(hull[0], *top);
    }
}

class TerrainFlattening_Crossroad : public TEST::RoadTerrainFixture {
protected:
    // Heights rise by 30 per column (0.1 per world unit). A crossroad over columns 28..32 and
    // rows 30..34 whose one road comes in from the west along row 32.
    void SetUp() override
    {
        RoadTerrainFixture::SetUp();
        FillHeights([](int c, int) { return 1000 + 30 * c; });
        ORB::GameObject* pRoad = AddRoad({Point(3000, 9600), Point(4800, 9600), Point(6600, 9600), Point(8400, 9600)});
        m_pCross = AddCrossroad({Point(8400, 9000), Point(9600, 9000), Point(9600, 10200), Point(8400, 10200)}, {pRoad});
        Prepare();
        TF::g_pBlockedMap->Clear(false);
        H(30, 32) = 5000;  // a bump inside the quadrilateral
    }
    ORB::GameObject* m_pCross = nullptr;
};

TEST_F(TerrainFlattening_Crossroad, OneRoadKeepsFarCornersWithinTheBandElseTiltsThePlane)
{
    const struct {
        const char* szName;
        int32_t nMinHeight;
        int nNear, nMiddle, nFar;
    } cases[] = {
        // Far corners on the road's own slope: 1960 lies within [max(1760, n + 50), 2160].
        {"given low minimum", 0, 1840, 1900, 1960},
        {"water height as minimum", INT_MIN, 1840, 1900, 1960},
        // n + 50 = 2550 lifts both far corners; the plane then runs through their midpoint.
        {"high minimum", 2500, 1840, 2195, 2550},
    };
    const std::vector<uint16_t> start = Heights();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        SetHeights(start);
        TF::g_pBlockedMap->Clear(false);
        TF::SmoothCrossroad(&m_realm, m_pCross, c.nMinHeight);
        // The road's end slope is sampled from truncated heights, so the plane may tilt a little.
        EXPECT_NEAR(H(28, 32), c.nNear, 6);
        EXPECT_NEAR(H(30, 32), c.nMiddle, 6);
        EXPECT_NEAR(H(32, 32), c.nFar, 6);
        EXPECT_TRUE(TF::IsBlocked(30, 32));
        EXPECT_EQ(H(34, 32), start[32 * kSide + 34]);
    }
}

TEST_F(TerrainFlattening_Crossroad, BlockedVerticesAreShapedToo)
{
    TF::g_pBlockedMap->Set(30, 32, true);
    TF::SmoothCrossroad(&m_realm, m_pCross, 0);
    EXPECT_NEAR(H(30, 32), 1900, 6);
}

TEST_F(TerrainFlattening_Crossroad, MarkingCoversTheQuadrilateralOnlyWithAFullHull)
{
    TF::MarkCrossroad(&m_realm, m_pCross, true);
    EXPECT_TRUE(TF::IsBlocked(28, 30));
    EXPECT_TRUE(TF::IsBlocked(32, 34));
    EXPECT_FALSE(TF::IsBlocked(27, 32));
    TF::MarkCrossroad(&m_realm, m_pCross, false);
    EXPECT_FALSE(TF::IsBlocked(30, 32));

    ORB::GameObject* pFlat =
        AddCrossroad({Point(3000, 3000), Point(4500, 3000), Point(6000, 3000), Point(4500, 4500)}, {});
    TF::MarkCrossroad(&m_realm, pFlat, true);
    EXPECT_FALSE(TF::IsBlocked(15, 10));
    EXPECT_FALSE(TF::IsBlocked(15, 12));
}

TEST_F(TerrainFlattening_Crossroad, RoadEndNearAPointTakesTheNearerEnd)
{
    ORB::GameObject* pRoad = m_pRoads->m_roads[m_pCross].m_connections[0];
    Point end, slope;
    TF::GetRoadEndNear(&m_realm, pRoad, Point(9000, 9600), end, slope);
    EXPECT_NEAR(end.x, 7800, 3);
    EXPECT_EQ(end.y, 9600);
    EXPECT_GT(slope.x, 0);
    EXPECT_EQ(slope.y, 0);
    EXPECT_NEAR(double(slope.z) / slope.x, 0.1, 0.01);
    TF::GetRoadEndNear(&m_realm, pRoad, Point(1000, 9600), end, slope);
    EXPECT_NEAR(end.x, 3600, 3);
}

}  // namespace
