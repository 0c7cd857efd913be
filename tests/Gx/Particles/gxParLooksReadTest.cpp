// Tests of the look behaviours' parameters read from a definition script: scales, clamps, defaults and the names of their types.
#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParColorFrames.h"
#include "Gx/Particles/gxParFacing.h"
#include "Gx/Particles/gxParSizeSpinFade.h"

#include "Gx/Particles/gxParticleSystemDef.h"
#include "ParticleScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace GX::Particles;

// Feeds behaviour definitions through the script loader and compares the stored members with the
// script's numbers, which shows the scale, clamp or default applied to each field. Load runs a
// script holding one system, reloads the definitions and hands back one behaviour as the type
// asked for. The pointer belongs to the loaded definition, so the tests finish with one before
// they call Load again. Teardown clears the definitions, which are global and would otherwise
// reach the next test.
class ParLooksReadTest : public TEST::ParticleScriptFixture {
protected:
    void TearDown() override
    {
        // The definitions go before the base fixture is torn down, while what it set up for the
        // scripts still stands.
        GX::ClearParticleSystemDefs();
        ParticleScriptFixture::TearDown();
    }
    // Behaviour nIndex (0-based, after the emitter) of system "fx" loaded from the behaviour
    // texts, which follow an emitter of bins "A".
    template <class T>
    T* Load(const std::string& sBehaviors, size_t nIndex = 0)
    {
        // The closing braces end, in turn, the behaviour list, the system and the list of systems,
        // so the caller passes complete behaviour tables separated by commas.
        Run("systems = {{name = 'fx', top = {simul_fps = 30, speed_up = 1000}, behaviors = {"
            "{class = 'ParticleEmitter', bins = 'A'}, " +
            sBehaviors + "}}}");
        GX::ReloadParticleSystems(nullptr);
        GX::ParticleSystemDef* p = GX::FindParticleSystemDef(TAV::StrID("fx"));
        // The emitter takes slot 0, so behaviour 0 needs at least two entries. A behaviour that
        // failed to load gives null here instead of a read past the end.
        if (!p || p->m_behaviors.size() < nIndex + 2)
            return nullptr;
        // A behaviour of another class also comes back as null, so the callers' ASSERT_NE checks
        // the class as well.
        return dynamic_cast<T*>(p->m_behaviors[nIndex + 1].get());
    }
};

TEST_F(ParLooksReadTest, SizesSpinsAndFadesAreScaled)
{
    auto* r = Load<Resize>("{class = 'ParticleBehaviorResize', bins = 'A', start_size_min = 1500, start_size_max = 2500,"
                           " end_size = 3000, mid_point = -1000, mid_point2 = 0, distance = 10000, non_square_size = true,"
                           " dynamic = {mid_size = 1}}");
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->m_axes[0].m_startFrom, 1.5f);
    EXPECT_FLOAT_EQ(r->m_axes[0].m_startTo, 2.5f);
    EXPECT_FLOAT_EQ(r->m_axes[0].m_end.m_value, 3.0f);
    EXPECT_EQ(r->m_axes[0].m_mid.m_index, 1);
    EXPECT_EQ(r->m_axes[0].m_midPoint, -1.0f);
    // A mid point of 0 is raised to 0.01, while the negative one above passes through as −1.
    EXPECT_FLOAT_EQ(r->m_axes[1].m_midPoint, 0.01f);
    EXPECT_FLOAT_EQ(r->m_axes[0].m_distance, 10.0f);
    EXPECT_TRUE(r->m_nonSquare);
    EXPECT_TRUE(r->ByDistance());

    auto* s = Load<Rotate>("{class = 'ParticleBehaviorRotate', bins = 'A', start_rpm_min = 1000, start_rpm_max = 250,"
                           " end_rpm_min = -100}");
    ASSERT_NE(s, nullptr);
    // The factor is 0.06: 1000 gives 60, 250 gives 15 and −100 gives −6. A minimum above the
    // maximum is kept as written, not swapped, and the end maximum left out of the script reads as
    // 0.
    EXPECT_FLOAT_EQ(s->m_startMin, 60.0f);
    EXPECT_FLOAT_EQ(s->m_startMax, 15.0f);
    EXPECT_FLOAT_EQ(s->m_endMin, -6.0f);
    EXPECT_FLOAT_EQ(s->m_endMax, 0.0f);

    auto* f = Load<FadeInOut>("{class = 'ParticleBehaviorFadeInOut', bins = 'A', fade_in_time = -5, fade_out_time = 300,"
                              " fade_out_alpha = 200}");
    ASSERT_NE(f, nullptr);
    // Negative times are clamped to 0. Times and alphas stay unscaled integers, and the fade-in
    // alpha that the script omits is 0.
    EXPECT_EQ(f->m_fadeInTime.m_value, 0);
    EXPECT_EQ(f->m_fadeOutTime.m_value, 300);
    EXPECT_EQ(f->m_fadeInAlpha.m_value, 0);
    EXPECT_EQ(f->m_fadeOutAlpha.m_value, 200);
}

TEST_F(ParLooksReadTest, ColoursPercentagesAndTypeNames)
{
    // Colours come as the scripts' colour values: signed 32-bit integers (0xFF000000 here).
    auto* c = Load<Colorize>("{class = 'ParticleBehaviorColorize', bins = 'A', start_color_min = -16777216,"
                             " end_color = 255, middle_pos = 250, type = 'Interpolate through mid'}");
    ASSERT_NE(c, nullptr);
    // The signed −16777216 has the same 32 bits as 0xFF000000, so the conversion must keep the
    // bits and not clamp at zero.
    EXPECT_EQ(c->m_startMin.m_value, 0xFF000000u);
    EXPECT_EQ(c->m_end.m_value, 255u);
    EXPECT_FLOAT_EQ(c->m_middlePos, 0.25f);
    EXPECT_EQ(c->m_type, ColorizeType::ThroughMid);

    // Static percentages become 0..255; a dynamic value keeps its index and value.
    auto* d = Load<Dissolve>("{class = 'ParticleBehaviorDissolve', bins = 'A', start_alpha_test_min = 50,"
                             " end_alpha_test = 100, type = 'One of four', dynamic = {mid_alpha_test = 2}}");
    ASSERT_NE(d, nullptr);
    // 50 % of 255 is 127.5, cut to 127; rounding up would give 128.
    EXPECT_EQ(d->m_startMin.m_value, 127u);
    EXPECT_EQ(d->m_end.m_value, 255u);
    EXPECT_EQ(d->m_mid.m_index, 2);
    EXPECT_EQ(d->m_type, ColorizeType::OneOfFour);

    struct Case {
        const char* szName;
        ColorizeType type;
        AnimType anim;
    };
    // Each name goes through both lookups, so a name known to one shows the fallback of the other:
    // StartOnly for colours, Random for animations. The match is case-sensitive, as 'Ping-pong'
    // with a small second p falls back to Random.
    const Case cases[] = {
        {"Start color only", ColorizeType::StartOnly, AnimType::Random},
        {"Interpolate to end", ColorizeType::ToEnd, AnimType::Random},
        {"Cycle", ColorizeType::StartOnly, AnimType::Cycle},
        {"Ping-Pong", ColorizeType::StartOnly, AnimType::PingPong},
        {"Ping-pong", ColorizeType::StartOnly, AnimType::Random},
        {"Cycle Once", ColorizeType::StartOnly, AnimType::CycleOnce},
        {"", ColorizeType::StartOnly, AnimType::Random},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ColorizeTypeFromName(TAV::StrID(k.szName)), k.type) << k.szName;
        EXPECT_EQ(AnimTypeFromName(TAV::StrID(k.szName)), k.anim) << k.szName;
    }

    auto* a = Load<TextureAnimate>("{class = 'ParticleBehaviorAnimate', bins = 'A', anim_type = 'Ping-Pong', fps = 12}");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_animType, AnimType::PingPong);
    EXPECT_EQ(a->m_fps, 12);
}

TEST_F(ParLooksReadTest, FacingPointsAreMetres)
{
    auto* p = Load<FacePoint>("{class = 'FacePoint', bins = 'A', center = point(100, -200, 500)}");
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->m_center.x, 1.0f);
    EXPECT_FLOAT_EQ(p->m_center.y, -2.0f);
    EXPECT_FLOAT_EQ(p->m_center.z, 5.0f);
    auto* d = Load<FaceDirection>("{class = 'FaceDirection', bins = 'A', direction = point(0, 300, 400)}");
    ASSERT_NE(d, nullptr);
    // The direction is normalised: (0, 300, 400) has length 500, which gives 0.6 and 0.8.
    EXPECT_NEAR(d->m_direction.y, 0.6f, 1e-5f);
    EXPECT_NEAR(d->m_direction.z, 0.8f, 1e-5f);
    // The emitter-wide facing reaches the loaded emitter.
    Load<FaceAlongConstDir>("{class = 'FaceAlongConstDir', bins = 'A', direction = point(0, 0, 100)}");
    GX::ParticleSystemDef* pDef = GX::FindParticleSystemDef(TAV::StrID("fx"));
    ASSERT_NE(pDef, nullptr);
    // The facing behaviour sits in slot 1, but its flag and direction are read from the emitter in
    // slot 0, as the setting holds for all of that emitter's particles.
    const EmitterRenderSettings* s = pDef->m_behaviors[0]->GetRenderSettings();
    EXPECT_NE(s->m_flags & kRenderFaceConstDir, 0u);
    EXPECT_FLOAT_EQ(s->m_constDir[2], 1.0f);
}

}  // namespace
