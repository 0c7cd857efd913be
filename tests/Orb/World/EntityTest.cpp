// Tests of the entity model: spot and state lookup through parents, state and override maps, registration and freeing.
#include "Orb/World/Entity.h"

#include "Orb/World/EntityPersist.h"
#include "support/EntityFixture.h"

#include <gtest/gtest.h>

using TEST::EntityFixture;

namespace {

// Find answers null until the entities are loaded, so the tests that look one up by name call
// LoadAll first. The registry and the name tables are global to ORB, not members of the fixture.
class Entity : public EntityFixture {};

TEST_F(Entity, SpotIndicesReachParentsAndStopAtMissingOnes)
{
    LoadAll();
    ORB::Entity* pChild = Find("child");
    ORB::Entity* pBase = Find("Common_Base");
    ASSERT_TRUE(pChild && pBase);
    ASSERT_EQ(pChild->m_Parents[0].m_pEntity, pBase);
    // 6003 is 6000 + 3: the child hands index 3 on to its first parent, which is why the parent
    // slot is asserted first.
    EXPECT_EQ(pChild->GetAttachByIdx(6003), pBase->GetAttachByIdx(3));
    // Without this check the comparison above would also pass if both lookups gave null.
    EXPECT_NE(pBase->GetAttachByIdx(3), nullptr);
    EXPECT_EQ(pChild->GetAttachByIdx(18000), nullptr);
    EXPECT_EQ(pChild->GetAttachByIdx(24000), nullptr);
    EXPECT_EQ(pChild->GetAttachByIdx(-1), nullptr);

    // An unnamed record inside the spot count is never returned.
    ORB::Entity e;
    // With two records index 1 is in range, so the null below comes from the zero names and not
    // from the bounds check.
    e.m_Spots.resize(2);
    e.m_Spots[1].SetNames(0, 0, 0);
    EXPECT_EQ(e.GetAttachByIdx(1), nullptr);
}

TEST_F(Entity, NewSpotRecordHasNoTransformAndNoScale)
{
    ORB::Entity::Attach a;
    // -256 is 0xFFFFFF00: the upper 24 bits are all set, which reads as -1, and the low byte is 0.
    EXPECT_EQ(int32_t(a.m_uWords[3]), -256);
    EXPECT_EQ(a.m_uWords[0], 0u);
}

TEST_F(Entity, StateNamesOutsideTheTableAreInvalid)
{
    LoadAll();
    EXPECT_STREQ(ORB::Entity::GetStateName(-1).c_str(), "--invalid state--");
    // The table size is the first index past the end, so this covers the upper bound as -1 covers
    // the lower one.
    EXPECT_STREQ(ORB::Entity::GetStateName(int(ORB::g_StateNames.size())).c_str(), "--invalid state--");
    EXPECT_STREQ(ORB::Entity::GetStateName(0).c_str(), "idle");
    EXPECT_EQ(ORB::GetDefaultState(), 0);
}

TEST_F(Entity, OwnStatesHideInheritedOnesAndOverridesPickMeshStates)
{
    LoadAll();
    ORB::Entity* pChild = Find("child");
    ORB::Entity* pBase = Find("Common_Base");
    ASSERT_TRUE(pChild && pBase);
    const int nWalk = State("walk"), nIdle = State("idle"), nRun = State("run");
    EXPECT_FALSE(pChild->IsStateInherited(nWalk));
    EXPECT_STREQ(pChild->GetAnimFile(nWalk), "cwalk.anim");
    EXPECT_TRUE(pChild->IsStateInherited(nIdle));
    EXPECT_EQ(pChild->GetStateOwner(nIdle), pBase);
    // An inherited state is the parent's own record, reached by pointer and not copied into the
    // child.
    EXPECT_EQ(pChild->GetState(nIdle), pBase->GetState(nIdle));
    // With overrides the inherited idle resolves to the child's own "_" state of the same mesh.
    ORB::Entity::State* pOverride = pChild->GetState(nIdle, true);
    ASSERT_NE(pOverride, nullptr);
    EXPECT_STREQ(pOverride->m_Name.c_str(), "_override");
    EXPECT_EQ(pChild->GetState(nRun), pBase->GetState(nRun));

    std::vector<int> valid;
    pChild->GetValidStates(valid);
    EXPECT_EQ(int(valid.size()), pChild->m_nValidStates);
    // Passing -1 starts the walk before index 0, so the first valid state comes back.
    EXPECT_EQ(pChild->GetNextState(-1), valid.front());
}

TEST_F(Entity, ParentStateTheParentCannotResolveBecomesUnavailable)
{
    LoadAll();
    ORB::Entity* pChild = Find("child");
    ORB::Entity* pBase = Find("Common_Base");
    const int nRun = State("run");
    // Empties the overrides that loading left, so the rebuild is judged on the inherited entry
    // alone.
    pChild->m_OverrideMap.clear();
    // A zero entry in a state map means the state is unavailable; here the parent loses its own
    // run state.
    pBase->m_StateMap[size_t(nRun)] = 0;
    // Negative entries refer to a parent. The child must still hold one here, or the zero after
    // the rebuild would prove nothing.
    ASSERT_LT(pChild->m_StateMap[size_t(nRun)], 0);
    pChild->BuildStateMap();
    EXPECT_EQ(pChild->m_StateMap[size_t(nRun)], 0);
    EXPECT_EQ(pChild->GetState(nRun), nullptr);
    EXPECT_FALSE(pChild->HasState(nRun));
}

TEST_F(Entity, ReregisteringAParentRepointsItsChildren)
{
    LoadAll();
    ORB::Entity* pOld = Find("Common_Base");
    // Starts as true so that the assertion shows the call really reported success.
    bool bFailed = true;
    ORB::RegisterEntity(TAV::StrID("Common_Base"), "Entities/Common_Base.ent.xml", bFailed);
    ASSERT_FALSE(bFailed);
    ORB::Entity* pNew = Find("Common_Base");
    // The old pointer is only compared, never followed, since the registry now answers with
    // another object.
    EXPECT_NE(pNew, pOld);
    EXPECT_EQ(Find("child")->m_Parents[0].m_pEntity, pNew);
    // Registering a known name replaces its entry, so the count stays at four.
    EXPECT_EQ(ORB::GetEntityCount(), 4);
}

TEST_F(Entity, OnlyIdleEntitiesHaveNoStateMap)
{
    // Both files have to exist before LoadAll, which picks them up along with the fixture's own
    // entities.
    m_dir.WriteFile("Entities/solo.ent.xml", "<entity><state id=\"idle\"/></entity>");
    m_dir.WriteFile("Entities/solo2.ent.xml",
                    "<entity><inherit entity=\"solo\" mesh_ref=\"\"/><state id=\"idle\"/></entity>");
    LoadAll();
    ORB::Entity* pSolo = Find("solo");
    ASSERT_NE(pSolo, nullptr);
    EXPECT_TRUE(pSolo->m_StateMap.empty());
    EXPECT_TRUE(pSolo->HasOnlyDefaultState());
    // With no map the default state resolves straight to the entity's first own state, and another
    // index such as walk gives null.
    EXPECT_EQ(pSolo->GetState(ORB::GetDefaultState()), &pSolo->m_States[0]);
    EXPECT_EQ(pSolo->GetState(State("walk")), nullptr);
    // A child whose parent has only idle, and which has only idle itself, has none either.
    ORB::Entity* pSolo2 = Find("solo2");
    ASSERT_NE(pSolo2, nullptr);
    EXPECT_EQ(pSolo2->m_Parents[0].m_pEntity, pSolo);
    EXPECT_TRUE(pSolo2->m_StateMap.empty());
    EXPECT_EQ(pSolo2->GetState(ORB::GetDefaultState()), &pSolo2->m_States[0]);
    // zebra has a second state, so apple, inheriting it, keeps a map.
    EXPECT_FALSE(Find("apple")->m_StateMap.empty());
}

TEST_F(Entity, FreeAllEmptiesRegistryAndNames)
{
    LoadAll();
    EXPECT_EQ(ORB::GetEntityCount(), 4);
    // A second load over a filled registry must replace entities and not add them again.
    LoadAll();
    EXPECT_EQ(ORB::GetEntityCount(), 4);
    ORB::FreeAllEntities();
    EXPECT_EQ(ORB::GetEntityCount(), 0);
    EXPECT_TRUE(ORB::g_StateNames.empty());
    EXPECT_TRUE(ORB::g_SpotTypes.empty());
    EXPECT_EQ(Find("child"), nullptr);
    EXPECT_EQ(ORB::FindEntity(TAV::StrID()), nullptr);
    // The shared spot pools only grow.
    EXPECT_FALSE(ORB::g_SpotNames.m_Items.empty());
}

TEST_F(Entity, FinalizeGathersSurfaceBoxesAndRadii)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    EXPECT_TRUE(pBase->m_bFinalized);
    EXPECT_EQ(pBase->m_SurfacesBox.min.x, -100);
    EXPECT_EQ(pBase->m_SurfacesBox.max.x, 100);
    // The maximum is taken over all loaded entities, so another one may push it higher; hence a
    // lower bound and not equality.
    EXPECT_GE(ORB::GetMaxSurfacesRadius(), 141);
    EXPECT_EQ(pBase->m_nMaxRadius, 300);
    EXPECT_GE(ORB::g_nMaxEntityRadius, 300);
}

}  // namespace

// The surfaces box spans every shape, also when the first shape gives it a single point so far.
TEST_F(Entity, SurfacesBoxSpansSpheresAlone)
{
    struct Case {
        std::vector<ORB::Entity::State::CollisionSphere> spheres;
        TAV::Box expected;
    };
    // In the second case the spheres span x 5 to 15 and -40 to -20, y 15 to 25 and -10 to 10, z -5
    // to 5 and 30 to 50. Their union is the expected box, from (-40, -10, -5) to (15, 25, 50).
    const Case cases[] = {
        {{{0, 0, 100, 50}}, TAV::Box(TAV::Point(-50, -50, 50), TAV::Point(50, 50, 150))},
        {{{10, 20, 0, 5}, {-30, 0, 40, 10}}, TAV::Box(TAV::Point(-40, -10, -5), TAV::Point(15, 25, 50))},
    };
    for (const Case& c : cases) {
        ORB::Entity::State::Surfaces surfaces;
        // Only spheres are filled in, so the box has to grow from them without help from another
        // kind of shape.
        surfaces.m_Spheres = c.spheres;
        surfaces.PostProcess();
        EXPECT_EQ(surfaces.m_Box, c.expected);
    }
}
