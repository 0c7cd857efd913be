// Tests of the map statistics and garbage script functions against a fixture world.
#include "Orb/World/WorldStatsLua.h"

#include "support/LuaTestState.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

class WorldStatsLua : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        L = NewTestLuaState();
        ORB::LuaRegisterWorldStatsFunctions(L);
    }
    void TearDown() override
    {
        lua_close(L);
        WorldFixture::TearDown();
    }
    // The value of an expression as text ("nil" for nil or no value).
    std::string Eval(const char* szExpr)
    {
        EXPECT_EQ(luaL_dostring(L, (std::string("return ") + szExpr).c_str()), 0) << lua_tostring(L, -1);
        const char* sz = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
        std::string s = sz ? sz : "nil";
        lua_settop(L, 0);
        return s;
    }
    lua_State* L = nullptr;
};

TEST_F(WorldStatsLua, ReportsAndCollectsTheCurrentMap)
{
    Make(MakeClass("Rock"), TAV::Point(100, 100));
    ORB::GameObject* pGone = Make(MakeClass("Bush"), TAV::Point(200, 100));
    EXPECT_EQ(Eval("GameObjectStats()"), ORB::ReportGameObjectStats());
    EXPECT_NE(Eval("GameObjectStats()").find("Rock: 1\n"), std::string::npos);
    EXPECT_EQ(Eval("MapObjectStats()"), m_pMap->ReportUsage());

    pGone->Destroy(false, nullptr);
    ASSERT_EQ(m_pMap->m_garbageNew.size(), 1u);
    for (int i = 0; i < 3; ++i)
        Eval("MapCollectGC()");
    EXPECT_TRUE(ORB::IsAllocatedObject(pGone));
    Eval("MapCollectGC()");
    EXPECT_FALSE(ORB::IsAllocatedObject(pGone));

    // Without a realm: no usage report, empty statistics, nothing to collect.
    ORB::g_pRealm = nullptr;
    EXPECT_EQ(Eval("MapObjectStats()"), "nil");
    EXPECT_EQ(Eval("GameObjectStats()"), "\n\nGameObject: 0\nTop 5:\n\n\nGameObjectEx: 0\nTop 5:\n");
    Eval("MapCollectGC()");
    ORB::g_pRealm = &m_realm;
}

}  // namespace
