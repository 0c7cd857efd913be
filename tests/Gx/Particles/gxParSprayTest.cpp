// Tests of the birth kicks: the integer-cube speed and the cone spray with its rotation and empty inner cone.
#include "Gx/Particles/gxParSpray.h"

#include "ParticleMotionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

using namespace GX::Particles;
using TAV::Vec3f;

class ParticleSprayTest : public TEST::ParticleMotionFixture {
protected:
    // The angle in degrees between v and the axis.
    static float DegreesFrom(const Vec3f& v, const Vec3f& axis)
    {
        const float c = v.Dot(axis) / std::sqrt(v.Length2() * axis.Length2());
        return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
    }
    RandomSpeedSpray* LoadSpray(const std::string& sFields)
    {
        return Load<RandomSpeedSpray>("class = 'ParticleBehaviorRandomSpeedSpray', bins = 'A', vel_min = 2000, "
                                      "vel_max = 2000, " + sFields);
    }
};

TEST_F(ParticleSprayTest, KicksStayInsideTheConeAndOutsideTheInnerOne)
{
    const struct {
        const char* szFields;
        Vec3f axis;
        float fMin, fMax;  // degrees from the axis
    } cases[] = {
        {"direction = point(0, 0, 100), spread_angle = 0", {0, 0, 1}, 0.0f, 0.01f},
        // The inner 45° left empty.
        {"direction = point(0, 0, 100), spread_angle_min = 9000, spread_angle = 18000", {0, 0, 1}, 45.0f, 90.0f},
        // The two openings given the wrong way round are swapped.
        {"direction = point(0, 0, 100), spread_angle_min = 18000, spread_angle = 9000", {0, 0, 1}, 45.0f, 90.0f},
        // Upside down by the half turn about x.
        {"direction = point(0, 0, -100), spread_angle = 6000", {0, 0, -1}, 0.0f, 30.0f},
        // A tilted axis: the cone turns with it.
        {"direction = point(100, 0, 100), spread_angle = 2000", {1, 0, 1}, 0.0f, 10.0f},
        {"direction = point(0, -300, 0), spread_angle = 0", {0, -1, 0}, 0.0f, 0.01f},
        // Beyond 360 the half-angle stops at 180.
        {"direction = point(0, 0, 100), spread_angle = 50000", {0, 0, 1}, 0.0f, 180.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFields);
        RandomSpeedSpray* s = LoadSpray(c.szFields);
        ASSERT_NE(s, nullptr);
        float fLow = 180.0f, fHigh = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            GX::Particle p = Selected();
            s->BirthRun(&p, 1, 0, nullptr);
            ASSERT_NEAR(std::sqrt(p.vel.Length2()), 2.0f, 1e-3f);
            const float a = DegreesFrom(p.vel, c.axis);
            fLow = std::min(fLow, a);
            fHigh = std::max(fHigh, a);
        }
        EXPECT_GE(fLow, c.fMin - 0.05f);
        EXPECT_LE(fHigh, c.fMax + 0.05f);
        // The kicks spread over the allowed band, not into one corner of it.
        if (c.fMax - c.fMin > 1.0f) {
            EXPECT_GT(fHigh - fLow, 0.8f * (c.fMax - c.fMin));
        }
    }
}

TEST_F(ParticleSprayTest, HalfAnglesInWholeDegreesAsArcMinutes)
{
    RandomSpeedSpray* s = LoadSpray("direction = point(0, 0, 100), spread_angle_min = 1550, spread_angle = 4599");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_minHalfAngle, 7 * 60);
    EXPECT_EQ(s->m_maxHalfAngle, 22 * 60);
}

TEST_F(ParticleSprayTest, KickCrossesIntoTheParticlesSpace)
{
    // A local spray straight up on an object lying on its side (local +z is world +x): a
    // world-space particle gets the kick in world space, translation left out.
    RandomSpeedSpray* s = LoadSpray("direction = point(0, 0, 100), spread_angle = 0");
    ASSERT_NE(s, nullptr);
    TAV::Matrix44 toWorld = TAV::Matrix44::RotationY(std::numbers::pi_v<float> / 2);
    TAV::Matrix44::SetTranslation(toWorld, 50, 60, 70);
    TAV::Matrix44 toObject;
    TAV::Matrix44::Inverse(toWorld, toObject);
    s->BeginUpdate(nullptr, toWorld, toObject, TAV::Matrix44::Identity());
    GX::Particle run[2] = {Selected(), Selected()};
    run[1].worldSpace = 1;
    s->BirthRun(run, 2, 0, nullptr);
    EXPECT_NEAR(run[0].vel.z, 2.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(run[1].vel.x), 2.0f, 1e-3f);
    EXPECT_NEAR(run[1].vel.z, 0.0f, 1e-3f);
}

TEST_F(ParticleSprayTest, DynamicSpeeds)
{
    RandomSpeedSpray* s = Load<RandomSpeedSpray>("class = 'ParticleBehaviorRandomSpeedSpray', bins = 'A', "
                                                 "direction = point(0, 0, 100), dynamic = {vel_min = 0, vel_max = 1}");
    ASSERT_NE(s, nullptr);
    const int32_t words[kDynamicWords] = {0, 3000, 3000};
    s->ApplyDynamicParams(DynamicValues(words, kDynamicWords));
    GX::Particle p = Selected({0, 0, 0}, {1, 0, 0});
    s->BirthRun(&p, 1, 0, nullptr);
    EXPECT_NEAR(p.vel.x, 1.0f, 1e-4f);
    EXPECT_NEAR(p.vel.z, 3.0f, 1e-4f);
}

TEST_F(ParticleSprayTest, RandomSpeedAddsExactlyItsSpeedFromTheIntegerCube)
{
    RandomSpeed* s = Load<RandomSpeed>("class = 'ParticleBehaviorRandomSpeedSphere', bins = 'A', vel_min = 1000, "
                                       "vel_max = 1000");
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 200; ++i) {
        GX::Particle p = Selected({0, 0, 0}, {0, 0, 0});
        s->BirthRun(&p, 1, 0, nullptr);
        ASSERT_NEAR(std::sqrt(p.vel.Length2()), 1.0f, 1e-4f);
    }
    // A particle outside the bins keeps its velocity.
    GX::Particle q = Selected({0, 0, 0}, {5, 0, 0});
    q.bins = 4;
    s->BirthRun(&q, 1, 0, nullptr);
    EXPECT_EQ(q.vel.x, 5.0f);
}

}  // namespace
