// Tests of the force behaviours: gravity and its slot rule, the well, friction, the tornado's step matrices and the wind field.
#include "Gx/Particles/gxParForces.h"

#include "ParticleMotionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace GX::Particles;
using TAV::Vec3f;

class ParticleForcesTest : public TEST::ParticleMotionFixture {};

void ExpectNear(const Vec3f& a, const Vec3f& b, float fTolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, fTolerance);
    EXPECT_NEAR(a.y, b.y, fTolerance);
    EXPECT_NEAR(a.z, b.z, fTolerance);
}

// One particle, one step of 0.1 s, through each force as the scripts define it.
TEST_F(ParticleForcesTest, OneStepOfEachForce)
{
    const float dt = 0.1f;
    auto pObject = StepObject(dt);
    const char* szGravity = "class = 'ParticleBehaviorGravityWind', bins = 'A', direction = point(0, 0, -100), "
                            "acceleration = 9800, max_vel = 20000";
    const struct {
        const char* szName;
        const char* szFields;
        Vec3f pos, vel;
        int32_t nAge, nLife;
        std::function<Vec3f()> expected;
    } cases[] = {
        // Falling faster than the limit: no change.
        {"gravity past the limit", szGravity, {0, 0, 0}, {0, 0, -25}, 0, 100, [] { return Vec3f{0, 0, -25}; }},
        // Below the limit: 9.8 × dt more downward, the sideways speed kept.
        {"gravity below the limit", szGravity, {0, 0, 0}, {3, -2, -5}, 0, 100,
         [dt] { return Vec3f{3, -2, -5 - 9.8f * dt}; }},
        {"friction", "class = 'ParticleBehaviorFriction', bins = 'A', friction = 900", {0, 0, 0}, {10, -4, 2}, 0, 100,
         [] { return Vec3f{9, -3.6f, 1.8f}; }},
        {"well below its limit", "class = 'ParticleBehaviorGravityWell', bins = 'A', position = point(0, 0, 1000), "
                                 "acceleration = 2000, max_vel = 5000",
         {0, 0, 0}, {1, 0, 0}, 0, 100, [dt] { return Vec3f{1, 0, 2.0f * dt}; }},
        // Aged 2500 of 10000: the matrix of age fraction 0.25, M_5. Turning 60 rpm (one turn a
        // second) about z from (1, 0, 0): after the step the particle is at the turned point.
        {"tornado", "class = 'ParticleBehaviorTornado', bins = 'A', position = point(0, 0, 0), direction = "
                    "point(0, 0, 100), start_rpm = 0, mid_rpm = 24000, end_rpm = 0, mid_point = 1000",
         {1, 0, 0}, {0, 0, 0.5f}, 2500, 10000,
         [dt] {
             const float a = 60.0f * 2.0f * std::numbers::pi_v<float> / 60.0f * dt;
             const TAV::Matrix44 r = TAV::Matrix44::RotationAxis({0, 0, 1}, a);
             const Vec3f target{r(0, 0), r(0, 1), 0.5f * dt};
             return (target - Vec3f{1, 0, 0}) * (1.0f / dt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Behavior* b = Load<Behavior>(c.szFields);
        ASSERT_NE(b, nullptr);
        // The object's clone is what runs; the definition's copy is its template.
        std::unique_ptr<Behavior> run(b->Clone());
        run->BeginUpdate(pObject.get(), TAV::Matrix44::Identity(), TAV::Matrix44::Identity(), TAV::Matrix44::Identity());
        if (auto* t = dynamic_cast<Tornado*>(run.get()))
            t->SetTimeStep(dt);
        GX::Particle p = Selected(c.pos, c.vel);
        p.age = c.nAge;
        p.lifeTime = c.nLife;
        run->UpdateRun(&p, 1, 0, pObject.get());
        ExpectNear(p.vel, c.expected());
    }
}

TEST(ParticleTornado, StepIndexFollowsTheAgeShare)
{
    const struct {
        int32_t nAge, nLife, nIndex;
    } cases[] = {{2500, 10000, 5}, {0, 10000, 0}, {9999, 10000, 19}, {10000, 10000, 20}, {30000, 10000, 20},
                 {-5, 10000, 0}, {100, 0, 0}};
    for (const auto& c : cases) {
        GX::Particle p{};
        p.age = c.nAge;
        p.lifeTime = c.nLife;
        EXPECT_EQ(Tornado::StepIndex(p), c.nIndex) << c.nAge << "/" << c.nLife;
    }
}

TEST(ParticleTornado, RpmRunsThroughTheMidPoint)
{
    Tornado t;
    t.m_startRpm = 10;
    t.m_midRpm = 30;
    t.m_endRpm = 70;
    t.m_midPoint = 0.5f;
    EXPECT_FLOAT_EQ(t.RpmAt(0.0f), 10);
    EXPECT_FLOAT_EQ(t.RpmAt(0.25f), 20);
    EXPECT_FLOAT_EQ(t.RpmAt(0.75f), 50);
    // Mid point 0: from mid_rpm at birth to end_rpm at the end, start_rpm unused.
    t.m_midPoint = 0.0f;
    EXPECT_FLOAT_EQ(t.RpmAt(0.0f), 30);
    EXPECT_FLOAT_EQ(t.RpmAt(1.0f), 70);
    // The centrifugal share scales x and y of the last matrix, not z.
    t.m_centrifugal = 1.0f;
    t.m_axis = {0, 0, 1};
    t.m_midRpm = t.m_endRpm = 0.0f;
    t.SetTimeStep(0.1f);
    EXPECT_FLOAT_EQ(t.m_steps[20](0, 0), 2.0f);
    EXPECT_FLOAT_EQ(t.m_steps[20](2, 2), 1.0f);
    EXPECT_FLOAT_EQ(t.m_steps[0](0, 0), 1.0f);
}

TEST_F(ParticleForcesTest, GravityTakesTheLocalSlotUnlessBothAreWorldSpace)
{
    auto pObject = StepObject(1.0f);
    // The object turned a quarter about z: local +x is world +y.
    const TAV::Matrix44 toWorld = TAV::Matrix44::RotationZ(std::numbers::pi_v<float> / 2);
    TAV::Matrix44 toObject;
    TAV::Matrix44::Inverse(toWorld, toObject);
    const struct {
        bool bWorldBehavior;
        uint8_t uWorldParticle;
        Vec3f expected;
    } cases[] = {
        {false, 0, {1, 0, 0}},  // local behaviour, local particle: its own direction
        {false, 1, {1, 0, 0}},  // a world-space particle under a local gravity: still local
        {true, 0, {0, -1, 0}},  // world gravity, local particle: the direction taken to the object
        {true, 1, {1, 0, 0}},   // both world-space: the world direction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bWorldBehavior << " " << int(c.uWorldParticle));
        Gravity* g = Load<Gravity>(std::string("class = 'ParticleBehaviorGravityWind', bins = 'A', direction = "
                                               "point(100, 0, 0), acceleration = 1000, max_vel = 50000, world_space = ") +
                                   (c.bWorldBehavior ? "true" : "false"));
        ASSERT_NE(g, nullptr);
        g->BeginUpdate(pObject.get(), toWorld, toObject, TAV::Matrix44::Identity());
        GX::Particle p = Selected();
        p.worldSpace = c.uWorldParticle;
        g->UpdateRun(&p, 1, 0, pObject.get());
        ExpectNear(p.vel, c.expected);
    }
}

TEST_F(ParticleForcesTest, GravityEdgeCases)
{
    auto pObject = StepObject(1.0f);
    // A zero direction does nothing.
    Gravity* g = Load<Gravity>("class = 'ParticleBehaviorGravityWind', bins = 'A', acceleration = 9800, max_vel = 20000");
    ASSERT_NE(g, nullptr);
    GX::Particle p = Selected({0, 0, 0}, {1, 2, 3});
    g->UpdateRun(&p, 1, 0, pObject.get());
    ExpectNear(p.vel, {1, 2, 3});

    // A negative acceleration makes the limit negative: a particle at rest is not pushed, one
    // already moving against the direction faster than the limit is.
    g = Load<Gravity>("class = 'ParticleBehaviorGravityWind', bins = 'A', direction = point(0, 0, 100), "
                      "acceleration = -2000, max_vel = 3000");
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->m_maxVel.m_value, -3.0f);
    p = Selected();
    g->UpdateRun(&p, 1, 0, pObject.get());
    ExpectNear(p.vel, {0, 0, 0});
    p.vel = {0, 0, -4};
    g->UpdateRun(&p, 1, 0, pObject.get());
    ExpectNear(p.vel, {0, 0, -6});

    // A start speed kicks new particles along the direction; unselected ones are left alone.
    g = Load<Gravity>("class = 'ParticleBehaviorGravityWind', bins = 'A', direction = point(0, 0, 100), "
                      "start_vel = 1500");
    ASSERT_NE(g, nullptr);
    GX::Particle run[2] = {Selected(), Selected()};
    run[1].bins = 2;
    g->BirthRun(run, 2, 0, pObject.get());
    ExpectNear(run[0].vel, {0, 0, 1.5f});
    ExpectNear(run[1].vel, {0, 0, 0});
}

TEST_F(ParticleForcesTest, GravityFollowsItsDynamicDirection)
{
    Gravity* g = Load<Gravity>("class = 'ParticleBehaviorGravityWind', bins = 'A', acceleration = 1000, "
                               "max_vel = 10000, dynamic = {direction = 0}");
    ASSERT_NE(g, nullptr);
    const int32_t words[GX::Particles::kDynamicWords] = {0, 0, 300, 0};
    g->ApplyDynamicParams(DynamicValues(words, GX::Particles::kDynamicWords));
    ExpectNear(g->m_unitDir[0], {0, 1, 0});
    ExpectNear(g->m_accelVec[0], {0, 1, 0});
}

TEST_F(ParticleForcesTest, WellStartSpeedReplacesTheVelocity)
{
    GravityWell* w = Load<GravityWell>("class = 'ParticleBehaviorGravityWell', bins = 'A', position = "
                                       "point(300, 400, 0), start_vel = 1000, acceleration = 0, max_vel = 0");
    ASSERT_NE(w, nullptr);
    GX::Particle p = Selected({0, 0, 0}, {7, 7, 7});
    w->BirthRun(&p, 1, 0, nullptr);
    ExpectNear(p.vel, {0.6f, 0.8f, 0});
    // At the well the direction is zero: nothing is added.
    p = Selected({3, 4, 0}, {1, 0, 0});
    w->m_acceleration = 5.0f;
    w->m_maxVel = 10.0f;
    auto pObject = StepObject(0.5f);
    w->UpdateRun(&p, 1, 0, pObject.get());
    ExpectNear(p.vel, {1, 0, 0});
}

TEST(ParticleWind, FieldAtTheOrigin)
{
    // At t = 0 over (0, 0) the first sum reads phase 0 and the second phase 0.5.
    const float fExpected = -(5.0f / 13.0f * std::sin(1.5f) + 8.0f / 13.0f * std::sin(2.0f)) * 0.1f;
    const Vec3f w = WindField(0, 0.0f, 0.0f);
    EXPECT_NEAR(w.x, -0.0943f, 1e-4f);
    EXPECT_NEAR(w.x, fExpected, 1e-6f);
    EXPECT_NEAR(w.y, fExpected, 1e-6f);
    EXPECT_EQ(w.z, 0.0f);
    // It repeats every 20 s and every 409.6 m.
    const Vec3f a = WindField(3700, 55.0f, 120.0f);
    ExpectNear(WindField(23700, 55.0f, 120.0f), a, 1e-4f);
    ExpectNear(WindField(3700, 55.0f + 409.6f, 120.0f + 409.6f), a, 1e-4f);
    // Only the positive lobes count.
    const ClippedSine table[] = {{1.0f, 1.0f}, {2.0f, 2.0f}};
    EXPECT_NEAR(SumClippedSines(table, 2.0f), std::sin(2.0f), 1e-6f);
}

TEST_F(ParticleForcesTest, WindBlowsWorldSpaceParticlesOnly)
{
    Wind* w = Load<Wind>("class = 'ParticleBehaviorWind', bins = 'A', friction = 1500");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->m_friction, 1.0f);  // clamped
    w->m_friction = 0.5f;
    w->BeginUpdate(nullptr, TAV::Matrix44::Identity(), TAV::Matrix44::Identity(), TAV::Matrix44::Identity());
    GX::Particle run[2] = {Selected(), Selected()};
    run[0].worldSpace = 1;
    w->UpdateRun(run, 2, 0, nullptr);
    ExpectNear(run[0].vel, WindField(0, 0, 0) * 0.5f);
    ExpectNear(run[1].vel, {0, 0, 0});
}

}  // namespace
