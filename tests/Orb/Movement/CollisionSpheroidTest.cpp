// Tests of the spheroid collisions: against spheres, against an object's box (mirrored, moved, widened by a movement), against surfaces with the collision normal, and the script functions built on them.
#include "Orb/Movement/CollisionSpheroid.h"

#include "support/CollisionFixture.h"

#include <cstring>
#include <vector>

namespace {

using TAV::Point;

// Checks the spheroid tests from single geometric predicates up to the script calls built on them.
// The fixture places one wall and offers it to both sides: C++ tests take the pointer, Lua lines
// take the globals wall and IDLE. The geometry tests call the functions directly with probes close
// to either side of a limit, while the last test pairs Lua lines with expected results and error
// text. Many expected values follow from the wall's place and size, so changing SetUp means
// recomputing them.
class CollisionSpheroid : public TEST::CollisionFixture {
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        // A wall 40 thick along y at x = 2000..2040, 400 long, 300 high.
        AddBox(m_wall, Point(-20, -200, 0), Point(20, 200, 300));
        m_pWall = Place("Wall", ORB::efCollision | ORB::efVisible, &m_wall, Point(2020, 2000, 0));
        Bind("wall", m_pWall);
        // The box calls take a state after the object, so scripts get the idle state as a global.
        // lua_setglobal pops the pushed number, which leaves the Lua stack as it was.
        lua_pushinteger(L, m_wall.Idle());
        lua_setglobal(L, "IDLE");
    }
    // A member rather than a local of SetUp, because the placed object is given its address and is
    // queried later by the tests.
    TEST::CodeEntity m_wall{"Wall"};
    ORB::GameObject* m_pWall = nullptr;
};

TEST_F(CollisionSpheroid, SpheresTouchOnlyWithinTheSumOfTheRadii)
{
    std::vector<ORB::GameObject*> hits;
    const ORB::EnumCollectCollisionNorm sphere(Point(0, 0, 0), 100, 100, Point(0, 0, 0), 0, hits, 0);
    const ORB::EnumCollectCollisionNorm tall(Point(0, 0, 0), 100, 300, Point(0, 0, 0), 0, hits, 0);
    // Hides the fixture's own Case inside this test; the script test at the end uses the inherited
    // one.
    struct Case {
        const char* szWhat;
        const ORB::EnumCollectCollisionNorm& e;
        Point centre;
        int32_t nRadius;
        bool bHit;
    };
    // The limit is strict: with 100 + 50 = 150, a distance of 150 misses and 149 hits. For the
    // tall spheroid the limit depends on direction: upwards 300 + 50 = 350 lies between 340 and
    // 360, but sideways it stays 150, so 160 misses.
    const Case aCases[] = {
        {"exactly at r + s", sphere, Point(150, 0, 0), 50, false},
        {"just inside r + s", sphere, Point(149, 0, 0), 50, true},
        {"2-D centre", sphere, Point(149, 0), 50, true},
        {"above a tall spheroid, inside its height", tall, Point(0, 0, 340), 50, true},
        {"above a tall spheroid, beyond it", tall, Point(0, 0, 360), 50, false},
        {"beside a tall spheroid at mid height", tall, Point(160, 0, 0), 50, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(ORB::SpheroidHitsSphere(c.e, c.centre, c.nRadius), c.bHit);
    }
}

TEST_F(CollisionSpheroid, TheNormalNeedsAHorizontalPart)
{
    std::vector<ORB::GameObject*> hits;
    ORB::EnumCollectCollisionNorm e(Point(0, 0, 0), 100, 100, Point(0, 0, 0), 0, hits, 0);
    EXPECT_EQ(ORB::GetCollisionNormal(e), Point(0, 0));
    // A purely vertical sum still gives (0, 0). Once x is -3 the z of 5 is dropped and the rest is
    // scaled to length 4096, giving (-4096, 0).
    e.m_fAccA[2] = 5;
    EXPECT_EQ(ORB::GetCollisionNormal(e), Point(0, 0));
    e.m_fAccA[0] = -3;
    EXPECT_EQ(ORB::GetCollisionNormal(e), Point(-4096, 0));
    // B (the faces met head on) wins over A when it has a horizontal part.
    e.m_fAccB[1] = 2;
    EXPECT_EQ(ORB::GetCollisionNormal(e), Point(0, 4096));
}

TEST_F(CollisionSpheroid, ObjectBoxesAreTestedInObjectSpace)
{
    struct Case {
        const char* szWhat;
        Point P;
        int32_t r, h;
        bool bHit;
    };
    // The wall spans x 2000..2040, y 1800..2200 and z 0..300. From x = 1975 a radius of 30 reaches
    // 2005, inside the face; from 1965 it reaches only 1995. Over the roof the vertical radius
    // decides: from z = 340, 30 stops at 310 although the horizontal radius is 50, while 60 gets
    // down to 280.
    const Case aCases[] = {
        {"inside", Point(2020, 2000, 100), 30, 30, true},
        {"touching the side face", Point(1975, 2000, 100), 30, 30, true},
        {"just clear of the side face", Point(1965, 2000, 100), 30, 30, false},
        {"beyond the end", Point(2020, 2240, 100), 30, 30, false},
        {"above the roof, a flat spheroid", Point(2020, 2000, 340), 50, 30, false},
        {"above the roof, a tall one", Point(2020, 2000, 340), 30, 60, true},
        {"no position", TAV::ptInvalidPos, 30, 30, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(ORB::SpheroidHitsObjectBox(m_pWall, m_pWall->m_state, nullptr, c.P, c.r, c.h, nullptr), c.bHit);
    }
    // Placed elsewhere, and widened by a movement whatever its sign.
    const Point elsewhere(3020, 2000, 0);
    EXPECT_TRUE(ORB::SpheroidHitsObjectBox(m_pWall, m_pWall->m_state, &elsewhere, Point(3020, 2000, 100), 30, 30,
                                           nullptr));
    // The given position replaces the object's own, so a probe at the wall's real place now
    // misses.
    EXPECT_FALSE(ORB::SpheroidHitsObjectBox(m_pWall, m_pWall->m_state, &elsewhere, Point(2020, 2000, 100), 30, 30,
                                            nullptr));
    // The probe reaches x = 1900 + 30 = 1930, 70 short of the face. A movement of 100 closes that
    // gap even when it is -100 and points away from the wall.
    for (int32_t dx : {100, -100}) {
        SCOPED_TRACE(dx);
        const Point move(dx, 0, 0);
        EXPECT_TRUE(ORB::SpheroidHitsObjectBox(m_pWall, m_pWall->m_state, nullptr, Point(1900, 2000, 100), 30, 30,
                                               &move));
    }
}

TEST_F(CollisionSpheroid, MirroredBoxesNegateX)
{
    // An asymmetric box: x from 0 to 100 (y from -50 to 50). Mirrored, it covers x -100..0.
    TEST::CodeEntity shed("Shed");
    AddBox(shed, Point(0, -50, 0), Point(100, 50, 100));
    shed.SetSphere(Point(0, 0, 50), 300);  // wide enough that only the box decides
    ORB::GameObject* p = Place("Shed", ORB::efCollision | ORB::efVisible, &shed, Point(1000, 1000, 0));
    EXPECT_TRUE(ORB::SpheroidHitsObjectBox(p, p->m_state, nullptr, Point(1050, 1000, 50), 10, 10, nullptr));
    EXPECT_FALSE(ORB::SpheroidHitsObjectBox(p, p->m_state, nullptr, Point(950, 1000, 50), 10, 10, nullptr));
    // Setting the flag on the placed object is enough: the same two probes swap results, as the
    // box goes from x 1000..1100 to 900..1000.
    p->m_gameFlags |= ORB::gofMirrored;
    EXPECT_FALSE(ORB::SpheroidHitsObjectBox(p, p->m_state, nullptr, Point(1050, 1000, 50), 10, 10, nullptr));
    EXPECT_TRUE(ORB::SpheroidHitsObjectBox(p, p->m_state, nullptr, Point(950, 1000, 50), 10, 10, nullptr));
}

TEST_F(CollisionSpheroid, SurfacesGiveTheObjectsAndANormalAgainstTheMove)
{
    // The sphere at x = 1985 reaches 2015, past the west face at 2000; the one at 2055 reaches
    // back to 2025, past the east face at 2040, and gets the opposite normal. A miss returns no
    // values at all, hence select('#'). The predicted call puts the wall at x = 1020, so its box
    // spans 1000..1040 around the probe. A table prints with a varying address, so only the start
    // of that text is listed.
    const Case aCases[] = {
        // Against the west face, moving east: the normal points back west.
        {"local n, objs = CollideSphere(point(1985, 2000, 100), 30, point(100, 0, 0)) "
         "return n, #objs, objs[1] == wall",
         "(-4096, 0) 1 true", ""},
        {"return CollideSpheroid(point(1985, 2000, 100), 30, 60, point(100, 0, 0))", "(-4096, 0) table: ", ""},
        {"return select('#', CollideSphere(point(1000, 1000, 100), 30, point(100, 0, 0)))", "0", ""},
        {"return CollideSphereAndObject(wall, point(2055, 2000, 100), 30, point(-100, 0, 0))", "(4096, 0)", ""},
        {"return select('#', CollideSpheroidAndObject(wall, point(1000, 2000, 100), 30, 30, point(1, 0, 0)))", "0",
         ""},
        {"return CollideSpheroidAndObjectBBox(wall, IDLE, point(2020, 2000, 100), 30, 30)", "true", ""},
        {"return CollideSpheroidAndObjectBBox(wall, IDLE, point(1900, 2000, 100), 30, 30, point(-100, 0, 0))", "true",
         ""},
        {"return CollideSpheroidAndObjectPredictedBBox(wall, IDLE, point(1020, 2000, 100), point(1020, 2000, 0), 30, "
         "30)",
         "true", ""},
        {"return CollideSphere(point(1, 1, 1), 30)", "0", "ORB::l_CollideSphere: "},
        {"return CollideSpheroidAndObjectBBox(wall, IDLE, point(2020, 2000, 100), 30, 30, point(1, 0, 0), 7)", "0",
         "ORB::l_CollideSpheroidAndObjectBBox: "},
        {"return CollideSpheroidAndObject(7, point(1, 1, 1), 30, 30, point(1, 0, 0))", "0",
         "ORB::l_CollideSpheroidAndObject: "},
    };
    RunCases(aCases, true);
}

}  // namespace
