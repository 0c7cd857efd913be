// Tests of the scene parameter table: defaults, linear blends over time, colours, vectors, copying and the reverb settings.
#include "Orb/World/SceneParams.h"

#include <gtest/gtest.h>

namespace {

using ORB::SceneParams;

// Exercises the scene parameter table purely through names, component indices and explicit times.
// A write gives a target, a start time and a duration, and a read names the time it wants, so no
// clock is involved and the expected numbers are exact. Each test builds its own table, so they
// share no state and can run in any order.
TAV::StrID Id(const char* sz)
{
    return TAV::StrID(sz);
}

TEST(SceneParams, NamesIndicesAndDefaults)
{
    SceneParams params;
    const struct {
        const char* szName;
        int nIndex;
        int32_t nDefault;  // read at any time
    } kCases[] = {
        {"FogStart", 0, 50},     {"FarZ", 4, 500},           {"Bloom", 25, 0},
        {"FogColor", 27, -1},    {"FogOfWarColor", 41, int32_t(0xFF33333D)},
        {"Gain", 50, int32_t(0xFF808080)},  {"VignetteColor", 69, 0},
        {"ReverbRoom", 73, -10000}, {"AirAbsorptionHF", 87, -5},
    };
    // The name must map to its index and the index back to the same name, so reordering the table
    // breaks this. Colours are stored as signed 32-bit values, hence -1 for opaque white
    // 0xFFFFFFFF.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(params.IndexOf(Id(c.szName)), c.nIndex);
        EXPECT_STREQ(params.GetByIndex(c.nIndex).GetName(), c.szName);
        for (int32_t t : {-5000, 0, 123456})
            EXPECT_EQ(params.GetParam(Id(c.szName), 0, t), c.nDefault);
    }
}

TEST(SceneParams, ValueBlendsLinearlyFromWhereItStands)
{
    SceneParams params;
    const TAV::StrID name = Id("FogStart");
    // Clears the default of 50 first, because a blend starts from the current value.
    params.SetParam(name, 0, 0, 0, 0);
    params.SetParam(name, 0, 100, 0, 1000);
    const struct {
        int32_t t, nExpected;
    } kFirst[] = {{-10, 0}, {0, 0}, {250, 25}, {999, 99}, {1000, 100}, {1500, 100}};
    // Times outside the blend hold its nearer end, and fractions are dropped: at 999 the value is
    // 100 * 999 / 1000 = 99.9, read as 99.
    for (const auto& c : kFirst) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(params.GetParam(name, 0, c.t), c.nExpected);
    }
    // A change begun during another continues from the value at its start.
    params.SetParam(name, 0, 0, 500, 1000);
    // The first blend has reached 50 here, so the second runs from 50 to 0 between 500 and 1500,
    // giving 25 at its midpoint, 1000.
    EXPECT_EQ(params.GetParam(name, 0, 500), 50);
    EXPECT_EQ(params.GetParam(name, 0, 1000), 25);
    EXPECT_EQ(params.GetParam(name, 0, 2000), 0);

    // Duration 0 sets at once, whatever time reads it.
    params.SetParam(name, 0, 77, 100, 0);
    EXPECT_EQ(params.GetParam(name, 0, 50), 77);
}

TEST(SceneParams, LongBlendsNeedTheWideProduct)
{
    SceneParams params;
    const TAV::StrID name = Id("ShadowRange");
    params.SetParam(name, 0, 0, 0, 0);
    params.SetParam(name, 0, 2000000000, 0, 2000000);
    // The intermediate product 2000000000 * 1000000 far exceeds 32 bits, although the target and
    // the result both fit.
    EXPECT_EQ(params.GetParam(name, 0, 1000000), 1000000000);
    EXPECT_EQ(params.GetParam(name, 0, 1), 1000);
}

TEST(SceneParams, UnknownNamesAreIgnored)
{
    SceneParams params;
    params.SetParam(Id("NoSuchParam"), 0, 5, 0, 0);
    EXPECT_EQ(params.GetParam(Id("NoSuchParam"), 0, 0), 0);
    EXPECT_EQ(params.IndexOf(Id("NoSuchParam")), -1);
}

TEST(SceneParams, ColoursBlendPerChannel)
{
    SceneParams params;
    const TAV::StrID name = Id("SkyColor");
    params.SetParam(name, 0, int32_t(0xFF000000), 0, 0);
    params.SetParam(name, 0, int32_t(0xFFFFFFFF), 0, 255);
    // Each channel has covered 127 of 255 steps, which gives 0x7F, while alpha is 0xFF at both
    // ends and stays there.
    EXPECT_EQ(uint32_t(params.GetParam(name, 0, 127)), 0xFF7F7F7Fu);

    // Channels move independently: alpha down, red up.
    params.SetParam(name, 0, int32_t(0x00FF0000), 1000, 100);
    EXPECT_EQ(uint32_t(params.GetParam(name, 0, 1100)), 0x00FF0000u);

    float rgba[4] = {};
    params.SetParam(name, 0, int32_t(0xFF808080), 0, 0);
    const ORB::SceneParams::SceneParam& sky = params.GetByIndex(params.IndexOf(name));
    sky.GetColor(0, rgba, true);
    // With the flag set, the colour channels are raised to the power 2.2: (128 / 255)^2.2 is about
    // 0.2195. Alpha is left as it is.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgba[i], 0.2195f, 1e-4f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    sky.GetColor(0, rgba, false);
    EXPECT_NEAR(rgba[0], 0.50196f, 1e-5f);

    // Other kinds write no colour.
    float untouched[4] = {-1, -1, -1, -1};
    params.GetByIndex(0).GetColor(0, untouched, false);
    EXPECT_EQ(untouched[0], -1);
}

TEST(SceneParams, VectorsKeepTheirComponentRange)
{
    SceneParams params;
    const TAV::StrID bloom = Id("Bloom");
    // Component 12 is accepted, while writes to 13 and -1 are dropped and must not spill into a
    // neighbour such as component 0.
    params.SetParam(bloom, 12, 9, 0, 0);
    params.SetParam(bloom, 13, 7, 0, 0);
    params.SetParam(bloom, -1, 7, 0, 0);
    EXPECT_EQ(params.GetParam(bloom, 12, 0), 9);
    EXPECT_EQ(params.GetParam(bloom, 13, 0), 0);
    EXPECT_EQ(params.GetParam(bloom, 0, 0), 0);
    params.SetParam(Id("PostProc"), 3, 40, 0, 400);
    EXPECT_EQ(params.GetParam(Id("PostProc"), 3, 100), 10);
}

TEST(SceneParams, CopyFromTakesEveryKind)
{
    SceneParams source, target;
    source.SetParam(Id("FogStart"), 0, 10, 0, 100);
    source.SetParam(Id("SunColor"), 0, int32_t(0x80102030), 0, 0);
    source.SetParam(Id("SSAO"), 2, 6, 0, 0);
    SceneParams::CopyFrom(target, source);
    // Read halfway through the blend from 50 to 10, so the copy has to carry the start value and
    // timing, not just the target.
    EXPECT_EQ(target.GetParam(Id("FogStart"), 0, 50), source.GetParam(Id("FogStart"), 0, 50));
    EXPECT_EQ(uint32_t(target.GetParam(Id("SunColor"), 0, 0)), 0x80102030u);
    EXPECT_EQ(target.GetParam(Id("SSAO"), 2, 0), 6);

    // Parameters of another kind copy nothing.
    target.GetByIndex(0).CopyFrom(source.GetByIndex(27));
    EXPECT_EQ(target.GetByIndex(0).Get(0, 50), source.GetParam(Id("FogStart"), 0, 50));
}

TEST(SceneParams, ReverbIsScaledAndClamped)
{
    SceneParams params;
    // Slots follow table order: ReverbRoom, index 73, lands in slot 1 and AirAbsorptionHF, index
    // 87, in slot 15.
    float reverb[SceneParams::kReverbCount] = {};
    params.GetReverbParams(0, reverb);
    EXPECT_FLOAT_EQ(reverb[1], -10000.0f);  // ReverbRoom
    EXPECT_FLOAT_EQ(reverb[4], 0.1f);       // ReverbDecayTime
    EXPECT_FLOAT_EQ(reverb[5], 0.1f);       // ReverbDecayHFRatio
    EXPECT_FLOAT_EQ(reverb[12], 5000.0f);   // ReverbHFReference
    EXPECT_FLOAT_EQ(reverb[14], 250.0f);    // ReverbLFReference
    EXPECT_FLOAT_EQ(reverb[15], -5.0f);     // AirAbsorptionHF

    params.SetParam(Id("ReverbDecayTime"), 0, 99000, 0, 0);
    params.SetParam(Id("ReverbReflectionsDelay"), 0, 150, 0, 0);
    params.SetParam(Id("ReverbHFReference"), 0, 1, 0, 0);
    params.GetReverbParams(0, reverb);
    // Times are stored in thousandths: 99000 scales to 99 and is clamped to 20, while a delay of
    // 150 becomes 0.15. The reference frequency of 1 is raised to its lower limit, 20.
    EXPECT_FLOAT_EQ(reverb[4], 20.0f);
    EXPECT_FLOAT_EQ(reverb[7], 0.15f);
    EXPECT_FLOAT_EQ(reverb[12], 20.0f);
}

}  // namespace
