// Tests of objects' spots and attaches: ranges, random and nearest spots, spot positions and scales, attach resolution, rotations and the attach setters.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Tav/Core/crRandom.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Builds objects on hand-made entities over flat ground at height 0, so expected positions follow
// from the spot offsets, angles and scales alone. MakeWith gives an object its spots, and Attach
// links two objects by writing their attach components directly.
class GameObjectSpots : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Spotted", ORB::cfComponentAttach);
    }
    void TearDown() override
    {
        // The terrain is a member of this fixture, so the realm must let go of it before the
        // fixture is destroyed.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    // Sets entity and state directly instead of going through setters, so no other effects of a
    // state change enter the test.
    Obj* MakeWith(TEST::CodeEntity& entity, const Point& pt)
    {
        Obj* p = Make(m_pClass, pt);
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        return p;
    }
    // Pushes the child at the head of the parent's list and clears efRoot, without calling
    // Obj::Attach. Both objects need the attach component, since its pointer is used unchecked.
    // Resolved angle and scale are not computed here; the code under test must do that.
    static void Attach(Obj* child, Obj* parent, int32_t nSpot)
    {
        ORB::ComponentAttach* c = child->GetComponentAttach();
        c->m_pParent = parent;
        c->m_nSpot = nSpot;
        c->m_pNextSibling = parent->GetComponentAttach()->m_pFirstChild;
        parent->GetComponentAttach()->m_pFirstChild = child;
        child->m_enumFlags &= ~ORB::efRoot;
    }

    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 0; }};
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(GameObjectSpots, InheritedSpotIndexNamesTheParentsSpot)
{
    TEST::CodeEntity base("Base"), derived("Derived");
    for (int i = 0; i < 12; ++i)
        base.AddSpot("Filler", Point(0, 0, 0));
    // Twelve fillers come first, so Hand has index 12 in the base entity. It differs from them in
    // offset and scale, which shows a wrong lookup at once.
    base.AddSpot("Hand", Point(70, 0, 0), 0, Point(0, 0, 4096), 50);
    derived.AddSpot("Own", Point(10, 0, 0));
    derived.SetParent(0, base.Get());
    Obj* p = MakeWith(derived, Point(1000, 1000, 0));
    // 6012 asked of the derived entity lands on the base's spot 12: 1000 + 70 = 1070. Index 0
    // stays with the derived entity's own spot, and -1 means the object's origin at scale 100.
    EXPECT_EQ(p->GetSpotPos(6012), Point(1070, 1000, 0));
    EXPECT_EQ(p->GetSpotScale(6012), 50);
    EXPECT_EQ(p->GetSpotPos(0), Point(1010, 1000, 0));
    EXPECT_EQ(p->GetSpotPos(-1), Point(1000, 1000, 0));
    EXPECT_EQ(p->GetSpotScale(-1), 100);
    // No render object: the posed forms fall back to the entity's spot data.
    p->SetGameFlags(ORB::gofBoneTransform);
    EXPECT_EQ(p->GetSpotVisualPos(6012), Point(1070, 1000, 0));
    EXPECT_EQ(p->GetSpotVisualScale(6012), 50);
}

TEST_F(GameObjectSpots, NearestSpotPrefersTheLowerIndexOnTies)
{
    TEST::CodeEntity entity("Twins");
    entity.AddSpot("A", Point(100, 0, 0));
    entity.AddSpot("B", Point(-100, 0, 0));
    entity.AddSpot("C", Point(0, 300, 0));
    entity.State().m_uFirstSpot = 0;
    entity.State().m_uEndSpot = 3;
    Obj* p = MakeWith(entity, Point(1000, 1000, 0));
    // Spot types are numbered from kSpotTypeBase, while m_SpotRanges is indexed from 0. The table
    // is sized so that its last entry belongs to the new type; the entries before it are empty
    // ranges.
    const int32_t nType = ORB::kSpotTypeBase + ORB::AddSpotType(TAV::StrID("Twin"));
    entity.State().m_SpotRanges.assign(size_t(nType - ORB::kSpotTypeBase + 1), {0, 0});
    // Ranges are half open: {0, 3} covers spots 0, 1 and 2.
    entity.State().m_SpotRanges.back() = {0, 3};
    int nFirst = 0, nEnd = 0;
    p->GetSpotRange(entity.Idle(), nType, nFirst, nEnd);
    ASSERT_EQ(nFirst, 0);
    ASSERT_EQ(nEnd, 3);
    struct Case {
        Point at;
        int32_t nSpot;
    };
    // The spots lie at (1100, 1000), (900, 1000) and (1000, 1300). From the centre A and B are
    // both 100 away, so the lower index 0 wins. From (1000, 1250) C is 50 away and A about 269.
    for (const Case& c : {Case{Point(1000, 1000), 0}, {Point(1090, 1000), 0}, {Point(900, 1000), 1}, {Point(1000, 1250), 2}}) {
        SCOPED_TRACE(c.at.x);
        EXPECT_EQ(p->GetNearestSpot(entity.Idle(), nType, c.at), c.nSpot);
    }
    // Turned a half turn, spot B lies east.
    p->m_angle = 10800;
    EXPECT_EQ(p->GetNearestSpot(entity.Idle(), nType, Point(1090, 1000)), 1);
    TAV::RandomGenMercenneTwister random(7);
    TAV::IRandomGenerator* pSaved = TAV::g_pRandom;
    // The global generator is swapped for a seeded local one during a single call and restored at
    // once, before the local can go out of scope.
    TAV::g_pRandom = &random;
    const int32_t r = p->GetRandomSpot(entity.Idle(), nType);
    TAV::g_pRandom = pSaved;
    EXPECT_TRUE(r >= 0 && r < 3);
    EXPECT_EQ(p->GetRandomSpot(entity.Idle(), nType + 1), -1);  // no such spots and no origin
    EXPECT_EQ(p->GetRandomSpotSync(entity.Idle(), nType + 1), -1);
    p->m_pEntity = nullptr;
    // Without an entity there are no spots to search, and the answer is -1 rather than a fallback
    // to the origin.
    EXPECT_EQ(p->GetNearestSpot(entity.Idle(), nType, Point(0, 0)), -1);
}

TEST_F(GameObjectSpots, AttachedObjectsFollowTheirParentsSpot)
{
    TEST::CodeEntity entity("Carrier");
    const int nSpot = entity.AddSpot("Seat", Point(100, 0, 50), 5400);
    Obj* parent = MakeWith(entity, Point(1000, 1000, 0));
    Obj* child = Make(m_pClass, Point(1, 1));
    Attach(child, parent, nSpot);
    // With the parent at angle 0 the seat offset (100, 0, 50) is simply added. After the parent's
    // quarter turn the same offset points along y, giving (1000, 1100, 50).
    EXPECT_EQ(child->GetVisualPos(), Point(1100, 1000, 50));
    parent->m_angle = 5400;
    EXPECT_EQ(child->GetVisualPos(), Point(1000, 1100, 50));
    // Resolved rotation: parent quarter turn, spot quarter turn, own 0.
    EXPECT_EQ(child->GetVisualAngle(0), 10800);
    EXPECT_EQ(child->GetAngle(), 10800);
    Point pos;
    int32_t nAngle = 0;
    Point axis;
    parent->GetSpotLoc(nSpot, pos, nAngle, axis);
    EXPECT_EQ(pos, Point(1000, 1100, 50));
    EXPECT_EQ(nAngle, 10800);
    // Spot -1 of the child is the child's own origin, so it must report the same place and angle
    // as the parent's seat.
    child->GetSpotLoc(-1, pos, nAngle, axis);
    EXPECT_EQ(pos, Point(1000, 1100, 50));
    EXPECT_EQ(nAngle, 10800);
    child->SetGameFlags(ORB::gofLockedOrientation);
    // With the orientation locked, GetAngle returns the object's own angle and leaves parent and
    // spot out; unlocked it gave the resolved 10800.
    child->m_angle = 77;
    EXPECT_EQ(child->GetAngle(), 77);
    child->ClearGameFlags(ORB::gofLockedOrientation);

    child->m_scale = 50;
    parent->m_scale = 300;
    // Scales are percentages and multiply down the chain: 50 % of 300 is 150. The fields were
    // written directly, so the resolved value has to be refreshed by this call.
    child->UpdateResolvedScale();
    EXPECT_EQ(child->GetComponentAttach()->m_nResolvedScale, 150);
    parent->UpdateResolvedScale();
    EXPECT_EQ(parent->GetComponentAttach()->m_nResolvedScale, 300);
    // For an attached object the origin's scale is the resolved one, not the flat 100 of an
    // unattached object at normal scale.
    EXPECT_EQ(child->GetSpotScale(-1), 150);

    // A parent at the invalid position takes its child out of view.
    parent->m_ptPos = TAV::ptInvalidPos;
    EXPECT_EQ(child->GetVisualPos(), TAV::ptInvalidPos);
}

TEST_F(GameObjectSpots, AttachSettersKeepTheOffsetRecord)
{
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    Obj* child = Make(m_pClass, Point(1, 1));
    Attach(child, parent, -1);
    // Clears the flags so that the gofTransformChanged seen below must come from SetAttachAngle.
    // The mark is expected on the parent, not on the child.
    parent->m_gameFlags = 0;
    // The first setter call creates the offset record. The angle goes to slot 6, and slots 3 to 5
    // hold the default axis along z, with 4096 as unit length. The negative angle is stored as it
    // is, not wrapped into 0 to 21599.
    child->SetAttachAngle(-60);
    const ORB::AttachOffset* pOffset = child->GetComponentAttach()->m_pOffset;
    ASSERT_NE(pOffset, nullptr);
    EXPECT_EQ(pOffset->m_values[6], -60);
    EXPECT_EQ(Point(pOffset->m_values[3], pOffset->m_values[4], pOffset->m_values[5]), Point(0, 0, 4096));
    EXPECT_TRUE(parent->m_gameFlags & ORB::gofTransformChanged);
    EXPECT_EQ(child->GetComponentAttach()->m_nResolvedAngle, -60);

    // Attached at -1, the child sits at the parent's origin plus this offset. The parent is not
    // turned, so the numbers add up directly.
    child->SetAttachOffset(Point(10, 20, 30));
    EXPECT_EQ(child->GetVisualPos(), Point(1010, 1020, 30));
    child->m_gameFlags = 0;
    child->SetAttachBoneMode(true);
    EXPECT_EQ(child->m_gameFlags & (ORB::gofBoneSpot | ORB::gofOnSpot), ORB::gofBoneSpot | ORB::gofOnSpot);
    // Drops the mark alone, to prove that switching bone mode off raises it again. Switching off
    // clears gofBoneSpot but keeps gofOnSpot.
    child->m_gameFlags &= ~ORB::gofTransformChanged;
    child->SetAttachBoneMode(false);
    EXPECT_EQ(child->m_gameFlags & (ORB::gofBoneSpot | ORB::gofOnSpot | ORB::gofTransformChanged),
              ORB::gofOnSpot | ORB::gofTransformChanged);

    // Objects without the attach component are left alone.
    Obj* plain = Make(MakeClass("Plain"), Point(1, 1));
    // The setters must return without creating a component, which the null check below confirms.
    plain->SetAttachAngle(30);
    plain->SetAttachAxis(Point(4096, 0, 0));
    EXPECT_EQ(plain->GetComponentAttach(), nullptr);
}

TEST_F(GameObjectSpots, RotationQuaternions)
{
    Obj* a = Make(m_pClass, Point(1, 1));
    Obj* b = Make(m_pClass, Point(1, 1));
    const TAV::Quat identity = a->GetRotationQuat();
    EXPECT_FLOAT_EQ(identity.v[TAV::Quat::RotW], 1.0f);
    b->m_angle = 5400;
    // Since a is not turned, the rotation from a to b equals b's own. Components are compared one
    // by one, so the sign of the quaternion has to agree as well.
    const TAV::Quat between = Obj::GetRotationBetween(a, b);
    const TAV::Quat qb = b->GetRotationQuat();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(between.v[i], qb.v[i], 1e-5f);
    // A quarter turn about z has sin(45 degrees) = 0.7071 as its z component.
    EXPECT_NEAR(between.v[TAV::Quat::RotZ], 0.70710677f, 1e-3f);
}

}  // namespace

TEST_F(GameObjectSpots, AttachSpotIsZeroForRootsAndClassesWithoutAttaches)
{
    ORB::ClassRecord* pPlain = MakeClass("Plain");
    Obj* parent = Make(m_pClass, Point(100, 100, 0));
    Obj* plain = Make(pPlain, Point(100, 100, 0));
    const struct {
        const char* szCase;
        Obj* pObject;
        // -1 cannot serve as the mark for "not attached", because it is a valid spot that stands
        // for the parent's origin.
        int32_t nSpot;       // attached at this spot; -2: not attached
        bool bRoot;          // efRoot left set
        int32_t nExpected;
    } cases[] = {
        {"attached at spot 3", Make(m_pClass, Point(100, 100, 0)), 3, false, 3},
        {"attached at spot 0", Make(m_pClass, Point(100, 100, 0)), 0, false, 0},
        {"attach component, but efRoot", Make(m_pClass, Point(100, 100, 0)), 5, true, 0},
        {"no attach component", plain, -2, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        if (c.nSpot != -2)
            Attach(c.pObject, parent, c.nSpot);
        // The flag is settled after Attach, which clears efRoot itself. The plain object gets the
        // flag cleared too, so its 0 comes from the missing component and not from being a root.
        if (c.bRoot)
            c.pObject->m_enumFlags |= ORB::efRoot;
        else
            c.pObject->m_enumFlags &= ~ORB::efRoot;
        EXPECT_EQ(c.pObject->GetAttachSpot(), c.nExpected);
    }
}
