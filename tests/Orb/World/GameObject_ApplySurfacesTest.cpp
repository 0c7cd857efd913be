// Tests of applying an object's surfaces: which pass flags and masks let the collision triangles block the land and wide-land pass maps, and the hash report of synchronised objects.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/SurfaceCache.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/CodeEntity.h"
#include "support/LuaTestState.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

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
        ORB::g_SurfaceCache.Clear();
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
        m_terrain.Reset();
        TEST::CodeEntity entity("Wall");
        // A square roof 50 above the ground, 600 on a side.
        entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, -300, 50), Point(300, 300, 50), 500);
        entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, 300, 50), Point(-300, 300, 50), 500);
        Obj* p = Make(m_pClass, c.bPlaced ? Point(3000, 3000, 0) : TAV::ptInvalidPos);
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        p->m_enumFlags = (p->m_enumFlags & (ORB::efLive | ORB::efRoot)) | ORB::efVisible | c.uFlags;
        p->ApplySurfaces(c.uMask);
        EXPECT_EQ(m_terrain.CountBlocked(false) > 0, c.bBlocks);
        EXPECT_EQ(m_terrain.CountBlocked(true) > 0, c.bBlocks);
        if (c.bBlocks) {
            // The centre is blocked on both maps; the wide-land map reaches farther.
            EXPECT_FALSE(m_terrain.Get(false, 40, 40));
            EXPECT_FALSE(m_terrain.Get(true, 40, 40));
            EXPECT_GT(m_terrain.CountBlocked(true), m_terrain.CountBlocked(false));
            EXPECT_TRUE(m_terrain.Get(false, 10, 10));
        }
        p->m_pEntity = nullptr;
    }
}

TEST_F(GameObjectApplySurfaces, SynchronisedObjectsReportTheApplication)
{
    lua_State* L = NewTestLuaState();
    lua_pushcfunction(L, [](lua_State*) { return 1; });
    lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    ORB::g_pLuaState = L;
    // Every call as its arguments after the object, which the plain state cannot name.
    ASSERT_EQ(luaL_dostring(L, "calls = {} function NetUpdateHash(what, obj, ...) local t = {what} "
                               "for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end "
                               "calls[#calls + 1] = table.concat(t, ' ') end"),
              0);
    auto TakeCalls = [L] {
        luaL_dostring(L, "local s = table.concat(calls, ';') calls = {} return s");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    };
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
    const Case aCases[] = {
        // The mask reported is the one applied: an object that is not walkable applies no Walk.
        {true, true, ORB::kSurfAll, "apply surfaces 3000 2000 -33 no"},
        {true, true, ORB::kSurfCollision | ORB::kSurfTerrain, "apply surfaces 3000 2000 17 no"},
        {true, true, ORB::kSurfTerrain, ""},
        {true, false, ORB::kSurfAll, ""},
        {false, true, ORB::kSurfAll, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCalls);
        p->m_classFlags = c.bSync ? ORB::cfSyncObject : 0;
        ORB::g_bORBUpdateHash.Set(c.bHash);
        p->ApplySurfaces(c.uMask);
        EXPECT_EQ(TakeCalls(), c.szCalls);
    }
    ORB::g_bORBUpdateHash.Set(false);
    ORB::g_pLuaState = nullptr;
    lua_close(L);
    p->m_pEntity = nullptr;
}

}  // namespace
