// Tests of applying an object's surfaces: which pass flags and masks let the collision triangles block the land and wide-land pass maps, and the hash report of synchronised objects.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/SurfaceCache.h"
#include "support/CodeEntity.h"
#include "support/NetHashRecorder.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Checks how an object's collision triangles and surface lists reach the terrain maps, and when
// applying them is reported to the hash recorder. The tests on this fixture run the whole
// ApplySurfaces path: an entity's triangles are placed at the object's position, filtered by
// object flags and mask, and land in a terrain double whose blocked cells can be counted. The
// second fixture skips the gathering and hands prepared lists to ApplySurfaceLists over a real
// terrain. Pass-map cells are 75 units wide, so 3000 is cell 40, and terrain tiles are 300.
class GameObjectApplySurfaces : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Wall");
    }
    void TearDown() override
    {
        // The realm holds only a pointer to the fixture's terrain, so it goes back to the empty
        // terrain before the fixture is destroyed.
        m_realm.m_surfaceCache.Clear();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    TEST::PassMapTerrain m_terrain{9600};
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(GameObjectApplySurfaces, CollisionTrianglesBlockOnlyForBlockingObjects)
{
    struct Case {
        const char* szWhat;
        uint32_t uFlags;
        uint32_t uMask;
        bool bPlaced;
        bool bBlocks;
    };
    // Blocking takes three things together: efBlockPass on the object, the collision bit in the
    // mask and a valid position. The rows after the first two each take one of them away.
    const Case aCases[] = {
        {"blocking", ORB::efBlockPass, ORB::kSurfAll, true, true},
        {"collision bit only", ORB::efBlockPass, ORB::kSurfCollision, true, true},
        {"no pass flags", 0, ORB::kSurfAll, true, false},
        {"walkable only", ORB::efWalkable, ORB::kSurfAll, true, false},
        {"terrain only", ORB::efBlockPass, ORB::kSurfTerrain, true, false},
        {"no position", ORB::efBlockPass, ORB::kSurfAll, false, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // The terrain is shared by all cases, so cells blocked by an earlier one would spoil the
        // counts.
        m_terrain.Reset();
        TEST::CodeEntity entity("Wall");
        // A square roof 50 above the ground, 600 on a side.
        entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, -300, 50), Point(300, 300, 50), 500);
        entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, 300, 50), Point(-300, 300, 50), 500);
        Obj* p = Make(m_pClass, c.bPlaced ? Point(3000, 3000, 0) : TAV::ptInvalidPos);
        // The entity and its idle state are set on the object itself, since the class record was
        // made without an entity.
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        // Keeps only the live and root bits from construction, so that pass flags set there cannot
        // affect the case.
        p->m_enumFlags = (p->m_enumFlags & (ORB::efLive | ORB::efRoot)) | ORB::efVisible | c.uFlags;
        p->ApplySurfaces(c.uMask);
        EXPECT_EQ(m_terrain.CountBlocked(false) > 0, c.bBlocks);
        EXPECT_EQ(m_terrain.CountBlocked(true) > 0, c.bBlocks);
        if (c.bBlocks) {
            // The centre is blocked on both maps; the wide-land map reaches farther.
            EXPECT_FALSE(m_terrain.Get(false, 40, 40));
            EXPECT_FALSE(m_terrain.Get(true, 40, 40));
            EXPECT_GT(m_terrain.CountBlocked(true), m_terrain.CountBlocked(false));
            // Cell 10 lies at 750, far from the roof, which starts at 3000 - 300 = 2700. The
            // object must not block the whole map.
            EXPECT_TRUE(m_terrain.Get(false, 10, 10));
        }
        // The entity dies at the end of this pass of the loop while the object lives on until
        // teardown, so the pointer must not be left behind.
        p->m_pEntity = nullptr;
    }
}

TEST_F(GameObjectApplySurfaces, SynchronisedObjectsReportTheApplication)
{
    TEST::NetHashRecorder hash;
    TEST::CodeEntity entity("Wall");
    entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, -300, 50), Point(300, 300, 50), 500);
    Obj* p = Make(m_pClass, Point(3000, 2000, 0));
    p->m_pEntity = entity.Get();
    p->m_state = int16_t(entity.Idle());
    p->m_enumFlags |= ORB::efBlockPass;
    struct Case {
        bool bSync, bHash;
        uint32_t uMask;
        const char* szCalls;
    };
    // A report needs cfSyncObject, the hash setting and the collision bit in the mask, and the
    // last three rows each lack one. The -33 is the mask printed as a signed number, 0xFFFFFFDF,
    // in which only bit 32 is missing.
    const Case aCases[] = {
        // The mask reported is the one applied: an object that is not walkable applies no Walk.
        {true, true, ORB::kSurfAll, "apply surfaces obj 3000 2000 -33 no"},
        {true, true, ORB::kSurfCollision | ORB::kSurfTerrain, "apply surfaces obj 3000 2000 17 no"},
        {true, true, ORB::kSurfTerrain, ""},
        {true, false, ORB::kSurfAll, ""},
        {false, true, ORB::kSurfAll, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCalls);
        p->m_classFlags = c.bSync ? ORB::cfSyncObject : 0;
        ORB::g_bORBUpdateHash.Set(c.bHash);
        p->ApplySurfaces(c.uMask);
        // Take also empties the recorder, so a case that expects no text is not met by the text of
        // the case before it.
        EXPECT_EQ(hash.Take(), c.szCalls);
    }
    // The setting is global and would otherwise stay on for later tests.
    ORB::g_bORBUpdateHash.Set(false);
    p->m_pEntity = nullptr;
}

// Lists filled directly over a real terrain of 9600 x 9600 units, flat at 0 and dry.
class GameObjectApplySurfaceLists : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // 33 height points a side enclose 32 tiles of 300 units, which gives the 9600 of the map.
        ASSERT_EQ(m_adapter.GetTerrain().Init(33, 33), nullptr);
        m_adapter.GetTerrain().ClearAll();
        m_realm.m_pTerrain = &m_adapter;
        m_pObject = Make(MakeClass("Thing"), Point(4800, 4800, 0));
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    // Two triangles over the world square (x0, y0)-(x1, y1) into list nKind with value nValue.
    void AddQuad(int nKind, int x0, int y0, int x1, int y1, int32_t nValue = 0)
    {
        // The two triangles share the diagonal from (x0, y0) to (x1, y1). Points are stored three
        // to a triangle, but values and counts go by triangle, so six points go with two values
        // and a count of 2.
        const Point corners[6] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        m_lists.m_Points[nKind].insert(m_lists.m_Points[nKind].end(), corners, corners + 6);
        m_lists.m_Values[nKind].insert(m_lists.m_Values[nKind].end(), {nValue, nValue});
        m_lists.m_Counts[nKind] += 2;
        m_box.AddBox(TAV::Box{{x0, y0}, {x1, y1}});
    }

    ORB::TerrainAdapter m_adapter;
    ORB::GameObject* m_pObject = nullptr;
    ORB::SurfaceTriangleLists m_lists;
    // Starts as the single point (1500, 1500) and grows with each quad, so it covers that point
    // even when the quads lie elsewhere.
    TAV::Box m_box{{1500, 1500}, {1500, 1500}};
};

TEST_F(GameObjectApplySurfaceLists, EachKindReachesItsMapOnlyWithItsBit)
{
    ORB::Terrain& t = m_adapter.GetTerrain();
    std::fill(t.m_pHeightMap, t.m_pHeightMap + 33 * 33, 0);
    AddQuad(6, 1500, 1500, 2250, 2250);          // road: cells 20..29
    AddQuad(12, 3000, 1500, 3750, 2250);         // sail: cells 40..49
    AddQuad(15, 4500, 1500, 5250, 2250);         // gate: cells 60..69
    AddQuad(4, 6000, 6000, 6900, 6900, 7);       // terrain type 7: tiles 20..22
    // Blocks the land cells from 55 to 75 in row 25. The gate over 60 to 69 must open its own
    // part, so 65 becomes passable while 56 stays blocked.
    t.m_pLandPassMap->FillRowSpan(false, 55, 75, 25);

    // Without the bits nothing is written.
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfCollision);
    EXPECT_FALSE(t.m_pRoadMap->Get(25, 25));
    EXPECT_FALSE(t.m_pWaterPassMap->Get(45, 25));

    // Drops what has been gathered so far, so that the last check sees only the next call. That
    // call includes the height bit, but list 14 is empty and the box must stay empty too.
    t.TakeHeightDirtyBox();
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfAll);
    EXPECT_TRUE(t.m_pRoadMap->Get(25, 25));
    EXPECT_TRUE(t.m_pWaterPassMap->Get(45, 25));
    EXPECT_TRUE(t.m_pGateMap->Get(65, 25));
    EXPECT_TRUE(t.IsPassableCell(1, 65, 25));
    EXPECT_FALSE(t.IsPassableCell(1, 56, 25));
    EXPECT_EQ(t.m_pEffectiveTypeMap[21 * 32 + 21], 7);
    EXPECT_TRUE(t.TakeHeightDirtyBox().IsEmpty());
}

TEST_F(GameObjectApplySurfaceLists, HeightAndWalkStepsFollowTheirLists)
{
    ORB::Terrain& t = m_adapter.GetTerrain();
    AddQuad(14, 3000, 3000, 3300, 3300);
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfHeight);
    // The quad's own bounds grown by 300 on each side: 3000 - 300 and 3300 + 300. m_box is not the
    // source, since it reaches back to 1500.
    EXPECT_EQ(t.TakeHeightDirtyBox(), (TAV::Box{{2700, 2700}, {3600, 3600}}));

    // Walk triangles mark roads only when block-pass triangles exist and Walk is asked for.
    AddQuad(5, 6000, 6000, 6750, 6750);
    t.GetPassDirtyBox();
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfAll);
    EXPECT_FALSE(t.m_pRoadMap->Get(85, 85));
    // List 11 supplies the block-pass triangles that were absent before. The next call has them
    // but lacks the Walk bit, so cell 85, at 6375 inside the walk quad, is still no road.
    AddQuad(11, 600, 600, 900, 900);
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfAll & ~ORB::kSurfWalk);
    EXPECT_FALSE(t.m_pRoadMap->Get(85, 85));
    t.GetPassDirtyBox();
    m_pObject->ApplySurfaceLists(m_lists, m_box, ORB::kSurfAll);
    EXPECT_TRUE(t.m_pRoadMap->Get(85, 85));
    // The passability around the box, grown by const.WalkableMaxRadius (3000), clipped to the map.
    EXPECT_EQ(t.GetPassDirtyBox(), (TAV::Box{{0, 0}, {9600, 9600}}));
}

}  // namespace
