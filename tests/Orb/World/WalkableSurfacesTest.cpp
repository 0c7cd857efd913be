// Tests of the walkable-surface index and its geometry: point in triangle, planes, heights from the fast and exact arrays, dirty cells, rays, normals and the report.
#include "Orb/World/WalkableSurfaces.h"

#include "Orb/World/Entity.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <cstdio>

namespace {

using ORB::WalkableSurfaces;
using TAV::Point;

// Checks single triangles first, then an index built over a small fixture world. The fixture swaps
// in terrain of known ground and water, a helper hangs two triangles on a class's entity and makes
// an object of that class, and the static queries read the index after it is built. The index
// outlives a test body, so teardown must drop it. A floor made after the build stays unseen until
// its cells are marked dirty and updated.
TEST(WalkTriangleGeometry, PointInTriangleAndPlanes)
{
    ORB::WalkTriangle tri;
    ASSERT_TRUE(ORB::MakeWalkTriangle(Point(0, 0, 500), Point(1000, 0, 500), Point(0, 1000, 500), nullptr, tri));
    struct Case {
        Point pt;
        bool bInside;
    };
    // The long edge is x + y = 1000: (500, 500) sums to exactly 1000 and counts as inside, (600,
    // 600) sums to 1200 and does not. Edges and corners belong to the triangle.
    const Case cases[] = {{Point(100, 100), true}, {Point(500, 500), true},  // on the long edge
                          {Point(0, 0), true},     {Point(500, -1), false},  // just beyond an edge
                          {Point(-1, 500), false}, {Point(600, 600), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        EXPECT_EQ(ORB::IsPointInTriangle2D(tri, c.pt), c.bInside);
    }
    EXPECT_EQ(tri.PlaneZ(300, 300), 500);

    ORB::WalkTriangle slope;
    // These corners run the opposite way round from the first triangle's. Their plane is z = x, so
    // (400, 100) must give 400 whatever its y.
    ASSERT_TRUE(ORB::MakeWalkTriangle(Point(0, 0, 0), Point(0, 1000, 0), Point(1000, 0, 1000), nullptr, slope));
    EXPECT_EQ(slope.PlaneZ(400, 100), 400);
    EXPECT_TRUE(ORB::IsPointInTriangle2D(slope, Point(100, 100)));  // either winding is made usable

    ORB::WalkTriangle wall;
    EXPECT_FALSE(ORB::MakeWalkTriangle(Point(0, 0, 0), Point(1000, 0, 0), Point(0, 0, 1000), nullptr, wall));
    // Unlike the wall above, this one has some area seen from above, but its plane is z = 100x -
    // 100000y. One step in y moves the height by 100000, and it is refused too.
    EXPECT_FALSE(ORB::MakeWalkTriangle(Point(0, 0, 0), Point(1000, 1, 0), Point(1000, 0, 100000), nullptr, wall));
}

// A 48000-unit map over ground at 100 (water 300 beyond x = 40000) with a walkable floor
// object: two triangles covering world (0..2000) x (0..2000) at the floor's height.
class WalkableSurfacesIndex : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Floor", 0, ORB::efWalkable | ORB::efVisible);
    }
    void TearDown() override
    {
        // Init was given the address of m_realm, so the index goes first, while the realm is
        // intact. The realm then lets go of m_terrain, a member of this fixture, before the base
        // teardown.
        WalkableSurfaces::Done();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    // The corners are local to the object: -1000 to 1000 around the default position gives 0 to
    // 2000 in the world. The object stands at height 0, so z is also the floor's world height. The
    // entity must be on the class before Make.
    ORB::GameObject* MakeFloor(TEST::CodeEntity& entity, int32_t z, const Point& at = Point(1000, 1000))
    {
        entity.AddWalkTriangle(Point(-1000, -1000, z), Point(1000, -1000, z), Point(1000, 1000, z), 2000);
        entity.AddWalkTriangle(Point(-1000, -1000, z), Point(1000, 1000, z), Point(-1000, 1000, z), 2000);
        // The class's entity at construction keeps efWalkable (the entity has walk surfaces).
        m_pClass->m_pEntity = entity.Get();
        ORB::GameObject* p = Make(m_pClass, Point(at.x, at.y, 0));
        EXPECT_TRUE(p->m_enumFlags & ORB::efWalkable);
        return p;
    }
    void Build()
    {
        WalkableSurfaces::Init(&m_realm);
        WalkableSurfaces::Update();
    }

    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 100; },
                                  [](const Point& p) { return p.x >= 40000 ? 300 : 0; }};
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(WalkableSurfacesIndex, FloorHeightFromFastAndExactArrays)
{
    TEST::CodeEntity entity("Floor");
    ORB::GameObject* pFloor = MakeFloor(entity, 500);
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, -1), 0);  // no index yet
    Build();
    ORB::GameObject* pOut = nullptr;
    struct Case {
        Point pt;
        int32_t z;
        bool bFloor;
    };
    // x = -10 is off both the floor and the map and still reads the floor, while 300 past the far
    // edge reads the ground.
    const Case cases[] = {{Point(300, 300), 500, true},   {Point(1999, 1000), 500, true},
                          {Point(-10, 300), 500, true},   {Point(2300, 300), 100, false},
                          {Point(20000, 20000), 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        EXPECT_EQ(WalkableSurfaces::GetWalkableZ(c.pt.x, c.pt.y, 0, nullptr, false, -1), c.z);
        EXPECT_EQ(WalkableSurfaces::GetWalkableZ(c.pt.x, c.pt.y, 0, &pOut, false, -1), c.z);
        // pOut keeps its value between cases, so the first ground point, coming after floor
        // points, also proves that a miss writes null.
        EXPECT_EQ(pOut, c.bFloor ? pFloor : nullptr);
        EXPECT_EQ(WalkableSurfaces::GetWalkableZAndObject(c.pt.x, c.pt.y, &pOut), c.z);
        EXPECT_EQ(pOut, c.bFloor ? pFloor : nullptr);
    }
    // Over a cell without data the surface flag takes the water.
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(41000, 300, 0, nullptr, true, -1), 300);
    EXPECT_EQ(WalkableSurfaces::GetWalkableZAndObject(41000, 300, &pOut), 300);

    // A faded floor is ignored where an opacity index is asked for.
    pFloor->SetExtra(1, 49);
    // The 49 was stored at index 1, so the query naming index 1 falls through to the ground, while
    // index 0 still finds the floor.
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, 1), 100);
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, 0), 500);

    EXPECT_TRUE(WalkableSurfaces::AnyInRect(TAV::Box(Point(0, 0), Point(100, 100))));
    EXPECT_FALSE(WalkableSurfaces::AnyInRect(TAV::Box(Point(10000, 10000), Point(12000, 12000))));

    const TAV::Vec3f n = WalkableSurfaces::GetNormal(1000, 1000);
    EXPECT_FLOAT_EQ(n.z, 1.0f);
    EXPECT_FLOAT_EQ(n.x, 0.0f);

    char sz[128];
    const uint32_t uLength = WalkableSurfaces::Report(1, sz, sizeof(sz));
    int nPatches = 0, nKb = 0, nSurfaces = 0, nTiles = 0;
    // The tile count is read back rather than fixed here, and the size is recomputed from it in
    // whole numbers: (1024 + 144 + 4 * tiles) / 1024 stays at 1 kb below 220 tiles.
    ASSERT_EQ(std::sscanf(sz, "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n", &nPatches, &nKb, &nSurfaces,
                          &nTiles), 4);
    EXPECT_EQ(uLength, std::string(sz).size());
    EXPECT_EQ(nPatches, 1);
    EXPECT_EQ(nSurfaces, 2);
    EXPECT_EQ(nKb, (1024 + 72 * 2 + 4 * nTiles) / 1024);
    EXPECT_EQ(WalkableSurfaces::Report(0, sz, sizeof(sz)), 0u);
    EXPECT_EQ(WalkableSurfaces::Report(1, sz, 8), 8u);
}

// 40000 is above 32767, the limit of a signed 16-bit value; squeezed into one it would come back
// as -25536. Both points lie on the diagonal shared by the floor's two triangles.
TEST_F(WalkableSurfacesIndex, HeightsBeyondTheFastArrayStayLists)
{
    TEST::CodeEntity entity("Tower");
    MakeFloor(entity, 40000);
    Build();
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, -1), 40000);
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(1000, 1000, 0, nullptr, false, -1), 40000);
}

TEST_F(WalkableSurfacesIndex, MarkDirtyRebuildsTheCellsOfTheBox)
{
    Build();
    // Cells are 3200 wide, so x = 3300, 6500 and 100 fall in cells 1, 2 and 0. The ground height
    // of 5 set below is a marker that a rebuild of the stone's cell replaces.
    ORB::GameObject* in1 = Make(MakeClass("Stone"), Point(3300, 100));
    ORB::GameObject* in2 = Make(MakeClass("Stone"), Point(6500, 100));
    ORB::GameObject* in0 = Make(MakeClass("Stone"), Point(100, 100));
    for (ORB::GameObject* p : {in0, in1, in2}) {
        p->m_zGround = 5;
        p->m_gameFlags = 0;
    }
    // A box ending on the cell boundary 3200 takes the next cell along.
    WalkableSurfaces::MarkDirty(TAV::Box(Point(0, 0), Point(3200, 10)));
    WalkableSurfaces::Update();
    EXPECT_EQ(in0->m_zGround, TAV::nInvalidZ);
    EXPECT_EQ(in1->m_zGround, TAV::nInvalidZ);
    EXPECT_TRUE(in1->m_gameFlags & ORB::gofTransformChanged);
    EXPECT_EQ(in2->m_zGround, 5);
    // Off the map: nothing.
    WalkableSurfaces::MarkDirty(TAV::Box(Point(-500, -500), Point(-1, 10)));
    WalkableSurfaces::Update();
    EXPECT_EQ(in2->m_zGround, 5);

    // A floor added later appears once its cells are marked and updated; the replaced data is
    // kept while a path search runs.
    TEST::CodeEntity entity("Late");
    MakeFloor(entity, 700);
    static bool bIdle;
    bIdle = false;
    m_movement.isPathSearchIdle = [] { return bIdle; };
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, -1), 100);
    WalkableSurfaces::MarkDirty(TAV::Box(Point(0, 0), Point(100, 100)));
    WalkableSurfaces::Update();
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, -1), 700);
    // A second rebuild replaces data again while the search is still busy. After the update that
    // finds it idle, the floor must still read 700.
    WalkableSurfaces::MarkDirty(TAV::Box(Point(0, 0), Point(100, 100)));
    WalkableSurfaces::Update();
    bIdle = true;
    WalkableSurfaces::Update();
    EXPECT_EQ(WalkableSurfaces::GetWalkableZ(300, 300, 0, nullptr, false, -1), 700);
}

TEST_F(WalkableSurfacesIndex, RayMarchesToTheFloor)
{
    TEST::CodeEntity entity("Floor");
    MakeFloor(entity, 500);
    Build();
    TAV::Vec3f hit{};
    const float fSize = float(kMapSize);
    struct Case {
        const char* szName;
        TAV::Vec3f origin, dir;
        bool bHit;
        TAV::Vec3f expected;
    };
    // The slanted ray falls from 1500 to the floor at 500 while x grows by 1000, from 100 to 1100.
    // The ray under the floor needs half its direction to fall from 300 to the ground at 100, so
    // it ends at x = 11000; the floor above it is no hit.
    const Case cases[] = {
        {"straight down", {1000, 1000, 3000}, {0, 0, -1}, true, {1000, 1000, 500}},
        {"slanted onto the floor", {100, 1000, 1500}, {1000, 0, -1000}, true, {1100, 1000, 500}},
        {"climbs out from under the floor", {1000, 1000, 300}, {20000, 0, -400}, true, {11000, 1000, 100}},
        {"never comes down", {1000, 1000, 300}, {0, 0, 1}, false, {}},
        {"too short a direction", {1000, 1000, 3000}, {0, 0, -0.05f}, false, {}},
        {"leaves the map first", {1000, 1000, 3000}, {-1, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(WalkableSurfaces::IntersectRay(hit, c.origin, c.dir, fSize, fSize), c.bHit);
        if (c.bHit) {
            EXPECT_NEAR(hit.x, c.expected.x, 1.0f);
            EXPECT_NEAR(hit.y, c.expected.y, 1.0f);
            EXPECT_NEAR(hit.z, c.expected.z, 1.0f);
        }
    }
}

}  // namespace
