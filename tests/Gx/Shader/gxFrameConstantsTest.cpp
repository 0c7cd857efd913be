// Tests of the frame constants: defaults, view terms, depth terms and the wind simulation.
#include "Gx/Shader/gxFrameConstants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderVars.h"

namespace {

// The two clocks return different numbers so that a test can tell which one was read. The
// intensity 4096 times the factor 2.4414064e-7 is about 0.001, which turns the wind scales 150 and
// 100 into 0.15 and 0.1.
struct WindHooks : GX::IShaderEngineHooks {
    int32_t GetWindIntensity() override { return 4096; }
    int32_t GetRenderTime() override { return 111; }
    int32_t GetGameTime() override { return 222; }
};

class gxFrameConstants : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wind state is shared by the whole process, so it is replaced before each test;
        // otherwise the last step and gust times of one test would carry over into the next.
        GX::GetWindState() = GX::WindState{};
        GX::SetShaderEngineHooks(&m_Hooks);
        // A fixed seed makes the sequence of rand() the same in every run.
        srand(7);
    }
    // The hooks object is a member of the fixture, so the global pointer has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { GX::SetShaderEngineHooks(nullptr); }

    WindHooks m_Hooks;
};

}  // namespace

TEST_F(gxFrameConstants, ResetKeepsOnlyTheWind)
{
    GX::FrameConstants f;
    // Filling the object with a known byte makes any field that Reset leaves alone recognisable:
    // the wind still reads 0x5A5A5A5A below.
    memset(&f, 0x5A, sizeof(f));
    f.Reset();
    EXPECT_EQ(f.m_nShadowMap, -1);
    EXPECT_EQ(f.m_nTargetWidth, 0);
    EXPECT_EQ(f.m_nTargetHeight, 0);
    EXPECT_EQ(f.m_fSceneValue, 1.0f);
    EXPECT_EQ(f.m_aSceneRecords[0][0], 1.0f);
    // 0x7FC00000 is a quiet NaN. It is compared as bits because a NaN is not equal even to itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(f.m_aSceneRecords[2][1]), 0x7FC00000u);
    EXPECT_EQ(f.m_aScene[GX::kSvWaterDims][3], 0.0f);
    EXPECT_EQ(f.m_aMatrices[GX::kMxLightViewProjection][15], 0.0f);
    EXPECT_EQ(f.m_vEyeAt[3], 0.0f);
    uint32_t uWind = 0;
    memcpy(&uWind, &f.m_aWind[2][3], 4);
    EXPECT_EQ(uWind, 0x5A5A5A5Au);
    // These two lines pin the layout: the wind block begins at byte 640 + 544 = 1184, so adding or
    // moving a field ahead of it fails here.
    EXPECT_EQ(offsetof(GX::FrameConstants, m_aMatrices), 640u);
    EXPECT_EQ(offsetof(GX::FrameConstants, m_aWind), 640u + 544u);
}

TEST_F(gxFrameConstants, ViewAndDepthTerms)
{
    GX::FrameConstants f;
    f.Reset();
    // The angles are full angles and end up halved and swapped: the second, pi/3, gives tan(pi/6)
    // in element 0, and the first, pi/2, gives tan(pi/4) = 1 in element 1. The vector 1, 2, 3
    // becomes m_vEyeAt and 4, 5, 6 the eye position, both with w set to 1.
    const GX::FrameView view{{float(M_PI) / 2, float(M_PI) / 3}, 10.0f, 1000.0f, {1, 2, 3}, {4, 5, 6}};
    f.SetView(view);
    EXPECT_FLOAT_EQ(f.m_aScene[GX::kSvFrustum][0], tanf(float(M_PI) / 6));
    EXPECT_FLOAT_EQ(f.m_aScene[GX::kSvFrustum][1], 1.0f);
    EXPECT_EQ(f.m_aScene[GX::kSvFrustum][2], 10.0f);
    EXPECT_EQ(f.m_aScene[GX::kSvFrustum][3], 1000.0f);
    EXPECT_EQ(f.m_vEyePosWorld[0], 4.0f);
    EXPECT_EQ(f.m_vEyePosWorld[3], 1.0f);
    EXPECT_EQ(f.m_vEyeAt[2], 3.0f);
    EXPECT_EQ(f.m_vEyeAt[3], 1.0f);

    // A perspective projection: the last term is the projected depth at view depth m.
    float* P = f.m_aMatrices[GX::kMxProjection];
    // With near 10 and far 1000 these terms map view depth 10 to 0 and 1000 to 1 after the
    // division by w.
    P[10] = 1000.0f / 990.0f;
    P[11] = 1.0f;
    P[14] = -10.0f * 1000.0f / 990.0f;
    f.m_aScene[GX::kSvMiscParams][1] = 100.0f;
    float d[4];
    f.GetDepthParams(d);
    // This is 1/far - 1/near, that is 0.001 - 0.1 = -0.099.
    EXPECT_FLOAT_EQ(d[0], -990.0f / 10000.0f);
    EXPECT_FLOAT_EQ(d[1], 0.1f);
    EXPECT_FLOAT_EQ(d[2], 0.01f);
    // View depth 100 projects to 90 * 1.0101 / 100, about 0.909.
    EXPECT_FLOAT_EQ(d[3], (100.0f - 10.0f) * 1000.0f / 990.0f / 100.0f);
}

TEST_F(gxFrameConstants, WindStepsInTensOfMilliseconds)
{
    GX::FrameConstants f{};
    GX::WindState& w = GX::GetWindState();
    // A step is taken only while more than 10 ms are outstanding, so from 0 the simulation stops
    // at 90: the 10 ms left are not enough. For the same reason 120 does nothing after 110, while
    // 121 moves on to 120.
    f.UpdateWind(100);
    EXPECT_EQ(w.m_nLastStep, 90);
    f.UpdateWind(115);
    EXPECT_EQ(w.m_nLastStep, 110) << "25 ms after the last step: two steps, 5 ms left";
    f.UpdateWind(120);
    EXPECT_EQ(w.m_nLastStep, 110);
    f.UpdateWind(121);
    EXPECT_EQ(w.m_nLastStep, 120);
    f.UpdateWind(100000);
    EXPECT_EQ(w.m_nLastStep, 99990) << "a long pause is caught up";
}

TEST_F(gxFrameConstants, GustsAndOutputs)
{
    GX::FrameConstants f{};
    GX::WindState& w = GX::GetWindState();
    f.UpdateWind(3001);
    for (int k : {GX::kWindGrass, GX::kWindWater}) {
        SCOPED_TRACE(k);
        const GX::WindState::Kind& kind = w.m_aKinds[k];
        for (float t : kind.m_fTarget) {
            EXPECT_LE(std::fabs(t), 0.01f + 1e-7f);
            // Inverts target = (k * 2/31 - 1) * 0.01 to recover k, so -0.01 gives 0 and 0.01 gives
            // 31. A result close to a whole number shows that the target lies on the grid.
            const float fSteps = (t / 0.01f + 1.0f) / 0.06451613f;
            EXPECT_NEAR(fSteps, std::round(fSteps), 1e-3f) << "targets lie on steps of 2/31";
        }
    }
    // The trees' period is 5000: no gust at 3001; the grass's next gust is not before its period.
    EXPECT_EQ(w.m_aKinds[GX::kWindTrees].m_nNextGust, 0);
    const int32_t nNext = w.m_aKinds[GX::kWindGrass].m_nNextGust;
    EXPECT_GE(nNext, 3001);
    const float fTarget = w.m_aKinds[GX::kWindGrass].m_fTarget[0];
    f.UpdateWind(nNext + 3000);
    EXPECT_EQ(w.m_aKinds[GX::kWindGrass].m_fTarget[0], fTarget) << "not again within the period";

    // Output: the grass strength 1 with intensity 4096 scales by 150/1000 and 100/1000; the
    // trees' strength is 0 by default.
    const GX::WindState::Kind& g = w.m_aKinds[GX::kWindGrass];
    const float ax = float(4096 * 150) * 2.4414064e-7f, ay = float(4096 * 100) * 2.4414064e-7f;
    EXPECT_FLOAT_EQ(f.m_aWind[GX::kWindGrass][0], g.m_fValue[0] * ax);
    EXPECT_FLOAT_EQ(f.m_aWind[GX::kWindGrass][2], g.m_fValue[1] * ay);
    // The last element reuses value 0 with the smaller scale and a negative sign, unlike element
    // 2, which takes value 1.
    EXPECT_FLOAT_EQ(f.m_aWind[GX::kWindGrass][3], -(g.m_fValue[0] * ay));
    EXPECT_EQ(f.m_aWind[GX::kWindTrees][0], 0.0f);

    // The variable is global and SetUp does not restore it, so it is set back to 1 right after the
    // update and before any check.
    GX::g_nGrassWind.Set(0);
    f.UpdateWind(nNext + 6000);
    GX::g_nGrassWind.Set(1);
    for (float v : f.m_aWind[GX::kWindGrass])
        EXPECT_EQ(v, 0.0f);
    EXPECT_NE(g.m_fValue[0], 0.0f) << "the simulation keeps running";
}

TEST_F(gxFrameConstants, WindClockFollowsItsVariable)
{
    EXPECT_EQ(GX::GetWindTime(), 111);
    // The variable switches the clock from the render time, 111, to the game time, 222. It is put
    // back at the end because the fixture does not reset it.
    GX::g_nWindGameTime.Set(1);
    EXPECT_EQ(GX::GetWindTime(), 222);
    GX::g_nWindGameTime.Set(0);
}
