// Tests of progressive entity loading: registration order, passes for late parents, skipped names and loads that cannot finish.
#include "Orb/World/EntityLoad.h"

#include "support/EntityFixture.h"

#include <algorithm>
#include <gtest/gtest.h>

using TEST::EntityFixture;

namespace {

// Loads the fixture's entity descriptions into the global registry and checks which entities
// arrive, in which order and after how many passes. LoadAll returns the number of passes; an
// entity whose parent is not yet registered waits for a later one. Files and the skip set must be
// in place before LoadAll, because the tests look at the registry only afterwards.
class EntityLoad : public EntityFixture {};

TEST_F(EntityLoad, CommonNamesComeFirstThenBytewise)
{
    std::vector<std::string> names = {"barrel", "commonRock", "Common_Tree", "COMMONx", "Barrel", "comm"};
    std::sort(names.begin(), names.end(), ORB::EntityLoadOrder());
    // The prefix "common" counts in any case, so "comm" is too short and sorts with the rest.
    // Within a group bytes decide, and capitals come before small letters: "COMMONx" precedes
    // "Common_Tree" because 'O' is less than 'o'.
    EXPECT_EQ(names, (std::vector<std::string>{"COMMONx", "Common_Tree", "commonRock", "Barrel", "barrel", "comm"}));
}

TEST_F(EntityLoad, ALaterParentDefersToASecondPass)
{
    // apple sorts before its parent zebra, so the first pass has to put it off and the second
    // registers it.
    EXPECT_EQ(LoadAll(), 2);
    EXPECT_EQ(ORB::GetEntityCount(), 4);
    // Registration order: common names, then the rest; apple waited for zebra.
    std::vector<std::string> order;
    for (int i = 0; i < ORB::GetEntityCount(); ++i)
        order.push_back(ORB::GetEntityName(i).c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"Common_Base", "child", "zebra", "apple"}));
    EXPECT_EQ(Find("apple")->m_Parents[0].m_pEntity, Find("zebra"));
    // Four entities have the indices 0 to 3; one past the end gives an empty name.
    EXPECT_TRUE(ORB::GetEntityName(4).IsEmpty());
}

TEST_F(EntityLoad, NothingDeferredEndsAfterOnePass)
{
    // Without apple no entity precedes its parent, so a single pass is enough.
    std::filesystem::remove(m_dir.Root() + "Entities/apple.ent.xml");
    EXPECT_EQ(LoadAll(), 1);
    EXPECT_EQ(ORB::GetEntityCount(), 3);
}

TEST_F(EntityLoad, UnresolvableParentsEndTheLoad)
{
    m_dir.WriteFile("Entities/orphan.ent.xml", "<entity><inherit entity=\"nobody\"/><state id=\"idle\"/></entity>");
    // ping and pong wait for each other. The load has to notice that it makes no progress and
    // return, keeping the fixture's four entities.
    m_dir.WriteFile("Entities/ping.ent.xml", "<entity><inherit entity=\"pong\"/></entity>");
    m_dir.WriteFile("Entities/pong.ent.xml", "<entity><inherit entity=\"ping\"/></entity>");
    LoadAll();
    EXPECT_EQ(Find("orphan"), nullptr);
    EXPECT_EQ(Find("ping"), nullptr);
    EXPECT_EQ(Find("pong"), nullptr);
    EXPECT_EQ(ORB::GetEntityCount(), 4);
}

TEST_F(EntityLoad, SkippedNamesAreNeverRegistered)
{
    ORB::SetEntityLoadSkipSet({"zebra"});
    LoadAll();
    EXPECT_EQ(Find("zebra"), nullptr);
    // apple inherits from zebra, so skipping the parent keeps the child out too.
    EXPECT_EQ(Find("apple"), nullptr);
    EXPECT_NE(Find("child"), nullptr);
}

TEST_F(EntityLoad, EndBuildsScriptTablesAndSpotTypeNames)
{
    lua_State* L = UseScriptState();
    // An entry made before the load shows whether the table is extended or replaced.
    luaL_dostring(L, "EntityStates = { gone = 77 }");
    LoadAll();
    EXPECT_TRUE(ORB::g_StateNameIndex.empty());
    lua_getglobal(L, "EntityStates");
    lua_getfield(L, -1, "idle");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    // Each fetched field stays on the stack, so the table moves down from -1 to -2 and then to -3.
    lua_getfield(L, -2, "walk");
    EXPECT_EQ(lua_tointeger(L, -1), State("walk"));
    lua_getfield(L, -3, "gone");
    EXPECT_EQ(lua_tointeger(L, -1), 77);  // names that disappeared stay
    lua_settop(L, 0);
    lua_getglobal(L, "EntitySpots");
    lua_getfield(L, -1, "Origin");
    EXPECT_EQ(lua_tointeger(L, -1), ORB::GetOriginSpotType());
    lua_settop(L, 0);
    EXPECT_GE(ORB::GetOriginSpotType(), ORB::kSpotTypeBase);
    EXPECT_STREQ(ORB::GetSpotTypeName(ORB::GetOriginSpotType()).c_str(), "Origin");
    // Spot types are numbered from kSpotTypeBase, so the number just below it has no name.
    EXPECT_TRUE(ORB::GetSpotTypeName(ORB::kSpotTypeBase - 1).IsEmpty());
}

}  // namespace
