// Tests of oscillation, terrain-gradient sliding and surface collision.
#include "Gx/Particles/gxParGround.h"

#include "ParticleGroundFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using namespace GX::Particles;
using TAV::Vec3f;

// Runs collision, slope and oscillation behaviours on hand-made particle records over a terrain
// given by a lambda. Each test loads a behaviour from a line of script fields, stops if that
// yields null, then calls its update, birth or collision query directly and checks the outcome.
// The lambdas work in hundredths of a metre while particle positions are in metres, so the ground
// has to be set before the call that asks for it.
class ParticleGroundTest : public TEST::ParticleGroundFixture {};

TEST_F(ParticleGroundTest, CollisionKillsOrFlipsBins)
{
    // A slope: 1 m up per metre along x.
    SetGround([](const TAV::Point& p) { return p.x; });
    auto pObject = StepObject(0.1f);
    auto* killing = Load<SurfaceCollision>("class = 'ParticleBehaviorSurfaceCollision', bins = 'A', kill = true, "
                                           "terrain_surface = true");
    ASSERT_NE(killing, nullptr);
    EXPECT_EQ(killing->m_flags, SurfaceCollision::kKill | SurfaceCollision::kTerrain);
    std::unique_ptr<GX::Particles::Behavior> run(killing->Clone());
    // Below the ground at x = 5 (ground 5 m), and above it.
    pObject->m_particles = {Selected({5, 0, 4.9f}), Selected({5, 0, 5.1f})};
    for (GX::Particle& p : pObject->m_particles)
        p.birthTime = 0;
    run->UpdateRun(pObject->m_particles.data(), 2, 100, pObject.get());
    // The record keeps its place for now. A lifetime of 1 against a birth time of 0 makes it
    // overdue when the object integrates at time 200.
    EXPECT_EQ(pObject->m_particles[0].lifeTime, 1);
    EXPECT_EQ(pObject->m_particles[1].lifeTime, INT32_MAX);
    // Gone at the next lifetime check.
    pObject->Integrate(200, 0.0f);
    EXPECT_EQ(pObject->m_particles[0].bins, 0u);
    EXPECT_EQ(pObject->m_particles[1].bins, 1u);

    // Without kill the bins flip, and flip back on the next collision.
    auto* flipping = Load<SurfaceCollision>("class = 'ParticleBehaviorSurfaceCollision', bins = 'AB', "
                                            "terrain_surface = true, xorbins = 'AB'");
    ASSERT_NE(flipping, nullptr);
    GX::Particle p = Selected({5, 0, 4.0f});
    // Bins A and B are the bits 1 and 2, so xorbins 'AB' is 3: 1 ^ 3 = 2, then 2 ^ 3 = 1. The
    // behaviour selects both bins, or the particle would leave its selection after the first flip.
    flipping->UpdateRun(&p, 1, 0, nullptr);
    EXPECT_EQ(p.bins, 2u);
    EXPECT_EQ(p.lifeTime, INT32_MAX);
    flipping->UpdateRun(&p, 1, 0, nullptr);
    EXPECT_EQ(p.bins, 1u);
}

TEST_F(ParticleGroundTest, CollisionSurfacesAndOffset)
{
    // Ground 2 m, water 3 m.
    SetGround([](const TAV::Point&) { return 200; }, [](const TAV::Point&) { return 300; });
    // A point collides when it lies below the surface plus the offset, which is in metres: 2.5 is
    // above the ground at 2 but below 2 + 1 = 3, and 1.5 is above 2 − 1 = 1.
    const struct {
        const char* szFields;
        float fZ;
        bool bCollides;
    } cases[] = {
        {"terrain_surface = true", 2.5f, false},
        {"water_surface = true", 2.5f, true},
        {"terrain_surface = true, offset = 1", 2.5f, true},
        {"terrain_surface = true, offset = -1", 1.5f, false},
        // No surface chosen: never.
        {"kill = true", -100.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFields);
        auto* b = Load<SurfaceCollision>(std::string("class = 'ParticleBehaviorSurfaceCollision', bins = 'A', ") +
                                         c.szFields);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Collides({0, 0, c.fZ}), c.bCollides);
    }
}

TEST_F(ParticleGroundTest, GradientSlidesDownhill)
{
    // Speeds are given in thousandths: prev_speed 500 keeps half of the old velocity, so (2, 4, 6)
    // becomes (1, 2, 3) where the slope adds nothing.
    auto* b = Load<TerrainGradientVelocity>("class = 'TerrainGradientVelocity', bins = 'A', prev_speed = 500, "
                                            "grad_speed = 2000");
    ASSERT_NE(b, nullptr);
    // Flat ground only scales the velocity.
    GX::Particle p = Selected({10, 10, 0}, {2, 4, 6});
    p.worldSpace = 1;
    b->UpdateRun(&p, 1, 0, nullptr);
    EXPECT_NEAR(p.vel.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.vel.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.vel.z, 3.0f, 1e-5f);
    // Rising along x: the push goes toward −x and down.
    SetGround([](const TAV::Point& p) { return p.x; });
    // Starting from rest leaves only the slope's push in the result. The ground does not vary
    // along y, so y has to stay at zero.
    p.vel = {0, 0, 0};
    b->UpdateRun(&p, 1, 0, nullptr);
    EXPECT_LT(p.vel.x, -0.1f);
    EXPECT_NEAR(p.vel.y, 0.0f, 1e-5f);
    EXPECT_LT(p.vel.z, -0.1f);
    // Local particles are left alone.
    GX::Particle q = Selected({10, 10, 0}, {2, 4, 6});
    b->UpdateRun(&q, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(q.vel.x, 2.0f);
}

TEST_F(ParticleGroundTest, OscillateFollowsTheAge)
{
    const float dt = 0.1f;
    auto pObject = StepObject(dt);
    auto* b = Load<Oscillate>("class = 'Oscillate', bins = 'A', x_strength = {from = 1000, to = 1000}, "
                              "y_strength = {from = 1000, to = 1000}, z_strength = {from = 1000, to = 1000}");
    ASSERT_NE(b, nullptr);
    GX::Particle p = Selected();
    p.age = 300;
    b->UpdateRun(&p, 1, 0, pObject.get());
    const float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // With no period given a turn takes one second, so age 300 is 0.3 of a turn. An update adds
    // the difference between the curve now and one step earlier; y runs a quarter turn and z half
    // a turn ahead of x.
    const float a = 0.3f * kTwoPi, prev = (0.3f - dt) * kTwoPi, q = std::numbers::pi_v<float> / 2;
    EXPECT_NEAR(p.pos.x, std::sin(a) - std::sin(prev), 1e-4f);
    EXPECT_NEAR(p.pos.y, std::sin(a + q) - std::sin(prev + q), 1e-4f);
    EXPECT_NEAR(p.pos.z, std::sin(a + 2 * q) - std::sin(prev + 2 * q), 1e-4f);
    // Birth shifts y by less than half the strength span past from.
    auto* drift = Load<Oscillate>("class = 'Oscillate', bins = 'A', y_strength = {from = 1000, to = 3000}");
    ASSERT_NE(drift, nullptr);
    GX::Particle s = Selected();
    // All 31 low bits set is the top of the draw: 1 + almost 0.5 × (3 − 1) ends just under 2,
    // hence the tolerance.
    s.seed = 0x7FFFFFFF;
    drift->BirthRun(&s, 1, 0, nullptr);
    EXPECT_NEAR(s.pos.y, 2.0f, 1e-3f);
}

TEST_F(ParticleGroundTest, OscillatePeriodZeroSwitchesItsPartOff)
{
    auto pObject = StepObject(0.1f);
    // The nonzero scales are there so that a size or alpha part still running at period zero would
    // show.
    auto* b = Load<Oscillate>("class = 'Oscillate', bins = 'A', x_period = 0, y_period = 0, z_period = 0, "
                              "size_period = 0, size_scale = 50, alpha_period = 0, alpha_scale = 50");
    ASSERT_NE(b, nullptr);
    GX::Particle p = Selected();
    p.age = 250;
    b->UpdateRun(&p, 1, 0, pObject.get());
    EXPECT_EQ(p.pos.x, 0.0f);
    EXPECT_EQ(p.pos.y, 0.0f);
    EXPECT_EQ(p.pos.z, 0.0f);
    EXPECT_EQ(p.sizeX, 1.0f);
    EXPECT_EQ(p.color, 0xFF808080u);
    EXPECT_TRUE(std::isfinite(p.pos.x));
    // With periods, size and alpha change by the factor at the age, again at every update.
    auto* c = Load<Oscillate>("class = 'Oscillate', bins = 'A', x_period = 0, y_period = 0, z_period = 0, "
                              "size_period = 1000, size_scale = 50, alpha_period = 1000, alpha_scale = -50");
    ASSERT_NE(c, nullptr);
    c->UpdateRun(&p, 1, 0, pObject.get());  // age 250: sin = 1
    EXPECT_NEAR(p.sizeX, 1.5f, 1e-4f);
    // The factor is 1 − 0.5 and the product is cut to an integer: 255 × 0.5 gives 127 (0x7F), and
    // the next update turns 127 into 63 (0x3F). Size compounds likewise, 1.5 × 1.5 = 2.25.
    EXPECT_EQ(p.color, 0x7F808080u);
    c->UpdateRun(&p, 1, 0, pObject.get());
    EXPECT_NEAR(p.sizeX, 2.25f, 1e-4f);
    EXPECT_EQ(p.color >> 24, 0x3Fu);
}

}  // namespace
