// Tests that two realms side by side keep their own world state: what one caches or drops is not seen by the other.
#include "Orb/World/Realm.h"

#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/SurfaceCache.h"
#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// The fixture's realm is installed; m_other stands beside it with its own map.
class TwoRealms : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_pOtherMap = std::make_unique<ORB::CMap>(TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ));
        m_other.m_pMap = m_pOtherMap.get();
        m_entity.AddSurfaceTriangle(0, Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 50), 200);
    }
    void TearDown() override
    {
        ORB::g_pRealm = &m_realm;
        m_other.m_pMap = nullptr;  // the fixture owns the map
        m_pOtherMap.reset();
        WorldFixture::TearDown();
    }
    ORB::GameObject* MakeBlock(const Point& pos)
    {
        ORB::GameObject* p = Make(MakeClass("Block"), pos);
        p->m_pEntity = m_entity.Get();
        p->m_state = int16_t(m_entity.Idle());
        p->m_enumFlags |= ORB::efVisible;
        return p;
    }

    ORB::Realm m_other;
    std::unique_ptr<ORB::CMap> m_pOtherMap;
    TEST::CodeEntity m_entity{"Block"};
};

TEST_F(TwoRealms, EachRealmCachesOnlyTheSurfacesBuiltWhileItIsInstalled)
{
    ORB::GameObject* pObject = MakeBlock(Point(1000, 2000, 300));
    m_realm.m_surfaceCache.Trim();
    m_other.m_surfaceCache.Trim();

    ORB::SurfaceList list;
    pObject->GetSurfaces(0, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(m_realm.m_surfaceCache.GetEntryCount(), 1u);
    EXPECT_EQ(m_other.m_surfaceCache.GetEntryCount(), 0u);

    // The other realm installed: its cache fills, and dropping the object there leaves the
    // first realm's entry alone.
    ORB::g_pRealm = &m_other;
    pObject->GetSurfaces(0, list);
    EXPECT_EQ(m_other.m_surfaceCache.GetEntryCount(), 1u);
    pObject->InvalidateSurfaces(0, nullptr, false);
    EXPECT_EQ(m_other.m_surfaceCache.GetEntryCount(), 0u);
    EXPECT_EQ(m_realm.m_surfaceCache.GetEntryCount(), 1u);

    // Clearing the other realm's map empties only its cache.
    pObject->GetSurfaces(0, list);
    m_pOtherMap->Clear();
    EXPECT_EQ(m_other.m_surfaceCache.GetEntryCount(), 0u);
    EXPECT_EQ(m_realm.m_surfaceCache.GetEntryCount(), 1u);

    ORB::g_pRealm = &m_realm;
    pObject->m_pEntity = nullptr;
}

TEST_F(TwoRealms, WithoutARealmNothingIsCached)
{
    ORB::GameObject* pObject = MakeBlock(Point(1000, 2000, 300));
    m_realm.m_surfaceCache.Trim();
    ORB::g_pRealm = nullptr;
    ORB::SurfaceList list;
    pObject->GetSurfaces(0, list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(m_realm.m_surfaceCache.GetEntryCount(), 0u);
    ORB::g_pRealm = &m_realm;
    pObject->m_pEntity = nullptr;
}

}  // namespace
