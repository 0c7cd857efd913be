// Tests of the third-person camera's timed values and points, its spread factor and its distance by pitch.
#include "Orb/World/ThirdPersonCam.h"

#include <gtest/gtest.h>

namespace {

TEST(ThirdPersonCam, TimedValueJumpsMovesAndKeepsASettledValue)
{
    GX::TimedValue v;
    v.Set(500, 0, 1000);
    EXPECT_EQ(v.Get(1000), 500);
    EXPECT_EQ(v.Get(0), 500);

    v.Set(1500, 1000, 2000);
    struct Row {
        int32_t nNow, nExpected;
    } aRows[] = {{1999, 500}, {2000, 500}, {2250, 750}, {2999, 1499}, {3000, 1500}, {9000, 1500}};
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.nNow);
        EXPECT_EQ(v.Get(row.nNow), row.nExpected);
    }

    // Half-way there a new target starts from where the value is.
    v.Set(0, 100, 2500);
    EXPECT_EQ(v.Get(2500), 1000);
    EXPECT_EQ(v.Get(2550), 500);

    // The value it already has, with a duration: it does not move and the move is over at once.
    v.Set(0, 0, 4000);
    v.Set(0, 5000, 4000);
    EXPECT_EQ(v.m_nEnd, v.m_nStart);
    EXPECT_EQ(v.Get(4001), 0);
}

TEST(ThirdPersonCam, TimedPointInterpolatesPerComponentAndKeeps2DEnds)
{
    GX::TimedPoint p;
    p.Set(TAV::Point(0, 0, 0), 0, 0);
    p.Set(TAV::Point(1000, -1000, 400), 1000, 0);
    EXPECT_EQ(p.Get(500), TAV::Point(500, -500, 200));

    p.Set(TAV::Point(0, 0, 0), 0, 0);
    p.Set(TAV::Point(1000, 1000), 1000, 0);
    EXPECT_EQ(p.Get(500), TAV::Point(500, 500));
    EXPECT_FALSE(p.Get(500).HasZ());
    EXPECT_EQ(p.Get(1000), TAV::Point(1000, 1000));

    // Map-sized coordinates over a long move do not overflow the interpolation.
    p.Set(TAV::Point(0, 0, 0), 0, 0);
    p.Set(TAV::Point(2000000, 0, 0), 2000000, 0);
    EXPECT_EQ(p.Get(1000000).x, 1000000);
}

TEST(ThirdPersonCam, TwoObjectsSpreadAlongOrAcrossTheViewPullTheEyeBack)
{
    const TAV::Point eye(0, 0), lookAt(1000, 0);
    struct Row {
        TAV::Point s;
        float fFactor;
    } aRows[] = {
        {{600, 0}, 2.0f},  {{-600, 0}, 2.0f}, {{0, 400}, 2.0f}, {{0, -400}, 2.0f},
        {{200, 0}, 1.0f},  {{0, 100}, 1.0f},  {{0, 0}, 1.0f},   {{900, 200}, 3.0f},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(testing::Message() << row.s.x << ", " << row.s.y);
        EXPECT_FLOAT_EQ(GX::SpreadFactor(row.s, eye, lookAt), row.fFactor);
    }
    // An eye on the look-at has no view direction: nothing is divided by zero.
    EXPECT_FLOAT_EQ(GX::SpreadFactor(TAV::Point(600, 0), lookAt, lookAt), 1.0f);
    EXPECT_EQ(GX::DistanceAtPitch(2.0f, 720, 720), 7000);
}

TEST(ThirdPersonCam, DistanceFollowsThePitchBetweenItsLimits)
{
    const int32_t nDefault = GX::DefaultPitch(GX::kNoPitchOverride);
    EXPECT_EQ(nDefault, 720);
    EXPECT_EQ(GX::DefaultPitch(300), 300);
    struct Row {
        int32_t nPitch, nDistance;
    } aRows[] = {
        {720, 3500},    // the default pitch: the whole offset
        {-900, 1400},   // the minimum pitch: 40 percent
        {-90, 2450},    // half-way down: 70 percent
        {3600, 3500},   // the maximum pitch: 100 percent
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.nPitch);
        EXPECT_EQ(GX::DistanceAtPitch(1.0f, nDefault, row.nPitch), row.nDistance);
    }
    // A default at the minimum pitch leaves no span below it.
    EXPECT_EQ(GX::DistanceAtPitch(1.0f, -900, -1000), 3500);
}

}  // namespace

namespace {

TEST(ThirdPersonCam, SpringStepsEveryTwoMillisecondsTowardItsTarget)
{
    GX::SpringState spring;
    const TAV::Point target(1000, 0, 0);
    // The first valid target starts the spring where it is, without stepping.
    EXPECT_EQ(GX::SpringStep(spring, 100, target), 0);
    EXPECT_EQ(spring.m_nTime, 100);
    EXPECT_EQ(spring.m_Target, target);
    spring.m_Target = TAV::Point(0, 0, 0);
    // A step only once more than 2 ms have passed since the last one.
    struct Row {
        int32_t nNow, nSteps, nTime;
    } aRows[] = {{102, 0, 100}, {103, 1, 102}, {104, 0, 102}, {111, 4, 110}};
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.nNow);
        EXPECT_EQ(GX::SpringStep(spring, row.nNow, target), row.nSteps);
        EXPECT_EQ(spring.m_nTime, row.nTime);
    }
    EXPECT_GT(spring.m_Pos.x, 0);
    for (int32_t nNow = 120; nNow < 20000; nNow += 16)
        GX::SpringStep(spring, nNow, target);
    // Each step's move is truncated to whole units, so with the default constants the spring
    // comes to rest about a metre short of its target, never beyond it.
    EXPECT_GT(spring.m_Pos.x, 850);
    EXPECT_LE(spring.m_Pos.x, 1000);
    EXPECT_EQ(spring.m_Pos.y, 0);

    // An invalid target only records the time.
    const TAV::Point settled = spring.m_Pos;
    EXPECT_EQ(GX::SpringStep(spring, 30000, TAV::ptInvalidPos), 0);
    EXPECT_EQ(spring.m_Pos, settled);
    EXPECT_EQ(spring.m_nTime, 30000);
}

TEST(ThirdPersonCam, SpringAfterAResetLateInTheGameTakesBoundedSteps)
{
    // A reset leaves the spring time at 0; ten minutes into the game the first frame must not
    // run a step for every 2 ms since the start.
    GX::SpringState spring;
    const int32_t nTenMinutes = 10 * 60 * 1000;
    const TAV::Point target(5000, 5000, 100);
    EXPECT_EQ(GX::SpringStep(spring, nTenMinutes, target), 0);
    EXPECT_EQ(GX::SpringStep(spring, nTenMinutes + 16, target), 7);

    // A long gap between frames runs at most one second of steps.
    EXPECT_EQ(GX::SpringStep(spring, nTenMinutes + 60000, target), 499);
    EXPECT_EQ(spring.m_nTime, nTenMinutes + 60000 - 2);
}

}  // namespace
