// Tests of object mutations: axis and angle normalising, transition records of moves, rotation helpers, scale and mirroring, enum flags and their pass-map work, entity changes, attach errors and loops, children following, detaching in place and leaving the map.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crVecMath.h"
#include "support/CodeEntity.h"
#include "support/NetHashRecorder.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Each test here gets its own pass-map terrain plugged into the realm and two classes: m_pClass
// objects carry the attach component, while m_pPlain objects do not, so attaching them has to
// fail.
class GameObjectMutate : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Movable", ORB::cfComponentAttach);
        m_pPlain = MakeClass("Plain");
    }
    void TearDown() override
    {
        // The realm lets go of m_terrain before the base tears down, because m_terrain is
        // destroyed ahead of the base's members and must not be reached from there.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    static Point Axis(const Obj* p) { return Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]); }
    // Gives the object the entity's idle state and exactly the enum flags given (and the live bit).
    static void Dress(Obj* p, TEST::CodeEntity& entity, uint32_t uEnumFlags)
    {
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        // The root bit survives along with the live bit. All other bits are replaced, so flags
        // that Make set cannot influence a test that changes one flag and watches the effect.
        p->m_enumFlags = (p->m_enumFlags & (ORB::efLive | ORB::efRoot)) | uEnumFlags;
    }

    TEST::PassMapTerrain m_terrain{kMapSize};
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::ClassRecord* m_pPlain = nullptr;
};

TEST_F(GameObjectMutate, AxisAndAngleAreNormalised)
{
    Obj* p = Make(m_pClass, Point(100, 100, 0));
    // Stored axes have length 4096 whatever length comes in: (0, -3, 0) is scaled to (0, -4096, 0)
    // with its sign kept. The zero vector has no direction to scale and becomes the vertical.
    const std::pair<Point, Point> aAxes[] = {{Point(0, 0, 0), Point(0, 0, 4096)},
                                             {Point(100, 0, 0), Point(4096, 0, 0)},
                                             {Point(0, 0, 4096), Point(0, 0, 4096)},
                                             {Point(0, -3, 0), Point(0, -4096, 0)}};
    for (const auto& [in, stored] : aAxes) {
        SCOPED_TRACE(in.x);
        p->SetAxis(in, 0, 0);
        EXPECT_EQ(Axis(p), stored);
    }
    // A full turn is 21600, and stored angles lie from 0 up to just below it: -60 + 21600 = 21540,
    // and 43205 - 2 * 21600 = 5.
    const std::pair<int32_t, int16_t> aAngles[] = {{-60, 21540}, {21600, 0}, {43205, 5}, {5400, 5400}};
    for (const auto& [nIn, nStored] : aAngles) {
        SCOPED_TRACE(nIn);
        p->SetAngle(nIn, 0, 0);
        EXPECT_EQ(p->m_angle, nStored);
    }
    // Each call above had a duration of 0, so none of them may leave a transition record behind.
    EXPECT_FALSE(p->HasTransitionData());
}

TEST_F(GameObjectMutate, MovesKeepTheirTransitionRecord)
{
    Obj* p = Make(m_pClass, Point(1000, 1000, 0));
    p->SetPos(Point(2000, 1000, 0), 0, 1000);
    ASSERT_TRUE(p->HasTransitionData());
    // m_ptPos jumps to the destination at once. The record keeps the start and the duration, from
    // which the places in between are worked out.
    EXPECT_EQ(p->m_pEx->m_ptPrevPos, Point(1000, 1000, 0));
    EXPECT_EQ(p->m_pEx->m_timePosDelta, 1000);
    EXPECT_EQ(p->m_ptPos, Point(2000, 1000, 0));
    // The map holds the object at its new place.
    ORB::MapObjectList found;
    // The box covers the destination (2000, 1000) but not the start (1000, 1000), so finding p
    // shows that the map is updated when the move starts, not when it ends.
    m_pMap->CollectBox(TAV::Box(Point(1900, 900), Point(2100, 1100)), found, 0, 0xFFFFFFFF);
    EXPECT_EQ(found, ORB::MapObjectList{p});

    // Stopping in place with an unchanged orientation drops the record.
    p->SetPos(p->m_ptPos, 0, 0);
    EXPECT_FALSE(p->HasTransitionData());

    // With a running rotation, stopping the move keeps the record for the rotation.
    p->SetAngle(5400, 0, 500);
    p->SetPos(Point(3000, 1000, 0), 0, 1000);
    p->SetPos(p->m_ptPos, 0, 0);
    ASSERT_TRUE(p->HasTransitionData());
    // The previous place is now equal to the current one, so the record no longer moves the object
    // but still times the rotation.
    EXPECT_EQ(p->m_pEx->m_ptPrevPos, Point(3000, 1000, 0));
    // A negative duration counts as none; the invalid position is never interpolated.
    p->SetPos(TAV::ptInvalidPos, 0, 800);
    EXPECT_EQ(p->m_ptPos, TAV::ptInvalidPos);
}

TEST_F(GameObjectMutate, ScaleAndMirroring)
{
    Obj* p = Make(m_pClass, Point(1000, 1000, 0));
    // The flag is cleared first so that the check below can only see it if SetScale raised it.
    p->ClearGameFlags(ORB::gofTransformChanged);
    p->SetScale(200);
    EXPECT_EQ(p->m_scale, 200);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofTransformChanged);
    p->SetMirrored(true);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofMirrored);
    p->SetMirrored(false);
    EXPECT_FALSE(p->m_gameFlags & ORB::gofMirrored);
}

TEST_F(GameObjectMutate, AttachRefusesBadArgumentsAndLoops)
{
    Obj* a = Make(m_pClass, Point(1000, 1000, 0));
    Obj* b = Make(m_pClass, Point(2000, 1000, 0));
    Obj* c = Make(m_pClass, Point(3000, 1000, 0));
    Obj* plain = Make(m_pPlain, Point(4000, 1000, 0));
    // Only a missing child counts as an invalid parameter. A missing parent, or an object on
    // either side without the attach component, gives the general failure.
    EXPECT_EQ(Obj::Attach(nullptr, a, -1), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(Obj::Attach(plain, a, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, plain, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, nullptr, -1), TAV::g_szErrFailed);

    // The arguments are child, parent and spot, with -1 for no spot. These two calls build the
    // chain a, b, c from the top down, which the loop checks below rely on.
    ASSERT_EQ(Obj::Attach(b, a, -1), nullptr);
    ASSERT_EQ(Obj::Attach(c, b, -1), nullptr);
    // Attaching again to the same parent and spot changes nothing.
    EXPECT_EQ(Obj::Attach(c, b, -1), nullptr);
    EXPECT_EQ(b->GetComponentAttach()->m_pFirstChild, c);
    // Had the repeated call linked c a second time, the list of b's children would show a sibling
    // after it.
    EXPECT_EQ(c->GetComponentAttach()->m_pNextSibling, nullptr);
    // A parent inside the child's own subtree would close a loop.
    EXPECT_EQ(Obj::Attach(a, c, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, a, -1), TAV::g_szErrFailed);
    // The refused calls must leave the links untouched, so a is still without a parent at the top
    // of the chain.
    EXPECT_EQ(a->GetComponentAttach()->m_pParent, nullptr);
    EXPECT_FALSE(c->m_enumFlags & ORB::efRoot);
}

TEST_F(GameObjectMutate, DetachKeepsWorldPlaceAndOrientation)
{
    TEST::CodeEntity entity("Carrier");
    const int nSpot = entity.AddSpot("Seat", Point(100, 0, 50), 5400);
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    parent->m_pEntity = entity.Get();
    parent->m_state = int16_t(entity.Idle());
    // The quarter turn makes the spot's offset depend on the parent's rotation: (100, 0, 50)
    // becomes (0, 100, 50), and added to (1000, 1000, 0) it gives the (1000, 1100, 50) expected
    // below.
    parent->SetAngle(5400, 0, 0);
    Obj* child = Make(m_pClass, Point(5, 5, 0));
    ASSERT_EQ(Obj::Attach(child, parent, nSpot), nullptr);
    const Point pos = child->GetVisualPos();
    EXPECT_EQ(pos, Point(1000, 1100, 50));
    // Place and angle are read while the child still hangs on the spot, because after Detach there
    // is no parent left to work them out from.
    const int32_t nAngle = child->GetVisualAngle(child->GetTime());

    child->Detach(parent);
    EXPECT_EQ(child->GetComponentAttach()->m_pParent, nullptr);
    EXPECT_EQ(parent->GetComponentAttach()->m_pFirstChild, nullptr);
    EXPECT_TRUE(child->m_enumFlags & ORB::efRoot);
    // The child's own fields now hold the world values, since nothing above it contributes to them
    // any more.
    EXPECT_EQ(child->m_ptPos, pos);
    EXPECT_EQ(child->m_angle, nAngle);
    EXPECT_EQ(child->GetVisualPos(), pos);
    // Detaching from an object that is not the parent does nothing.
    child->Detach(parent);
    EXPECT_EQ(child->m_ptPos, pos);
}

// A point's distance to another, for results of fixed-point rotations.
bool Near(const Point& a, const Point& b, int32_t nTolerance)
{
    // The tolerance applies to each axis separately, so with 20 a point may be off by 20 on all
    // three axes at once, about 35 in a straight line.
    return std::abs(a.x - b.x) <= nTolerance && std::abs(a.y - b.y) <= nTolerance &&
           std::abs(a.z - b.z) <= nTolerance;
}

TEST_F(GameObjectMutate, RotationHelpersTurnTheObject)
{
    Obj* p = Make(m_pClass, Point(10000, 10000, 1000));
    // A turn about the vertical adds to the heading.
    p->SetAngle(1000, 0, 0);
    // Both rotations share the vertical axis, so the angles simply add up: 1000 + 2000 = 3000.
    p->Rotate(Point(0, 0, 4096), 2000, 0, 0);
    EXPECT_EQ(p->m_angle, 3000);
    EXPECT_EQ(Axis(p), Point(0, 0, 4096));
    TAV::Quat q;
    TAV::AxisAngleToQuat(5400, q, Point(0, 0, 4096));
    p->SetRotationQuat(q, 0);
    // The quaternion replaces the orientation instead of adding to it, so the angle goes from 3000
    // to 5400 and not to 8400. The tolerance leaves room for rounding in the conversion.
    EXPECT_NEAR(p->m_angle, 5400, 2);

    // Facing a point turns the local x axis towards it.
    const std::pair<Point, Point> aTargets[] = {
        {Point(11000, 10000, 1000), Point(1000, 0, 0)},   {Point(10000, 12000, 1000), Point(0, 1000, 0)},
        {Point(9000, 9000, 1000), Point(-707, -707, 0)},  {Point(11000, 10000, 2000), Point(707, 0, 707)},
        {Point(10000, 10000, 3000), Point(0, 0, 1000)},   {Point(10000, 9000, 0), Point(0, -707, -707)},
    };
    // The second point of each pair is the direction from (10000, 10000, 1000) to the target,
    // scaled to length 1000: the target (9000, 9000, 1000) lies at (-1000, -1000, 0), which gives
    // (-707, -707, 0). The target straight above has no heading of its own and must still work.
    // Each case starts from the pose the last one left.
    for (const auto& [target, dir] : aTargets) {
        SCOPED_TRACE(target.y);
        p->Face3D(target, 0);
        const Point pos = p->GetVisualPos();
        // LocalToWorld includes the object's place, so the place is subtracted afterwards to leave
        // only the turned x axis.
        const Point x = p->LocalToWorld(Point(1000, 0, 0));
        EXPECT_TRUE(Near(Point(x.x - pos.x, x.y - pos.y, x.z - pos.z), dir, 20)) << x.x - pos.x << " " << x.y - pos.y
                                                                               << " " << x.z - pos.z;
    }
    // Facing its own place changes nothing.
    const int16_t nAngle = p->m_angle;
    // At distance zero there is no direction to turn to, so the heading of the last case has to
    // remain.
    p->Face3D(p->GetVisualPos(), 0);
    EXPECT_EQ(p->m_angle, nAngle);

    // Standing on a normal turns the local up along it.
    const std::pair<Point, Point> aNormals[] = {
        {Point(0, 0, 100), Point(0, 0, 1000)},
        {Point(100, 0, 100), Point(707, 0, 707)},
        {Point(0, -100, 0), Point(0, -1000, 0)},
    };
    // The normals come in different lengths, and only their direction counts: (100, 0, 100) must
    // tilt the local up to (707, 0, 707). The angle of 1000 turns the object about the normal and
    // so does not show in this check.
    for (const auto& [normal, up] : aNormals) {
        SCOPED_TRACE(normal.x);
        p->SetOrientation(normal, 1000, 0);
        const Point pos = p->GetVisualPos();
        const Point z = p->LocalToWorld(Point(0, 0, 1000));
        EXPECT_TRUE(Near(Point(z.x - pos.x, z.y - pos.y, z.z - pos.z), up, 20));
    }
    // With a vertical normal no tilt remains, so the result must be the plain vertical axis with
    // the given angle as heading.
    p->SetOrientation(Point(0, 0, 100), 1000, 0);
    EXPECT_EQ(Axis(p), Point(0, 0, 4096));
    EXPECT_EQ(p->m_angle, 1000);
}

TEST_F(GameObjectMutate, PassFlagsReportAndReapplyTheSurfaces)
{
    TEST::CodeEntity entity("Wall");
    entity.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, -300, 50), Point(300, 300, 50), 500);
    Obj* p = Make(m_pPlain, Point(3000, 3000, 0));
    // The object starts without efBlockPass, so the SetEnumFlags call below is a real change and
    // has to report the surfaces.
    Dress(p, entity, ORB::efVisible);
    p->SetEnumFlags(ORB::efBlockPass);
    EXPECT_TRUE(p->m_enumFlags & ORB::efBlockPass);
    // The triangle reaches from 2700 to 3300 in x and y around the object, and the cell tested
    // here must be closed in both of the terrain's pass maps.
    EXPECT_FALSE(m_terrain.Get(false, 40, 40));
    EXPECT_FALSE(m_terrain.Get(true, 40, 40));
    // Cleared, the flag stops blocking once the deferred report has rebuilt the area.
    p->ClearEnumFlags(ORB::efBlockPass);
    EXPECT_FALSE(p->m_enumFlags & ORB::efBlockPass);
    // The count runs over a whole pass map, so a cell left blocked anywhere would show, not just
    // the one tested above.
    EXPECT_EQ(m_terrain.CountBlocked(false), 0);
    EXPECT_EQ(m_terrain.CountBlocked(true), 0);
    // The hierarchy forms reach attached children; flags shown on the minimap mark it dirty.
    Obj* a = Make(m_pClass, Point(1000, 1000, 0));
    Obj* b = Make(m_pClass, Point(1000, 1000, 0));
    ASSERT_EQ(Obj::Attach(b, a, -1), nullptr);
    TAV::Box dirty;
    // Taking the box here empties it of whatever making and attaching the objects marked, so the
    // box taken next comes from the flag change alone.
    m_pMap->TakeMinimapDirtyBox(dirty);
    a->SetHierarchyEnumFlags(ORB::efVisibleOnMinimap);
    EXPECT_TRUE(b->m_enumFlags & ORB::efVisibleOnMinimap);
    ASSERT_TRUE(m_pMap->TakeMinimapDirtyBox(dirty));
    EXPECT_TRUE(dirty.Contains2D(Point(1000, 1000)));
    a->ClearHierarchyEnumFlags(ORB::efVisibleOnMinimap);
    EXPECT_FALSE(b->m_enumFlags & ORB::efVisibleOnMinimap);
    // The entity is a local of this test and ends before the fixture is torn down, so the object
    // gives up its pointer here.
    p->m_pEntity = nullptr;
}

TEST_F(GameObjectMutate, HashReportsOfSettersFlagsAndAttaching)
{
    TEST::NetHashRecorder hash;
    struct Case {
        bool bHash;
        uint32_t uPreset;
        uint32_t uFlags;
        const char* szCalls;
    };
    // The first number of a report holds the flags passed, the second the part of them that
    // counts: 2112 is 2048 + 64, and only 2048 is left in the second. Nothing is reported when the
    // flag is already set, when no passed flag counts, or when hashing is off.
    const Case aCases[] = {
        {true, 0, ORB::efResting, "SetEnumFlags 128 128"},
        {true, ORB::efResting, ORB::efResting, ""},
        {true, 0, ORB::efDestlock | ORB::efVisibleOnMinimap, "SetEnumFlags 2112 2048"},
        {true, 0, ORB::efCollision, ""},
        {false, 0, ORB::efResting, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCalls);
        // A plain object: the report does not depend on cfSyncObject.
        Obj* p = Make(m_pPlain, Point(1000, 1000, 0));
        // The preset goes straight into the field, past SetEnumFlags, so it adds no report of its
        // own.
        p->m_enumFlags |= c.uPreset;
        ORB::g_bORBUpdateHash.Set(c.bHash);
        p->SetEnumFlags(c.uFlags);
        EXPECT_EQ(hash.Take(), c.szCalls);
    }
    // The setters of a synchronised object report what they were given.
    ORB::g_bORBUpdateHash.Set(true);
    Obj* sync = Make(m_pClass, Point(1000, 1000, 0));
    // The flag is set on this one object, so other objects of m_pClass stay unsynchronised until
    // they get it themselves, as parent and child do below.
    sync->m_classFlags |= ORB::cfSyncObject;
    // Reports carry the raw arguments, not the normalised results: the angle -60 is stored as
    // 21540 and the zero axis as the vertical, yet the hash sees -60 and 0 0 0.
    const std::pair<std::function<void()>, const char*> aSetters[] = {
        {[&] { sync->SetPos(Point(2000, 1000, 0), 0, 500); }, "setpos obj 2000 1000 0 500"},
        {[&] { sync->SetAngle(-60, 0, 0); }, "setangle obj -60"},
        {[&] { sync->SetAxis(Point(0, 0, 0), 0, 0); }, "setaxis obj 0 0 0"},
        {[&] { sync->SetScale(150); }, "set scale obj 150"},
        {[&] { sync->SetMirrored(true); }, "setmirrored obj true"},
        {[&] { sync->DetachFromMap(); }, "detach from map obj"},
    };
    for (const auto& [set, szCalls] : aSetters) {
        SCOPED_TRACE(szCalls);
        set();
        // The whole recorded text is compared, so a setter that reported twice, or through another
        // setter, would fail.
        EXPECT_EQ(hash.Take(), szCalls);
    }
    // Attaching synchronised objects reports once, however often it is asked for.
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    Obj* child = Make(m_pClass, Point(2000, 1000, 0));
    parent->m_classFlags |= ORB::cfSyncObject;
    child->m_classFlags |= ORB::cfSyncObject;
    ASSERT_EQ(Obj::Attach(child, parent, -1), nullptr);
    ASSERT_EQ(Obj::Attach(child, parent, -1), nullptr);
    const std::string calls = hash.Take();
    // The first search wants the attach report at the very start, and the second starts one
    // character later to step past it. Other reports may follow without failing the test.
    EXPECT_EQ(calls.find("attach "), 0u) << calls;
    EXPECT_EQ(calls.find("attach ", 1), std::string::npos) << calls;
    // The switch is global and would otherwise stay on for the tests that run after this one.
    ORB::g_bORBUpdateHash.Set(false);
}

TEST_F(GameObjectMutate, ScalingAWalkerRescalesItsMovement)
{
    // Being static, the counter can be reached by the lambda without a capture.
    static int s_nRescaled = 0;
    m_movement.rescaleMovement = [](Obj*) { ++s_nRescaled; };
    Obj* walker = Make(MakeClass("Walker", ORB::cfComponentPath), Point(1000, 1000, 0));
    Obj* stone = Make(m_pPlain, Point(2000, 1000, 0));
    walker->SetScale(150);
    stone->SetScale(150);
    walker->SetScale(150);
    // Only the first call counts: the stone's class has no path component, and the walker's second
    // call asks for the scale it already has.
    EXPECT_EQ(s_nRescaled, 1);
}

TEST_F(GameObjectMutate, AnEntityChangeKeepsChildrenOnSpotsOfTheSameName)
{
    TEST::CodeEntity before("Before"), after("After");
    const int aOld[] = {before.AddSpot("hand", Point(10, 0, 0)), before.AddSpot("hand", Point(20, 0, 0)),
                        before.AddSpot("head", Point(0, 0, 50))};
    after.AddSpot("origin", Point(0, 0, 0));
    const int nHandA = after.AddSpot("hand", Point(0, 10, 0));
    after.AddSpot("foot", Point(0, 0, 0));
    const int nHandB = after.AddSpot("hand", Point(0, 20, 0));
    // The state's spots form a range whose end is exclusive, so 0 to 4 covers the four spots added
    // to After.
    after.State().m_uFirstSpot = 0;
    after.State().m_uEndSpot = 4;
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    parent->m_pEntity = before.Get();
    parent->m_state = int16_t(before.Idle());
    Obj* kids[3];
    for (int i = 0; i < 3; ++i) {
        kids[i] = Make(m_pClass, Point(1000, 1000, 0));
        ASSERT_EQ(Obj::Attach(kids[i], parent, aOld[i]), nullptr);
    }
    parent->SetEntity(after.Get());
    const int nSpot0 = kids[0]->GetComponentAttach()->m_nSpot, nSpot1 = kids[1]->GetComponentAttach()->m_nSpot;
    // The two hands keep two different hands; the head, missing now, would go to the first
    // origin spot, and without one hangs on no spot.
    EXPECT_NE(nSpot0, nSpot1);
    EXPECT_TRUE(nSpot0 == nHandA || nSpot0 == nHandB);
    EXPECT_TRUE(nSpot1 == nHandA || nSpot1 == nHandB);
    EXPECT_EQ(kids[2]->GetComponentAttach()->m_nSpot, -1);

    parent->ChangeEntity(TAV::StrID());
    EXPECT_EQ(parent->m_pEntity, nullptr);
    // Without an entity there are no spots to hold on to, so the two hands that survived the first
    // change fall back to -1 as well.
    for (Obj* kid : kids)
        EXPECT_EQ(kid->GetComponentAttach()->m_nSpot, -1);
}

TEST_F(GameObjectMutate, ChildrenFollowTheirParent)
{
    TEST::CodeEntity entity("Carrier");
    const int nSpot = entity.AddSpot("Seat", Point(100, 30, 50));
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    parent->m_pEntity = entity.Get();
    parent->m_state = int16_t(entity.Idle());
    Obj* child = Make(m_pClass, Point(5, 5, 0));
    ASSERT_EQ(Obj::Attach(child, parent, nSpot), nullptr);
    // Attaching at once replaces the child's own (5, 5, 0) with the parent's place plus the spot's
    // offset.
    EXPECT_EQ(child->m_ptPos, Point(1100, 1030, 50));
    const std::pair<const char*, std::function<void()>> aSteps[] = {
        {"move", [&] { parent->SetPosImmediate(Point(2000, 1000, 0)); }},
        {"turn", [&] { parent->SetAngle(5400, 0, 0); }},
        {"mirror", [&] { parent->SetMirrored(true); }},
        // The spot's offset grows with the parent at its next move.
        {"scale", [&] { parent->SetScale(200); parent->SetPosImmediate(Point(2500, 1000, 0)); }},
    };
    // The steps build on each other. The offset (100, 30, 50) turns to (-30, 100, 50), mirroring
    // flips its sideways part to give (30, 100, 50), and the doubled scale makes it (60, 200,
    // 100). Added to (2500, 1000, 0), this is the last entry.
    const Point aExpected[] = {Point(2100, 1030, 50), Point(1970, 1100, 50), Point(2030, 1100, 50),
                               Point(2560, 1200, 100)};
    for (size_t i = 0; i < std::size(aSteps); ++i) {
        SCOPED_TRACE(aSteps[i].first);
        aSteps[i].second();
        EXPECT_EQ(child->m_ptPos, aExpected[i]);
    }
    // A move over time carries the child along over the same time.
    parent->SetPos(Point(3000, 1000, 0), 0, 1000);
    EXPECT_EQ(child->m_ptPos, Point(3060, 1200, 100));
    ASSERT_TRUE(child->HasTransitionData());
    EXPECT_EQ(child->m_pEx->m_timePosDelta, 1000);
}

TEST_F(GameObjectMutate, LeavingTheMapTakesTheChildrenAlong)
{
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    Obj* child = Make(m_pClass, Point(1000, 1000, 0));
    ASSERT_EQ(Obj::Attach(child, parent, -1), nullptr);
    // The running move gives the parent a transition record and the moving flag, so that
    // DetachFromMap has something to clear.
    parent->SetPos(Point(2000, 1000, 0), 0, 1000);
    ASSERT_TRUE(parent->m_gameFlags & ORB::gofMoving);
    parent->DetachFromMap();
    for (Obj* p : {parent, child}) {
        EXPECT_EQ(p->m_ptPos, TAV::ptInvalidPos);
        EXPECT_FALSE(p->HasTransitionData());
        EXPECT_FALSE(p->m_gameFlags & ORB::gofMoving);
    }
    ORB::MapObjectList placed, unplaced;
    m_pMap->CollectAll(placed, 0, 0xFFFFFFFF);
    m_pMap->CollectWithoutPos(unplaced, 0, 0xFFFFFFFF);
    EXPECT_TRUE(placed.empty());
    // Leaving the map does not drop the objects from its books: both move to the list of those
    // without a position.
    EXPECT_EQ(unplaced.size(), 2u);
}

TEST_F(GameObjectMutate, GroupsTurnAboutTheirCentreRestoringTerrainTypes)
{
    TEST::CodeEntity entity("Patch");
    entity.AddSurfaceTriangle(4, Point(0, 0, 0), Point(100, 0, 0), Point(0, 100, 0), 200);
    Obj* a = Make(m_pPlain, Point(6000, 5000, 0));
    Dress(a, entity, ORB::efVisible);
    // This object stands exactly on the centre used below, has no entity and therefore no surfaces
    // to paint, and carries the invalid height.
    Obj* b = Make(m_pPlain, Point(5000, 5000, TAV::nInvalidZ));
    // The painting call of one object's terrain triangles.
    const TAV::Box box = a->SetSurfacesTerrainType(ORB::kSurfTerrain, 7);
    ASSERT_EQ(m_terrain.m_painted.size(), 1u);
    EXPECT_EQ(m_terrain.m_painted[0].m_nType, 7);
    EXPECT_EQ(m_terrain.m_painted[0].m_corners.size(), 3u);
    // The returned box starts at the object's x of 6000 plus the triangle's smallest corner x of
    // 0.
    EXPECT_EQ(box.min.x, 6000);
    // The record is emptied so that the checks below see only what the group rotation paints.
    m_terrain.m_painted.clear();

    const TAV::Quat identity{{1.0f, 0.0f, 0.0f, 0.0f}};
    ORB::RotateObjectsAroundCenter(identity, {a, b}, Point(5000, 5000, 0));
    EXPECT_EQ(a->m_ptPos, Point(6000, 5000, 0));
    // A rotation that turns nothing must not touch the terrain types either.
    EXPECT_TRUE(m_terrain.m_painted.empty());

    TAV::Quat q;
    TAV::AxisAngleToQuat(5400, q, Point(0, 0, 4096));
    // Seen from the centre, a lies at (1000, 0) and a quarter turn takes it to (0, 1000), which is
    // (5000, 6000) in the world. On the centre itself b only changes its angle, and its invalid
    // height must not be mixed into any sum.
    ORB::RotateObjectsAroundCenter(q, {a, b}, Point(5000, 5000, TAV::nInvalidZ));
    EXPECT_TRUE(Near(a->m_ptPos, Point(5000, 6000, 0), 1));
    EXPECT_NEAR(a->m_angle, 5400, 2);
    EXPECT_EQ(b->m_ptPos, Point(5000, 5000, TAV::nInvalidZ));
    EXPECT_NEAR(b->m_angle, 5400, 2);
    // The types under the terrain triangles went back to the terrain's own first.
    ASSERT_EQ(m_terrain.m_painted.size(), 1u);
    EXPECT_EQ(m_terrain.m_painted[0].m_nType, -1);
    // The corner is still at the place before the turn, which shows that the old ground is
    // restored before the object moves.
    EXPECT_EQ(m_terrain.m_painted[0].m_corners[0], Point(6000, 5000, 0));
    a->m_pEntity = nullptr;
}

}  // namespace
