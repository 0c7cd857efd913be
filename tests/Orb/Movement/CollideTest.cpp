// Tests of Collide with its slide and float start, unit collision, teleport points and the pass-grid walk.
#include "Orb/Movement/Collide.h"

#include "support/CollisionFixture.h"

#include <cmath>

namespace {

using ORB::CollisionCircleList;
using ORB::CollisionTriangleList;
using TAV::Point;

class Collide : public TEST::CollisionFixture {};

TEST_F(Collide, SlidesAlongAHeadOnTangentByTheRestOfTheMove)
{
    // A circle straight ahead: the tangent is perpendicular to the move, so c = 0 keeps its
    // direction and the slide is the square root of L^2 - moved^2.
    CollisionCircleList circles = {{1000, 0, 100, nullptr}};
    const ORB::CollideResult r = ORB::CollideWith(Point(0, 0, 0), 10, Point(2000, 0, 0), 1, true, nullptr, {}, circles);
    const double moved = 889.0;  // contact at 890, pulled back by 1
    EXPECT_EQ(r.m_pt, Point(889, -int32_t(std::sqrt(2000.0 * 2000.0 - moved * moved))));
    EXPECT_FALSE(r.m_bSurface);

    // Without slide it stops at the contact.
    circles = {{1000, 0, 100, nullptr}};
    EXPECT_EQ(ORB::CollideWith(Point(0, 0, 0), 10, Point(2000, 0, 0), 1, false, nullptr, {}, circles).m_pt,
              Point(889, 0));
}

TEST_F(Collide, TheFloatStartCountsOnlyNearTheStart)
{
    struct Case {
        const char* szWhat;
        float fX;  // the container's x; the start is (1000, 1000)
        Point expected;
    };
    const Case aCases[] = {
        {"within 3 * scale", 1029.5f, Point(1529, 1000)},
        {"more than 3 * scale away", 1031.0f, Point(1500, 1000)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        float afReal[3] = {c.fX, 1000.0f, 7.0f};
        CollisionCircleList circles;
        const ORB::CollideResult r =
            ORB::CollideWith(Point(1000, 1000), 4, Point(500, 0), 10, false, afReal, {}, circles);
        EXPECT_EQ(r.m_pt, c.expected);
        EXPECT_EQ(r.m_pObject, nullptr);
        EXPECT_FLOAT_EQ(afReal[0], float(c.expected.x) + (c.fX < 1030 ? 0.5f : 0.0f));
        EXPECT_EQ(afReal[2], 0.0f);
    }
}

TEST_F(Collide, TerrainContactGivesThePointAloneAndUnitsFollowTheirClass)
{
    // A cliff from x = 2400 (world): positions in tenths with scale 10.
    Ground([](int x, int) { return x >= 2400 ? 2000 : 0; });
    TEST::CodeEntity man("Man");
    MakeUnitEntity(man, 30);
    ORB::GameObject* pSoldier = Place("Soldier", ORB::efCollision | ORB::efVisible, &man, Point(1500, 3000, 0));
    pSoldier->m_classFlags |= ORB::cfLuaObject;  // a script object: the filter is asked about it
    Bind("soldier", pSoldier);
    Bind("worker", Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(1500, 3600, 0)));
    const Case aCases[] = {
        {"local p = Collide(point(10000, 20000), 40, point(30000, 0), 10) "
         "return select('#', Collide(point(10000, 20000), 40, point(30000, 0), 10)), p:x() < 21000, p:x() > 20000",
         "1 true true", ""},
        // Argument 5: a class name, or true for "Unit"; the first contact is that unit's circle.
        {"local p, s, o = Collide(point(10000, 30000), 40, point(10000, 0), 10, 'Soldier') "
         "return p:x() < 15000, s, o == soldier",
         "true false true", ""},
        {"return select('#', Collide(point(10000, 30000), 40, point(10000, 0), 10, true))", "1", ""},
        {"local p, s, o = Collide(point(10000, 36000), 40, point(10000, 0), 10, true) return s, o == worker",
         "false true", ""},
        {"return select('#', Collide(point(10000, 30000), 40, point(10000, 0), 10, false))", "1", ""},
        // A filter decides on script objects; one that fails counts as a refusal.
        {"return select('#', Collide(point(10000, 30000), 40, point(10000, 0), 10, 'Soldier', false, nil, "
         "function() return false end))",
         "1", ""},
        {"local p, s, o = Collide(point(10000, 30000), 40, point(10000, 0), 10, 'Soldier', false, nil, "
         "function(u) return u == soldier end) return o == soldier",
         "true", ""},
        {"return select('#', Collide(point(10000, 30000), 40, point(10000, 0), 10, 'Soldier', false, nil, "
         "function(u) error('no') end))",
         "1", ""},
        {"return Collide(point(1, 1), 40, point(10, 0), 0)", "(0, 0, 0)", "ORB::l_Collide: scale != 0"},
        {"return Collide(point(1, 1), 40)", "(0, 0, 0)", "ORB::l_Collide: "},
        {"return Collide(point(1, 1), 40, point(10, 0), 1, {})", "(0, 0, 0)", "ORB::l_Collide: "},
    };
    RunCases(aCases);
}

TEST_F(Collide, UnitCollisionLooksAtHeightsAndSlides)
{
    TEST::CodeEntity man("Man");
    MakeUnitEntity(man, 30);
    ORB::GameObject* pLow = Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(2000, 1000, 0));
    ORB::GameObject* pHigh = Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(2000, 2000, 100));
    ORB::GameObject* pRoofed = Place("Unit", ORB::efCollision | ORB::efVisible, &man, Point(2000, 3000, 100));
    Bind("low", pLow);
    Bind("high", pHigh);
    Bind("roofed", pRoofed);
    Run("roofed.collision_height = -90");
    // Positions in the plane (world times 10), where the unit circles are.
    const Case aCases[] = {
        // A unit within 25 in height stops the mover; one 100 higher does not, unless its
        // collision height brings it within 25.
        {"local v = CollideUnits({low, high, roofed}, point(10000, 10000, 0), 20, point(20000, 0), false) "
         "return v:x() >= 9679 and v:x() <= 9680, v:y()",
         "true 0", ""},
        {"return CollideUnits({low, high, roofed}, point(10000, 20000, 0), 20, point(20000, 0), false)",
         "(20000, 0)", ""},
        {"local v = CollideUnits({low, high, roofed}, point(10000, 30000, 0), 20, point(20000, 0), false) "
         "return v:x() >= 9679 and v:x() <= 9680, v:y()",
         "true 0", ""},
        // Met off centre, it slides past the unit on the side it came from.
        {"local v = CollideUnits({low}, point(10000, 10100, 0), 20, point(20000, 0), true) "
         "return v:x() > 9700, v:y() > 9000",
         "true true", ""},
        {"return CollideUnits({low}, point(10000, 10000, 0), 20, point(20000, 0))", "0", "ORB::l_CollideUnits: "},
        {"return CollideUnits(7, point(10000, 10000, 0), 20, point(20000, 0), true)", "0", "ORB::l_CollideUnits: "},
    };
    RunCases(aCases);
}

TEST_F(Collide, TeleportPointsStepBackFromObstaclesAndTheMapEdge)
{
    // Positions are compared with the obstacles as given: the crate covers 2500..3500 of the
    // plane, the map 0..4800 (world units).
    TEST::CodeEntity crate("Crate");
    AddBox(crate, Point(-50, -50, 0), Point(50, 50, 100));
    Place("Crate", ORB::efCollision | ORB::efVisible, &crate, Point(300, 300, 0));
    struct Case {
        const char* szWhat;
        Point pos, vec;
        Point expected;
    };
    const Case aCases[] = {
        {"a zero vector", Point(1000, 1000, 0), Point(0, 0, 0), Point(0, 0)},
        {"free", Point(1000, 1000, 0), Point(1000, 0, 0), Point(1000, 0)},
        {"onto the crate", Point(1000, 3000, 0), Point(2500, 0, 0), Point(1000, 0)},
        {"off the map", Point(3000, 1000, 0), Point(2500, 0, 0), Point(1500, 0)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(ORB::GetTeleportPoint(c.pos, 100, c.vec, TAV::StrID(), nullptr), c.expected);
    }
    const CollisionFixture::Case lua[] = {
        {"return GetTeleportPoint(point(1000, 3000, 0), 100, point(2500, 0, 0))", "(1000, 0)", ""},
        {"return GetTeleportPoint(point(1000, 3000, 0), 100)", "(0, 0, 0)", "ORB::l_GetTeleportPoint: "},
    };
    RunCases(lua);
}

TEST_F(Collide, PassGridWalkStopsBeforeBlockedCellsAndCutCorners)
{
    const Point pos(787, 787);  // the middle of cell (10, 10)
    struct Case {
        const char* szWhat;
        std::vector<std::pair<int, int>> blocked;
        Point vec;
        Point expected;
    };
    const Case aCases[] = {
        {"open", {}, Point(150, 150), Point(937, 937)},
        {"the two cells beyond a diagonal step", {{12, 11}, {11, 12}}, Point(150, 150), Point(787, 787)},
        {"only one of them", {{12, 11}}, Point(150, 150), Point(937, 937)},
        {"the cells beside the step do not count", {{11, 10}, {10, 11}}, Point(150, 150), Point(937, 937)},
        {"a blocked cell on the way", {{12, 10}}, Point(300, 0), Point(862, 787)},
        {"a blocked end", {{10, 10}}, Point(20, 0), Point(807, 787)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        for (auto [x, y] : c.blocked) {
            T().m_pLandPassMap->Set(x, y, false);
        }
        EXPECT_EQ(ORB::CollidePF(pos, c.vec), c.expected);
        for (auto [x, y] : c.blocked)
            T().m_pLandPassMap->Set(x, y, true);
    }
    // The end's cell blocked, the walk never reaching it.
    T().m_pLandPassMap->Set(12, 10, false);
    EXPECT_EQ(ORB::CollidePF(pos, Point(140, 0)), pos);
    EXPECT_EQ(Lua("return CollidePF(point(787, 787), point(75, 0)), CollidePF(7, 8)"), "(862, 787) (0, 0)");
}

}  // namespace
