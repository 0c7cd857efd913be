// Tests of Resize, Rotate and FadeInOut: sizes by age, mid point and distance, the spin's change per step, the fading alpha, and endless particles over hours.
#include "Gx/Particles/gxParSizeSpinFade.h"

#include "Gx/Particles/gxParColorFrames.h"
#include "ParticleLooksFixture.h"

#include "Orb/Script/luaConfigVars.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace GX {
// Declared here by hand; the fade test writes its m_nValue directly and TearDown puts it back to
// 0.
extern ORB::LuaInt g_nParticlesShowOverdraw;
}

namespace {

using namespace GX::Particles;

// Adds a shared Resize recipe and the reset of a global switch to the looks fixture. The tests
// configure a behaviour, pass it to Build, then drive single particles through Birth and Update
// and compare the fields these leave behind.
class ParSizeSpinFadeTest : public TEST::ParticleLooksFixture {
protected:
    void TearDown() override
    {
        // The switch is a global and would outlive the test, so it is cleared even when an
        // assertion ended the test early.
        GX::g_nParticlesShowOverdraw.m_nValue = 0;
        ParticleLooksFixture::TearDown();
    }
    // Start 1.0, mid 5.0, end 3.0 on both axes, without a mid point and by age.
    static Resize* MakeResize()
    {
        auto* r = new Resize();
        // Minimum and maximum start are equal, which takes the random draw out of the start size
        // and lets the tests expect exact numbers.
        for (Resize::Axis& a : r->m_axes) {
            a.m_startMin.m_value = a.m_startMax.m_value = 1.0f;
            a.m_mid.m_value = 5.0f;
            a.m_end.m_value = 3.0f;
            a.m_midPoint = -1.0f;
        }
        return r;
    }
};

TEST_F(ParSizeSpinFadeTest, ResizeFollowsAgeOrDistance)
{
    struct Case {
        const char* szName;
        float fMidPoint;
        float fDistance;
        TAV::Vec3f pos;
        int32_t nAge;
        float fSize;
    };
    // All rows live 2000 ticks. Half life gives 1 + (3 - 1) × 0.5 = 2. With the mid point at 0.25,
    // age 500 is exactly 5, and age 1250 is (1250 - 500) / 1500 = half of the way from 5 to 3, so
    // 4. A mid point of 0 acts as 0.01, that is 20 ticks, so age 21 is 1 of the remaining 1980
    // ticks past it. The position (3, 4, 0) is 5 m out, half of 10 m; 12 m stops at the end size.
    const Case cases[] = {
        {"half life", -1.0f, 0.0f, {}, 1000, 2.0f},
        {"birth", -1.0f, 0.0f, {}, 0, 1.0f},
        {"mid point at a quarter", 0.25f, 0.0f, {}, 500, 5.0f},
        {"between mid and end", 0.25f, 0.0f, {}, 1250, 4.0f},
        {"mid point 0 is reached almost at birth", 0.0f, 0.0f, {}, 21, 5.0f - 2.0f * 1.0f / 1980.0f},
        {"5 m of 10", -1.0f, 10.0f, {3.0f, 4.0f, 0.0f}, 0, 2.0f},
        {"beyond 10 m", -1.0f, 10.0f, {0.0f, 0.0f, 12.0f}, 0, 3.0f},
    };
    for (const Case& c : cases) {
        // Empties the definition, so that a case does not run together with the Resize of the case
        // before it.
        m_def.ClearBehaviors();
        Resize* r = MakeResize();
        r->m_axes[0].m_midPoint = c.fMidPoint;
        r->m_axes[0].m_distance = c.fDistance;
        Build(r);
        GX::Particle p = Fresh(c.nAge, 2000);
        p.pos = c.pos;
        // Birth has to come before Update: it draws the start size into p.custom, from which the
        // later size is worked out.
        Birth(p);
        // In distance mode the size is set at birth already.
        if (c.fDistance > 0.0f) {
            EXPECT_NEAR(p.sizeX, c.fSize, 1e-4f) << c.szName;
        }
        Update(p);
        EXPECT_NEAR(p.sizeX, c.fSize, 1e-4f) << c.szName;
        // Only the first axis got the case's mid point and distance, so equal sizes show that it
        // drives both directions while m_nonSquare is not set.
        EXPECT_EQ(p.sizeY, p.sizeX) << c.szName;
    }
}

TEST_F(ParSizeSpinFadeTest, NonSquareSizesTakeTheirOwnProgress)
{
    Resize* r = MakeResize();
    r->m_nonSquare = true;
    r->m_axes[0].m_distance = 10.0f;
    // A distance that is not positive leaves this axis on age, while the other one goes by
    // position.
    r->m_axes[1].m_distance = -1.0f;
    r->m_axes[1].m_startMin.m_value = r->m_axes[1].m_startMax.m_value = 2.0f;
    r->m_axes[1].m_end.m_value = 4.0f;
    Build(r);
    // Width by distance (2.5 m of 10), height by age (a quarter of the life).
    GX::Particle p = Fresh(500, 2000);
    p.pos = {2.5f, 0.0f, 0.0f};
    Birth(p);
    EXPECT_FLOAT_EQ(p.custom.startSizeY, 2.0f);
    Update(p);
    // Width is 1 + (3 - 1) × 0.25 = 1.5 and height is 2 + (4 - 2) × 0.25 = 2.5. The progress is
    // the same quarter on both axes, but it comes from different sources.
    EXPECT_NEAR(p.sizeX, 1.5f, 1e-4f);
    EXPECT_NEAR(p.sizeY, 2.5f, 1e-4f);
}

TEST_F(ParSizeSpinFadeTest, ResizeStartsWithinItsRangeAndClampsMidPoints)
{
    Resize* r = MakeResize();
    r->m_axes[0].m_startMin.m_value = 1.0f;
    r->m_axes[0].m_startMax.m_value = 2.0f;
    r->m_axes[1].m_midPoint = 1.0f;
    Build(r);
    EXPECT_EQ(m_pBehavior->m_kind, kKindBirth | kKindLastStep);
    // The checks read the behaviour the fixture holds after Build, not the r that was filled in
    // above.
    auto* pClone = static_cast<Resize*>(m_pBehavior);
    // A mid point of 1 would leave no stretch between mid and end to divide by; 0.99 keeps a
    // hundredth of the life. The -1 that means no mid point must pass through unclamped.
    EXPECT_FLOAT_EQ(pClone->m_axes[1].m_midPoint, 0.99f);
    EXPECT_FLOAT_EQ(pClone->m_axes[0].m_midPoint, -1.0f);
    for (int i = 0; i < 50; ++i) {
        GX::Particle p = Fresh(0, 100);
        Birth(p);
        EXPECT_GE(p.custom.startSizeX, 1.0f);
        EXPECT_LT(p.custom.startSizeX, 2.0f);
        // The second axis still has a start range of exactly 1, so equality shows that one draw
        // from the first axis serves both.
        EXPECT_EQ(p.custom.startSizeY, p.custom.startSizeX);
    }
}

TEST_F(ParSizeSpinFadeTest, RotateSpinsDownToTheEndSpeedOverTheLife)
{
    auto* r = new Rotate();
    r->m_startMin = r->m_startMax = 10.0f;  // rpm
    Build(r);
    GX::Particle p = Fresh(0, 2000);
    Birth(p);
    EXPECT_FLOAT_EQ(p.angularVel, 60.0f);
    // 10 rpm is 60 degrees a second. A life of 2000 ticks at 30 steps a second has 60 steps, so
    // losing 60 over the life takes -1 per step, and the 60 updates below end at 0.
    EXPECT_FLOAT_EQ(p.custom.spinStep, -1.0f);
    for (int i = 0; i < 60; ++i)
        Update(p);
    EXPECT_NEAR(p.angularVel, 0.0f, 1e-4f);
    // An endless particle: 30 × 2147483647 steps no longer wraps to a negative count.
    GX::Particle endless = Fresh(0, INT32_MAX);
    Birth(endless);
    EXPECT_LT(endless.custom.spinStep, 0.0f);
    // About 64.4 million steps share the loss of 60, which is roughly -9.3e-7 per step: tiny, but
    // still negative.
    EXPECT_GT(endless.custom.spinStep, -1e-5f);
    // A zero in the last argument gives no change at all instead of a division by zero steps.
    EXPECT_EQ(SpinStepOf(60.0f, 0.0f, 30, 0), 0.0f);
}

TEST_F(ParSizeSpinFadeTest, FadeRisesHoldsAndFalls)
{
    struct Case {
        int32_t nIn, nOut, nAge;
        uint32_t uAlpha;
    };
    // Alpha is cut to a whole number: 250 / 500 × 255 = 127.5 becomes 127, and one tick before
    // death 1 / 500 × 255 = 0.51 becomes 0. At age 2000 the life is over, the falling stretch no
    // longer applies and the alpha is 255.
    const Case cases[] = {
        {500, 500, 0, 0},     {500, 500, 250, 127},  {500, 500, 500, 255},  {500, 500, 1000, 255},
        {500, 500, 1500, 255}, {500, 500, 1750, 127}, {500, 500, 1999, 0},   {500, 500, 2000, 255},
        // Fades that fill the life: no middle stretch, no division by it.
        {1000, 1000, 999, 254}, {1000, 1000, 1000, 255}, {1000, 1000, 1500, 127},
        // No fade at all.
        {0, 0, 700, 255},
    };
    for (const Case& c : cases) {
        m_def.ClearBehaviors();
        auto* f = new FadeInOut();
        f->m_fadeInTime.m_value = c.nIn;
        f->m_fadeOutTime.m_value = c.nOut;
        f->m_fadeInAlpha.m_value = 255;
        f->m_fadeOutAlpha.m_value = 255;
        Build(f);
        GX::Particle p = Fresh(c.nAge, 2000);
        Update(p);
        EXPECT_EQ(p.color >> 24, c.uAlpha) << c.nIn << " " << c.nAge;
        // Fading may touch the top byte only; the white in the lower three has to survive.
        EXPECT_EQ(p.color & 0xFFFFFFu, 0xFFFFFFu);
    }
    GX::g_nParticlesShowOverdraw.m_nValue = 1;
    GX::Particle p = Fresh(0, 2000);
    Update(p);
    EXPECT_EQ(p.color >> 24, 255u);
}

TEST_F(ParSizeSpinFadeTest, EndlessParticlesStayInRangeOverTenHours)
{
    // An emitter of one endless particle, spun, faded and animated on a 4 × 2 atlas, simulated
    // at 10 steps a second for ten hours of ticks.
    SetTiming(m_def, 10);
    TEST::RecordingBehavior* pEmitter = AddEmitter(m_def);
    pEmitter->m_settings.m_frameColumns = 4;
    pEmitter->m_settings.m_frameRows = 2;
    bool bEmitted = false;
    // The lambda holds bEmitted by reference, so the flag has to live as long as the simulation.
    // The first call answers 1 and later ones 0.
    pEmitter->m_fnCount = [&bEmitted](int32_t) { return bEmitted ? 0 : (bEmitted = true, 1); };
    auto* pRotate = new Rotate();
    pRotate->m_startMin = pRotate->m_startMax = 10.0f;
    auto* pFade = new FadeInOut();
    pFade->m_fadeInTime.m_value = 500;
    pFade->m_fadeOutTime.m_value = 500;
    pFade->m_fadeInAlpha.m_value = 255;
    pFade->m_fadeOutAlpha.m_value = 128;
    auto* pAnimate = new TextureAnimate();
    pAnimate->m_animType = AnimType::Cycle;
    pAnimate->m_fps = 60;
    // Three behaviours share this definition, so they are put into the first bin, added and
    // initialised by hand here. The casts give the braced list a single element type.
    for (Behavior* b : {static_cast<Behavior*>(pRotate), static_cast<Behavior*>(pFade), static_cast<Behavior*>(pAnimate)}) {
        b->m_bins = 1;
        m_def.AddBehavior(b);
        b->Initialize();
    }
    auto o = Make(m_def);
    o->Simulate(0, 1);
    const int64_t nHours = 10LL * 3600 * 1000;
    for (int64_t t = 1000; t <= nHours; t += 1000)
        o->Simulate(t, 0);
    ASSERT_EQ(o->m_particles.size(), 1u);
    const GX::Particle& p = o->m_particles[0];
    EXPECT_GT(p.age, 35990000);
    EXPECT_TRUE(std::isfinite(p.angularVel));
    EXPECT_TRUE(std::isfinite(p.angle));
    // Over 36,000,000 of 2147483647 ticks the spin loses about 60 × 0.0168 = 1. One step is near
    // 2.8e-6, below the spacing of floats around 60, so rounding shifts the sum and the bound is
    // kept loose.
    EXPECT_GT(p.angularVel, 55.0f);
    EXPECT_LE(p.angularVel, 60.0f);
    // Near the fade-in alpha: the middle stretch runs toward 128 over 2147483647 ticks.
    const uint32_t uAlpha = p.color >> 24;
    // Exact arithmetic gives 255 - 127 × 0.0168, about 253.
    EXPECT_GE(uAlpha, 250u);
    EXPECT_LE(uAlpha, 255u);
    // Widened first: 36,000,000 × 60 = 2,160,000,000 does not fit into 32 signed bits. The atlas
    // has 8 frames, counted along the 4 columns and then down the 2 rows.
    const int64_t f = int64_t(p.age) * 60 / 1000;
    EXPECT_EQ(p.frameX, f % 4);
    EXPECT_EQ(p.frameY, (f / 4) % 2);
}

}  // namespace
