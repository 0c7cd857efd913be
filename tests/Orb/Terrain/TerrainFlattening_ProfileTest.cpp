// Tests of road profile fitting: halfway moves of blocked vertices, side heights from blocked vertices, and the bend and tilt test.
#include "Orb/Terrain/TerrainFlattening.h"

#include "support/RoadTerrainFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TAV::Point;
namespace TF = ORB::TerrainFlattening;

class TerrainFlattening_Profile : public TEST::RoadTerrainFixture {
protected:
    // A straight road along row 20 from column 10 to column 50, 1200 wide (no entity): rows 18..22
    // lie under it, rows 21 and 22 on its left.
    void SetUp() override
    {
        RoadTerrainFixture::SetUp();
        m_pRoad = AddRoad({Point(3000, 6000), Point(7000, 6000), Point(11000, 6000), Point(15000, 6000)});
        Prepare();
    }
    void ClearBlocked() { TF::g_pBlockedMap->Clear(false); }

    ORB::GameObject* m_pRoad = nullptr;
};

TEST_F(TerrainFlattening_Profile, PreparedRoadsAreBlockedAndClearable)
{
    EXPECT_TRUE(TF::IsBlocked(30, 18));
    TF::MarkRoad(&m_realm, m_pRoad, false);
    for (int r = 18; r <= 22; ++r)
        EXPECT_FALSE(TF::IsBlocked(30, r));
}

TEST_F(TerrainFlattening_Profile, BlockedVertexMovesHalfwayAndUnblockedTakesTheProfile)
{
    // Both sides are fixed by blocked vertices early on (left 1000, right 1200), and the left
    // side's later blocked vertex cannot change its height (the right side lies above it), so
    // the profiles are the same whether v is blocked or not.
    FillHeights([](int, int) { return 1000; });
    H(16, 19) = 1200;
    H(30, 21) = 1400;
    const std::vector<uint16_t> start = Heights();
    std::vector<uint16_t> results[2];
    for (int bBlocked = 0; bBlocked < 2; ++bBlocked) {
        SetHeights(start);
        ClearBlocked();
        TF::g_pBlockedMap->Set(15, 21, true);
        TF::g_pBlockedMap->Set(16, 19, true);
        TF::g_pBlockedMap->Set(30, 21, bBlocked != 0);
        EXPECT_EQ(TF::SmoothRoad(&m_realm, m_pRoad, false, true, 0), TF::kRoadOk);
        results[bBlocked] = Heights();
        EXPECT_TRUE(TF::IsBlocked(30, 21));
        EXPECT_TRUE(TF::IsBlocked(30, 22));
    }
    const int nIndex = 21 * kSide + 30;
    EXPECT_NE(results[0][nIndex], 1400);
    EXPECT_EQ(results[1][nIndex], (1400 + results[0][nIndex]) / 2);
    for (size_t i = 0; i < start.size(); ++i)
        if (int(i) != nIndex) {
            ASSERT_EQ(results[0][i], results[1][i]) << i;
        }
}

TEST_F(TerrainFlattening_Profile, TestModeChecksTiltWithoutChangingHeights)
{
    const struct {
        const char* szName;
        int nRisePerRow;
        int nExpected;
    } cases[] = {{"flat", 0, TF::kRoadOk}, {"gentle cross slope", 30, TF::kRoadOk}, {"steep cross slope", 300, TF::kRoadSteepTerrain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        FillHeights([&c](int, int r) { return 1000 + c.nRisePerRow * r; });
        ClearBlocked();
        const std::vector<uint16_t> before = Heights();
        EXPECT_EQ(TF::SmoothRoad(&m_realm, m_pRoad, true, false, 0), c.nExpected);
        EXPECT_EQ(Heights(), before);
        EXPECT_FALSE(TF::IsBlocked(30, 20));
    }
}

TEST_F(TerrainFlattening_Profile, ChecksComeBeforeShaping)
{
    FillHeights([](int, int) { return 1000; });
    std::fill(m_pTerrain->m_pWaterHeightMap, m_pTerrain->m_pWaterHeightMap + 33 * 33, 1500);
    const std::vector<uint16_t> before = Heights();
    EXPECT_EQ(TF::SmoothRoad(&m_realm, m_pRoad, false, false, 0), TF::kRoadUnderwater);
    EXPECT_EQ(Heights(), before);
}

TEST_F(TerrainFlattening_Profile, NonRoadsAndMissingRoadSystemsCollectNothing)
{
    ORB::GameObject* pThing = Make(MakeClass("Thing"), Point(6000, 6000));
    m_pRoads->m_roads[pThing] = m_pRoads->m_roads[m_pRoad];
    TF::CollectRoad(&m_realm, pThing);
    EXPECT_TRUE(TF::RoadParams().empty());
    TF::CollectRoad(&m_realm, m_pRoad);
    EXPECT_FALSE(TF::RoadParams().empty());
    m_realm.m_pRoads = nullptr;
    EXPECT_EQ(TF::SmoothRoad(&m_realm, m_pRoad, false, false, 0), TF::kRoadOk);
    TF::CollectRoad(&m_realm, m_pRoad);
    EXPECT_TRUE(TF::RoadParams().empty());
}

}  // namespace
