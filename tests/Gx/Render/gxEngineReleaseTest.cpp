// Tests of the renderer's share of releasing a game object, reached through the world renderer of the services record: the forced high-resolution set, the unit log's slots and a road's links.
#include "Gx/Render/gxEngine.h"

#include <gtest/gtest.h>

#include <set>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Orb/World/EngineServices.h"
#include "support/RoadNetworkFixture.h"

namespace {

std::set<uint32_t> g_ForcedRequested;

class gxEngineRelease : public TEST::RoadNetworkFixture {
protected:
    void SetUp() override
    {
        RoadNetworkFixture::SetUp();
        ORB::GetEngineServices().SetWorldRenderer(&GX::GetEngineWorldRenderer());
        GX::UnitLog::Install();
        GX::UnitLog::Clear();
        m_pUnitClass = Class("Unit", 0, ORB::efVisible);
    }
    void TearDown() override
    {
        GX::UnitLog::Clear();
        GX::GetRendererServices().SetUnitLog(nullptr);
        ORB::GetEngineServices().SetWorldRenderer(nullptr);
        RoadNetworkFixture::TearDown();
    }
    // The map frees a released object at the fourth flush.
    void FreeGarbage()
    {
        for (int i = 0; i < 4; ++i)
            m_pMap->FlushGarbage();
    }

    ORB::ClassRecord* m_pUnitClass = nullptr;
};

TEST_F(gxEngineRelease, DeletedUnitsGiveTheirLogSlotsBack)
{
    const TAV::Point pos(10000, 10000, 0);
    // More units than the log has slots, each deleted after its entry: every one finds a slot.
    for (int32_t i = 0; i < 3000; ++i) {
        ORB::GameObject* p = Make(m_pUnitClass, pos);
        GX::UnitLog::Log(p, pos, i, 0);
        ASSERT_EQ(GX::UnitLog::Trail(p).size(), 1u) << "unit " << i << " found no free slot";
        p->Destroy(false, L);
        EXPECT_TRUE(GX::UnitLog::Trail(p).empty());
        if (i % 100 == 99)
            FreeGarbage();
    }
    FreeGarbage();
}

TEST_F(gxEngineRelease, DeletedRoadIsNoLongerANeighbour)
{
    ORB::GameObject* a = Straight("a", TAV::Point(4000, 5000), TAV::Point(1000, 5000));
    ORB::GameObject* b = Straight("b", TAV::Point(7000, 5000), TAV::Point(4000, 5000));
    m_pRoads->Update();
    ASSERT_EQ(m_pRoads->GetNeighbours(a, nullptr), 1);

    // The deletion alone unlinks it, long before the map frees its memory.
    b->Destroy(false, L);
    ORB::GameObject* pStart = nullptr;
    ORB::GameObject* pEnd = nullptr;
    m_pRoads->GetEndNeighbours(a, pStart, pEnd);
    EXPECT_EQ(pStart, nullptr);
    EXPECT_EQ(m_pRoads->GetNeighbours(a, nullptr), 0);
    EXPECT_EQ(Block(a).m_uFlags & 0x2, 0x2u) << "the survivor reads its course again";
    m_pRoads->Update();
    EXPECT_EQ(m_pRoads->GetNeighbours(a, nullptr), 0);
    FreeGarbage();
}

TEST_F(gxEngineRelease, DeletedObjectLeavesTheForcedHighResolutionSet)
{
    GX::CDynamicTextureManager dtm(nullptr, nullptr);
    auto* pfnSaved = GX::g_pfnRequestObjectTextures;
    GX::g_pfnRequestObjectTextures = [](uint32_t uObject) { g_ForcedRequested.insert(uObject); };
    ORB::GameObject* a = Make(m_pUnitClass, TAV::Point(1000, 1000, 0));
    ORB::GameObject* b = Make(m_pUnitClass, TAV::Point(2000, 1000, 0));
    dtm.AddForcedHiRes(uint32_t(a->m_handle));
    dtm.AddForcedHiRes(uint32_t(b->m_handle));
    const uint32_t uGone = uint32_t(a->m_handle);

    a->Destroy(false, L);
    g_ForcedRequested.clear();
    dtm.BeginFrame();
    EXPECT_EQ(g_ForcedRequested, std::set<uint32_t>{uint32_t(b->m_handle)}) << "still forced: " << uGone;
    GX::g_pfnRequestObjectTextures = pfnSaved;
    FreeGarbage();
}

}  // namespace
