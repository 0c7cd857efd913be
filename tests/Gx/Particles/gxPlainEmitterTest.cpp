// Tests of the plain emitter: its reading order, emission schedule, fade, particle start values and blend mode names.
#include "Gx/Particles/gxPlainEmitter.h"

#include "Gx/Particles/gxParticleSystemDef.h"
#include "ParticleScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace GX::Particles;

// Scripts describing one particle system are run, the definitions reloaded, and the emitter built
// from them is then driven by hand. The first test compares the log of script calls made while
// loading with a hand-built one. The later ones feed tick values to GetEmitCount, camera matrices
// to BeginUpdate and a blank particle to EmitParticle, then check the emitter's fields or the
// particle. The emitter keeps its accumulator and live count between calls, so ticks have to be
// passed in rising order. Two tests at the end need no script: one runs a bin change over an array
// of particles, the other looks up blend modes.
class PlainEmitterTest : public TEST::ParticleScriptFixture {
protected:
    void TearDown() override
    {
        // The loaded definitions own the emitters the tests point to, so they go first, while the
        // script fixture is still up.
        GX::ClearParticleSystemDefs();
        ParticleScriptFixture::TearDown();
    }
    // The emitter of system "fx" after loading the given behaviour table.
    PlainEmitter* Load(const std::string& sEmitter)
    {
        // Ten simulation steps per 1000 ticks make a step 100 ticks long; the schedule tests count
        // on that. The returned pointer is borrowed from the definition, so fetch it anew after
        // another Load.
        Run("systems = {{name = 'fx', top = {simul_fps = 10, speed_up = 1000}, behaviors = {" + sEmitter + "}}}");
        GX::ReloadParticleSystems(nullptr);
        GX::ParticleSystemDef* p = GX::FindParticleSystemDef(TAV::StrID("fx"));
        if (!p || p->m_behaviors.empty())
            return nullptr;
        return dynamic_cast<PlainEmitter*>(p->m_behaviors[0].get());
    }
};

TEST_F(PlainEmitterTest, ReadsItsParametersInOrder)
{
    // The two entries under dynamic cover both dynamic cases: an ordinary index (2) and the index
    // -1, which costs one more read.
    Run(R"(systems = {{name = 'fx', top = {}, behaviors = {
        {class = 'ParticleEmitter', bins = 'A', dynamic = {parts_per_sec = 2, time_stop = -1}}}}})");
    GX::ReloadParticleSystems(nullptr);
    std::string sExpected = "GetCount\nGetName 1\n";
    for (const char* szKey : {"simul_fps", "speed_up", "presim_time", "rand_start_time", "distance_bias",
                              "game_time_animated", "particles_scale_with_object", "vanish"})
        sExpected += std::string("ReadTopLevelParam fx ") + szKey + "\n";
    // The behaviour is addressed as number 1 in the script calls but sits at index 0 of
    // m_behaviors.
    sExpected += "GetNumBehaviors fx\nReadValue fx 1 class\n";
    // d: dynamic protocol, v: a plain value, s:<sub>: a sub-keyed value.
    const std::vector<std::pair<const char*, const char*>> reads = {
        {"d", "time_start"}, {"d3", "time_stop"}, {"d", "time_period"}, {"d", "randomize_period"},
        {"v", "world_space"}, {"v", "bins"}, {"v", "probability"}, {"v", "enabled"}, {"d", "max_live_count"},
        {"d2", "parts_per_sec"}, {"d", "parts_per_meter"}, {"v", "geometry_building"}, {"d", "lifetime_min"},
        {"d", "lifetime_max"}, {"v", "velocity_min"}, {"v", "velocity_max"}, {"v", "self_illum"},
        {"v", "bloom_strength"}, {"v", "texture"}, {"v", "normalmap"}, {"v", "frames"}, {"v", "drawing_order"},
        {"s:from", "emit_fade"}, {"s:to", "emit_fade"}, {"v", "world_space"}, {"v", "view_dependent_opacity"},
        {"v", "depth_write"}, {"v", "filtering_nearest"}, {"v", "sort"}, {"v", "mask_indoor"}, {"v", "softness"},
        {"v", "alpha_test"}, {"v", "specular_power"}, {"v", "specular_strength"}, {"v", "depth_offset"},
        {"v", "distortion_scale"}, {"v", "shader"}, {"d", "position"}, {"d", "size_min"}, {"d", "size_max"},
        {"s:from", "alpha"}, {"s:to", "alpha"}, {"s:from", "angle"}, {"s:to", "angle"},
    };
    for (const auto& [szKind, szParam] : reads) {
        const std::string sKind = szKind;
        const std::string sValue = std::string("ReadValue fx 1 ") + szParam;
        // Only the first letter counts here, so d, d2 and d3 all log the question and one read.
        // For time_stop (d3) the next step adds the second read: one IsParamDynamic line, then two
        // ReadValue lines.
        if (sKind[0] == 'd') {
            // Static: ask, then the value. Dynamic: ask, then the index (and the value for index -1).
            sExpected += std::string("IsParamDynamic fx 1 ") + szParam + "\n" + sValue + "\n";
            if (sKind == "d3")
                sExpected += sValue + "\n";
        } else if (sKind[0] == 's') {
            // Dropping the two characters "s:" leaves the sub-key, as in "ReadValue fx 1 emit_fade
            // from".
            sExpected += sValue + " " + sKind.substr(2) + "\n";
        } else {
            sExpected += sValue + "\n";
        }
    }
    sExpected += "Cleanup\n";
    // The whole log is compared as one string, so a missing, extra or moved read fails. That is
    // why world_space has to stay in the table twice.
    EXPECT_EQ(TakeCalls(), sExpected);

    GX::ParticleSystemDef* p = GX::FindParticleSystemDef(TAV::StrID("fx"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_behaviors.size(), 1u);
    auto* pEmitter = dynamic_cast<PlainEmitter*>(p->m_behaviors[0].get());
    ASSERT_NE(pEmitter, nullptr);
    // The 2 written in the script is kept as an index here, not as a rate.
    EXPECT_EQ(pEmitter->m_partsPerSec.m_index, 2);
    EXPECT_EQ(pEmitter->m_timeStop.m_index, -1);
    EXPECT_EQ(pEmitter->m_timeStop.m_value, -1);
    // Without "frames" the atlas is 0 by 0; the flags word is rebuilt from the reads.
    EXPECT_EQ(pEmitter->m_settings.m_frameColumns, 0);
    EXPECT_EQ(pEmitter->m_settings.m_frameRows, 0);
    EXPECT_EQ(pEmitter->m_settings.m_flags, 0u);
    EXPECT_EQ(p->GetRenderGroup(0), 0);
}

TEST_F(PlainEmitterTest, RateSpreadsOverTheSteps)
{
    PlainEmitter* p = Load("{class = 'ParticleEmitter', bins = 'A', parts_per_sec = 150, max_live_count = 1000}");
    ASSERT_NE(p, nullptr);
    // Starting from 0.5, a rate of 150, meaning 1.5 particles a second, gives 2.0 in the first
    // second: 2 particles and nothing left. The next second gives 1.5: 1 particle with 0.5
    // carried, and the pattern repeats.
    EXPECT_FLOAT_EQ(p->m_accumulator, 0.5f);
    // Steps of 100 ticks at 10 steps per second: 2, then 1, alternately.
    const std::vector<int32_t> expected[] = {{4, 9}, {9}, {4, 9}, {9}};
    for (int32_t nSecond = 0; nSecond < 4; ++nSecond) {
        std::vector<int32_t> steps;
        for (int32_t nStep = 0; nStep < 10; ++nStep) {
            const int32_t n = p->GetEmitCount(nSecond * 1000 + nStep * 100);
            // A step is listed once per particle, so two particles in one step would show up as a
            // repeated number.
            for (int32_t k = 0; k < n; ++k)
                steps.push_back(nStep);
        }
        EXPECT_EQ(steps, expected[nSecond]) << "second " << nSecond;
    }
    // 2 + 1 + 2 + 1 particles were emitted and none has been reported dead yet.
    EXPECT_EQ(p->m_liveCount, 6);
    p->OnParticleDied();
    EXPECT_EQ(p->m_liveCount, 5);
}

TEST_F(PlainEmitterTest, LiveCountCapsEmission)
{
    PlainEmitter* p = Load("{class = 'ParticleEmitter', bins = 'A', parts_per_sec = 2000, max_live_count = 3}");
    ASSERT_NE(p, nullptr);
    // 2000 means 20 a second, or 2 in each of the ten steps. With a cap of 3 the second step has
    // room for 1 and the third for none, since nothing dies in between.
    EXPECT_EQ(p->GetEmitCount(0), 2);
    EXPECT_EQ(p->GetEmitCount(100), 1);
    EXPECT_EQ(p->GetEmitCount(200), 0);
    // The default cap of 0 emits nothing.
    p = Load("{class = 'ParticleEmitter', bins = 'A', parts_per_sec = 2000}");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetEmitCount(0), 0);
    // Late ticks do not overflow the step index.
    p = Load("{class = 'ParticleEmitter', bins = 'A', parts_per_sec = 1000, max_live_count = 100000}");
    // The tick is near the int32 limit of 2147483647, so multiplying it by the 10 steps per second
    // would not fit 32 bits. The rate of 10 a second still has to give 1 per step.
    EXPECT_EQ(p->GetEmitCount(2000000000), 1);
}

TEST_F(PlainEmitterTest, CountModifierFloorsTheRate)
{
    GX::g_nParticleCountModifier.m_nValue = 50;
    PlainEmitter* p = Load("{class = 'ParticleEmitter', bins = 'A', parts_per_sec = 20000, lifetime_max = 4000}");
    // The modifier is global, so it is put back before the assertion can leave the test. The rate
    // checked below was therefore fixed during Load; 100 is half of the 200 a second that 20000
    // stands for.
    GX::g_nParticleCountModifier.m_nValue = 100;
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->m_effectiveRate, 100.0f);
}

TEST_F(PlainEmitterTest, EmitFadeByCameraDistance)
{
    PlainEmitter* p = Load("{class = 'ParticleEmitter', bins = 'A', emit_fade = {from = 10, to = 20}}");
    ASSERT_NE(p, nullptr);
    const struct {
        // The factor is (to - distance) / (to - from + 1), held between 0 and 1. At 15 that is 5 /
        // 11, at 9 it is 11 / 11, and at 40 the negative result becomes 0.
        float fDistance;
        float fFactor;
    } cases[] = {{9.0f, 1.0f}, {15.0f, 5.0f / 11.0f}, {20.0f, 0.0f}, {40.0f, 0.0f}};
    const TAV::Matrix44 identity = TAV::Matrix44::Identity();
    for (const auto& c : cases) {
        // A view whose translation puts the camera at (distance, 0, 0).
        TAV::Matrix44 view = identity;
        // Row 3 holds the translation; without rotation the camera sits at its negative.
        view(3, 0) = -c.fDistance;
        p->BeginUpdate(nullptr, identity, identity, view);
        EXPECT_NEAR(p->m_fadeFactor, c.fFactor, 1e-4f) << c.fDistance;
    }
}

TEST_F(PlainEmitterTest, NewParticles)
{
    // A fixed seed makes the random draws below repeat from run to run.
    SeedRandom(11);
    PlainEmitter* p = Load(R"({class = 'ParticleEmitter', bins = 'AB', parts_per_sec = 100, max_live_count = 10,
        size_min = -500, size_max = 2000, alpha = {from = 300, to = 300}, position = point(100, 200, 300)})");
    ASSERT_NE(p, nullptr);
    GX::Particle particle{};
    p->EmitParticle(particle, 250, 0.0f);
    EXPECT_EQ(particle.lifeTime, INT32_MAX);  // lifetime 0 .. 0: endless
    EXPECT_EQ(particle.birthTime, 250);
    EXPECT_EQ(particle.bins, 3u);
    EXPECT_EQ(particle.color, 0xFFFFFFFFu);  // alpha clamped to 255
    // The script's sizes are thousandths, so -500 to 2000 would be -0.5 to 2; the negative end
    // must not reach the particle. Positions are hundredths: 300 becomes 3.
    EXPECT_GE(particle.sizeX, 0.0f);
    EXPECT_LE(particle.sizeX, 2.0f);
    EXPECT_FLOAT_EQ(particle.pos.z, 3.0f);
    EXPECT_FLOAT_EQ(particle.facing.z, 1.0f);
    EXPECT_GE(particle.seed, 0);

    // Lifetime draws over the whole int32 range stay inside it.
    p->m_lifetimeMin.m_value = 1;
    p->m_lifetimeMax.m_value = INT32_MAX;
    for (int i = 0; i < 50; ++i) {
        p->EmitParticle(particle, 0, 0.0f);
        EXPECT_GE(particle.lifeTime, 1);
    }
}

TEST(ParticleRename, ChangesBinsOfOldSelectedParticles)
{
    Rename rename;
    rename.m_bins = 1;  // A
    // Index 2 selects bit 1 << 2 = 4 of a particle's behaviorMask, which is why the cases use 4
    // for a match and 1 for a miss.
    rename.SetIndex(2);
    rename.m_lifeTime.m_value = 1000;
    rename.m_removeBins = 1;
    rename.m_addBins = 4;  // C
    struct Case {
        const char* szName;
        int32_t nAge;
        uint32_t uBins;
        uint32_t uMask;
        uint32_t uExpectedBins;
    };
    const Case cases[] = {
        {"old enough", 1001, 1, 4, 4},
        {"not older than life_time", 1000, 1, 4, 1},
        {"other bins", 1001, 2, 4, 2},
        {"mask lacks the behaviour's bit", 1001, 1, 1, 1},
    };
    for (bool bReset : {false, true}) {
        rename.m_resetNewFlag = bReset ? 1 : 0;
        // UpdateRun changes particles in place, so each pass builds new ones.
        std::vector<GX::Particle> particles(std::size(cases));
        for (size_t i = 0; i < particles.size(); ++i) {
            particles[i] = GX::Particle{};
            particles[i].age = cases[i].nAge;
            particles[i].bins = cases[i].uBins;
            particles[i].behaviorMask = cases[i].uMask;
            particles[i].birthTime = 10;
        }
        // All cases go through in a single run, so the particles that don't qualify must be
        // skipped one by one. The first gets (1 & ~1) | 4 = 4.
        rename.UpdateRun(particles.data(), int32_t(particles.size()), 0, nullptr);
        for (size_t i = 0; i < particles.size(); ++i) {
            SCOPED_TRACE(cases[i].szName);
            EXPECT_EQ(particles[i].bins, cases[i].uExpectedBins);
            const bool bRenamed = i == 0;
            EXPECT_EQ(particles[i].age, bReset && bRenamed ? 0 : cases[i].nAge);
            // A reset moves the birth time forward by the age it clears: 10 + 1001 = 1011.
            EXPECT_EQ(particles[i].birthTime, bReset && bRenamed ? 10 + cases[i].nAge : 10);
        }
    }
}

TEST(ParticleBlendModes, ByName)
{
    const struct {
        const char* szName;
        int32_t nMode;
    } cases[] = {{"Solid", 0},   {"Blend", 1},   {"Add", 2},        {"Add Light", 3},
                 {"Blend & Add", 6}, {"Overlay", 7}, {"Distortion", 8}};
    for (const auto& c : cases) {
        // -1 is no mode in the table, so a lookup that succeeds without writing its result is
        // caught.
        int32_t n = -1;
        EXPECT_TRUE(BlendModeOfName(c.szName, n)) << c.szName;
        EXPECT_EQ(n, c.nMode) << c.szName;
    }
    int32_t n = 5;
    // Names match by exact case: "add" is not "Add", and a failed lookup leaves the caller's 5 in
    // place.
    EXPECT_FALSE(BlendModeOfName("add", n));
    EXPECT_EQ(n, 5);
}

}  // namespace
