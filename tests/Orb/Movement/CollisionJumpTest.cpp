// Tests of the jump searches (arcs, landings on the ground and on roofs, jump lines, walls) and of the attack height.
#include "Orb/Movement/CollisionJump.h"

#include "support/CollisionFixture.h"

#include <vector>

namespace {

using TAV::Point;

class CollisionJump : public TEST::CollisionFixture {
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        DefineClose();
    }
};

TEST_F(CollisionJump, ArcsSampleEvery75UnitsUpToTheApexAndDown)
{
    std::vector<Point> samples;
    ORB::BuildJumpArc(samples, Point(1000, 1000, 500), Point(0, 0, 1000), 1000);
    EXPECT_EQ(samples, (std::vector<Point>{{1000, 1000, 500}, {1000, 1000, 1000}, {1000, 1000, -100}}));
    samples.clear();
    ORB::BuildJumpArc(samples, Point(1000, 1000, 500), Point(0, 0, -10), 1000);
    EXPECT_EQ(samples, (std::vector<Point>{{1000, 1000, 500}, {1000, 1000, -100}}));

    // 750 per second sideways: a sample every 100 ms, the apex at 1000 ms, the ground at 2000 ms
    // and the last sample below it.
    samples.clear();
    ORB::BuildJumpArc(samples, Point(1000, 1000, 0), Point(750, 0, 1000), 1000);
    ASSERT_EQ(samples.size(), 22u);
    EXPECT_EQ(samples[1], Point(1075, 1000, 95));
    EXPECT_EQ(samples[10], Point(1750, 1000, 500));
    EXPECT_EQ(samples[20], Point(2500, 1000, 0));
    EXPECT_EQ(samples[21], Point(2575, 1000, -105));
}

TEST_F(CollisionJump, LandingsOnTheGroundAndOnARoof)
{
    const Case open[] = {
        {"local p, t = JumpGetPos(point(1000, 2000, 10), point(750, 0, 1000), 1000, 0) "
         "return p:x() > 2400 and p:x() < 2600, p:z(), t > 1900 and t < 2100",
         "true 0 true", ""},
        {"return select('#', JumpGetPos(point(-5, 2000, 10), point(750, 0, 1000), 1000, 0))", "0", ""},
        {"return select('#', JumpGetPos(point(1000, 2000, 0), point(750, 0, 1000), 1000, 0))", "0", ""},
        {"return JumpGetPos(point(1000, 2000, 10), point(750, 0, 1000), 0, 0)", "0", "ORB::l_JumpGetPos: gravity != 0"},
        {"return JumpGetPos(point(1000, 2000, 10), point(750, 0, 1000), 1000)", "0", "ORB::l_JumpGetPos: "},
        // Straight up: it comes down where it started, after the rise and fall of 500.
        {"local p, t = JumpGetPos(point(1000, 2000, 10), point(0, 0, 1000), 1000, 0) return p:x(), p:y(), t",
         "1000 2000 2009", ""},
    };
    RunCases(open);

    // A roof (walk surfaces on top of a box, 300 high) where the arc comes down.
    TEST::CodeEntity roof("Roof");
    AddBox(roof, Point(-400, -400, 0), Point(400, 400, 300), true);
    Place("Roof", ORB::efWalkable | ORB::efVisible, &roof, Point(2400, 2000, 0));
    const Case roofed[] = {
        {"local p = JumpGetPos(point(1000, 2000, 10), point(750, 0, 1000), 1000, 0) "
         "return p:x() > 2000 and p:x() < 2800, p:z() >= 300 and p:z() <= 340",
         "true true", ""},
        // Starting on the roof itself: no landing.
        {"return select('#', JumpGetPos(point(2400, 2000, 310), point(750, 0, 1000), 1000, 0))", "0", ""},
    };
    RunCases(roofed);
}

TEST_F(CollisionJump, JumpLinesWallsAndAttackHeights)
{
    TEST::CodeEntity wall("Wall");
    AddBox(wall, Point(-20, -200, 0), Point(20, 200, 300));
    Bind("wall", Place("Wall", ORB::efCollision | ORB::efVisible, &wall, Point(2020, 2000, 0)));
    const Case aCases[] = {
        {"local p = JumpLineGetPos(point(1000, 1000, 300), point(1600, 1000, 0)) return close(p, 1600, 1000, 0)",
         "true", ""},
        {"return JumpLineGetPos(point(1000, 1000, 300))", "0", "ORB::l_JumpLineGetPos: "},
        // Three rays meet the wall's west face: a wall facing back west (10800).
        {"local p, a = JumpWallGetPos(point(1500, 2000, 100), 0, 0, 1000) return close(p, 2000, 2000, 114), a",
         "true 10800", ""},
        {"return select('#', JumpWallGetPos(point(1500, 3000, 100), 0, 0, 1000))", "0", ""},
        // Turned a quarter either way, the rays find the wall only straight ahead.
        {"local p = JumpWallGetPos(point(1500, 2000, 100), 5400, 5400, 1000) return close(p, 2000, 2000, 114)",
         "true", ""},
        // Nothing in the way: the far end of the range, one result.
        {"return ChooseAttackZ(point(1000, 1000, 100), 0, 1000, 50, 0)", "(2000, 1000, 100)", ""},
        // Through the wall: the crossing, twice, and the wall.
        {"local p, q, o = ChooseAttackZ(point(1500, 2000, 100), 0, 1000, 50, 0) "
         "return close(p, 2000, 2000, 100), p == q, o == wall",
         "true true true", ""},
        {"return ChooseAttackZ(point(1000, 1000, 100), 0, 1000, 50, 5400)", "0",
         "ORB::l_ChooseAttackZ: cos(pitch) != 0"},
    };
    RunCases(aCases);
}

}  // namespace
