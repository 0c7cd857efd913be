// Tests of the pass-map rasterisers: the blocking distance on the land and wide-land maps and the object's own walkable surface.
#include "Orb/World/PassBlock.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"


namespace {

using TAV::Point;

class PassBlock : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Wall");
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    TEST::PassMapTerrain m_terrain{9600};
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(PassBlock, AHorizontalTriangleBlocksWithinTheLiftedRadius)
{
    // A triangle 50 above flat ground with its left edge at x = nEdge; the cell centres of column
    // 39 (x 2962) and column 38 (x 2887) lie at known distances from it. The lifted height is 650
    // above the triangle: 65 scaled on the land map, 260 on the wide-land map.
    struct Case {
        bool bWide;
        int32_t nEdge;
        int nCol;
        bool bBlocked;
    };
    const Case aCases[] = {
        {false, 2999, 39, true},   // 37² + 65² < 75²
        {false, 3000, 39, false},  // 38² + 65² >= 75²
        {true, 3036, 38, true},    // 149² + 260² < 300²
        {true, 3037, 38, false},   // 150² + 260² >= 300²
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nEdge);
        m_terrain.Reset();
        const Point tri[3] = {Point(c.nEdge, 3000, 50), Point(c.nEdge, 4500, 50), Point(4500, 3000, 50)};
        TEST::CodeEntity entity("Wall");
        entity.AddSurfaceTriangle(0, tri[0], tri[1], tri[2], 2000);
        ORB::GameObject* p = Make(m_pClass, Point(0, 0, 0));
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        (c.bWide ? ORB::BlockWideLandPass : ORB::BlockLandPass)(p, tri, 1, ORB::kSurfCollision);
        const int nRow = 3412 / 75;
        EXPECT_EQ(m_terrain.Get(c.bWide, c.nCol, nRow), !c.bBlocked);
        // Inside the triangle always blocked, far away never; the other map untouched.
        EXPECT_FALSE(m_terrain.Get(c.bWide, 50, nRow));
        EXPECT_TRUE(m_terrain.Get(c.bWide, 10, nRow));
        EXPECT_TRUE(m_terrain.Get(!c.bWide, 50, nRow));
        p->m_pEntity = nullptr;
    }
}

TEST_F(PassBlock, ABlockPassTriangleSparesTheObjectsOwnFloor)
{
    // A platform whose floor (walk surface at 600) lies under a roof triangle at 650: the cells
    // stand on the platform's own floor, lifted to 1300, and the roof lies within reach.
    TEST::CodeEntity entity("Platform");
    entity.AddWalkTriangle(Point(-600, -600, 600), Point(600, -600, 600), Point(600, 600, 600), 1000);
    entity.AddWalkTriangle(Point(-600, -600, 600), Point(600, 600, 600), Point(-600, 600, 600), 1000);
    ORB::ClassRecord* pClass = MakeClass("Platform", 0, ORB::efWalkable | ORB::efVisible);
    pClass->m_pEntity = entity.Get();
    ORB::GameObject* p = Make(pClass, Point(3000, 3000, 0));
    ASSERT_TRUE(p->m_enumFlags & ORB::efWalkable);
    ORB::WalkableSurfaces::Init(&m_realm);
    ORB::WalkableSurfaces::Update();
    const Point roof[3] = {Point(2800, 2800, 650), Point(3200, 2800, 650), Point(3000, 3200, 650)};
    const std::pair<uint32_t, bool> aKinds[] = {{ORB::kSurfBlockPass, false}, {ORB::kSurfCollision, true}};
    for (const auto& [uKind, bBlocked] : aKinds) {
        SCOPED_TRACE(uKind);
        m_terrain.Reset();
        ORB::BlockLandPass(p, roof, 1, uKind);
        EXPECT_EQ(m_terrain.Get(false, 3000 / 75, 2900 / 75), !bBlocked);
        EXPECT_EQ(m_terrain.CountBlocked(false) > 0, bBlocked);
    }
    ORB::WalkableSurfaces::Done();
    pClass->m_pEntity = nullptr;
    p->m_pEntity = nullptr;
}

}  // namespace
