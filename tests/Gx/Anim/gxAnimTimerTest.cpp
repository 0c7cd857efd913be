// Tests of the animation timers: the chain to the render clock, scaling with a continuous time across speed changes, looping with and without a loop limit.
#include "Gx/Anim/gxAnimTimer.h"

#include <gtest/gtest.h>

#include "Gx/Render/gxRenderFrame.h"

namespace {

class gxAnimTimer : public ::testing::Test {
protected:
    void SetUp() override { GX::g_RenderFrame.m_nTime = 0; }
    void TearDown() override { GX::g_RenderFrame.m_nTime = 0; }

    // Clock -> scale -> loop, as an animation channel chains them.
    void Chain()
    {
        m_Scale.SetSource(&m_Clock);
        m_Loop.SetSource(&m_Scale);
    }

    GX::GXAnimConstTimer m_Clock;
    GX::GXAnimScaleTimer m_Scale;
    GX::GXAnimLoopTimer m_Loop;
};

}  // namespace

TEST_F(gxAnimTimer, WithoutParentTheRenderClockIsTheSource)
{
    GX::GXAnimTimer base;
    GX::g_RenderFrame.m_nTime = 4321;
    EXPECT_EQ(base.GetTime(), 4321);
    EXPECT_EQ(base.GetSourceTime(), 4321);
    EXPECT_DOUBLE_EQ(base.GetSeconds(), 4.321);
    m_Clock.SetTime(250);
    base.SetSource(&m_Clock);
    EXPECT_EQ(base.GetSourceTime(), 250);
    EXPECT_EQ(base.GetTime(), 4321);  // the base timer's own time stays the render clock
    base.SetUnit(100);
    EXPECT_EQ(base.GetUnit(), 100);
    EXPECT_DOUBLE_EQ(base.GetSeconds(), 43.21);
}

TEST_F(gxAnimTimer, ScaleTimerKeepsItsTimeAcrossSpeedChanges)
{
    Chain();
    m_Clock.SetTime(1000);
    m_Scale.SetSpeed(50);  // first use anchors at 1000 unscaled
    EXPECT_EQ(m_Scale.GetTime(), 1000);
    m_Clock.SetTime(2000);
    EXPECT_EQ(m_Scale.GetTime(), 1500);
    m_Scale.SetSpeed(200);
    EXPECT_EQ(m_Scale.GetTime(), 1500);
    m_Clock.SetTime(2500);
    EXPECT_EQ(m_Scale.GetTime(), 2500);
    m_Scale.SetSpeed(200);  // unchanged: no new anchor
    m_Clock.SetTime(3000);
    EXPECT_EQ(m_Scale.GetTime(), 3500);
}

TEST_F(gxAnimTimer, ScaleTimerArithmetic)
{
    struct Case {
        int32_t nSpeed;
        int64_t tFirst, tLater, nExpected;
    };
    const Case cases[] = {
        {100, 1000, 1999, 1999},
        {33, 1000, 1001, 1000},      // 1 x 33 / 100 truncates to 0
        {-100, 1000, 1300, 700},     // reverse play runs backwards from the anchor
        {-33, 1000, 1001, 1000},     // toward zero, not down
        {-33, 1000, 1004, 999},      // -132 / 100 = -1
        {150, 1000, 900, 900},       // time ran backwards: re-anchored unscaled
        {50, 0, 1000, 1000},         // an anchor at 0 counts as unused
        {50, 4'000'000'000'000, 4'000'000'002'000, 4'000'000'001'000},  // 64-bit times
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.nSpeed << " from " << c.tFirst << " to " << c.tLater);
        GX::GXAnimConstTimer clock;
        GX::GXAnimScaleTimer scale;
        scale.SetSource(&clock);
        clock.SetTime(c.tFirst);
        EXPECT_EQ(scale.GetTime(), c.tFirst);
        scale.SetSpeed(c.nSpeed);
        clock.SetTime(c.tLater);
        EXPECT_EQ(scale.GetTime(), c.nExpected);
    }
}

TEST_F(gxAnimTimer, LoopTimerWrapsAndStopsAfterItsLoops)
{
    Chain();
    m_Loop.SetPeriod(1000);
    m_Clock.SetTime(2500);
    EXPECT_EQ(m_Loop.GetTime(), 500);

    // One loop: the value last answered inside the first loop stays.
    GX::GXAnimConstTimer clock;
    GX::GXAnimLoopTimer once;
    once.SetSource(&clock);
    once.SetPeriod(1000);
    once.SetMaxLoops(1);
    clock.SetTime(900);
    EXPECT_EQ(once.GetTime(), 900);
    clock.SetTime(2500);
    EXPECT_EQ(once.GetTime(), 900);
    clock.SetTime(1000);
    EXPECT_EQ(once.GetTime(), 900);
    clock.SetTime(999);
    EXPECT_EQ(once.GetTime(), 999);
    clock.SetTime(5000);
    EXPECT_EQ(once.GetTime(), 999);
}

TEST_F(gxAnimTimer, LoopTimerArithmetic)
{
    struct Case {
        int64_t nSource, nStart, nOffset, nPeriod;
        int32_t nMaxLoops;
        int64_t nLast, nExpected;
    };
    const Case cases[] = {
        {2500, 0, 0, 1000, 0, 7, 500},
        {2500, 1000, 200, 1000, 0, 7, 700},      // e = source + offset - start
        {500, 1000, 0, 1000, 0, 7, -500},        // remainder keeps e's sign
        {500, 1000, 0, 1000, 1, 7, -500},        // quotient 0 is inside the first loop
        {-1500, 0, 0, 1000, 5, 7, 7},            // negative quotient counts as past the limit
        {2999, 0, 0, 1000, 3, 7, 999},
        {3000, 0, 0, 1000, 3, 7, 7},
        {2500, 0, 0, 0, 0, 7, 0},                // period 0 answers 0 instead of dividing
        {2500, 0, 0, 0, 1, 7, 0},
        {10'000'000'000'123, 0, 0, 1000, 0, 7, 123},  // 64-bit source times
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.nSource << " start " << c.nStart << " offset " << c.nOffset
                                        << " period " << c.nPeriod << " loops " << c.nMaxLoops);
        GX::GXAnimConstTimer clock;
        GX::GXAnimLoopTimer loop;
        loop.SetSource(&clock);
        loop.SetStart(c.nStart);
        loop.SetOffset(c.nOffset);
        loop.SetPeriod(c.nPeriod);
        loop.SetMaxLoops(c.nMaxLoops);
        loop.SetLastResult(c.nLast);
        clock.SetTime(c.nSource);
        EXPECT_EQ(loop.GetTime(), c.nExpected);
    }
}

TEST_F(gxAnimTimer, ChainSamplesInSeconds)
{
    Chain();
    m_Clock.SetTime(1000);
    m_Scale.SetSpeed(200);
    m_Loop.SetStart(m_Loop.GetSourceTime());
    m_Loop.SetPeriod(1000);
    m_Clock.SetTime(1300);
    EXPECT_EQ(m_Loop.GetTime(), 600);
    EXPECT_DOUBLE_EQ(m_Loop.GetSeconds(), 0.6);
    m_Clock.SetTime(1600);
    EXPECT_EQ(m_Loop.GetTime(), 200);
}
