// Tests of the motion and ballistic queries: the fall, throw and acceleration formulas with their degenerate inputs, long times, and the methods over an object's clock and stored gravity.
#include "Orb/ScriptApi/ObjectMotion.h"

#include "support/ObjectScriptFixture.h"
#include "support/TerrainDouble.h"

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Checks the fall and throw formulas directly in C++, without a script state or an object. Times
// are in milliseconds and angles in minutes of arc, so 2700 is 45 degrees and 5400 is straight up.
TEST(ObjectMotionFormulas, FallsAndThrows)
{
    const Point a(0, 0, 0), b(1000, 0, 0);
    // The calls run while the table is built; the loop only compares. A fall takes sqrt(2h / g): 2
    // * 490 / 980 is 1, so 1000 ms, and a rise to 490 with the fall back takes twice that. At 45
    // degrees over level ground the time is sqrt(2 * 1000 / 980) s, cut to 1428 ms. Throws that
    // cannot reach the target give 0.
    const struct {
        const char* szName;
        int32_t nResult;
        int32_t nExpected;
    } cases[] = {
        {"fall of 490 under 980", ORB::CalcGravityFallTime(490, 980), 1000},
        {"gravity 0 is 980", ORB::CalcGravityFallTime(490, 0), 1000},
        {"no height", ORB::CalcGravityFallTime(0, 980), 0},
        {"negative height", ORB::CalcGravityFallTime(-5, 980), 0},
        {"rise and fall to 490", ORB::CalcGravityHeightTime(a, b, 490, 980), 2000},
        {"top below the start: the straight fall", ORB::CalcGravityHeightTime(Point(0, 0, 490), b, 100, 980), 1000},
        {"45 degrees over 1000", ORB::CalcGravityAngleTime(a, b, 2700, 980), 1428},
        {"straight up with the ends apart", ORB::CalcGravityAngleTime(a, b, 5400, 980), 0},
        {"straight down onto the same place", ORB::CalcGravityAngleTime(Point(0, 0, 490), a, 5400, 0), 1000},
        {"a path that never climbs", ORB::CalcGravityAngleTime(a, b, -2700, 980), 0},
        // Heights whose 2000000-fold no longer fits 32 bits.
        {"a fall of 2000 km", ORB::CalcGravityFallTime(200000000, 980), 638864},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.nResult, c.nExpected);
    }
}

TEST(ObjectMotionFormulas, AcceleratedMoves)
{
    const Point a(0, 0, 0), b(1000, 0, 0);
    // Lambdas without captures convert to plain function pointers, so three functions share one
    // table. The meaning of n1 and n2 depends on the function: start and final speed for
    // CalcAccelerationAndTime, time and one speed for the other two. From 100 to 300 the mean
    // speed is 200, so 1000 units take 5 s and the acceleration is 200 / 5 = 40. From rest over
    // 1000 in 1 s it is 2 * 1000 / 1 = 2000.
    const struct {
        const char* szName;
        void (*pfn)(const Point&, const Point&, int32_t, int32_t, int32_t&, int32_t&);
        Point to;
        int32_t n1, n2;
        int32_t nAccel, nSecond;
    } cases[] = {
        {"from rest to rest", [](const Point& l, const Point& t, int32_t u, int32_t v, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndTime(l, t, u, v, x, y);
         },
         b, 0, 0, 0, 0},
        {"100 to 300 over 1000", [](const Point& l, const Point& t, int32_t u, int32_t v, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndTime(l, t, u, v, x, y);
         },
         b, 100, 300, 40, 5000},
        {"no distance", [](const Point& l, const Point& t, int32_t u, int32_t v, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndTime(l, t, u, v, x, y);
         },
         a, 100, 300, 0, 0},
        {"a negative speed", [](const Point& l, const Point& t, int32_t u, int32_t v, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndTime(l, t, u, v, x, y);
         },
         b, -1, 300, 0, 0},
        {"final speed after no time", [](const Point& l, const Point& t, int32_t n, int32_t u, int32_t& x,
                                          int32_t& y) { ORB::CalcAccelerationAndFinalSpeed(l, t, n, u, x, y); },
         b, 0, 250, 0, 250},
        {"final speed from rest over 1000 in 1 s",
         [](const Point& l, const Point& t, int32_t n, int32_t u, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndFinalSpeed(l, t, n, u, x, y);
         },
         b, 1000, 0, 2000, 2000},
        {"start speed to reach 2000 after 1 s",
         [](const Point& l, const Point& t, int32_t n, int32_t v, int32_t& x, int32_t& y) {
             ORB::CalcAccelerationAndStartSpeed(l, t, n, v, x, y);
         },
         b, 1000, 2000, 2000, 0},
        {"start speed after no time", [](const Point& l, const Point& t, int32_t n, int32_t v, int32_t& x,
                                          int32_t& y) { ORB::CalcAccelerationAndStartSpeed(l, t, n, v, x, y); },
         b, 0, 70, 0, 70},
        // The time squared is taken in 64 bits: 100 s is far beyond the 46340 ms of 32 bits.
        {"final speed over 100 s", [](const Point& l, const Point& t, int32_t n, int32_t u, int32_t& x,
                                       int32_t& y) { ORB::CalcAccelerationAndFinalSpeed(l, t, n, u, x, y); },
         Point(100000, 0, 0), 100000, 0, 20, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // No case expects -7, so a function that returns early without writing its outputs fails,
        // the zero results included.
        int32_t nAccel = -7, nSecond = -7;
        c.pfn(a, c.to, c.n1, c.n2, nAccel, nSecond);
        EXPECT_EQ(nAccel, c.nAccel);
        EXPECT_EQ(nSecond, c.nSecond);
    }
}

// Gives the method tests an object "o" at rest at (1000, 1000, 0) over flat ground of height 0, so
// that targets named without a height lie level with it.
class ObjectMotion : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The realm gets the terrain double after the base has set up and before the object is
        // made.
        m_realm.m_pTerrain = &m_terrain;
        m_pObj = Obj("o", Class("Ball"), Point(1000, 1000, 0));
    }
    void TearDown() override
    {
        // The realm must let go of m_terrain here: the member dies with the fixture, and the base
        // teardown should already find the empty terrain in place.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ObjectScriptFixture::TearDown();
    }
    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 0; }};
    GObj* m_pObj = nullptr;
};

TEST_F(ObjectMotion, GravityAndAccelerationAreStoredPerObject)
{
    EXPECT_EQ(Eval("o:GetGravity(), o:GetAcceleration()"), "0 0");
    // An object with nothing of its own stored points at the shared default block.
    EXPECT_EQ(m_pObj->m_pEx, &ORB::g_DefaultGameObjectEx);
    // Without an argument the standard gravity of 980 is stored, not 0.
    Run("o:SetGravity()");
    EXPECT_EQ(Eval("o:GetGravity()"), "980");
    Run("o:SetGravity(245) o:SetAcceleration(-30)");
    EXPECT_EQ(Eval("o:GetGravity(), o:GetAcceleration()"), "245 -30");
    // Storing a value must give the object its own block. A write into the shared one would change
    // the gravity of every object still pointing there.
    EXPECT_EQ(ORB::g_DefaultGameObjectEx.m_nGravity, 0);
    // The stored gravity serves when none is given: a quarter of the default doubles the time.
    EXPECT_EQ(Eval("o:GetGravityFallTime(490), o:GetGravityFallTime(490, 980)"), "2000 1000");
}

TEST_F(ObjectMotion, QueriesStartWhereTheObjectIsSeen)
{
    // The script methods take the final speed before the start speed: (300, 100) gives the
    // acceleration +40 of a move from 100 to 300. A start speed left out comes from the object,
    // here 0, and the time stands last, as in (0, 1000).
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:GetGravityFallTime(490, 980)", "1000"},
        {"o:GetGravityHeightTime(point(2000, 1000, 0), 490, 980)", "2000"},
        {"o:GetGravityHeightTime(point(2000, 1000), 490)", "2000"},  // a target on the ground
        {"o:GetGravityAngleTime(point(2000, 1000, 0), 2700, 980)", "1428"},
        {"o:GetAccelerationAndTime(point(2000, 1000, 0), 300, 100)", "40 5000"},
        {"o:GetAccelerationAndTime(point(2000, 1000, 0), 0)", "0 0"},  // from rest to rest
        {"o:GetAccelerationAndFinalSpeed(point(2000, 1000, 0), 1000)", "2000 2000"},
        {"o:GetAccelerationAndFinalSpeed(point(2000, 1000, 0), 0, 1000)", "2000 2000"},
        {"o:GetAccelerationAndStartSpeed(point(2000, 1000, 0), 2000, 1000)", "2000 0"},
        {"o:GetVelocity()", "0"},
        {"o:GetVelocityVector()", "(0, 0, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        // A correct value is not enough: these calls are valid, optional arguments left out or
        // not, and must not report anything.
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectMotion, VelocityAndPredictionFollowTheRunningMove)
{
    // Moves 2000 units along x in 1000 ms, a speed of 2000 per second. The expected values below
    // are those at the start of the move.
    Run("o:SetPos(point(3000, 1000, 0), 1000)");
    // After 500 ms the object is halfway, at x = 2000. At 3000 ms the move is over: with false the
    // prediction stays at the target, with true it runs on at the same speed to 1000 + 3 * 2000 =
    // 7000. GetVelocity treats its second argument alike. In the last case start and final speed
    // are both 2000, so the acceleration is 0 and the 2000 units take 1000 ms.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:GetVelocity()", "2000"},
        {"o:PredictPos(500, false)", "(2000, 1000, 0)"},
        {"o:PredictPos(3000, false)", "(3000, 1000, 0)"},
        {"o:PredictPos(3000, true)", "(7000, 1000, 0)"},
        {"o:GetVelocity(5000)", "0"},
        {"o:GetVelocity(5000, true)", "2000"},
        // A move under way starts the accelerated move at its own speed.
        {"o:GetAccelerationAndTime(point(3000, 1000, 0), 2000)", "0 1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
}

}  // namespace
