// Tests of the particle behaviour base: bins, the time window, the factory, dynamic values, copies and the quotients the integer formulas take.
#include "Gx/Particles/gxParBehavior.h"

#include "Gx/Particles/gxPlainEmitter.h"
#include "ParticleScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using namespace GX::Particles;

TEST(ParticleBins, TextGivesBitsFoldedOntoThirtyTwo)
{
    const struct {
        const char* szText;
        uint32_t uBins;
    } cases[] = {
        {"AC", 5u}, {"a", 1u}, {"A", 1u}, {"B", 2u}, {"", 0u}, {nullptr, 0u},
        // Characters below 'A' wrap round instead of shifting by a negative count.
        {"@", 1u << 31}, {"0", 1u << ((uint32_t('0') - 'A') & 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText ? c.szText : "(null)");
        EXPECT_EQ(BinsOfText(c.szText), c.uBins);
    }
}

std::unique_ptr<Behavior> NewEmitter()
{
    return std::unique_ptr<Behavior>(CreateBehavior("ParticleEmitter"));
}

TEST(ParticleBehavior, TimeWindow)
{
    auto p = NewEmitter();
    ASSERT_NE(p, nullptr);
    p->m_timeStart.m_value = 500;
    p->m_timeStop.m_value = 1500;
    const struct {
        int32_t nTime;
        bool bActive;
    } cases[] = {{499, false}, {500, true}, {1499, true}, {1500, false}};
    for (const auto& c : cases)
        EXPECT_EQ(p->IsActiveAt(c.nTime), c.bActive) << c.nTime;

    // A zero window is never open; a negative stop never closes it.
    p->m_timeStart.m_value = 0;
    p->m_timeStop.m_value = 0;
    EXPECT_FALSE(p->IsActiveAt(0));
    p->m_timeStop.m_value = -1;
    EXPECT_TRUE(p->IsActiveAt(INT32_MAX));
}

TEST(ParticleBehavior, RepeatingPeriodRestartsTheWindow)
{
    auto p = NewEmitter();
    p->m_timeStop.m_value = 300;
    p->m_timePeriod.m_value = 1000;
    EXPECT_TRUE(p->IsActiveAt(0));
    EXPECT_FALSE(p->IsActiveAt(999));
    EXPECT_TRUE(p->IsActiveAt(1000));
    EXPECT_TRUE(p->IsActiveAt(2000));
    EXPECT_EQ(p->m_periodStart, 2000);
    EXPECT_FALSE(p->IsActiveAt(2300));

    // A randomised period is lengthened by 0 .. half its length.
    SeedRandom(7);
    p->m_randomizePeriod.m_value = 50;
    for (int32_t t = 3000; t < 30000; t += 100) {
        p->IsActiveAt(t);
        EXPECT_GE(p->m_periodJitter, 0);
        EXPECT_LE(p->m_periodJitter, 500);
    }
    EXPECT_TRUE(p->MakesEternal());
}

TEST(ParticleBehavior, FactoryMatchesExactNames)
{
    auto p = NewEmitter();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(dynamic_cast<PlainEmitter*>(p.get()), nullptr);
    EXPECT_EQ(p->m_kind, kKindEmitter);
    EXPECT_EQ(CreateBehavior("particleemitter"), nullptr);
    EXPECT_EQ(CreateBehavior(""), nullptr);
    EXPECT_EQ(CreateBehavior(nullptr), nullptr);
    std::unique_ptr<Behavior> pEmanate(CreateBehavior("Emanate"));
    std::unique_ptr<Behavior> pRename(CreateBehavior("Rename"));
    ASSERT_NE(pEmanate, nullptr);
    ASSERT_NE(pRename, nullptr);
    EXPECT_EQ(pEmanate->m_kind, kKindBirth);
    EXPECT_EQ(pRename->m_kind, kKindLastStep);
}

TEST(ParticleBehavior, IndexBitStopsAtThirtyOne)
{
    auto p = NewEmitter();
    const struct {
        int32_t nIndex;
        uint32_t uBit;
    } cases[] = {{0, 1u}, {3, 8u}, {31, 1u << 31}, {40, 1u << 31}};
    for (const auto& c : cases) {
        p->SetIndex(c.nIndex);
        EXPECT_EQ(p->m_index, c.nIndex);
        EXPECT_EQ(p->m_indexBit, c.uBit) << c.nIndex;
    }
}

TEST(ParticleDynamicValues, WordsAreTakenOnlyInsideTheBlock)
{
    int32_t words[kDynamicWords] = {12345, 10, 2500, -1, 100, 200, 300, 7, 8, 9, 1000};
    const DynamicValues values(words);

    DynamicFloat f{0.5f, 1, 1000.0f};  // word 2
    ApplyDynamic(f, values);
    EXPECT_FLOAT_EQ(f.m_value, 2.5f);
    f.m_index = 2;  // a negative script value stays negative
    ApplyDynamic(f, values);
    EXPECT_FLOAT_EQ(f.m_value, -0.001f);

    const struct {
        int32_t nIndex;
        int32_t nExpected;
    } ints[] = {{-1, 77}, {0, 10}, {9, 1000}, {10, 77}, {-5, 77}, {INT32_MAX, 77}};
    for (const auto& c : ints) {
        DynamicInt n{77, c.nIndex};
        ApplyDynamic(n, values);
        EXPECT_EQ(n.m_value, c.nExpected) << c.nIndex;
    }

    DynamicPoint pt{{1.0f, 2.0f, 3.0f}, 3};  // words 4, 5, 6
    ApplyDynamic(pt, values);
    EXPECT_FLOAT_EQ(pt.m_value.x, 1.0f);
    EXPECT_FLOAT_EQ(pt.m_value.y, 2.0f);
    EXPECT_FLOAT_EQ(pt.m_value.z, 3.0f);
    pt.m_index = 8;  // would need words 9, 10 and 11
    pt.m_value = {4.0f, 5.0f, 6.0f};
    ApplyDynamic(pt, values);
    EXPECT_FLOAT_EQ(pt.m_value.x, 4.0f);
    EXPECT_FLOAT_EQ(pt.m_value.z, 6.0f);

    // The base applies its four time parameters.
    auto p = NewEmitter();
    p->m_timeStart.m_index = 6;
    p->m_timeStop.m_index = 7;
    p->ApplyDynamicParams(values);
    EXPECT_EQ(p->m_timeStart.m_value, 7);
    EXPECT_EQ(p->m_timeStop.m_value, 8);
    EXPECT_EQ(p->m_timePeriod.m_value, 0);
}

// A list of parameters of mixed kinds: each takes its own words as its kind reads them, and one
// whose words lie outside keeps its value.
TEST(ParticleDynamicValues, EachParameterOfAListTakesItsOwnWords)
{
    int32_t words[kDynamicWords] = {12345, 10, 2500, -1, 100, 200, 300, 7, 8, 9, 1000};
    DynamicInt n{0, 0};                      // word 1
    DynamicUInt u{0, 2};                     // word 3
    DynamicFloat f{0.0f, 1, 1000.0f};        // word 2
    DynamicPoint pt{{0.0f, 0.0f, 0.0f}, 3};  // words 4, 5, 6
    DynamicInt outside{77, 10};              // word 11, past the block
    ApplyDynamicEach(DynamicValues(words), n, u, f, pt, outside);
    EXPECT_EQ(n.m_value, 10);
    EXPECT_EQ(u.m_value, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(f.m_value, 2.5f);
    EXPECT_FLOAT_EQ(pt.m_value.y, 2.0f);
    EXPECT_EQ(outside.m_value, 77);
}

TEST(ParticleBehavior, CloneCopiesSettingsNotPeriodState)
{
    auto p = NewEmitter();
    p->m_bins = 6;
    p->m_probability = 40;
    p->m_timeStop = {900, 2, 1.0f};
    p->m_timePeriod.m_value = 100;
    p->SetIndex(3);
    p->SetRenderGroup(1);
    p->m_kind |= kKindWorldSpace;
    p->IsActiveAt(250);
    ASSERT_NE(p->m_periodStart, 0);
    std::unique_ptr<Behavior> pClone(p->Clone());
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(pClone->m_bins, 6u);
    EXPECT_EQ(pClone->m_probability, 40);
    EXPECT_EQ(pClone->m_timeStop.m_value, 900);
    EXPECT_EQ(pClone->m_timeStop.m_index, 2);
    EXPECT_EQ(pClone->m_index, 3);
    EXPECT_EQ(pClone->m_renderGroup, 1);
    EXPECT_EQ(pClone->m_kind, kKindEmitter | kKindWorldSpace);
    EXPECT_EQ(pClone->m_periodStart, 0);
    EXPECT_EQ(pClone->m_periodJitter, 0);

    // A source of another class gives only the base fields.
    std::unique_ptr<Behavior> pRename(CreateBehavior("Rename"));
    pRename->CopyFrom(*p);
    EXPECT_EQ(pRename->m_bins, 6u);
}

class ParticleReaders : public TEST::ParticleScriptFixture {};

TEST_F(ParticleReaders, TypedValuesAndFailures)
{
    Run(R"(systems = {{name = 's', top = {}, behaviors = {{
        n = 42, numtext = '42', t = 'text', num = 7, flag = true, flat = point(100, 250),
        full = point(100, 200, -300), fade = {from = 3}, dyn = 5,
        dynamic = {dyn = 4, bad = 11}}}}})");
    const TAV::StrID s("s");
    int32_t n = -9;
    EXPECT_TRUE(ScriptReadInt(s, 1, "n", n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(ScriptReadInt(s, 1, "numtext", n));
    EXPECT_FALSE(ScriptReadInt(s, 1, "missing", n));
    EXPECT_EQ(n, 42);
    TAV::StrID name;
    EXPECT_TRUE(ScriptReadValue(s, 1, "num", name));
    EXPECT_STREQ(name.c_str(), "7");
    bool b = false;
    EXPECT_FALSE(ScriptReadBool(s, 1, "n", b));
    EXPECT_TRUE(ScriptReadBool(s, 1, "flag", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ScriptReadSubInt(s, 1, "fade", "from", n));
    EXPECT_EQ(n, 3);

    // A 2-D point has no height: its z reads as 0, not 21474836.47 m.
    TAV::Vec3f v{9.0f, 9.0f, 9.0f};
    EXPECT_TRUE(ReadPointScaled(s, 1, "flat", v));
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.5f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_TRUE(ReadPointScaled(s, 1, "full", v));
    EXPECT_FLOAT_EQ(v.z, -3.0f);

    DynamicFloat f{0.0f, -1, 100.0f};
    EXPECT_TRUE(ReadDynamicFloat(s, 1, "n", f));
    EXPECT_FLOAT_EQ(f.m_value, 0.42f);
    EXPECT_EQ(f.m_index, -1);
    EXPECT_TRUE(ReadDynamicFloat(s, 1, "dyn", f));
    EXPECT_EQ(f.m_index, 4);
    EXPECT_FLOAT_EQ(f.m_value, 0.42f);

    // An index whose word lies past the object's values is reported and the parameter kept.
    DynamicInt bad{3, -1};
    EXPECT_FALSE(ReadDynamicInt(s, 1, "bad", bad));
    EXPECT_EQ(bad.m_value, 3);
    EXPECT_EQ(bad.m_index, -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("'s'"), std::string::npos);

    // A failing script call leaves the record alone and the stack as it was.
    Run("function ParticleSystemIsParamDynamic() local missing; missing() end");
    DynamicInt d{5, -1};
    EXPECT_FALSE(ReadDynamicInt(s, 1, "n", d));
    EXPECT_EQ(d.m_value, 5);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Both quotients truncate toward zero exactly as the 64-bit division, on either side of the
// limits where they leave double precision, at multiples of the divisor and one below them.
TEST(ParticleQuotients, EqualTheIntegerDivision)
{
    const int64_t k52 = int64_t(1) << 52, k50 = int64_t(1) << 50;
    const int64_t dividends[] = {0, 1, -1, 254, -255, 65535, 2147483647, -2147483647 - 1, 547608330240,
                                 k50 - 1, k50, k52 - 1, k52, -k52 + 1, -k52, INT64_MAX, INT64_MIN + 1};
    const int64_t divisors[] = {1, -1, 2, 3, 7, 255, 1000, 65535, 999983, 2147483647, -2147483647 - 1, k52 + 3};
    for (int64_t d : divisors) {
        const InvariantQuotient byD(d > 0 ? d : 1);
        for (int64_t n : dividends) {
            EXPECT_EQ(Quotient(n, d), n / d) << n << " / " << d;
            if (d > 0) {
                EXPECT_EQ(byD(n), n / d) << n << " / " << d;
            }
            // One below each multiple near n, where a rounded quotient would reach the next integer.
            const int64_t m = n / d * d;
            if (m > INT64_MIN + 1 && d > 0) {
                EXPECT_EQ(Quotient(m - 1, d), (m - 1) / d) << m - 1 << " / " << d;
                EXPECT_EQ(byD(m - 1), (m - 1) / d) << m - 1 << " / " << d;
            }
        }
    }
    // Ages times alphas over lives and fade times, as the looks behaviours form them.
    uint64_t u = 12345;
    for (int i = 0; i < 20000; ++i) {
        u = u * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t n = int64_t(u >> 33) * int64_t((u >> 20) & 0x1FF) - (int64_t(1) << 38);
        const int64_t d = int64_t((u >> 8) & 0x7FFFFFF) + 1;
        ASSERT_EQ(Quotient(n, d), n / d) << n << " / " << d;
        ASSERT_EQ(InvariantQuotient(d)(n), n / d) << n << " / " << d;
    }
}

}  // namespace
