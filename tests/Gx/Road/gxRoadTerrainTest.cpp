// Tests of the terrain shaping's road functions against the real road system, on roads whose courses come from their script tables: the same heights as from fixed splines and connections.
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainFlattening.h"
#include "support/RoadNetworkFixture.h"
#include "support/RoadTerrainFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using ORB::GameObject;
using TAV::Point;

class gxRoadTerrain : public TEST::RoadNetworkFixture {
protected:
    static constexpr int kSide = 65;

    void SetUp() override
    {
        RoadNetworkFixture::SetUp();
        ORB::ITerrain* pAdapter = ORB::CreateTerrainAdapter();
        m_realm.m_pOwnedTerrain.reset(pAdapter);
        m_realm.m_pTerrain = pAdapter;
        m_pTerrain = ORB::GetLoadedTerrain(pAdapter);
        ASSERT_EQ(m_pTerrain->Init(kSide, kSide), nullptr);
        m_pTerrain->ClearAll();
        ORB::LuaRegisterRoadTerrain(L);
        m_pDouble = std::make_unique<TEST::RoadSystemDouble>(*m_pTerrain);
    }
    void TearDown() override
    {
        ORB::TerrainFlattening::Release();
        RoadNetworkFixture::TearDown();
    }
    void FillHeights(const std::function<int(int, int)>& fn)
    {
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                m_pTerrain->m_pHeightMap[r * kSide + c] = uint16_t(fn(c, r));
    }
    std::vector<uint16_t> Heights() const
    {
        return std::vector<uint16_t>(m_pTerrain->m_pHeightMap, m_pTerrain->m_pHeightMap + kSide * kSide);
    }
    // The double answering for the object as its road block does now.
    void Mirror(GameObject* p)
    {
        auto& road = m_pDouble->m_roads[p];
        m_pRoads->GetSpline(p, road.m_pts);
        road.m_bCrossroad = m_pRoads->IsCrossroad(p);
        GameObject* neighbours[4];
        road.m_connections.assign(neighbours, neighbours + m_pRoads->GetNeighbours(p, neighbours));
    }
    // The chunk's results and the heights it left, from the real road system and then from the
    // double, each from the same start.
    void RunBoth(const std::string& sChunk, std::string (&results)[2], std::vector<uint16_t> (&heights)[2])
    {
        const std::vector<uint16_t> start = Heights();
        for (int i = 0; i < 2; ++i) {
            std::copy(start.begin(), start.end(), m_pTerrain->m_pHeightMap);
            ORB::TerrainFlattening::Release();
            m_realm.m_pRoads = i == 0 ? static_cast<GX::IRoadSystem*>(m_pRoads) : m_pDouble.get();
            results[i] = Eval(sChunk);
            heights[i] = Heights();
        }
        m_realm.m_pRoads = m_pRoads;
    }

    ORB::Terrain* m_pTerrain = nullptr;
    std::unique_ptr<TEST::RoadSystemDouble> m_pDouble;
};

TEST_F(gxRoadTerrain, RoadAndCrossroadShapingMatchFixedCourses)
{
    FillHeights([](int c, int r) { return 1000 + 17 * c + 41 * r + (c * r) % 97; });
    const std::vector<uint16_t> start = Heights();
    GameObject* pRoad = Straight("road", Point(3000, 6000), Point(15000, 6000));
    GameObject* pCross = Cross("cross", Point(9000, 12000));
    GameObject* pArm = Straight("arm", Point(9000, 12000), Point(9000, 18000));
    m_pRoads->Update();
    ASSERT_EQ(m_pRoads->GetNeighbours(pCross, nullptr), 1);
    for (GameObject* p : {pRoad, pCross, pArm})
        Mirror(p);
    for (const char* szChunk : {"RS_RoadSmoothTerrain(road)", "RS_RoadSmoothTerrain(road, 'test')",
                                "RS_CrossroadSmoothTerrain(cross)", "RS_RoadTestPos(point(9000, 9000), 0)"}) {
        SCOPED_TRACE(szChunk);
        std::string results[2];
        std::vector<uint16_t> heights[2];
        RunBoth(szChunk, results, heights);
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(heights[0], heights[1]);
    }
    std::string results[2];
    std::vector<uint16_t> heights[2];
    RunBoth("RS_RoadSmoothTerrain(road)", results, heights);
    EXPECT_NE(heights[0], start);  // the real course shaped the terrain
}

}  // namespace
