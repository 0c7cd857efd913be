// Tests of the obstacle query: which objects a cylinder between two points touches, per surface kind, and the arguments it refuses.
#include "Orb/World/ObstacleQuery.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "lua.h"
#include "support/CodeEntity.h"
#include "support/LuaTestState.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Puts one upright triangular wall on flat ground and runs the query's Main directly, with its
// fields set by hand instead of read from Lua. The wall has the same triangle under two surface
// kinds, so the number of hits shows how many kinds were tested and touched. The terrain and the
// entity are members of the fixture, so teardown takes them out of the world before they are
// destroyed.
class ObstacleQuery : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        // A wall across the x axis at x = 5000: one upright triangle, both a collision and a
        // walk surface.
        m_entity.AddSurfaceTriangle(0, Point(0, -200, 0), Point(0, 200, 0), Point(0, 0, 400), 400);
        // Kinds 0 and 5 match bits 0 and 5 of the surface mask: 1 + 32 = 33 asks for both, and 1
        // for collision only.
        m_entity.AddSurfaceTriangle(5, Point(0, -200, 0), Point(0, 200, 0), Point(0, 0, 400), 400);
        m_pWall = Make(MakeClass("Wall"), Point(5000, 5000, 0));
        m_pWall->m_pEntity = m_entity.Get();
        m_pWall->m_state = int16_t(m_entity.Idle());
    }
    void TearDown() override
    {
        // The wall lets go of the entity and the surface cache is emptied before the base
        // teardown, while the entity still exists.
        m_pWall->m_pEntity = nullptr;
        m_realm.m_surfaceCache.Clear();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 0; }};
    TEST::CodeEntity m_entity{"Wall"};
    Obj* m_pWall = nullptr;
};

TEST_F(ObstacleQuery, ListsAnObjectOncePerSurfaceKindThatTouches)
{
    struct Case {
        const char* szWhat;
        Point p1, p2;
        int32_t nMapMask, nSurfaceMask, nMargin;
        size_t uHits;
    };
    const Point from(4000, 5000, 100), to(6000, 5000, 100);
    // The wall reaches y = 5200 at most, so a path at 5300 with radius 50 misses it, as does one
    // ending 100 before it. The path is 2000 long with the wall at its middle: a margin of 1200
    // leaves 800, which doesn't reach the wall, and 2000 leaves nothing.
    const Case aCases[] = {
        {"through, both kinds", from, to, 0, 33, 0, 2},
        {"through, collision only", from, to, 0, 1, 0, 1},
        {"no kinds", from, to, 0, 0, 0, 0},
        {"beside the wall", Point(4000, 5300, 100), Point(6000, 5300, 100), 0, 33, 0, 0},
        {"short of the wall", from, Point(4900, 5000, 100), 0, 33, 0, 0},
        {"the margin shortens it", from, to, 0, 33, 1200, 0},
        {"the margin eats it all", from, to, 0, 33, 2000, 0},
        {"the map mask asks for a flag the wall lacks", from, to, int32_t(ORB::efBlockPass), 33, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // A new query for each case, so hits from one case can't add to the next.
        ORB::AsyncIntersectCylinderWithObstacles op;
        op.m_p1 = c.p1;
        op.m_p2 = c.p2;
        op.m_nRadius = 50;
        op.m_nMapMask = c.nMapMask;
        op.m_nSurfaceMask = c.nSurfaceMask;
        op.m_nLengthMargin = c.nMargin;
        op.Main();
        EXPECT_EQ(op.m_Result.size(), c.uHits);
        for (Obj* p : op.m_Result)
            EXPECT_EQ(p, m_pWall);
    }
}

TEST_F(ObstacleQuery, PushesNothingWithoutHitsAndRefusesMissingArguments)
{
    lua_State* L = NewTestLuaState();
    ORB::AsyncIntersectCylinderWithObstacles op;
    // This path runs at y = 6000, 800 beyond the wall's edge, so the result is empty and nothing
    // goes on the stack.
    op.m_p1 = Point(4000, 6000, 100);
    op.m_p2 = Point(6000, 6000, 100);
    op.Main();
    EXPECT_EQ(op.PushResults(L), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    // Two integers are too few arguments. The refusal returns 1, the count of values pushed, with
    // the message on top of the stack.
    ASSERT_EQ(op.ReadParams(L), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "bad params");
    lua_close(L);
}

}  // namespace
