// Tests of objects seen over time: clock, angle, axis, colour and opacity transitions, velocity, ground height, visual position and object-space transforms.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <climits>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Ground rises 1 per 10 units of x; water stands at 150.
class GameObjectVisual : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; terrain and clocks are then replaced, so tests start
        // at time 0.
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_session.SetClocks(0, 0, 0);
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    Obj* MakeFree(const Point& pt, uint32_t uClassFlags = 0)
    {
        // The counter gives each object a class of its own, so a test can change class fields such
        // as m_nRadius without touching other objects.
        return Make(MakeClass(("V" + std::to_string(m_nClasses++)).c_str(), uClassFlags), pt);
    }
    // A position transition from a to the object's position over nDuration from nStart.
    static void Move(Obj* p, const Point& from, const Point& to, int32_t nStart, int32_t nDuration)
    {
        // The target of a move is the object's position itself, while start point, start time and
        // duration live in the extension record. GetExForWrite gives the object a record it may
        // change.
        p->m_ptPos = to;
        ORB::GameObjectEx* e = p->GetExForWrite();
        e->m_ptPrevPos = from;
        e->m_timePos = nStart;
        e->m_timePosDelta = nDuration;
    }
    // The real clock runs 5000 ahead of the game clock, so a result shows which one was read: at
    // game time 700 the real-time flag gives 5700.
    void SetGameTime(int32_t t) { m_session.SetClocks(0, t + 5000, t); }

    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point& p) { return p.x / 10; },
                                  [](const Point&) { return 150; }};
    int m_nClasses = 0;
};

TEST_F(GameObjectVisual, ClockFollowsRealTimeFlag)
{
    Obj* p = MakeFree(Point(10, 10));
    SetGameTime(700);
    EXPECT_EQ(p->GetTime(), 700);
    p->SetGameFlags(ORB::gofRealTimeAnim);
    EXPECT_EQ(p->GetTime(), 5700);
    // Without a session the time is 0. The pointer is restored right away because other code
    // reaches the session through the same global.
    ORB::g_pGameSession = nullptr;
    EXPECT_EQ(p->GetTime(), 0);
    ORB::g_pGameSession = &m_session;
}

TEST_F(GameObjectVisual, AngleAxisColourAndOpacityTransitions)
{
    Obj* p = MakeFree(Point(10, 10));
    // The shared record never interpolates.
    p->m_angle = 100;
    EXPECT_EQ(p->GetInterpolatedAngle(50), 100);
    EXPECT_EQ(p->TimeToPosInterpolationEnd(), 0);
    EXPECT_EQ(p->TimeToAngleInterpolationEnd(), 0);
    EXPECT_EQ(p->TimeToAxisInterpolationEnd(), 0);
    EXPECT_EQ(p->GetTransitionsEnd(), 0);

    ORB::GameObjectEx* e = p->GetExForWrite();
    e->m_ptPrevPos = Point(10, 10);
    // Slot 3 is the previous angle, and slots 0 to 2 are the previous axis. From 21500 to 100 the
    // short way is 200 forward across 21600: at 1100, a quarter of the time, 21550, and at 1200
    // the angle wraps to 0.
    e->m_PrevOrientation[3] = 21500;
    e->m_timeAngle = 1000;
    e->m_timeAngleDelta = 400;
    struct AngleCase {
        int32_t t, nAngle;
    };
    // Forward through 0: d = 200.
    for (const AngleCase& c : {AngleCase{900, 21500}, {1000, 21500}, {1100, 21550}, {1200, 0}, {1300, 50}, {1400, 100}, {2000, 100}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(p->GetInterpolatedAngle(c.t), c.nAngle);
    }
    SetGameTime(1100);
    // The first value is the time left, 1400 - 1100 = 300, whereas GetTransitionsEnd gives the
    // absolute end, 1400.
    EXPECT_EQ(p->TimeToAngleInterpolationEnd(), 300);
    EXPECT_EQ(p->GetTransitionsEnd(), 1400);

    // Opacity 20 -> 60 over 100 from 500: the target at the start instant and from the end on.
    p->m_color = (60u << 24) | 0x102030;
    e->m_prevColor = (20u << 24) | 0x306090;
    e->m_timeOpacity = e->m_timeColorModifier = 500;
    e->m_timeOpacityDelta = e->m_timeColorModifierDelta = 100;
    struct OpacityCase {
        int32_t t, nOpacity;
        uint32_t uColor;
    };
    // Halfway, at 550, opacity is (20 + 60) / 2 = 40 and each colour channel is the mean, such as
    // 0x30 and 0x10 giving 0x20. Up to the start the colour shows its old value while opacity
    // already shows the target. The top byte of the modifier is 0xFF during the transition and 0
    // at its end.
    for (const OpacityCase& c : {OpacityCase{400, 60, 0xFF306090}, {500, 60, 0xFF306090}, {550, 40, 0xFF204060},
                                 {600, 60, 0x102030}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(p->GetOpacity(c.t), c.nOpacity);
        EXPECT_EQ(p->GetColorModifier(c.t), c.uColor);
    }

    // Axis halfway from x to z.
    p->m_axis[0] = 0;
    p->m_axis[2] = 4096;
    e->m_PrevOrientation[0] = 4096;
    e->m_PrevOrientation[2] = 0;
    e->m_timeAxis = 0;
    e->m_timeAxisDelta = 100;
    const Point mid = p->GetInterpolatedAxis(50);
    // The axis keeps its length of 4096 on the way: halfway between x and z both components are
    // 4096 * 0.7071 = 2896, where a plain average would give 2048.
    EXPECT_NEAR(mid.x, 2896, 8);
    EXPECT_NEAR(mid.z, 2896, 8);
    EXPECT_EQ(p->GetInterpolatedAxis(100), Point(0, 0, 4096));
}

TEST_F(GameObjectVisual, OpacityRadiusHeightAndMirroringThroughParents)
{
    ORB::ClassRecord* pClass = MakeClass("Att", ORB::cfComponentAttach);
    Obj* parent = Make(pClass, Point(10, 10));
    Obj* child = Make(pClass, Point(10, 10));
    // The link is made by hand in both directions. Clearing efRoot is what makes the child take
    // its parent into account, as the checks that set it again show.
    child->m_enumFlags &= ~ORB::efRoot;
    child->GetComponentAttach()->m_pParent = parent;
    parent->GetComponentAttach()->m_pFirstChild = child;
    parent->m_color = child->m_color = 50u << 24;
    // Opacities multiply as percentages: 50 % of 50 % is 25. With an index of 0 the extra value 40
    // joins in, 25 * 40 / 100 = 10, while -1 leaves it out.
    EXPECT_EQ(child->GetVisualOpacity(-1, 0), 25);
    child->SetExtra(0, 40);
    EXPECT_EQ(child->GetVisualOpacity(0, 0), 10);
    child->m_enumFlags |= ORB::efRoot;
    EXPECT_EQ(child->GetVisualOpacity(-1, 0), 50);

    EXPECT_FALSE(child->IsMirrored());
    parent->SetGameFlags(ORB::gofMirrored);
    EXPECT_FALSE(child->IsMirrored());  // a root object keeps its own mirroring
    child->m_enumFlags &= ~ORB::efRoot;
    EXPECT_TRUE(child->IsMirrored());

    TEST::CodeEntity entity("Ball");
    entity.SetSphere(Point(0, 0, 80), 120);
    Obj* ball = MakeFree(Point(10, 10));
    ball->m_pEntity = entity.Get();
    ball->m_state = int16_t(entity.Idle());
    ball->m_scale = 150;
    // Scale 150 turns the radius of 120 into 180. Height is measured to the top of the sphere: (80
    // + 120) * 1.5 = 300.
    EXPECT_EQ(ball->GetRadius(), 180);
    EXPECT_EQ(ball->GetHeight(), 300);
    ball->m_pClass->m_nRadius = 40;
    // A radius set on the class takes precedence over the entity's sphere and is scaled as well:
    // 40 * 1.5 = 60.
    EXPECT_EQ(ball->GetRadius(), 60);
    ball->m_pEntity = nullptr;
    ball->m_pClass->m_nRadius = 0;
    EXPECT_EQ(ball->GetRadius(), 0);
    EXPECT_EQ(ball->GetHeight(), 0);
}

TEST_F(GameObjectVisual, GroundHeightByClassAndFlags)
{
    // Water lies below the ground here, so a result of 150 can only come from the water height and
    // 200 only from the terrain.
    const Point at(2000, 300);  // ground 200, water 150
    struct Case {
        uint32_t uClassFlags, uGameFlags;
        int32_t z;
    };
    // gofOnWater selects the water height even where the ground is higher, but a class with
    // cfBakeInGrass keeps to the ground despite that flag.
    const Case cases[] = {{ORB::cfBakeInGrass, ORB::gofOnWater, 200},
                          {0, ORB::gofOnSurface, 200},
                          {0, ORB::gofOnWater, 150},
                          {0, 0, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uGameFlags);
        Obj* p = MakeFree(at, c.uClassFlags);
        p->SetGameFlags(c.uGameFlags);
        EXPECT_EQ(p->ComputeGroundZ(at), c.z);
        EXPECT_EQ(p->GetGroundZ(), c.z);
        // GetGroundZ stores its result in the object, so a change of flags, position or terrain
        // has to be considered together with this stored value.
        EXPECT_EQ(p->m_zGround, c.z);
    }
    Obj* raised = MakeFree(Point(10, 10, 777));
    // An object with a z of its own returns it unchanged; the terrain at x = 10 would have given
    // 1.
    EXPECT_EQ(raised->GetGroundZ(), 777);
    ORB::g_pRealm = nullptr;
    // INT_MAX stands for "no ground known" when there is no realm. The global is put back before
    // teardown.
    EXPECT_EQ(raised->ComputeGroundZ(at), INT_MAX);
    ORB::g_pRealm = &m_realm;
}

TEST_F(GameObjectVisual, VisualPositionLinearEasedArcAndClamped)
{
    struct Case {
        const char* szName;
        int32_t nEase, nLength, nArc, t;
        bool bUnclamped;
        Point expected;  // z of the ground unless given
    };
    // The z follows the ground under the interpolated point, a tenth of x. Easing makes the object
    // lag at a quarter of the time, 241 instead of 250, and z drops with it to 24. An arc height
    // of 800 adds 100 at the midpoint.
    const Case cases[] = {
        {"linear", 0, 0, 0, 250, false, Point(250, 0, 25)},
        {"eased", 100, 1000, 0, 250, false, Point(241, 0, 24)},
        {"before the start", 0, 0, 0, -100, false, Point(0, 0, 0)},
        {"clamped past the end", 0, 0, 0, 1500, false, Point(1000, 0, 100)},
        {"unclamped past the end", 0, 0, 0, 1500, true, Point(1500, 0, 150)},
        {"arc midpoint", 0, 0, 800, 500, false, Point(500, 0, 50 + 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Obj* p = MakeFree(Point(0, 0));
        Move(p, Point(0, 0), Point(1000, 0), 0, 1000);
        p->m_pEx->m_ease = c.nEase;
        p->m_pEx->m_moveLength = c.nLength;
        p->m_pEx->m_arcHeight = c.nArc;
        EXPECT_EQ(p->GetVisualPosAt(c.t, c.bUnclamped), c.expected);
    }
    Obj* p = MakeFree(Point(0, 0));
    // Both ends have an explicit z, so height is interpolated as well, 200 at half time, and the
    // terrain is not asked.
    Move(p, Point(0, 0, 100), Point(1000, 0, 300), 0, 1000);
    EXPECT_EQ(p->GetVisualPosAt(500), Point(500, 0, 200));
    EXPECT_EQ(p->GetVelocityVector(500, false), Point(1000, 0, 200));
    // Past the end the velocity is zero unless the last argument is set, which keeps the speed of
    // the move, matching the unclamped positions above.
    EXPECT_EQ(p->GetVelocityVector(1500, false), Point(0, 0, 0));
    EXPECT_EQ(p->GetVelocityVector(1500, true), Point(1000, 0, 200));
    float af[3];
    // Returns the time left, 1000 - 250 = 750, and writes the position as floats in hundreds of
    // units: x = 250 becomes 2.5 and z = 150 becomes 1.5.
    EXPECT_EQ(p->GetVisualPosPrecise(250, af), 750);
    EXPECT_FLOAT_EQ(af[0], 2.5f);
    EXPECT_FLOAT_EQ(af[2], 1.5f);
    EXPECT_EQ(p->GetVisualPosPrecise(2000, af), 0);
    EXPECT_FLOAT_EQ(af[0], 10.0f);
    // The invalid position reads as itself.
    Obj* gone = MakeFree(TAV::ptInvalidPos);
    EXPECT_EQ(gone->GetVisualPosAt(0), TAV::ptInvalidPos);
}

TEST_F(GameObjectVisual, StepFollowingFallsBackToLinearForShortSteps)
{
    TEST::CodeEntity entity("Walker");
    entity.State().m_nStepMode = 2;
    entity.State().m_nDuration = 1000;
    // The step of 4 over the state's 1000 is tiny against a move of 1000, so the position must
    // follow the plain linear path: a quarter of the time gives y = 250.
    entity.State().m_StepVector = Point(4, 0, 0);
    Obj* p = MakeFree(Point(0, 0));
    p->m_pEntity = entity.Get();
    p->m_state = int16_t(entity.Idle());
    Move(p, Point(0, 0), Point(0, 1000), 0, 1000);
    EXPECT_EQ(p->GetVisualPosAt(250), Point(0, 250, 0));
}

TEST_F(GameObjectVisual, LocalToWorldScalesTurnsAndPlacesOnTheGround)
{
    Obj* p = MakeFree(Point(1000, 0));
    p->m_scale = 200;
    // The height is the ground under the object, 1000 / 10 = 100, not under the resulting point,
    // where it would be 120.
    EXPECT_EQ(p->LocalToWorld(Point(100, 0, 0)), Point(1200, 0, 100));
    p->m_angle = 5400;  // a quarter turn about z
    EXPECT_EQ(p->LocalToWorld(Point(100, 0, 0)), Point(1000, 200, 100));
    // A point without z stays without one, so callers can still place it on the ground themselves.
    EXPECT_EQ(p->LocalToWorld(Point(100, 0)).z, TAV::nInvalidZ);
    p->SetGameFlags(ORB::gofMirrored);
    // Mirroring negates y before the turn: (0, 100) becomes (0, -100), the quarter turn makes it
    // (100, 0), and scale 200 gives x = 1200.
    EXPECT_EQ(p->LocalToWorld(Point(0, 100, 0)), Point(1200, 0, 100));
    // The far corner (10, 20, 30) is mirrored to y = -20, turned to (20, 10) and doubled to (40,
    // 20, 60). The result is a box with ordered corners, whatever the turn did to the original
    // ones.
    const TAV::Box box = p->LocalBoxToWorld(TAV::Box(Point(0, 0, 0), Point(10, 20, 30)));
    EXPECT_EQ(box, TAV::Box(Point(1000, 0, 100), Point(1040, 20, 160)));

    TEST::CodeEntity entity("Sphere");
    entity.SetSphere(Point(50, 0, 0), 30);
    Point centre;
    int32_t nRadius = 0;
    Obj* q = MakeFree(Point(500, 500));
    q->GetBSphere(centre, nRadius);
    // Without an entity the sphere shrinks to the object's place on the ground, 500 / 10 = 50,
    // with radius 0.
    EXPECT_EQ(centre, Point(500, 500, 50));
    EXPECT_EQ(nRadius, 0);
    q->m_pEntity = entity.Get();
    q->m_state = int16_t(entity.Idle());
    q->m_scale = 200;
    q->GetBSphere(centre, nRadius);
    // Scale applies to the centre offset and the radius alike: 500 + 50 * 2 = 600 and 30 * 2 = 60.
    EXPECT_EQ(centre, Point(600, 500, 50));
    EXPECT_EQ(nRadius, 60);
}

TEST_F(GameObjectVisual, InsideTheMapTest)
{
    // The margin is inclusive at the low edge and exclusive at the high one: 100 is inside, 99 and
    // kMapSize - 100 are not.
    EXPECT_TRUE(Obj::IsInsideMap(100, Point(100, 100)));
    EXPECT_FALSE(Obj::IsInsideMap(100, Point(99, 100)));
    EXPECT_FALSE(Obj::IsInsideMap(100, Point(kMapSize - 100, 100)));
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    // The empty terrain contains no point, not even the origin with a margin of 0.
    EXPECT_FALSE(Obj::IsInsideMap(0, Point(0, 0)));
}

}  // namespace
